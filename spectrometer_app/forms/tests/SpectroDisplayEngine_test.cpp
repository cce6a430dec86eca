// The reference and dark buttons of a spectrum display form over the real engines on the
// simulated spectrometer: a spectrum whose file the engine cannot write, held back by the
// process's file size limit, is used all the same, and the operator is told which file was not
// written and why.

#include "FrameDisplay.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"
#include "UnitSpectroDisplay.h"

#include "ProgramDriver.h"
#include "QtTestApplication.h"
#include "RecordingPrompter.h"
#include "SimulatedSpectrometer.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include <csignal>
#include <sys/resource.h>

NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::waitFor;

// Holds the process's file size limit at `bytes` while it lives, SIGXFSZ ignored, so that a
// write past it fails with EFBIG instead of ending the test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &kept_), 0);
        keptSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, kept_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &kept_);
        std::signal(SIGXFSZ, keptSignal_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit kept_{};
    void (*keptSignal_)(int) = SIG_DFL;
};

std::string contentsOf(const std::string &path)
{
    std::string text;
    EXPECT_TRUE(cvp::readFile(path, text)) << path;
    return text;
}

// What one of the two buttons takes from each slice's last result and where it goes.
struct SpectrumButton {
    QToolButton *TDisplayFrame::*Button;
    QLabel *TDisplayFrame::*Pane;
    const char *FileName;
    const char *Spectrum;
    const char *PaneText;
    const TCCDDataArray &(TSpectrometer::*Kept)() const;
    const double *(*Taken)(const TOutputData &);
};

const SpectrumButton Buttons[] = {
    {&TDisplayFrame::ToolBtnSetRef, &TDisplayFrame::PaneRefStatus, "REF.xml", "reference",
     "REF:ON,ON", &TSpectrometer::RefData,
     [](const TOutputData &d) -> const double * { return d.CalibData; }},
    {&TDisplayFrame::ToolBtnSetDrk, &TDisplayFrame::PaneDrkStatus, "DRK.xml", "dark", "DRK:ON,ON",
     &TSpectrometer::DarkData, [](const TOutputData &d) -> const double * { return d.CCDData; }},
};

class SpectroDisplayEngineTest : public testing::Test
{
protected:
    // The reference and dark files start as the seeding makes them, without spectra.
    void SetUp() override { test::startOnTheSimulatedSpectrometer(folder_); }

    cvp::test::TempFolder folder_;
    test::RecordingPrompter prompter_;
};

TEST_F(SpectroDisplayEngineTest, ASpectrumWhoseFileIsNotWrittenIsUsedAndTheOperatorTold)
{
    test::seedSpectrometerDataFolder();
    InstallMessagePump(*qApp);
    ASSERT_EQ(test::chooseDevice(), StartupDeviceAdded);
    TFrmMain form(prompter_);
    form.show();
    ASSERT_NE(SpectroDisplayForms[0], nullptr);
    TDisplayFrame &frame = *SpectroDisplayForms[0]->DisplayFrame1;
    DataSourceTable[0] = {1, 2, 0};
    form.findChild<QToolButton *>("RzToolButton2")->click();
    ASSERT_TRUE(waitFor([] {
        return CurrentCamera->Slice(1)->HasResult() && CurrentCamera->Slice(2)->HasResult();
    }));

    for (const SpectrumButton &button : Buttons) {
        SCOPED_TRACE(button.FileName);
        const std::string path = CurrentCamera->DataPath() + button.FileName;
        const std::string before = contentsOf(path);
        prompter_.messages.clear();
        {
            // Room for the file as it is, not for one slice's spectrum in it.
            const FileSizeLimit limit(4096);
            ASSERT_LT(before.size(), 4096u);
            (frame.*button.Button)->click();
        }
        ASSERT_EQ(prompter_.messages.size(), 2);
        for (int32_t k = 1; k <= 2; ++k) {
            EXPECT_EQ(prompter_.messages[k - 1].toStdString(),
                      "Cannot write the file " + path + ": File too large\nThe " + button.Spectrum +
                          " spectrum of Spectrometer_" + std::to_string(k) +
                          " is used, but only until the program ends.");
            const TCCDSlice &slice = *CurrentCamera->Slice(k);
            EXPECT_TRUE(std::equal(button.Taken(slice.OutputData()),
                                   button.Taken(slice.OutputData()) + slice.PixelCount(),
                                   (slice.*button.Kept)()));
        }
        EXPECT_EQ((frame.*button.Pane)->text(), button.PaneText);
        EXPECT_EQ(contentsOf(path), before);

        // Without the limit the file takes both spectra, and nothing is said.
        prompter_.messages.clear();
        (frame.*button.Button)->click();
        EXPECT_TRUE(prompter_.messages.isEmpty()) << prompter_.messages.join('\n').toStdString();
        EXPECT_GT(contentsOf(path).size(), 4096u);
    }
    form.close();
}

} // namespace
} // namespace nox
