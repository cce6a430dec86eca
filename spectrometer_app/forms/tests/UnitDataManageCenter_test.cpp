// The data source manager, the spectrometer page and the main window's part in them,
// offscreen over the recording stand-in of the engine: the registry of display forms, the
// source table and its editors, the refresh of the visible forms, a change of the slice count
// and the shutdown.

#include "UnitDataManageCenter.h"

#include "FrameSpectroCtrl.h"
#include "Main.h"
#include "QtTestApplication.h"
#include "SpectroViewsFixture.h"
#include "UnitManager.h"
#include "UnitSpectroDisplay.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

// Tests the data source manager, the control page and the main window through the globals they
// share: DataSourceTable, SpectroDisplayForms, DisplayFormCount, SpectroCtrlFrame,
// FrmDataDeviceManagement and CurrentCamera. Each test first opens a fake device with openDevice
// and only then builds the manager, because the slice count sets both the editors' source lists
// and how many forms may exist. Forms are numbered from 1, while SpectroDisplayForms and
// DataSourceTable are indexed from 0. The source table gives each form three data rows, one per
// series, so form n owns data rows 3n-3 to 3n-1.
NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::fakeSdk;

// A prompter that shows no message and declines every save dialog, so nothing blocks or is
// recorded when the main window uses it.
struct SilentPrompter : Prompter {
    void Message(QWidget *, const QString &) override {}
    std::optional<QString> SaveFileName(QWidget *, const SaveDialogRequest &) override
    {
        return std::nullopt;
    }
};

// Copies a combo box's item texts in order, so a whole list can be compared in one assertion.
QStringList itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// Adds a real control frame to the shared fixture, so every form the manager adds also gets a
// check item in ctrl_'s list.
class DataManageCenterTest : public test::SpectroViewsTest
{
protected:
    void SetUp() override
    {
        test::SpectroViewsTest::SetUp();
        // This runs after the base SetUp has reset the fake engine and the camera, and before any
        // test builds a manager that could reach the frame.
        SpectroCtrlFrame = &ctrl_;
    }
    void TearDown() override
    {
        // The base TearDown frees the forms and the manager while SpectroCtrlFrame still points at
        // ctrl_. The pointer is cleared only afterwards, so it never outlives ctrl_, which gtest
        // destroys together with the fixture.
        test::SpectroViewsTest::TearDown();
        SpectroCtrlFrame = nullptr;
    }

    // Renders each check item as its text plus a mark, for example "SpectrumDisplayForm_2 [ ]" for
    // an unchecked item.
    QStringList checkItems() const
    {
        QStringList items;
        for (int i = 0; i < ctrl_.CheckGroupSpectroFrm->count(); ++i) {
            const QListWidgetItem *item = ctrl_.CheckGroupSpectroFrm->item(i);
            items << item->text() + (item->checkState() == Qt::Checked ? " [x]" : " [ ]");
        }
        return items;
    }

    // Reads the five cells of data row r, with the header not counted. As the tests expect, only a
    // form's first row carries its number and name. The series rows show a slice number, or are
    // blank for no source. The Series_3 row shows the operation number, even 0.
    static QStringList row(int r)
    {
        QStringList cells;
        for (int c = 0; c < 5; ++c) cells << FrmDataDeviceManagement->SourceTable().Cell(r, c);
        return cells;
    }

    TSpectroCtrlFrame ctrl_;
    // This member hides the base RecordingPrompter only inside this class. makeManager is a base
    // member, so it still passes the base prompter, and only windows built here, such as TFrmMain,
    // get the silent one.
    SilentPrompter prompter_;
};

