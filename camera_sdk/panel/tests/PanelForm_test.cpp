// The factory control panel's form offscreen, over the panel of a simulated camera.

#include "PanelForm.h"

#include "FactoryPanelFixture.h"
#include "PanelDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace camera
{
namespace
{

/// Answers the form's dialogs and remembers the messages.
class RecordingDialogs final : public PanelDialogs
{
public:
    // Holds a reference to the fixture's messages_. The form owns these dialogs and is reset in
    // TearDown before the fixture goes, so the reference outlives every call.
    explicit RecordingDialogs(std::vector<std::pair<QString, QString>> &messages)
        : messages_(messages)
    {
    }
    void message(QWidget *, const QString &text, const QString &title) override
    {
        messages_.emplace_back(text, title);
    }
    // Returns nullopt unless a test has set `chosen`.
    std::optional<QString> openFirmwareFile(QWidget *) override { return chosen; }

    std::optional<QString> chosen;

private:
    std::vector<std::pair<QString, QString>> &messages_;
};

class PanelFormTest : public FactoryPanelFixture
{
protected:
    // One QApplication serves the whole suite, because widgets need one before any form is built.
    // The static argc and argv outlive it, since QApplication keeps references to them.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "panel-form-test";
        static char *argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }

    void SetUp() override
    {
        FactoryPanelFixture::SetUp();
        // Keeps a raw pointer before ownership moves into the form, so tests can set `chosen`
        // later.
        auto dialogs = std::make_unique<RecordingDialogs>(messages_);
        dialogs_ = dialogs.get();
        form_ = std::make_unique<TFactoryForm>(panel_, std::move(dialogs));
    }
    void TearDown() override
    {
        // The form goes first, because it refers to the fixture's panel_ and its dialogs write to
        // messages_.
        form_.reset();
        FactoryPanelFixture::TearDown();
    }

    // Opens the panel as the plugin's host does, then showPanel runs FormShow, which refills every
    // control.
    void show(int32_t deviceId, bool factoryMode)
    {
        panel_.Open(deviceId, factoryMode);
        form_->showPanel(panel_);
    }

    template <class W = QWidget> W *find(const char *name)
    {
        // Controls are found by objectName. A missing one fails the test and returns null, so the
        // caller's next use crashes that test.
        W *widget = form_->findChild<W *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char *name) { find<QPushButton>(name)->click(); }
    QString text(const char *name) { return find<QLineEdit>(name)->text(); }
    void type(const char *name, const QString &value) { find<QLineEdit>(name)->setText(value); }
    // Tab 1 is the debug page, which is shown only in factory mode.
    bool debugPageShown() { return find<QTabWidget>("PageControl")->isTabVisible(1); }

    static QApplication *app_;
    std::vector<std::pair<QString, QString>> messages_;
    RecordingDialogs *dialogs_ = nullptr;
    std::unique_ptr<TFactoryForm> form_;
};

QApplication *PanelFormTest::app_ = nullptr;

TEST_F(PanelFormTest, EachModeShowsItsGroups)
{
    const char *always[] = {"FirmwareVersionBox", "BFCodeLoadBox", "FlashWriteBox", "OKButton"};
    const char *factoryOnly[] = {"ModuleSerialBox", "ResetBox", "CameraStateBox",
                                 "SensorRegisterBox"};
    // Ending with false checks that a later showing hides the factory groups again, not just that
    // the first one starts hidden.
    for (bool factoryMode : {false, true, false}) {
        show(1, factoryMode);
        for (const char *name : always) EXPECT_TRUE(find(name)->isVisible()) << name;
        for (const char *name : factoryOnly)
            EXPECT_EQ(find(name)->isVisible(), factoryMode) << name << " " << factoryMode;
        EXPECT_EQ(debugPageShown(), factoryMode);
    }
    EXPECT_EQ(form_->windowTitle(), "Control Panel");
}

TEST_F(PanelFormTest, ShowingFillsTheFormFromTheCamera)
{
    engine_.minimumFrameDelay = true;
    show(2, true);
    EXPECT_EQ(find<QLabel>("ModuleSerialPane")->text(), "MV31-PLSN-PANEL-2");
    EXPECT_EQ(text("ModuleNoEdit"), "MV31-PL");
    EXPECT_EQ(text("SerialNoEdit"), "SN-PANEL-2");
    EXPECT_EQ(text("UserSerialNoEdit"), "NOX-2");
    EXPECT_EQ(text("FileNameEdit"), "*.ldr");
    EXPECT_TRUE(find<QCheckBox>("MinimizeFrameDelayCheckBox")->isChecked());
    // Each bar and its label show the same phase value read from the simulated camera.
    const std::pair<const char *, int> bars[] = {{"SHP", 26}, {"SHD", 6}, {"DOUT", 34},
                                                 {"RG", 0},   {"H1", 4},  {"H3", 4}};
    for (const auto &[name, value] : bars) {
        EXPECT_EQ(find<QSlider>((std::string(name) + "TrackBar").c_str())->value(), value);
        EXPECT_EQ(find<QLabel>((std::string(name) + "Label").c_str())->text().toInt(), value);
    }
    EXPECT_EQ(find<QSlider>("RGTrackBar")->maximum(), 37);
    EXPECT_EQ(find<QSlider>("H1TrackBar")->maximum(), 23);
    // Filling the bars in code must not count as a move; otherwise the timer would send back the
    // phases it had just read.
    EXPECT_FALSE(panel_.PhaseTick()); // setting the bars was no move
}

TEST_F(PanelFormTest, ButtonsTalkToTheCamera)
{
    show(1, true);
    click("GetVersionButton");
    EXPECT_EQ(text("CY68013AVerEdit"), "1.0.7");
    EXPECT_EQ(text("BF534AppVerEdit"), "2.1.0");
    EXPECT_EQ(find<QLabel>("CCDParaLabel")->text(), "(26,6,34,0,4,4)");

    type("RegWriteEdit", "5");
    type("WriteContentEdit", "10");
    click("RegWriteButton");
    type("RegReadEdit", "5");
    click("RegReadButton");
    EXPECT_EQ(text("ReadContentEdit"), "000A");

    type("UserSerialNoEdit", "NOX-NEW");
    click("SetToDeviceButton");
    click("GetFromDeviceButton");
    // The read-back text is padded with spaces to 13 characters, so "NOX-NEW" gains six.
    // ModuleSerialPane joins the three padded texts with colons.
    EXPECT_EQ(text("UserSerialNoEdit"), "NOX-NEW      ");
    EXPECT_EQ(find<QLabel>("ModuleSerialPane")->text(),
              "MV31-PL      :SN-PANEL-1   :NOX-NEW      ");

    click("CameraStateButton");
    EXPECT_EQ(text("CameraStateEdit"), "18");
    find<QCheckBox>("FlashWriteCheckBox")->setChecked(true);
    click("FlashWPBitBtn");
    click("CameraStateButton");
    // The camera state read differs once FlashWPBitBtn has been clicked with FlashWriteCheckBox
    // checked.
    EXPECT_EQ(text("CameraStateEdit"), "2");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(PanelFormTest, ABadRegisterTextIsReportedAndNothingIsSent)
{
    show(1, true);
    type("RegReadEdit", "x1");
    click("RegReadButton");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, "'x1' is not a valid integer value");
    EXPECT_EQ(messages_[0].second, "Error");
    // The bad text is rejected before anything is sent, so the only command recorded is the 0x21
    // request sent when the form was shown.
    EXPECT_EQ(commandsTo(0), (std::vector<Bytes>{{0x21, 1, 0}})); // only the prefill
}

TEST_F(PanelFormTest, AMovedBarIsSentByTheTimerAndShownInItsLabel)
{
    // Selects queue 1 so that the phase command sent on the timer's tick shows up in its
    // UsedCount.
    engine_.selected = 1;
    show(1, true);
    find<QSlider>("H3TrackBar")->setValue(17);
    // The label changes only when shpTimer_ fires. QTRY_COMPARE_WITH_TIMEOUT spins the event loop
    // for up to 2000 ms until the tick.
    EXPECT_EQ(find<QLabel>("H3Label")->text(), "4"); // until the tick
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("H3Label")->text(), QString("17"), 2000);
    EXPECT_EQ(engine_.queue(1).UsedCount(), 1);
}

