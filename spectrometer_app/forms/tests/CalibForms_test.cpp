// The result box, the reference and dark setup form and the reference-set editor as the
// operator sees them, offscreen: captions, initial states, and what each button does to the
// slices and to WavelengthSets.ini.

#include "GlobalVars.h"
#include "NoxStartup.h"
#include "RefDarkSetup.h"
#include "UnitMsgBox.h"
#include "calibrationSetting.h"

#include "FakeSpectrometerSdk.h"

#include <cvplatform/Paths.h>

#include "QtTestApplication.h"
#include "RecordingPrompter.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <filesystem>

// Runs the editor and setup forms offscreen against the fake SDK and checks them through widget
// names. CalibFormsTest resets the fake SDK before each test and clears the global CurrentCamera
// after it, so no device carries over. Each test gets a temporary folder for its files and a
// RecordingPrompter that records messages, questions and question kinds, and returns the answers
// queued in `answers`. With no answer queued, a question counts as No. SetEditorTest seeds five
// two-wavelength sets into the temporary WavelengthSets file, then opens and shows the editor.
// Tests click buttons, compare grid columns and re-read the file through a fresh
// WavelengthSetFile.
NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::fakeSdk;

class CalibFormsTest : public testing::Test
{
protected:
    void SetUp() override { test::resetFakeSdk(); }
    // CurrentCamera is a global, and some tests create a camera in it, so it is cleared to keep
    // the next test from seeing that device.
    void TearDown() override { CurrentCamera.reset(); }

    cvp::test::TempFolder folder_;
    test::RecordingPrompter prompter_;
};