// With four slices, the first two editors offer "Nil" plus one entry per slice, and the third
// offers the operations 0 to 4.
TEST_F(DataManageCenterTest, LayoutAndEditors)
{
    openDevice({{}, {}, {}, {}});
    TFrmDataDeviceManagement &manager = makeManager();
    EXPECT_EQ(manager.windowTitle(), "Data Source Manager");
    EXPECT_EQ(manager.findChild<QGroupBox *>()->title(), "Spectrum Display Form");
    const auto *table = manager.findChild<QTableView *>("StringGridFrmList");
    ASSERT_NE(table, nullptr);
    QStringList headers;
    for (int c = 0; c < 5; ++c) headers << table->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"No.", "Display Form", "Series No.", "Device Index",
                                    "Spectrometer Index"}));
    const QStringList sources{"Nil", "Spectrometer_1", "Spectrometer_2", "Spectrometer_3",
                              "Spectrometer_4"};
    EXPECT_EQ(itemsOf(manager.findChild<QComboBox *>("ComboBoxSeries1Src")), sources);
    EXPECT_EQ(itemsOf(manager.findChild<QComboBox *>("ComboBoxSeries2Src")), sources);
    EXPECT_EQ(itemsOf(manager.findChild<QComboBox *>("ComboBoxSeries3Src")),
              (QStringList{"0: Null", "1: Series1 + Series2", "2: Series1 - Series2",
                           "3: Series1 * Series2", "4: Series1 / Series2"}));
    EXPECT_TRUE(manager.findChild<QSpinBox *>("EditFormIndex")->isReadOnly());
    EXPECT_EQ(manager.findChild<QPushButton *>("BtnOK")->text(), "OK");

    EXPECT_EQ(ctrl_.BtnAddSpectroFrm->text(), "Add Spectrum Display Form");
    EXPECT_EQ(ctrl_.RzButton1->text(), "View Spectrometer Management");
    EXPECT_EQ(ctrl_.CheckGroupSpectroFrm->objectName(), "CheckGroupSpectroFrm");
}

TEST_F(DataManageCenterTest, OneFormPerSliceAtMost)
{
    openDevice({{}, {}, {}, {}});
    makeManager();
    // Three clicks of the page's add button make forms 1 to 3. Each form adds three table rows and
    // one checked item.
    for (int32_t n = 1; n <= 3; ++n) ctrl_.BtnAddSpectroFrm->click();
    EXPECT_EQ(DisplayFormCount, 3);
    EXPECT_EQ(FrmDataDeviceManagement->SourceTable().rowCount(), 9); // and the header row
    EXPECT_EQ(checkItems(), (QStringList{"SpectrumDisplayForm_1 [x]", "SpectrumDisplayForm_2 [x]",
                                         "SpectrumDisplayForm_3 [x]"}));
    // The fourth call returns form number 4, and the fifth returns 0 because four slices allow at
    // most four forms.
    EXPECT_EQ(FrmDataDeviceManagement->AddSpectroDisplayForm(), 4);
    EXPECT_EQ(FrmDataDeviceManagement->AddSpectroDisplayForm(), 0);
    EXPECT_EQ(DisplayFormCount, 4);
    // Index 1 of the zero-based array holds form 2.
    const TFrmSpectroDisplay *second = SpectroDisplayForms[1];
    EXPECT_EQ(second->objectName(), "SpectroFrm_2");
    EXPECT_EQ(second->windowTitle(), "SpectroDisplayForm_2");
    EXPECT_EQ(second->FormIndex, 2);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(row(3), (QStringList{"2", "SpectrumForm_2", "Series_1", "1", ""}));
    // Data row 5 is form 2's Series_3 row, which shows the operation 0 and no number or name.
    EXPECT_EQ(row(5), (QStringList{"", "", "Series_3", "1", "0"}));
}

TEST_F(DataManageCenterTest, ADeviceWithoutSlicesHasNoForms)
{
    openDevice({});
    makeManager();
    EXPECT_EQ(FrmDataDeviceManagement->AddSpectroDisplayForm(), 0);
    EXPECT_EQ(DisplayFormCount, 0);
    // Without slices, the manager refuses every form and the source lists hold only "Nil".
    EXPECT_EQ(itemsOf(FrmDataDeviceManagement->Editors.ComboBoxSeries1Src), QStringList{"Nil"});
}

