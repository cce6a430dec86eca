#pragma once
// The main menu and the tool buttons' pictures of the main window.

#include <QIcon>
#include <QObject>

class QMenuBar;
class QWidget;

namespace nox
{

class TFrmMain;

class TCVDM : public QObject
{
    Q_OBJECT
public:
    explicit TCVDM(TFrmMain &form);

    /// Fills the window's menu bar with MenuFull.
    void BuildMenuFull(QMenuBar &menuBar);
    /// ImageList1: the picture of entry `index`.
    QIcon Image(int index) const;

    void SaveAs1Click();
    void CSVFile1Click();
    void Exit1Click();
    void About1Click();
    /// The calibration forms are shown, not modally, when they exist.
    void MainMenuToolETCClick();
    void AbsoluteIrradianceCalibration1Click();

private:
    TFrmMain &form_;
};

} // namespace nox
