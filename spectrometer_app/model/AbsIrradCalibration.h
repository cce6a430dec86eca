#pragma once
// The absolute irradiance tool free of widgets: one or two standard lamps of known spectral
// irradiance, each loaded from a table, fitted with a polynomial, measured through the
// raw-data request (after an optional warm-up countdown), optionally smoothed, and turned
// into one coefficient per pixel that the engine later divides out of every spectrum. A timer
// of one second drives the countdown and the acquisition: the form calls Tick() while
// TimerOn() holds.

#include "PolyFit.h"
#include "SpectroResults.h"
#include "ToolHost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nox
{

struct TLampPoint {
    double Wavelength = 0.0;
    double Irradiance = 0.0;
};

/// Everything the tool keeps about one lamp.
struct TLampState {
    std::vector<TLampPoint> Points; // the kept table points, in file order, at most 2448
    int32_t Terms = 0;
    std::array<double, MaxGaussOrder> Coeffs{};
    int32_t Start = 0; // pixel range, both ends included; empty when End < Start
    int32_t End = -1;
    std::array<double, MAX_CCD_POINTS> Raw{};       // measured, possibly smoothed
    std::array<double, MAX_CCD_POINTS> RawBackup{}; // as acquired
    /// The exposure (us) and gain of the result the raw spectrum came from.
    int32_t AcquiredExposure = 0;
    uint8_t AcquiredGain = 0;
    std::string StartCaption = "Start";
    std::vector<std::string> Memo;
    std::vector<TChartPoint> LampSeries, MeasuredSeries, FitSeries;
};

class TAbsIrradCalibration
{
public:
    static constexpr int32_t MaxLampPoints = MAX_CCD_POINTS;
    static constexpr const char *NoSlice = "Please Select Spectrometer Channel first!";
    static constexpr const char *DivisionByZero = "Floating point division by zero";
    static constexpr const char *WaitCaption = "Wait...";
    static constexpr const char *TimeOutCaption = "TimeOut,Restart";
    static constexpr const char *StartCaption = "Start";

    enum class Handler { None, Countdown, Acquire };

    TAbsIrradCalibration(const std::unique_ptr<TCamera> *camera, TSpectroRequests &requests,
                         TToolHost &host, char decimalSeparator);

    /// Item 1..32 whose slot holds a slice chooses it and sets the lamp ranges; "Nil", an
    /// empty slot or no device clear the choice.
    void ChooseSlice(int32_t item);
    /// Shows the message and answers false without a chosen slice.
    bool IsSliceSelected();
    /// The light-source choice (0 standalone, 1 combined) with the joint edit's value; false,
    /// nothing changed, without a slice.
    bool ChooseLightSource(int32_t item, double jointWavelength);
    /// The joint "OK": takes the wavelength and sets the ranges; false without a slice.
    bool ApplyJointWavelength(double jointWavelength);
    /// Every show starts in standalone mode.
    void ResetLampMode();
    /// 0 uW/(cm^2.nm), 1 mW/(cm^2.nm), 2 W/(m^2.nm); other indexes change nothing.
    void SetUnit(int32_t index);

    /// A lamp table as the importer delivered it (x ascending). Lamp 1 needs a slice; lamp 2 a
    /// slice and combined mode. False, nothing changed, when refused.
    bool LoadLamp(int32_t lamp, std::span<const double> X, std::span<const double> Y);
    /// The lamp's polynomial of `terms` coefficients; false when it cannot be made.
    bool FitLamp(int32_t lamp, int32_t terms);
    /// Sets the exposure both lamps are acquired at (ms, one decimal).
    void SetExposure(double ms);
    /// Starts the lamp's countdown of `minutes`, or its acquisition at once.
    void StartAcquisition(int32_t lamp, int32_t minutes);
    void Tick();
    /// Closing the window: a countdown or acquisition simply stops.
    void StopTimer();
    void Smooth(int32_t lamp, int32_t boxSize);
    void UndoSmooth(int32_t lamp);
    /// The lamp's coefficients into the record, all or none.
    void Calc(int32_t lamp);
    /// Stores the record with the slice and the engine when it is complete.
    void Save();

    bool TimerOn() const { return timerOn_; }
    Handler TimerHandler() const { return handler_; }
    int32_t SliceSlot() const { return sliceSlot_; }
    uint8_t LampMode() const { return lampMode_; }
    double JointWavelength() const { return jointWavelength_; }
    int32_t JointPixel() const { return jointPixel_; }
    int32_t CurrentExposure() const { return currentExposure_; }
    int32_t AcquireTickLimit() const { return acquireTickLimit_; }
    const TAICCalibPara &AICRecord() const { return aicRecord_; }
    const TLampState &Lamp(int32_t lamp) const { return lamps_[index(lamp)]; }
    /// The lamp tables as the grid shows them: two text columns per row.
    const std::vector<std::array<std::string, 2>> &GridRows() const { return gridRows_; }

private:
    static std::size_t index(int32_t lamp) { return lamp == 2 ? 1 : 0; }
    TLampState &lamp(int32_t k) { return lamps_[index(k)]; }
    TCamera *camera() const { return camera_ != nullptr ? camera_->get() : nullptr; }
    TCCDSlice *slice() const;
    int32_t pixelCount() const;
    void setJointWavelength(double value);
    void computeLampRanges();
    std::vector<TLampPoint> lamp1Points(std::span<const double> X, std::span<const double> Y) const;
    std::vector<TLampPoint> lamp2Points(std::span<const double> X, std::span<const double> Y) const;
    void showLampTable(int32_t k);
    void requestRawData();
    void countdownTick();
    void acquireTick();
    void takeRawData(int32_t k);
    void rawPlot(int32_t k);
    void calibratedPlot(int32_t k);
    double lampValue(int32_t k, double wavelength) const;

    const std::unique_ptr<TCamera> *camera_;
    TSpectroRequests &requests_;
    TToolHost &host_;
    char separator_;

    int32_t sliceSlot_ = 0;
    TAICCalibPara aicRecord_{};
    uint8_t lampMode_ = 0;
    double jointWavelength_ = 400.0;
    int32_t jointPixel_ = 0;
    int32_t currentExposure_ = 0;
    std::array<TLampState, 2> lamps_;
    std::vector<std::array<std::string, 2>> gridRows_;
    std::size_t lamp2GridRow_ = 0; // where lamp 2's rows begin; 0 while the grid has none

    bool timerOn_ = false;
    Handler handler_ = Handler::None;
    int32_t handlerLamp_ = 1;
    int32_t countdownSeconds_ = 0;
    int32_t countdownCount_ = 0;
    int32_t acquireTickLimit_ = 0;
    int32_t acquireTickCount_ = 0;
};

} // namespace nox