// Finds a child widget by object name. A missing widget records a failure that carries the name,
// but the test is not aborted, and the pointer is returned as found.
template <class T> T *child(QWidget &form, const char *name)
{
    T *widget = form.findChild<T *>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST_F(CalibFormsTest, ResultBoxHasTenEmptyLinesAndCloses)
{
    QWidget owner;
    TFrmMsgBox box(&owner);
    EXPECT_EQ(box.windowTitle(), "Message Box");
    int lastTop = -1;
    // adjustSize lays out the dialog so that the label geometries compared below are real.
    box.adjustSize();
    // Labels are named RzLabel1 to RzLabelN, but Line() is zero-based, so label i must be Line(i -
    // 1).
    for (int i = 1; i <= TFrmMsgBox::LineCount; ++i) {
        auto *label = child<QLabel>(box, QString("RzLabel%1").arg(i).toLatin1().constData());
        EXPECT_EQ(label, box.Line(i - 1));
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_GT(label->geometry().top(), lastTop) << "stacked top to bottom";
        lastTop = label->geometry().top();
    }
    auto *bar = child<QDialogButtonBox>(box, "RzDialogButtons1");
    ASSERT_EQ(bar->buttons().size(), 1);
    EXPECT_EQ(bar->buttons()[0]->text(), "Close");
    // A zero-delay single shot runs only once exec() has started its event loop, so the Close
    // click ends the modal loop, and exec() then returns 1.
    QTimer::singleShot(0, bar->buttons()[0], &QAbstractButton::click);
    EXPECT_EQ(box.exec(), 1);
}

TEST_F(CalibFormsTest, RefDarkSetupStartsAsDescribedAndLoadsBothKinds)
{
    TFormRefDarkSetup form(CurrentCamera);
    // The constructor registers the form in the global FormRefDarkSetup.
    EXPECT_EQ(FormRefDarkSetup, &form);
    EXPECT_EQ(form.windowTitle(), "Reference, Dark Setup");
    struct Button {
        const char *name;
        const char *caption;
        bool hidden, enabled;
    };
    // Each entry gives a button's name, caption, and whether it is hidden and enabled. Both
    // save-into-array buttons start hidden, and both save-to-file buttons start disabled.
    for (const Button &b :
         {Button{"BitBtnSaveSpectrumToRefArray", "Save Current Spectrum into Reference Array", true,
                 true},
          Button{"BitBtnSaveRefArrayToFile", "Save Refrence Array to Text File", false, false},
          Button{"BitBtnLoadRefFile", "Load Reference File", false, true},
          Button{"BitBtnSaveSpectrumToDarkArray", "Save Current Spectrum into Dark Array", true,
                 true},
          Button{"BitBtnSaveDarkArrayToFile", "Save Dark Array into text File", false, false},
          Button{"BitBtnLoadDarkFile", "Load Dark File", false, true},
          Button{"BitBtnOK", "OK", false, true}, Button{"BitBtnCancel", "Cancel", false, true}}) {
        auto *button = child<QPushButton>(form, b.name);
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_EQ(button->isHidden(), b.hidden) << b.name;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.name;
    }
    EXPECT_EQ(child<QGroupBox>(form, "GroupBoxRef")->title(), "Reference Spectrum Setup");
    EXPECT_EQ(child<QGroupBox>(form, "GroupBoxDark")->title(), "Dark Spectrum Setup");
    EXPECT_EQ(child<QCheckBox>(form, "CheckBoxLoadRef")->text(),
              "Load Reference File on Application Starts");
    EXPECT_FALSE(child<QCheckBox>(form, "CheckBoxLoadDark")->isChecked());

    // Without a device nothing happens; with one, each button fills its kind.
    child<QPushButton>(form, "BitBtnLoadRefFile")->click();
    // Builds a one-slice fake device whose slice 1 reports 2 pixel points, which matches the two
    // <p> values in the XML files written below.
    fakeSdk().property.MaxCCDSize = {2, 1040};
    fakeSdk().property.SliceNum = 1;
    fakeSdk().slices[1].propertyAnswer = 1;
    fakeSdk().slices[1].property.MaxPixelPoints = 2;
    CurrentCamera = std::make_unique<TCamera>(1);
    CurrentCamera->SetDevice({"NOX-1", "SN-1"});
    CurrentCamera->SetDataPath(folder_.path());
    TCameraProperty property = fakeSdk().property;
    CurrentCamera->SetCameraProperty(property);
    // DataPath() is used directly as a prefix for REF.xml and DRK.xml, so its folder must exist
    // before the files are written.
    std::filesystem::create_directory(CurrentCamera->DataPath());
    // Writes REF.xml and DRK.xml, each holding one SLICE element for index_1 with the points 11
    // and 12.
    for (const char *kind : {"REF", "DRK"}) {
        const std::string text = std::string("<R><SLICE xmlns=\"index_1\"><") + kind +
                                 "><p>11</p><p>12</p></" + kind + "></SLICE></R>";
        ASSERT_TRUE(cvp::writeFileAtomically(CurrentCamera->DataPath() + kind + ".xml", text));
    }
    // Loading the reference sends {11, 12} to slice 1 through the SDK and leaves the dark data
    // untouched, which shows each button loads only its own kind.
    child<QPushButton>(form, "BitBtnLoadRefFile")->click();
    EXPECT_EQ(fakeSdk().slices[1].sentRef, (std::vector<double>{11, 12}));
    EXPECT_TRUE(fakeSdk().slices[1].sentDark.empty());
    child<QPushButton>(form, "BitBtnLoadDarkFile")->click();
    // The dark file lands in the slice's DarkData, so element 1 is the second point, 12.
    EXPECT_EQ(CurrentCamera->Slice(1)->DarkData()[1], 12.0);

    // The form must be shown before visibility can change: OK leaves it open and only Cancel hides
    // it.
    form.show();
    child<QPushButton>(form, "BitBtnOK")->click();
    EXPECT_TRUE(form.isVisible()) << "OK does nothing";
    child<QPushButton>(form, "BitBtnCancel")->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(CalibFormsTest, StartUpCreatesBothFormsOwnedByTheMainForm)
{
    // AppDataPath is concatenated with the file name, so it needs the trailing slash. One set, Hg,
    // is seeded for FormShow to list.
    AppDataPath = folder_.path() + "/";
    WavelengthSetFile(AppDataPath + WavelengthSetsFileName, '.').AppendSet("Hg", {404.656});
    {
        // The main form lives only in this block. Destroying it takes both child forms with it,
        // and the checks after the block expect both globals to be null again.
        QWidget mainForm;
        CreateStartupForms(mainForm, prompter_);
        ASSERT_NE(FrmCalibrationSetting, nullptr);
        ASSERT_NE(FormRefDarkSetup, nullptr);
        EXPECT_EQ(FrmCalibrationSetting->parentWidget(), &mainForm);
        EXPECT_EQ(FormRefDarkSetup->parentWidget(), &mainForm);
        EXPECT_FALSE(FrmCalibrationSetting->isVisible());
        EXPECT_FALSE(FormRefDarkSetup->isVisible());
        // The editor starts hidden, so FormShow is called to read the file and fill the list.
        FrmCalibrationSetting->FormShow();
        EXPECT_EQ(FrmCalibrationSetting->findChild<QTableWidget *>("StringGridCalibSet")
                      ->item(0, 0)
                      ->text(),
                  "Hg");
    }
    // These checks run after mainForm has been destroyed at the end of the block above.
    EXPECT_EQ(FrmCalibrationSetting, nullptr);
    EXPECT_EQ(FormRefDarkSetup, nullptr);
}

class SetEditorTest : public CalibFormsTest
{
protected:
    void SetUp() override
    {
        CalibFormsTest::SetUp();
        // Writes five sets, each with 404.656 and 435.833. The first three, Hg, Ar and HgAr at
        // rows 0 to 2, are the protected ones.
        WavelengthSetFile file(path(), '.');
        for (const char *name : {"Hg", "Ar", "HgAr", "Mine", "Other"})
            ASSERT_TRUE(file.AppendSet(name, {404.656, 435.833}));
        form_ = std::make_unique<TFrmCalibrationSetting>(prompter_, path(), '.');
        form_->FormShow();
    }

    std::string path() const { return folder_.file(WavelengthSetsFileName); }
    QTableWidget *grid(const char *name) { return child<QTableWidget>(*form_, name); }
    // Collects one grid column as text and reads a cell without an item as an empty string, which
    // is how a single blank row shows up as {""}.
    QStringList column(const char *name, int c)
    {
        QStringList texts;
        auto *g = grid(name);
        for (int r = 0; r < g->rowCount(); ++r)
            texts << (g->item(r, c) == nullptr ? QString() : g->item(r, c)->text());
        return texts;
    }
    // Making a row current runs the form's selection handling; the enabled checks in the tests
    // depend on this.
    void selectSet(int row) { grid("StringGridCalibSet")->setCurrentCell(row, 0); }
    // Picks a row of the lamp line table and adds that line to the draft being edited.
    void addLampLine(int row)
    {
        grid("StringGridLampData")->setCurrentCell(row, 0);
        child<QToolButton>(*form_, "BitBtnAddWavelength")->click();
    }
    // Page 1 of PgCtrlSet is the edit page and page 0 is the detail page.
    bool editing() { return child<QStackedWidget>(*form_, "PgCtrlSet")->currentIndex() == 1; }

    std::unique_ptr<TFrmCalibrationSetting> form_;
};

TEST_F(SetEditorTest, ListsTheSetsAndProtectsTheFirstThree)
{
    EXPECT_EQ(form_->windowTitle(), "Calibration Setting");
    EXPECT_EQ(form_->size(), QSize(608, 301));
    EXPECT_EQ(grid("StringGridCalibSet")->horizontalHeaderItem(0)->text(), "Set Name");
    EXPECT_EQ(grid("StringGridCalibSet")->horizontalHeaderItem(1)->text(), "Set Index");
    EXPECT_EQ(column("StringGridCalibSet", 0), (QStringList{"Hg", "Ar", "HgAr", "Mine", "Other"}));
    // Set Index is one-based: row 3 shows section 4.
    EXPECT_EQ(column("StringGridCalibSet", 1)[3], "Calibration Setting_4");
    // The detail page shows the first set at start, with rows labelled W1 and W2.
    EXPECT_EQ(column("StringGridSetDetail", 0), (QStringList{"W1", "W2"}));
    EXPECT_EQ(column("StringGridSetDetail", 1), (QStringList{"404.656", "435.833"}));
    // Rows 0 to 2 disable both Edit and Delete; rows 3 and 4 enable them.
    for (int row = 0; row < 5; ++row) {
        selectSet(row);
        EXPECT_EQ(child<QPushButton>(*form_, "BitBtnCalibSetEdit")->isEnabled(), row >= 3) << row;
        EXPECT_EQ(child<QToolButton>(*form_, "ToolBarBtnDelSet")->isEnabled(), row >= 3) << row;
    }
    EXPECT_EQ(child<QPushButton>(*form_, "BitBtnClose")->text(), "Exit");
}

TEST_F(SetEditorTest, ANewSetFromLampLinesIsSavedInOrder)
{
    child<QToolButton>(*form_, "ToolBarBtnAddSet")->click();
    // While a new set is edited, the list and the Add button are disabled so no other set can be
    // selected.
    ASSERT_TRUE(editing());
    EXPECT_FALSE(grid("StringGridCalibSet")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(*form_, "ToolBarBtnAddSet")->isEnabled());
    // The Mercury table lists 12 lines. Switching to combo index 1 fills the grid with 17 lines.
    EXPECT_EQ(grid("StringGridLampData")->rowCount(), 12);
    auto *lamp = child<QComboBox>(*form_, "ComboBoxlampType");
    EXPECT_EQ(lamp->currentText(), "Mercury");
    lamp->setCurrentIndex(1);
    ASSERT_EQ(column("StringGridLampData", 1).size(), 17);
    // Row 15 is added a second time, but the edit grid keeps only two rows, so a repeated
    // wavelength is not added again. Labels here are lower-case w1 and w2.
    addLampLine(15); // 912.297
    addLampLine(0);  // 696.543
    addLampLine(15);
    EXPECT_EQ(column("StringGridSetEdit", 0), (QStringList{"w1", "w2"}));
    EXPECT_EQ(column("StringGridSetEdit", 1), (QStringList{"912.297", "696.543"}));

    // Save with an empty name only shows the message and writes nothing.
    child<QPushButton>(*form_, "BitBtnSave")->click();
    EXPECT_EQ(prompter_.messages, QStringList{"Please Enter Set Name!"});
    // "Set Name" is also the header text of the list's first column. No overwrite question is
    // asked, so the header is not matched as an existing set.
    child<QLineEdit>(*form_, "EditSetName")->setText("Set Name");
    child<QPushButton>(*form_, "BitBtnSave")->click();
    EXPECT_TRUE(prompter_.questions.isEmpty()) << "the header is no set";
    const WavelengthSetFile file(path(), '.');
    // The new set is appended as section 6. Its wavelengths are saved in ascending order, 696.543
    // then 912.297, though they were added the other way round.
    EXPECT_EQ(file.TotalCount(), 6);
    EXPECT_EQ(file.Name(CalibSetSection(6)), "Set Name");
    EXPECT_EQ(file.Wavelengths(CalibSetSection(6)), (std::vector<double>{696.543, 912.297}));
    // A successful save returns to the detail page, enables the list again, and shows six rows.
    EXPECT_FALSE(editing());
    EXPECT_TRUE(grid("StringGridCalibSet")->isEnabled());
    EXPECT_EQ(grid("StringGridCalibSet")->rowCount(), 6);
}

TEST_F(SetEditorTest, OverwritingAsksFirst)
{
    std::string before;
    // Keeps the file's bytes so they can be compared after a declined overwrite.
    ASSERT_TRUE(cvp::readFile(path(), before));
    // Opens a new set, adds Mercury row 9 (546.074), names the set and saves it.
    const auto save = [&](const char *name) {
        child<QToolButton>(*form_, "ToolBarBtnAddSet")->click();
        addLampLine(9); // 546.074
        child<QLineEdit>(*form_, "EditSetName")->setText(name);
        child<QPushButton>(*form_, "BitBtnSave")->click();
    };
    // "MINE" differs from "Mine" only in case, yet the Confirmation question is asked. With no
    // answer queued the reply is No, and the file stays byte-identical.
    save("MINE");
    EXPECT_EQ(prompter_.questions, QStringList{"OverWrite the Setting?"});
    EXPECT_EQ(prompter_.kinds, std::vector<QuestionKind>{QuestionKind::Confirmation});
    std::string after;
    ASSERT_TRUE(cvp::readFile(path(), after));
    EXPECT_EQ(after, before) << "No leaves the file unchanged";

    // A declined overwrite leaves the editor open, so Cancel returns to the list before the next
    // attempt.
    form_->BitBtnCancelClick();
    prompter_.answers = {true};
    // Answering Yes with "mine" replaces section 4 in place: the count stays 5, the name takes the
    // new spelling, and the wavelengths become {546.074}.
    save("mine");
    const WavelengthSetFile file(path(), '.');
    EXPECT_EQ(file.TotalCount(), 5);
    EXPECT_EQ(file.Name(CalibSetSection(4)), "mine");
    EXPECT_EQ(file.Wavelengths(CalibSetSection(4)), std::vector<double>{546.074});
}

// The editor neither edits nor deletes sets 1 to 3, but a set saved under one of their names
// takes its place once the operator agrees.
TEST_F(SetEditorTest, SavingUnderTheNameOfAProtectedSetAsksAndOverwritesOnYes)
{
    struct Case {
        bool answer;
        const char *name;
        int32_t set;
        const char *nameAfter;
        std::vector<double> wavelengthsAfter;
    };
    // No to "hgar" keeps HgAr unchanged. Yes to "hgar" replaces section 3, and Yes to "HG"
    // replaces section 1, each with 546.074.
    const Case cases[] = {
        {false, "hgar", 3, "HgAr", {404.656, 435.833}},
        {true, "hgar", 3, "hgar", {546.074}},
        {true, "HG", 1, "HG", {546.074}},
    };
    // Each case clears the recordings, queues its answer and cancels first, because a No in the
    // previous case left the editor open.
    for (const Case &c : cases) {
        prompter_.questions.clear();
        prompter_.messages.clear();
        prompter_.answers = {c.answer};
        form_->BitBtnCancelClick();
        child<QToolButton>(*form_, "ToolBarBtnAddSet")->click();
        addLampLine(9); // 546.074
        child<QLineEdit>(*form_, "EditSetName")->setText(c.name);
        child<QPushButton>(*form_, "BitBtnSave")->click();
        EXPECT_EQ(prompter_.questions, QStringList{"OverWrite the Setting?"}) << c.name;
        EXPECT_TRUE(prompter_.messages.isEmpty()) << prompter_.messages.join('|').toStdString();
        const WavelengthSetFile file(path(), '.');
        EXPECT_EQ(file.TotalCount(), 5) << c.name;
        EXPECT_EQ(file.Name(CalibSetSection(c.set)), c.nameAfter) << c.name << " " << c.answer;
        EXPECT_EQ(file.Wavelengths(CalibSetSection(c.set)), c.wavelengthsAfter) << c.name;
        EXPECT_EQ(editing(), !c.answer) << "Yes shows the list again";
    }
}

TEST_F(SetEditorTest, EditingAndDeletingASet)
{
    // Row 3 is "Mine", the first set that may be edited. Edit fills the name field and the
    // wavelength grid from it.
    selectSet(3);
    child<QPushButton>(*form_, "BitBtnCalibSetEdit")->click();
    ASSERT_TRUE(editing());
    EXPECT_EQ(child<QLineEdit>(*form_, "EditSetName")->text(), "Mine");
    EXPECT_EQ(column("StringGridSetEdit", 1), (QStringList{"404.656", "435.833"}));
    grid("StringGridSetEdit")->setCurrentCell(0, 0);
    // Removing row 0 leaves one wavelength, and the remaining row is relabelled W1.
    child<QToolButton>(*form_, "BitBtnRemoveWavelength")->click();
    EXPECT_EQ(column("StringGridSetEdit", 0), QStringList{"W1"});
    EXPECT_EQ(column("StringGridSetEdit", 1), QStringList{"435.833"});
    child<QPushButton>(*form_, "BitBtnCancel")->click();
    EXPECT_FALSE(editing());

    // Delete asks a Warning question that names the section. With no answer queued the set stays.
    selectSet(3);
    child<QToolButton>(*form_, "ToolBarBtnDelSet")->click();
    EXPECT_EQ(prompter_.questions, QStringList{"Delete Cal.Set:Calibration Setting_4?"});
    EXPECT_EQ(prompter_.kinds, std::vector<QuestionKind>{QuestionKind::Warning});
    EXPECT_EQ(WavelengthSetFile(path(), '.').TotalCount(), 5) << "No keeps the set";
    prompter_.answers = {true};
    // With Yes queued, the set is deleted and "Other" moves up from section 5 to section 4 in the
    // file and in the list.
    child<QToolButton>(*form_, "ToolBarBtnDelSet")->click();
    const WavelengthSetFile file(path(), '.');
    EXPECT_EQ(file.TotalCount(), 4);
    EXPECT_EQ(file.Name(CalibSetSection(4)), "Other");
    EXPECT_EQ(column("StringGridCalibSet", 0), (QStringList{"Hg", "Ar", "HgAr", "Other"}));
}

TEST_F(SetEditorTest, AMissingFileShowsOneEmptyRow)
{
    // With the file removed, FormShow shows one blank row in both grids and leaves Edit disabled.
    std::filesystem::remove(path());
    form_->FormShow();
    EXPECT_EQ(column("StringGridCalibSet", 0), QStringList{QString()});
    EXPECT_EQ(column("StringGridSetDetail", 0), QStringList{QString()});
    EXPECT_FALSE(child<QPushButton>(*form_, "BitBtnCalibSetEdit")->isEnabled());
}

} // namespace
} // namespace nox
