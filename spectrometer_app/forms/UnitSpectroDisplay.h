#pragma once
// A spectrum display form: the chart frame plotting the chosen spectrum of up to two slices
// and a series computed from them, their tables, the reference, dark and exposure-time
// correction controls, and the frame data of the last result.

#include "DataSources.h"
#include "FrameDisplay.h"
#include "Prompter.h"
#include "RefDarkFile.h"

#include <QWidget>

#include <memory>

namespace nox
{

class TFrmSpectroDisplay : public QWidget
{
    Q_OBJECT
public:
    /// Tells the operator through `prompter` of a reference or dark spectrum not saved.
    TFrmSpectroDisplay(Prompter &prompter, QWidget *owner, const std::unique_ptr<TCamera> *device);
    ~TFrmSpectroDisplay() override;

    void SetFormIndex(int32_t n) { FormIndex = n; }
    /// Replots the three series and refills the tables from the sources, when the form has a
    /// number and shows.
    void RefreshChart();
    void ShowFrameInfo(const TOutputDataProperty &DataProperty);
    /// The source edits, the calibration page's slice and the pixel columns of the tables.
    void UpdateSourceInfo();
    /// State 1 (Series1) or 2 (Series2) of a status pane := "ON" for on = 1, else "OFF".
    void SetETCPane(int state, int on);
    void SetRefPane(int state, int on);
    void SetDrkPane(int state, int on);

    void InitSeriesGrid(int grid);
    void FillPixelColumns(int grid, const TSpectrometer *source);
    void FillDataColumns(int grid, const TSpectrometer *source);

    void FormShow();
    void DisplayFrame1BtnEditDataSourceClick();
    void DisplayFrame1ToolBtnAxisClick();
    void DisplayFrame1ToolBtnSetRefClick();
    void DisplayFrame1ToolBtnSetDrkClick();
    void DisplayFrame1ToolBtnLoadRefClick();
    void DisplayFrame1ToolBtnLoadDrkClick();
    void DisplayFrame1CheckETCStatusClick();
    void DisplayFrame1GroupDisplayOptionClick() { RefreshChart(); }

    TDisplayFrame *DisplayFrame1 = nullptr;
    int32_t FormIndex = 0;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TCamera *device() const { return device_ == nullptr ? nullptr : device_->get(); }
    TDataSourceEntry entry() const;
    TCCDSlice *source(int32_t slot) const;
    void plotSource(int series, const TCCDSlice *slice, int points);
    void plotOperation(const TCCDSlice *first, const TCCDSlice *second, int operation, int points);
    bool wavelengthCalibrated(int32_t slot) const;
    template <class Act> void forEachSource(Act act);
    void takeSpectra(RefDarkKind kind);

    Prompter &prompter_;
    const std::unique_ptr<TCamera> *device_;
    bool destroying_ = false;
};

} // namespace nox
