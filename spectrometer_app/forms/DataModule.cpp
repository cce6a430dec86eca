/*
 * Fills the main window's menu bar, supplies the toolbar icons, and routes menu clicks to the main
 * form or to the calibration tool windows. TCVDM is a child of the main form and keeps a reference
 * to it, so Qt deletes it with the form. BuildMenuFull must run on the form's menu bar before any
 * action can fire. Several entries are created disabled or without a handler; only the connected
 * ones reach a slot.
 */
#include "DataModule.h"

#include "AboutBox.h"
#include "Main.h"
#include "UnitAbsIrradCali.h"
#include "UnitETC.h"

#include <QApplication>
#include <QMenuBar>
#include <QStyle>

namespace nox
{

namespace
{

// Creates the action, names it so it can be found by object name, and sets whether it starts
// enabled.
QAction *addItem(QMenu *menu, const char *name, const QString &caption, bool enabled = true)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    action->setEnabled(enabled);
    return action;
}

// A tool form that is null is skipped. Otherwise the window is shown without modal blocking,
// raised and given focus.
void showTool(QWidget *form)
{
    if (form == nullptr) return;
    form->show();
    form->raise();
    form->activateWindow();
}

} // namespace

// With the form as QObject parent, Qt deletes this object together with the form, so form_ never
// outlives the form.
TCVDM::TCVDM(TFrmMain &form) : QObject(&form), form_(form)
{
    setObjectName("CVDM");
}

void TCVDM::BuildMenuFull(QMenuBar &menuBar)
{
    menuBar.setObjectName("MenuFull");
    QMenu *file = menuBar.addMenu("File");
    // Open keeps its Ctrl+O shortcut while disabled; a disabled action does not trigger, even from
    // its shortcut.
    QAction *open = addItem(file, "OpenFile1", "&Open...", false);
    open->setShortcut(QKeySequence("Ctrl+O"));
    connect(addItem(file, "SaveAs1", "Save &As..."), &QAction::triggered, this,
            &TCVDM::SaveAs1Click);
    file->addSeparator();
    QMenu *import = file->addMenu("Import");
    import->menuAction()->setObjectName("Import1");
    import->setEnabled(false);
    addItem(import, "ImportParameterFile1", "Import Parameter File", false);
    file->addSeparator();
    QMenu *exportTo = file->addMenu("Export to...");
    exportTo->menuAction()->setObjectName("Exportto1");
    connect(addItem(exportTo, "CSVFile1", "CSV File"), &QAction::triggered, this,
            &TCVDM::CSVFile1Click);
    file->addSeparator();
    connect(addItem(file, "Exit1", "Exit"), &QAction::triggered, this, &TCVDM::Exit1Click);

    QMenu *tools = menuBar.addMenu("Tools");
    connect(addItem(tools, "MainMenuToolETC", "Exposure Time Linear Calibration"),
            &QAction::triggered, this, &TCVDM::MainMenuToolETCClick);
    connect(addItem(tools, "AbsoluteIrradianceCalibration1", "Absolute Irradiance Calibration"),
            &QAction::triggered, this, &TCVDM::AbsoluteIrradianceCalibration1Click);

    QMenu *setup = menuBar.addMenu("Setup");
    // In Qt captions "&&" shows a single ampersand.
    addItem(setup, "ReferenceDarkFileSetting1", "Reference && Dark File Setting");
    addItem(setup, "PixelMonitoringMode1", "Pixel Monitoring Mode", false);

    QMenu *help = menuBar.addMenu("Help");
    addItem(help, "CorvaneImagingSpectrometerManual1", "Corvane Imaging Spectrometer Manual");
    help->addSeparator();
    addItem(help, "VisitCorvane1", "Visit Corvane");
    connect(addItem(help, "About1", "About..."), &QAction::triggered, this, &TCVDM::About1Click);
}

// Indices 0 to 3 are fixed. The two grab states use TFrmMain's constants, which must differ from 0
// to 3 or the switch would not compile. Any other index gives a null icon.
QIcon TCVDM::Image(int index) const
{
    const QStyle *style = QApplication::style();
    switch (index) {
    case 0:
        return style->standardIcon(QStyle::SP_DialogOpenButton);
    case 1:
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    case 2:
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 3:
        return style->standardIcon(QStyle::SP_MediaSkipForward);
    case TFrmMain::GrabIdleImage:
        return style->standardIcon(QStyle::SP_MediaPlay);
    case TFrmMain::GrabbingImage:
        return style->standardIcon(QStyle::SP_MediaStop);
    default:
        return {};
    }
}

void TCVDM::SaveAs1Click()
{
    form_.SaveSpectrumFile();
}

void TCVDM::CSVFile1Click()
{
    form_.ExportSpectrumCSV();
}

void TCVDM::Exit1Click()
{
    form_.close();
}

void TCVDM::MainMenuToolETCClick()
{
    showTool(FrmETC);
}

void TCVDM::AbsoluteIrradianceCalibration1Click()
{
    showTool(FrmAbs);
}

void TCVDM::About1Click()
{
    // The dialog lives on the stack: exec blocks until OK, and the dialog is destroyed when the
    // function returns.
    TAboutBox about(&form_);
    about.exec();
}

} // namespace nox