TEST_F(DataManageCenterTest, ClickingAFormsRowsLoadsItsSourcesIntoTheEditors)
{
    openDevice({{}, {}, {}, {}});
    TFrmDataDeviceManagement &manager = makeManager();
    manager.AddSpectroDisplayForm();
    manager.AddSpectroDisplayForm();
    // Form 2 takes slice 3 for Series1, no Series2, and operation 4, which is division.
    setSources(2, {3, 0, 4});
    manager.RefreshSourceTable();
    EXPECT_EQ(row(3).last(), "3");
    EXPECT_EQ(row(4).last(), "");
    EXPECT_EQ(row(5).last(), "4");
    // Counted with the header as row 0, view rows 4 to 6 are data rows 3 to 5, all of form 2, so
    // each click must load the same sources.
    for (int clicked : {4, 5, 6}) { // the table's rows, header row 0
        // The index is reset before each click, so the check below proves that the click itself
        // set it.
        manager.Editors.EditFormIndex->setValue(0);
        manager.StringGridFrmListClick(clicked);
        EXPECT_EQ(manager.Editors.EditFormIndex->value(), 2) << clicked;
        EXPECT_EQ(manager.Editors.ComboBoxSeries1Src->currentText(), "Spectrometer_3");
        EXPECT_EQ(manager.Editors.ComboBoxSeries2Src->currentText(), "Nil");
        EXPECT_EQ(manager.Editors.ComboBoxSeries3Src->currentText(), "4: Series1 / Series2");
    }
    // View row 1 is form 1's first row. Form 1 has no sources, so its editors show "Nil".
    manager.StringGridFrmListClick(1);
    EXPECT_EQ(manager.Editors.EditFormIndex->value(), 1);
    EXPECT_EQ(manager.Editors.ComboBoxSeries1Src->currentText(), "Nil");
}

TEST_F(DataManageCenterTest, OkWritesTheSourcesOfAnExistingForm)
{
    openDevice({{}, {}, {}, {}});
    TFrmDataDeviceManagement &manager = makeManager();
    manager.AddSpectroDisplayForm();
    const TSourceEditors &e = manager.Editors;
    e.EditFormIndex->setValue(1);
    // The combo indexes become the stored numbers directly: Series1 index 2 is Spectrometer_2,
    // Series2 index 4 is Spectrometer_4, and operation index 3 is multiplication, giving {2, 4,
    // 3}.
    e.ComboBoxSeries1Src->setCurrentIndex(2);
    e.ComboBoxSeries2Src->setCurrentIndex(4);
    e.ComboBoxSeries3Src->setCurrentIndex(3);
    e.BtnOK->click();
    EXPECT_EQ(DataSourceTable[0], (TDataSourceEntry{2, 4, 3}));
    // OK also rebuilds the table: form 1's Series_1 row now shows 2, and its Series_3 row shows 3.
    EXPECT_EQ(row(0).last(), "2");
    EXPECT_EQ(row(2).last(), "3");

    e.ComboBoxSeries1Src->setCurrentIndex(0);
    e.ComboBoxSeries3Src->setCurrentIndex(-1); // no operation chosen keeps the old one
    e.BtnOK->click();
    EXPECT_EQ(DataSourceTable[0], (TDataSourceEntry{0, 4, 3}));

    e.EditFormIndex->setValue(2); // no such form
    e.ComboBoxSeries1Src->setCurrentIndex(1);
    e.BtnOK->click();
    // Form 2 was never added, so its entry stays default and is not written.
    EXPECT_EQ(DataSourceTable[1], TDataSourceEntry{});
}

TEST_F(DataManageCenterTest, OnlyVisibleFormsWithASourceAreRefreshed)
{
    openDevice({{}, {}, {}});
    TFrmDataDeviceManagement &manager = makeManager();
    for (int i = 0; i < 3; ++i) manager.AddSpectroDisplayForm();
    feed(1, 5.0);
    feed(2, 6.0);
    setSources(1, {1, 0, 0});
    // Form 2 plots only its second series. Form 3 gets no source at all.
    setSources(2, {0, 2, 0}); // only Series2
    setSources(3, {});
    TOutputDataProperty property{};
    property.ExposureTime = 1234;
    manager.UpdateSpectroDisplays(property);
    // Counts the points of one series of a form, where form is 1-based and series is 0-based.
    const auto points = [](int form, int series) {
        return SpectroDisplayForms[std::size_t(form - 1)]
            ->DisplayFrame1->Series(series)
            ->data()
            ->size();
    };
    EXPECT_EQ(points(1, 0), 1392);
    EXPECT_EQ(points(2, 0), 0);
    EXPECT_EQ(points(2, 1), 1392);
    // Only form 2, which has a source, gets the frame info. Form 3's exposure pane stays empty.
    EXPECT_EQ(SpectroDisplayForms[1]->DisplayFrame1->PaneExpTime->text(), "1234");
    EXPECT_EQ(SpectroDisplayForms[2]->DisplayFrame1->PaneExpTime->text(), "");

    // Closed by its window button: unchecked and no longer refreshed.
    SpectroDisplayForms[0]->close();
    EXPECT_EQ(checkItems().first(), "SpectrumDisplayForm_1 [ ]");
    feed(1, 50.0);
    manager.UpdateSpectroDisplays(property);
    // The closed form still shows the old value 5 rather than the new 50, because hidden forms are
    // skipped by the refresh.
    EXPECT_EQ(SpectroDisplayForms[0]->DisplayFrame1->Series(0)->data()->at(0)->value, 5.0);

    // Checking its item shows it again, with fresh data at the next refresh.
    ctrl_.CheckGroupSpectroFrm->item(0)->setCheckState(Qt::Checked);
    // Pending events are processed so that the check-state change has reached the form before its
    // visibility is read.
    QApplication::processEvents();
    EXPECT_TRUE(SpectroDisplayForms[0]->isVisible());
    manager.UpdateSpectroDisplays(property);
    EXPECT_EQ(SpectroDisplayForms[0]->DisplayFrame1->Series(0)->data()->at(0)->value, 50.0);
    ctrl_.CheckGroupSpectroFrm->item(1)->setCheckState(Qt::Unchecked);
    QApplication::processEvents();
    EXPECT_FALSE(SpectroDisplayForms[1]->isVisible());
    EXPECT_EQ(checkItems().at(1), "SpectrumDisplayForm_2 [ ]");
}

