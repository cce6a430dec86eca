#pragma once
// Driving the operator program's forms in tests: the message loop until a condition holds,
// the device dialog answered with OK, and a prompter that answers nothing.

#include "DeviceSelect.h"
#include "FrameDeviceCtrl.h"
#include "GlobalVars.h"
#include "NoxStartup.h"
#include "Prompter.h"
#include "SimulatedSpectrometer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace nox::test
{

/// The simulated spectrometer on the bus and the program's folders set, its data folder empty:
/// what an earlier run stored there goes.
inline void startOnTheSimulatedSpectrometer(const cvp::test::TempFolder &folder)
{
    useSpectrometerScene(folder);
    SetApplicationFolders();
    std::error_code missing;
    for (const auto &entry : std::filesystem::directory_iterator(AppDataPath, missing))
        std::filesystem::remove_all(entry.path());
}

/// Runs Qt's loop, and with it the engine's, until `done` holds; false after `ms`.
inline bool waitFor(const std::function<bool()> &done, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

/// Shows the device dialog; `inspect` runs on it once it is up, then OK is clicked.
inline uint8_t chooseDevice(const std::function<void(TDeviceForm &)> &inspect = {})
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<TDeviceForm *>(w);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            poll.stop();
            if (inspect) inspect(*dialog);
            dialog->findChild<QPushButton *>("OKButton")->click();
        }
    });
    poll.start(10);
    return RunDeviceDialog();
}

/// Once the main window's layout has given the device control frame its width: `window`
/// starts 2 pixels right of the main window's frame, at its top.
inline void expectBesideMainWindow(const QWidget &window, const QWidget &main)
{
    ASSERT_NE(DeviceCtrlFrame, nullptr);
    ASSERT_TRUE(waitFor(
        [] { return DeviceCtrlFrame->width() >= DeviceCtrlFrame->minimumSizeHint().width(); }));
    const QRect frame = main.frameGeometry();
    EXPECT_EQ(window.frameGeometry().left(), frame.left() + frame.width() + 2)
        << "main window's frame " << frame.left() << ".." << frame.right();
    EXPECT_EQ(window.frameGeometry().top(), frame.top());
}

/// Shows nothing and answers every save dialog with a cancel.
struct SilentPrompter : Prompter {
    void Message(QWidget *, const QString &) override {}
    std::optional<QString> SaveFileName(QWidget *, const SaveDialogRequest &) override
    {
        return std::nullopt;
    }
};

} // namespace nox::test
