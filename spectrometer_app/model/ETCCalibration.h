#pragma once
// The exposure-time correction tool free of widgets: fills a table of 15 exposures (by an
// automatic search for a target output, or by hand), measures the slice's mean dark-subtracted
// output at each through the pixel-monitor request, fits the light quantity (exposure times
// gain factor) as a polynomial of the output, and saves the correction to the slice. A timer
// of one second drives the search and the measurement: the form calls Tick() while
// TimerOn() holds.

#include "SpectroResults.h"
#include "ToolHost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nox
{

/// What the operator set before pressing start.
struct TETCRunSettings {
    int32_t StartPixel = 10;
    int32_t EndPixel = 20;
    int32_t TargetOutput = 4000;
    /// 0 automatic exposures, 1 exposures typed into the table.
    int32_t Mode = 1;
};

class TETCCalibration
{
public:
    static constexpr int32_t Rows = 15;
    static constexpr int32_t MinTerms = 3;
    static constexpr int32_t MaxTerms = 15;
    /// Steps the automatic search takes before it gives up.
    static constexpr int32_t MaxSearchSteps = 30;

    static constexpr const char *CaptionIdle = "Start ETC Calibration";
    static constexpr const char *CaptionSearching = "Set AuoExposure Time...Stop";
    static constexpr const char *CaptionRunning = "ETC Calib Running...Stop";
    static constexpr const char *CaptionFinished = "ETC Calibration Finished";

    static constexpr const char *NoDevice = "Please Set Camera and Spectrometer first!";
    static constexpr const char *NotSpectrometerMode =
        "Please Set Camera Operation Mode to NOX Mode!";
    static constexpr const char *SearchFailed = "Can not automatically Set exposure time.";
    static constexpr const char *SaveFailed = "Saving ETC Calibration Coeff Error!";
    static constexpr const char *FillFailed = "Fail Set ET";
    static constexpr const char *NoTarget = "Maximum CCD Output must be larger than 0.";
    static constexpr const char *PixelRangeReversed =
        "The start pixel of the Reference Pixel range lies after its end pixel.";
    static constexpr const char *NoMinExposure =
        "The device reports a minimum exposure time of 0: exposure times cannot be set "
        "automatically.";
    static constexpr const char *TimedOut = "No result arrived at the requested exposure time.";

    enum class State { Idle, Searching, Measuring, Finished };

    /// `camera` is the program's device variable; the tool reads it at each use.
    TETCCalibration(const std::unique_ptr<TCamera> *camera, TSpectroRequests &requests,
                    TToolHost &host, char decimalSeparator);

    /// Item 1..32 whose slot holds a slice chooses it; "Nil" (0) and empty slots change nothing.
    void ChooseSlice(int32_t item);
    /// The start button: start, or stop a run. Answers the row (1..15) whose exposure is not a
    /// whole number when a manual start was refused for it, else 0.
    int32_t StartStop(const TETCRunSettings &settings);
    /// One timer tick: the search or the measurement takes a step.
    void Tick();
    /// Refit with `terms` coefficients (3..15); refused while a run is active.
    void Fit(int32_t terms);
    /// Saves the fit of the last finished measurement to the slice and the engine.
    void Save();
    /// The pop-up fills of the exposure column; false (after the message) when refused.
    bool FillFromMinMax();
    bool FillFromMax();

    State CurrentState() const { return state_; }
    const std::string &Caption() const { return caption_; }
    bool TimerOn() const { return timerOn_; }
    /// Refit and save need a finished measurement and no run in progress.
    bool FitEnabled() const { return measuredRows_ == Rows && !running(); }
    bool SaveEnabled() const { return fitted_ && !running(); }
    int32_t SliceSlot() const { return sliceSlot_; }
    int32_t RequestedExposure() const { return requestedExposure_; }
    int32_t CurrentRow() const { return currentRow_; }

    /// Table cells of row 1..15.
    const std::string &ExposureCell(int32_t row) const { return exposureCells_[row - 1]; }
    const std::string &OutputCell(int32_t row) const { return outputCells_[row - 1]; }
    void SetExposureCell(int32_t row, const std::string &text);

    const std::vector<TChartPoint> &MeasuredData() const { return measured_; }
    const std::vector<TChartPoint> &ExpectedData() const { return expected_; }
    const std::vector<TChartPoint> &FittedData() const { return fittedCurve_; }
    /// The fit's coefficients as displayed ("0.0000E-00"), lowest power first.
    const std::vector<std::string> &CoefficientCells() const { return coefficientCells_; }

private:
    bool running() const { return state_ == State::Searching || state_ == State::Measuring; }
    TCamera *camera() const { return camera_ != nullptr ? camera_->get() : nullptr; }
    TCCDSlice *slice() const;
    void stop(const char *caption);
    void start(const TETCRunSettings &settings);
    int32_t firstInvalidExposureRow() const;
    void setRequestExposure(int32_t exposure);
    void requestPixelMonitor();
    /// True when the result for the requested exposure is in; re-requests a stale one.
    bool resultArrived();
    void searchTick();
    void searchStep(double mean);
    void fillFromFoundExposure(int32_t found);
    void startMeasurement();
    void measureTick();
    void finishMeasurement();
    void drawFittedCurve(const std::vector<double> &coefficients, double gainFactor);
    int32_t minExposure() const;

    const std::unique_ptr<TCamera> *camera_;
    TSpectroRequests &requests_;
    TToolHost &host_;
    char separator_;

    State state_ = State::Idle;
    std::string caption_ = CaptionIdle;
    bool timerOn_ = false;
    int32_t sliceSlot_ = 0;
    int32_t requestedExposure_ = 0;
    int32_t targetOutput_ = 0;
    int32_t currentRow_ = 0;
    int32_t waitTicks_ = 0;
    int32_t searchSteps_ = 0;

    std::array<std::string, Rows> exposureCells_{};
    std::array<std::string, Rows> outputCells_{};
    /// The last finished measurement: exposures as the results reported them, and outputs.
    std::array<TChartPoint, Rows> points_{};
    int32_t measuredRows_ = 0;
    uint8_t measuredGain_ = 0;
    int32_t terms_ = MinTerms;
    bool fitted_ = false;

    std::vector<TChartPoint> measured_;
    std::vector<TChartPoint> expected_;
    std::vector<TChartPoint> fittedCurve_;
    std::vector<std::string> coefficientCells_;
};

/// "0.###": at most three decimals, none when they are all zero.
std::string FormatUpTo3Decimals(double value, char separator);
/// "0.0000E-00": one digit, four decimals, "E", a minus only for negative exponents, and at
/// least two exponent digits.
std::string FormatScientific4(double value, char separator);
/// A whole decimal number that fits int32 (sign and surrounding blanks allowed).
std::optional<int32_t> ParseWholeNumber(const std::string &text);

} // namespace nox