TEST_F(DataManageCenterTest, FewerSlicesEmptyEverySourceAndFreeTheFormsBeyond)
{
    openDevice({{}, {}, {}, {}});
    TFrmMain main(prompter_);
    TFrmDataDeviceManagement &manager = makeManager();
    for (int i = 0; i < 4; ++i) manager.AddSpectroDisplayForm();
    // Form 1 and form 4 hold sources, so the reset must clear entries both below and beyond the
    // new slice count.
    setSources(1, {1, 2, 1});
    setSources(4, {4, 0, 0});
    // The device is cut to two slices, and the 1 is asserted as the call's success answer.
    // ResetDataSources then empties every entry and frees forms 3 and 4.
    ASSERT_EQ(CurrentCamera->SetCameraSlicNum(2), 1);
    main.ResetDataSources();
    for (const TDataSourceEntry &entry : DataSourceTable) EXPECT_EQ(entry, TDataSourceEntry{});
    EXPECT_NE(SpectroDisplayForms[0], nullptr);
    EXPECT_NE(SpectroDisplayForms[1], nullptr);
    EXPECT_EQ(SpectroDisplayForms[2], nullptr);
    EXPECT_EQ(SpectroDisplayForms[3], nullptr);
    EXPECT_EQ(DisplayFormCount, 2);
    // Two forms with three rows each give six rows.
    EXPECT_EQ(manager.SourceTable().rowCount(), 6);
    EXPECT_EQ(row(0), (QStringList{"1", "SpectrumForm_1", "Series_1", "1", ""}));
    EXPECT_EQ(checkItems().size(), 2);
    EXPECT_EQ(itemsOf(manager.Editors.ComboBoxSeries1Src),
              (QStringList{"Nil", "Spectrometer_1", "Spectrometer_2"}));
    // Both remaining slices already have a form, so no fifth or third form is allowed.
    EXPECT_EQ(manager.AddSpectroDisplayForm(), 0);
}

TEST_F(DataManageCenterTest, TheDialogClosesAfterOkEvenWithoutItsForm)
{
    openDevice({{}, {}});
    makeManager();
    FrmDataDeviceManagement->AddSpectroDisplayForm();
    // Form 2 does not exist and form 1 does. The dialog must close as accepted in both cases, but
    // it may write only form 1's entry.
    for (const int form : {2, 1}) {
        TFrmManager dialog(nullptr, &CurrentCamera);
        EXPECT_EQ(itemsOf(dialog.Editors.ComboBoxSeries2Src),
                  (QStringList{"Nil", "Spectrometer_1", "Spectrometer_2"}));
        dialog.Editors.EditFormIndex->setValue(form);
        // Index 2 selects Spectrometer_2, so the entry written for form 1 is {2, 0, 0}.
        dialog.Editors.ComboBoxSeries1Src->setCurrentIndex(2);
        dialog.show();
        dialog.Editors.BtnOK->click();
        EXPECT_FALSE(dialog.isVisible()) << form;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << form;
    }
    EXPECT_EQ(DataSourceTable[1], TDataSourceEntry{});
    EXPECT_EQ(DataSourceTable[0], (TDataSourceEntry{2, 0, 0}));
    EXPECT_EQ(row(0).last(), "2"); // the manager's table rebuilt
}