TEST_F(PanelFormTest, TheDownloadReportsThroughTheMessageBox)
{
    show(1, false);
    dialogs_->chosen = QString::fromStdString(firmwareFile("code.ldr", 40));
    click("FileOpenButton");
    EXPECT_EQ(text("FileNameEdit"), *dialogs_->chosen);
    // While the flash is write-protected, the download fails at its first EEPROM write with an
    // "Error" message. After FlashWPBitBtn, the second try completes with an empty title and the
    // progress bar at 100.
    click("StartBitBtn"); // write-protected: refused at the first write
    find<QCheckBox>("FlashWriteCheckBox")->setChecked(true);
    click("FlashWPBitBtn");
    click("StartBitBtn");
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0], std::make_pair(QString("Eeprom Write Error!"), QString("Error")));
    EXPECT_EQ(messages_[1], std::make_pair(QString("Firmware Download Complete!"), QString()));
    EXPECT_EQ(find<QProgressBar>("FileLoadProgressBar")->value(), 100);
}

TEST_F(PanelFormTest, OkHidesThePanel)
{
    show(1, false);
    ASSERT_TRUE(form_->isVisible());
    click("OKButton");
    EXPECT_FALSE(form_->isVisible());
}

// Renders both pages as the form opens in factory mode; with CV_PANEL_SCREENSHOT set, saves
// them there (the debug page with "-debug" before the extension).
TEST_F(PanelFormTest, RendersBothPages)
{
    show(1, true);
    click("GetVersionButton");
    const char *path = std::getenv("CV_PANEL_SCREENSHOT");
    for (int page : {0, 1}) {
        find<QTabWidget>("PageControl")->setCurrentIndex(page);
        const QPixmap picture = form_->grab();
        EXPECT_EQ(picture.size(), form_->size());
        if (path) {
            QString file = path;
            // "-debug" goes before the last dot, so "panel.png" is saved as "panel-debug.png".
            if (page == 1) file.insert(file.lastIndexOf('.'), "-debug");
            EXPECT_TRUE(picture.save(file));
        }
    }
}

} // namespace
} // namespace camera
