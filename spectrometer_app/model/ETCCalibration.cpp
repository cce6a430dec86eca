/*
 * Runs one exposure-time correction as a state machine over Idle, Searching, Measuring and
 * Finished. StartStop checks the device and settings, then start either begins the search at the
 * minimum exposure or begins measuring the table's exposures. Each Tick waits in resultArrived for
 * the pixel-monitor result at the exposure the device really set, then searchStep or measureTick
 * takes the next step and turns the timer on again. After row 15, finishMeasurement fits the
 * curve, and Fit and Save then work on that finished measurement.
 */
#include "ETCCalibration.h"

#include "PolyFit.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Rounding.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace nox
{

namespace
{

// The fitted curve is drawn with at most this many points.
constexpr int32_t MaxCurvePoints = 10000;

} // namespace

std::string FormatUpTo3Decimals(double value, char separator)
{
    // Zeros are stripped only when a separator is present, so "100" keeps its zeros. 2.500 becomes
    // "2.5", 3.000 becomes "3", and a value shown as -0.000 ends as "0".
    std::string text = cvp::formatFixed(value, 3, separator);
    const auto point = text.find(separator);
    if (point == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == separator) text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

std::string FormatScientific4(double value, char separator)
{
    if (!std::isfinite(value)) return cvp::formatGeneral(value, separator);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4E", value); // d.ddddE+xx, C locale's point
    std::string text = buffer;
    const auto e = text.find('E');
    std::string mantissa = text.substr(0, e);
    std::replace(mantissa.begin(), mantissa.end(), '.', separator);
    // The exponent loses its plus sign and keeps at least two digits: 1234.56 becomes "1.2346E03"
    // and 0.00012 becomes "1.2000E-04".
    const int exponent = std::stoi(text.substr(e + 1));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", std::abs(exponent));
    return mantissa + "E" + (exponent < 0 ? "-" : "") + digits;
}

std::optional<int32_t> ParseWholeNumber(const std::string &text)
{
    const auto value = cvp::parseInteger(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

// The tool keeps a pointer to the device variable, not to the device, so it uses whichever device
// the variable holds at the time of each call.
TETCCalibration::TETCCalibration(const std::unique_ptr<TCamera> *camera, TSpectroRequests &requests,
                                 TToolHost &host, char decimalSeparator)
    : camera_(camera), requests_(requests), host_(host), separator_(decimalSeparator)
{
}

TCCDSlice *TETCCalibration::slice() const
{
    TCamera *device = camera();
    return device != nullptr ? device->Slice(sliceSlot_) : nullptr;
}

int32_t TETCCalibration::minExposure() const
{
    const TCamera *device = camera();
    return device != nullptr ? device->MinExpTime() : 0;
}

void TETCCalibration::ChooseSlice(int32_t item)
{
    TCamera *device = camera();
    if (device == nullptr || item < 1 || item > TCamera::MaxSlices) return;
    if (device->Slice(item) == nullptr) return;
    sliceSlot_ = item;
    // The pixel-monitor request is pointed at the same slot, so results come from the chosen
    // slice.
    requests_.PixelMonitorRequest.Slice = item;
}

void TETCCalibration::SetExposureCell(int32_t row, const std::string &text)
{
    if (row < 1 || row > Rows || running()) return;
    exposureCells_[row - 1] = text;
}

int32_t TETCCalibration::StartStop(const TETCRunSettings &settings)
{
    const TCamera *device = camera();
    if (device == nullptr || slice() == nullptr) {
        host_.Message(NoDevice);
        return 0;
    }
    if (device->OperationMode() != NOXOM_MULCHANL) {
        host_.Message(NotSpectrometerMode);
        return 0;
    }
    // Finished also counts as not idle: the press after a finished run only returns the tool to
    // Idle, and the press after that starts a run.
    if (state_ != State::Idle) {
        stop(CaptionIdle);
        return 0;
    }
    // A reversed range is measured by no result: the run would only wait for its time limit.
    if (settings.StartPixel > settings.EndPixel) {
        host_.Message(PixelRangeReversed);
        return 0;
    }
    if (settings.Mode == 0 && settings.TargetOutput <= 0) { // the search divides by it
        host_.Message(NoTarget);
        return 0;
    }
    if (settings.Mode == 0 && minExposure() <= 0) { // the search steps and fills by it
        host_.Message(NoMinExposure);
        return 0;
    }
    start(settings);
    // A started run leaves Idle. Only a manual start refused for an invalid cell stays Idle, and
    // that cell's row is returned.
    if (state_ != State::Idle) return 0;
    return firstInvalidExposureRow();
}

void TETCCalibration::stop(const char *caption)
{
    timerOn_ = false;
    state_ = State::Idle;
    caption_ = caption;
}

void TETCCalibration::start(const TETCRunSettings &settings)
{
    // The frame grab is stopped and earlier results are cleared before the exposures are checked,
    // so a refused manual start still leaves the charts and output cells empty.
    host_.StopFrameGrab();
    auto &request = requests_.PixelMonitorRequest;
    request.StartPixel = settings.StartPixel;
    request.EndPixel = settings.EndPixel;
    // A single-pixel range is widened by one: 10..10 becomes 10..11.
    if (request.StartPixel == request.EndPixel) request.EndPixel = request.StartPixel + 1;
    targetOutput_ = settings.TargetOutput;
    measured_.clear();
    expected_.clear();
    fittedCurve_.clear();
    // A new run replaces the last measurement: nothing is fitted or saved from a mixture.
    measuredRows_ = 0;
    fitted_ = false;
    std::fill(outputCells_.begin(), outputCells_.end(), std::string());
    if (settings.Mode == 0) {
        std::fill(exposureCells_.begin(), exposureCells_.end(), std::string());
        searchSteps_ = 0;
        state_ = State::Searching;
        caption_ = CaptionSearching;
        setRequestExposure(minExposure());
        timerOn_ = true;
        requestPixelMonitor();
        return;
    }
    const int32_t invalid = firstInvalidExposureRow();
    if (invalid != 0) {
        host_.Message("Exposure Time you entered you enterd at Row:" + std::to_string(invalid) +
                      " is invalid.");
        return;
    }
    startMeasurement();
    caption_ = CaptionRunning;
}

int32_t TETCCalibration::firstInvalidExposureRow() const
{
    for (int32_t row = 1; row <= Rows; ++row)
        if (!ParseWholeNumber(exposureCells_[row - 1])) return row;
    return 0;
}

void TETCCalibration::setRequestExposure(int32_t exposure)
{
    TCamera *device = camera();
    // An exposure below the device minimum is raised to it, and each new request restarts the wait
    // count.
    requestedExposure_ = std::max(exposure, minExposure());
    waitTicks_ = 0;
    if (device == nullptr) return;
    // The engine sets whole multiples of its quantum: wait for the exposure it really set.
    if (device->SetExposureTime(requestedExposure_) == 1)
        requestedExposure_ = device->ExposureTime();
}

void TETCCalibration::requestPixelMonitor()
{
    // A request the main form cannot serve leaves the result as it was: make sure an old
    // result never passes for the new one.
    requests_.PixelMonitorResult.ExposureTime = 0;
    requests_.PixelMonitorRequest.Requested = 1;
    host_.GrabOneFrame();
}

bool TETCCalibration::resultArrived()
{
    const auto &result = requests_.PixelMonitorResult;
    // A result counts only when the request has been served and the result was taken at the
    // exposure last set. The wait limit comes from that exposure and the frame average, with an
    // average of 1 when there is no device.
    if (requests_.PixelMonitorRequest.Requested != 1 && result.ExposureTime == requestedExposure_)
        return true;
    const TCamera *device = camera();
    const int32_t frames = device != nullptr ? device->AverageFrameNum() : 1;
    if (++waitTicks_ > ResultTickLimit(requestedExposure_, frames)) {
        stop(CaptionIdle);
        host_.Message(TimedOut);
        return false;
    }
    if (requests_.PixelMonitorRequest.Requested != 1) requestPixelMonitor();
    return false;
}

void TETCCalibration::Tick()
{
    if (!timerOn_) return;
    if (state_ == State::Searching)
        searchTick();
    else if (state_ == State::Measuring)
        measureTick();
}

void TETCCalibration::searchTick()
{
    if (!resultArrived()) return;
    // The timer stays off during the step. searchStep and startMeasurement turn it on again when
    // they request a new result.
    timerOn_ = false;
    const auto &result = requests_.PixelMonitorResult;
    const long double mean = result.MeanDarkSub;
    const long double target = targetOutput_;
    // The search accepts an output within 2% of the target, so a target of 4000 accepts 3920 to
    // 4080.
    if (mean >= 0.98L * target && mean <= 1.02L * target) {
        fillFromFoundExposure(result.ExposureTime);
        startMeasurement();
        return;
    }
    searchStep(result.MeanDarkSub);
}

void TETCCalibration::searchStep(double mean)
{
    const TCamera *device = camera();
    const int32_t s = minExposure();
    const int32_t e = requestedExposure_;
    int32_t next = e;
    // No output at all gives no ratio to scale by.
    if (device != nullptr && mean > 0.0 && s > 0) {
        // The exposure is scaled by target/mean, capped at 2e9 to fit int32, floored to a multiple
        // of the minimum, and clamped to the largest multiple that is not above the maximum.
        // Minimum 100, exposure 1000, mean 2000 and target 4000 give 2000.
        const double ratio = mean / targetOutput_;
        const double scaled = std::min(cvp::roundHalfEven(e / ratio), 2e9);
        next = s * (static_cast<int32_t>(scaled) / s);
        next = std::clamp(next, s, std::max(s, device->MaxExpTime() / s * s));
    }
    // An unchanged exposure, such as one already held at a clamp bound, or a 31st step ends the
    // search as failed.
    if (next == e || ++searchSteps_ > MaxSearchSteps) {
        stop(CaptionIdle);
        host_.Message(SearchFailed);
        return;
    }
    setRequestExposure(next);
    requestPixelMonitor();
    timerOn_ = true;
}

void TETCCalibration::fillFromFoundExposure(int32_t found)
{
    const int32_t s = minExposure();
    // Row 1 takes the minimum, row 15 takes the found exposure, and rows 2..14 take k/15 of it
    // floored to a multiple of the minimum. Found 15000 with minimum 100 gives 2000 at row 2 and
    // 7000 at row 7.
    exposureCells_[0] = std::to_string(s);
    for (int32_t k = 2; k <= Rows - 1; ++k) {
        const double share = static_cast<double>(found) / Rows * k;
        exposureCells_[k - 1] = std::to_string(s * (cvp::roundToInt32(share) / s));
    }
    exposureCells_[Rows - 1] = std::to_string(found);
}

void TETCCalibration::startMeasurement()
{
    const TCamera *device = camera();
    measuredGain_ = device != nullptr ? device->GreenGain() : 0;
    measured_.push_back({0.0, 0.0});
    expected_.push_back({0.0, 0.0});
    currentRow_ = 1;
    state_ = State::Measuring;
    // The cell is known to parse: a manual start checked every row, and the search filled every
    // row with whole numbers.
    setRequestExposure(*ParseWholeNumber(exposureCells_[0]));
    requestPixelMonitor();
    timerOn_ = true;
}

void TETCCalibration::measureTick()
{
    if (!resultArrived()) return;
    timerOn_ = false;
    const auto &result = requests_.PixelMonitorResult;
    const TChartPoint point{static_cast<double>(result.ExposureTime), result.MeanDarkSub};
    points_[currentRow_ - 1] = point;
    outputCells_[currentRow_ - 1] = FormatUpTo3Decimals(result.MeanDarkSub, separator_);
    // The table shows the exposure the result was taken at, which the fit uses.
    exposureCells_[currentRow_ - 1] = std::to_string(result.ExposureTime);
    measured_.push_back(point);
    if (currentRow_ < Rows) {
        ++currentRow_;
        setRequestExposure(*ParseWholeNumber(exposureCells_[currentRow_ - 1]));
        requestPixelMonitor();
        timerOn_ = true;
        return;
    }
    finishMeasurement();
}

void TETCCalibration::finishMeasurement()
{
    expected_.push_back(points_[Rows - 1]);
    measuredRows_ = Rows;
    state_ = State::Finished;
    caption_ = CaptionFinished;
    Fit(terms_);
}

void TETCCalibration::Fit(int32_t terms)
{
    if (running()) return;
    // The clamped term count is kept even when there is nothing to fit, so the next finished run
    // uses it: 20 becomes 15.
    terms_ = std::clamp(terms, MinTerms, MaxTerms);
    if (measuredRows_ != Rows) return;
    const double gainFactor = GainFactor(measuredGain_);
    // The origin is added as a 16th point, and the light quantity (exposure times gain factor) is
    // fitted as a polynomial of the output.
    std::vector<double> outputs{0.0}, quantities{0.0};
    for (const TChartPoint &p : points_) {
        outputs.push_back(p.Y);
        quantities.push_back(p.X * gainFactor);
    }
    std::vector<double> coefficients(static_cast<std::size_t>(terms_), 0.0);
    fittedCurve_.clear();
    coefficientCells_.assign(coefficients.size(), std::string());
    fitted_ = PolynomialFit(outputs, quantities, terms_, coefficients);
    if (!fitted_) {
        host_.Message(CanNotProcessFitting);
        return;
    }
    for (std::size_t k = 0; k < coefficients.size(); ++k)
        coefficientCells_[k] = FormatScientific4(coefficients[k], separator_);
    drawFittedCurve(coefficients, gainFactor);
}

void TETCCalibration::drawFittedCurve(const std::vector<double> &coefficients, double gainFactor)
{
    const double first = points_[0].Y;
    const double last = points_[Rows - 1].Y;
    // A first output of 0 (or below) gives no step: the curve is left out.
    if (!(first > 0.0)) return;
    // The curve takes round(last/first) equal output steps from 0 to the last output, and each
    // output is mapped back to an exposure by dividing by the gain factor. Outputs 300 and 4500
    // give 15 steps of 300 and 16 points.
    const double steps = cvp::roundHalfEven(last / first);
    if (!(steps >= 1.0) || steps > MaxCurvePoints) return;
    const int32_t m = static_cast<int32_t>(steps);
    const double d = last / m;
    for (int32_t l = 0; l <= m; ++l) {
        const double output = l * d;
        fittedCurve_.push_back({PolynomialValue(coefficients, output) / gainFactor, output});
    }
}

void TETCCalibration::Save()
{
    TCCDSlice *target = slice();
    if (target == nullptr) {
        host_.Message(NoDevice);
        return;
    }
    // A missing slice is reported before the enabled check, so that message appears even when
    // there is nothing to save.
    if (!SaveEnabled()) return;
    const TChartPoint &last = points_[Rows - 1];
    TETCCalibPara para{};
    para.Existed = 1;
    // The slope is the last output per gain-adjusted exposure; a last exposure of 0 or below gives
    // 1.
    para.slope = last.X > 0.0 ? last.Y / GainFactor(measuredGain_) / last.X : 1.0;
    para.PolyDegree = static_cast<uint8_t>(terms_);
    // The displayed coefficients, as the operator saw them.
    for (int32_t k = 0; k < terms_; ++k)
        para.PolyCoeff[k] = cvp::parseReal(coefficientCells_[k], separator_).value_or(0.0);
    target->SetSpectrometerETCProperty(para);
    if (target->SaveETCCalib() < 0) host_.Message(SaveFailed);
}

bool TETCCalibration::FillFromMinMax()
{
    if (running()) return false;
    const int32_t s = minExposure();
    const auto a = ParseWholeNumber(exposureCells_[0]);
    const auto b = ParseWholeNumber(exposureCells_[Rows - 1]);
    if (!a || !b || s <= 0 || *a % s != 0 || *b % s != 0) {
        host_.Message(FillFailed);
        return false;
    }
    // The step is (last - first)/14 floored to a multiple of the minimum. Rows 1 and 15 at 100 and
    // 14100 with minimum 100 give a step of 1000, which fills rows 2..14 with 1100..13100; row 15
    // keeps its own value.
    const int32_t step = s * ((*b - *a) / (Rows - 1) / s);
    if (step == 0) {
        host_.Message(FillFailed);
        return false;
    }
    for (int32_t k = 2; k <= Rows - 1; ++k)
        exposureCells_[k - 1] = std::to_string(*a + step * (k - 1));
    return true;
}

bool TETCCalibration::FillFromMax()
{
    if (running()) return false;
    const int32_t s = minExposure();
    // Row 1 is set to 100 before the check, so it is rewritten even when the fill is refused.
    exposureCells_[0] = "100";
    const auto b = ParseWholeNumber(exposureCells_[Rows - 1]);
    if (!b || s <= 0 || *b % s != 0) {
        host_.Message(FillFailed);
        return false;
    }
    // The step is last/15 floored to a multiple of the minimum, and row k gets k steps. 15000 with
    // minimum 100 fills rows 2..14 with 2000..14000.
    const int32_t step = s * (*b / Rows / s);
    if (step == 0) {
        host_.Message(FillFailed);
        return false;
    }
    for (int32_t k = 2; k <= Rows - 1; ++k) exposureCells_[k - 1] = std::to_string(step * k);
    return true;
}

} // namespace nox