TEST_F(DataManageCenterTest, AFormFreedElsewhereLeavesItsSlot)
{
    openDevice({{}, {}});
    makeManager();
    FrmDataDeviceManagement->AddSpectroDisplayForm();
    // Deleting the form directly, with no call to the manager, clears its slot and its count, so
    // the next form reuses number 1.
    delete SpectroDisplayForms[0];
    EXPECT_EQ(SpectroDisplayForms[0], nullptr);
    EXPECT_EQ(DisplayFormCount, 0);
    EXPECT_EQ(FrmDataDeviceManagement->AddSpectroDisplayForm(), 1);
}

TEST_F(DataManageCenterTest, WindowsOpenRightOfTheMainWindow)
{
    openDevice({{}});
    TFrmMain main(prompter_);
    main.setGeometry(10, 30, 229, 574);
    makeManager();
    FrmDataDeviceManagement->AddSpectroDisplayForm();
    const QRect frame = main.frameGeometry();
    const TFrmSpectroDisplay &display = *SpectroDisplayForms[0];
    // A form opens 3 pixels right of the main window's frame, at the same top, and is widened to
    // reach the right edge of the screen's available area.
    EXPECT_EQ(display.frameGeometry().topLeft(), QPoint(frame.right() + 3, frame.top()));
    EXPECT_EQ(display.frameGeometry().left() + display.width(),
              display.screen()->availableGeometry().width());
    ctrl_.RzButton1->click();
    // The manager is placed at the same x as the forms, but at the top of the screen.
    EXPECT_EQ(FrmDataDeviceManagement->frameGeometry().topLeft(), QPoint(frame.right() + 3, 0));
}

TEST_F(DataManageCenterTest, TheManagerButtonShowsTheManager)
{
    openDevice({{}});
    makeManager();
    ctrl_.RzButton1->click();
    EXPECT_TRUE(FrmDataDeviceManagement->isVisible());
}

using MainWindowSpectroTest = test::SpectroViewsTest;

// The plain base fixture installs no control frame. Showing the main window creates the page, the
// manager and form 1 on its own.
TEST_F(MainWindowSpectroTest, StartShowsTheFirstFormAndCloseFreesEveryForm)
{
    openDevice({{}, {}, {}});
    SilentPrompter prompter;
    DevicesInitialised = true;
    TFrmMain main(prompter);
    main.show(); // spectrometer mode: Para.Ini's default
    ASSERT_NE(SpectroCtrlFrame, nullptr);
    ASSERT_NE(FrmDataDeviceManagement, nullptr);
    auto *pages = main.findChild<QTabWidget *>("RzPageControl1");
    EXPECT_EQ(pages->tabText(1), "Spectrometer Setup");
    EXPECT_EQ(SpectroCtrlFrame->parentWidget(), main.findChild<QWidget *>("TabSheet2"));
    ASSERT_NE(SpectroDisplayForms[0], nullptr);
    EXPECT_TRUE(SpectroDisplayForms[0]->isVisible());
    EXPECT_EQ(DisplayFormCount, 1);

    SpectroCtrlFrame->BtnAddSpectroFrm->click();
    SpectroCtrlFrame->BtnAddSpectroFrm->click();
    ASSERT_EQ(DisplayFormCount, 3);
    // A QPointer follows form 3, because its array slot is nulled and can no longer tell whether
    // the widget itself was deleted.
    QPointer<TFrmSpectroDisplay> third = SpectroDisplayForms[2];
    // The slice count is cut to 1 first, so forms 2 and 3 lie beyond it when the window closes.
    ASSERT_EQ(CurrentCamera->SetCameraSlicNum(1), 1);
    // Forms beyond the slice count go with the close too.
    main.close();
    for (TFrmSpectroDisplay *form : SpectroDisplayForms) EXPECT_EQ(form, nullptr);
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(DisplayFormCount, 0);
    // Closing the window also clears both global window pointers, not only the forms.
    EXPECT_EQ(SpectroCtrlFrame, nullptr);
    EXPECT_EQ(FrmDataDeviceManagement, nullptr);
}

} // namespace
} // namespace nox
