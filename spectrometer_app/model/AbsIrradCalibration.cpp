/*
 * Turns one or two standard lamps of known irradiance into one absolute-irradiance coefficient per
 * pixel of the chosen slice. The slice comes first: it sets each lamp's pixel range, which
 * combined mode splits at the pixel of the joint wavelength. Each lamp table is cut to the slice's
 * wavelengths, shown in the grid and fitted with a polynomial. Its spectrum comes through the
 * shared raw-data request, polled once per Tick after an optional countdown, and is
 * dark-corrected. Calc divides each raw count by gain, exposure and fitted irradiance into
 * aicRecord_, which Save hands to the slice.
 */
#include "AbsIrradCalibration.h"

#include "CVSmoothing.h"
#include "dataoperator.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Rounding.h>

#include <algorithm>
#include <cmath>

namespace nox
{

// Keeps a pointer to the owner's unique_ptr rather than to the device, so each camera() call sees
// whatever device it holds at that moment, or none.
TAbsIrradCalibration::TAbsIrradCalibration(const std::unique_ptr<TCamera> *camera,
                                           TSpectroRequests &requests, TToolHost &host,
                                           char decimalSeparator)
    : camera_(camera), requests_(requests), host_(host), separator_(decimalSeparator)
{
}

TCCDSlice *TAbsIrradCalibration::slice() const
{
    TCamera *device = camera();
    return device != nullptr ? device->Slice(sliceSlot_) : nullptr;
}

int32_t TAbsIrradCalibration::pixelCount() const
{
    const TCCDSlice *s = slice();
    return s != nullptr ? s->PixelCount() : 0;
}

void TAbsIrradCalibration::ChooseSlice(int32_t item)
{
    TCamera *device = camera();
    // Any item outside 1..MaxSlices, an empty slot or a missing device falls back to slot 0, and
    // the raw-data request carries the same slot, so acquisitions read the slice the tool works
    // on.
    const bool held = device != nullptr && item >= 1 && item <= TCamera::MaxSlices &&
                      device->Slice(item) != nullptr;
    sliceSlot_ = held ? item : 0;
    requests_.RawDataRequest.Slice = sliceSlot_;
    // Ranges are only recomputed with a slice held, since combined mode reads the slice's
    // wavelengths.
    if (held) computeLampRanges();
}

bool TAbsIrradCalibration::IsSliceSelected()
{
    if (slice() != nullptr) return true;
    host_.Message(NoSlice);
    return false;
}

bool TAbsIrradCalibration::ChooseLightSource(int32_t item, double jointWavelength)
{
    if (!IsSliceSelected()) return false;
    // Only item 1 selects combined mode; any other value means standalone.
    lampMode_ = item == 1 ? 1 : 0;
    setJointWavelength(jointWavelength);
    return true;
}

bool TAbsIrradCalibration::ApplyJointWavelength(double jointWavelength)
{
    if (!IsSliceSelected()) return false;
    setJointWavelength(jointWavelength);
    return true;
}

void TAbsIrradCalibration::setJointWavelength(double value)
{
    jointWavelength_ = value;
    // The slice is dereferenced unchecked: both callers return early through IsSliceSelected
    // first.
    jointPixel_ = CalcPixelFromWavelength(slice()->SpectroProperty().WCalibPara, value);
    computeLampRanges();
}

void TAbsIrradCalibration::ResetLampMode()
{
    lampMode_ = 0;
    if (slice() != nullptr) computeLampRanges();
}

void TAbsIrradCalibration::SetUnit(int32_t index)
{
    if (index < 0 || index >= maxIntenUnitCount) return;
    aicRecord_.IntenUnit = static_cast<eLampIntenUnit>(index);
}

// Ranges are held to the slice's pixels, so a joint wavelength off the slice gives a lamp
// fewer pixels (or none), never pixels outside it.
void TAbsIrradCalibration::computeLampRanges()
{
    const int32_t n = pixelCount();
    TLampState &first = lamp(1);
    TLampState &second = lamp(2);
    // Standalone: lamp 1 takes every pixel and lamp 2 the single pixel 0, which the clamp below
    // empties only when the slice has no pixels.
    if (lampMode_ == 0) {
        first.Start = 0;
        first.End = n - 1;
        second.Start = 0;
        second.End = 0;
    } else {
        const TCCDSlice &s = *slice();
        const auto wavelengths = std::span(s.Wavelength()).first(static_cast<std::size_t>(n));
        const auto [lowest, highest] = std::minmax_element(wavelengths.begin(), wavelengths.end());
        const auto &para = s.SpectroProperty().WCalibPara;
        // a and b are the pixels of the slice's shortest and longest wavelength, so the tests
        // below find which way wavelength runs along the pixels.
        const int32_t a = std::clamp(CalcPixelFromWavelength(para, *lowest), 0, n);
        const int32_t b = std::clamp(CalcPixelFromWavelength(para, *highest), 0, n);
        // Lamp 1 takes the short-wavelength side of the joint pixel, and lamp 2 takes the joint
        // pixel and the long side, in either pixel direction. Example with n = 2048 and
        // jointPixel_ = 1000: ascending wavelengths give a = 0, b = 2047, so lamp 1 is 0..999 and
        // lamp 2 is 1000..2047; descending ones give a = 2047, b = 0, so lamp 1 is 1001..2047 and
        // lamp 2 is 0..1000.
        first.Start = a > jointPixel_ ? jointPixel_ + 1 : 0;
        first.End = a > jointPixel_ ? n - 1 : jointPixel_ - 1;
        second.Start = b < jointPixel_ ? 0 : jointPixel_;
        second.End = b < jointPixel_ ? jointPixel_ : n - 1;
    }
    for (TLampState *l : {&first, &second}) {
        l->Start = std::max(l->Start, 0);
        l->End = std::min(l->End, n - 1);
    }
}

std::vector<TLampPoint> TAbsIrradCalibration::lamp1Points(std::span<const double> X,
                                                          std::span<const double> Y) const
{
    const TCCDSlice &s = *slice();
    // Both range edges are rounded half to even; standalone mode ends at the slice's top
    // wavelength, combined mode at the joint wavelength.
    const double lo = cvp::roundHalfEven(s.GetMinWavelength());
    const double hi = cvp::roundHalfEven(lampMode_ == 0 ? s.GetMaxWavelength() : jointWavelength_);
    const auto count = static_cast<std::ptrdiff_t>(X.size());
    std::ptrdiff_t start = -1, end = -1;
    // start is one point before the first X at or above lo, so the point just below the range is
    // kept; standalone also keeps the first point above hi, while combined stops at the last point
    // not above it. Example: X = 300, 350, 400, 450, 500 with lo 340 and hi 460 keeps 300..500;
    // combined with a joint of 400 keeps 300..400.
    for (std::ptrdiff_t i = 0; i < count && (start < 0 || end < 0); ++i) {
        if (start < 0 && X[i] >= lo) start = std::max<std::ptrdiff_t>(i - 1, 0);
        if (end < 0 && X[i] > hi) end = lampMode_ == 0 ? i : i - 1;
    }
    std::vector<TLampPoint> points;
    // No X reaching lo keeps nothing; no X passing hi keeps everything up to the last point.
    if (start < 0) return points;
    if (end < 0) end = count - 1;
    for (std::ptrdiff_t i = start; i <= end; ++i) points.push_back({X[i], Y[i]});
    return points;
}

std::vector<TLampPoint> TAbsIrradCalibration::lamp2Points(std::span<const double> X,
                                                          std::span<const double> Y) const
{
    // Lamp 2 keeps every point from the joint wavelength to the slice's top wavelength, both ends
    // included and unrounded, in any order.
    const double top = slice()->GetMaxWavelength();
    std::vector<TLampPoint> points;
    for (std::size_t i = 0; i < X.size(); ++i)
        if (X[i] >= jointWavelength_ && X[i] <= top) points.push_back({X[i], Y[i]});
    return points;
}

bool TAbsIrradCalibration::LoadLamp(int32_t k, std::span<const double> X, std::span<const double> Y)
{
    // Lamp 1 without a slice shows the message; lamp 2 is refused silently without a slice or
    // outside combined mode.
    if (k == 1 ? !IsSliceSelected() : (slice() == nullptr || lampMode_ != 1)) return false;
    if (X.size() != Y.size()) return false;
    auto points = k == 1 ? lamp1Points(X, Y) : lamp2Points(X, Y);
    // The point lists hold one entry per pixel at most.
    if (points.size() > static_cast<std::size_t>(MaxLampPoints)) {
        host_.Message("The lamp table holds " + std::to_string(points.size()) +
                      " points in the spectrometer's range; at most " +
                      std::to_string(MaxLampPoints) + " can be used.");
        return false;
    }
    // Only the table and its chart series are replaced; coefficients, fit series and memo stay
    // from the last FitLamp until it runs again.
    TLampState &l = lamp(k);
    l.Points = std::move(points);
    l.LampSeries.clear();
    for (const TLampPoint &p : l.Points) l.LampSeries.push_back({p.Wavelength, p.Irradiance});
    showLampTable(k);
    return true;
}

void TAbsIrradCalibration::showLampTable(int32_t k)
{
    // Lamp 1's rows start the grid and lamp 2's follow from lamp2GridRow_, so loading lamp 1
    // clears both tables.
    if (k == 1) {
        gridRows_.clear();
        lamp2GridRow_ = 0;
    } else if (lamp2GridRow_ != 0) {
        gridRows_.resize(lamp2GridRow_); // a new lamp 2 table replaces the earlier one
    } else {
        // lamp2GridRow_ is at least 1 because 0 means no lamp 2 rows, so an empty grid gets one
        // blank row first. Example: a lamp 1 table of 50 points fills rows 0..50, header included,
        // so lamp 2's header goes to row 51.
        lamp2GridRow_ = std::max<std::size_t>(gridRows_.size(), 1);
        gridRows_.resize(lamp2GridRow_);
    }
    gridRows_.push_back({"Standard Lamp Data " + std::to_string(k), ""});
    for (const TLampPoint &p : lamp(k).Points)
        gridRows_.push_back({cvp::formatGeneral(p.Wavelength, separator_),
                             cvp::formatGeneral(p.Irradiance, separator_)});
}

bool TAbsIrradCalibration::FitLamp(int32_t k, int32_t terms)
{
    if (k == 1 && !IsSliceSelected()) return false;
    TLampState &l = lamp(k);
    // Three points or fewer are refused, leaving the earlier fit untouched.
    if (l.Points.size() <= 3) return false;
    l.Terms = std::clamp(terms, 1, MaxGaussOrder);
    // Coefficients, memo and fit series are cleared before fitting, so a failed fit leaves zero
    // coefficients with Terms already set, not the earlier fit.
    l.Coeffs.fill(0.0);
    std::vector<double> x, y;
    for (const TLampPoint &p : l.Points) {
        x.push_back(p.Wavelength);
        y.push_back(p.Irradiance);
    }
    l.Memo.clear();
    l.FitSeries.clear();
    if (!PolynomialFit(x, y, l.Terms, l.Coeffs)) {
        host_.Message(CanNotProcessFitting);
        return false;
    }
    l.Memo.push_back("Standard Light Source " + std::to_string(k) + " Curve Fitting Coefficients");
    for (int32_t j = 1; j <= l.Terms; ++j)
        l.Memo.push_back("A" + std::to_string(j) + ":  " +
                         cvp::formatGeneral(l.Coeffs[static_cast<std::size_t>(j - 1)], separator_));
    // Delta is the mean absolute residual over the table points: residuals 0.1 and -0.3 give 0.2.
    double delta = 0.0;
    for (const TLampPoint &p : l.Points) {
        const double fitted = lampValue(k, p.Wavelength);
        l.FitSeries.push_back({p.Wavelength, fitted});
        delta += std::fabs(fitted - p.Irradiance);
    }
    delta /= static_cast<double>(l.Points.size());
    l.Memo.push_back("Delta = " + cvp::formatGeneral(delta, separator_));
    l.Memo.push_back("---------------");
    return true;
}

double TAbsIrradCalibration::lampValue(int32_t k, double wavelength) const
{
    const TLampState &l = lamps_[index(k)];
    // Only the first Terms coefficients are evaluated; the rest of the array is ignored.
    return PolynomialValue(std::span(l.Coeffs).first(static_cast<std::size_t>(l.Terms)),
                           wavelength);
}

void TAbsIrradCalibration::SetExposure(double ms)
{
    // Milliseconds become microseconds, rounded: 12.5 ms gives 12500. The value is kept even
    // without a device.
    currentExposure_ = cvp::roundToInt32(ms * 1000.0);
    TCamera *device = camera();
    if (device == nullptr) return;
    // The engine sets whole multiples of its quantum: results report what it set.
    if (device->SetExposureTime(currentExposure_) == 1) currentExposure_ = device->ExposureTime();
}

void TAbsIrradCalibration::StartAcquisition(int32_t k, int32_t minutes)
{
    if (!IsSliceSelected()) return;
    handlerLamp_ = k == 2 ? 2 : 1;
    countdownSeconds_ = minutes * 60;
    // Timer and handler are reset first, so a running countdown or acquisition is replaced; zero
    // or negative minutes acquire at once.
    timerOn_ = false;
    handler_ = Handler::None;
    if (countdownSeconds_ > 0) {
        countdownCount_ = 0;
        handler_ = Handler::Countdown;
        timerOn_ = true;
        return;
    }
    lamp(handlerLamp_).StartCaption = WaitCaption;
    handler_ = Handler::Acquire;
    timerOn_ = true;
    requestRawData();
}

void TAbsIrradCalibration::requestRawData()
{
    // A request that cannot be served leaves the old result: it must not pass for the new one.
    requests_.RawDataResult.ExposureTime = 0;
    // acquireTick waits while this flag is still 1, so the result is only read once the request
    // has been served.
    requests_.RawDataRequest.Requested = 1;
    host_.GrabOneFrame();
    const TCamera *device = camera();
    acquireTickLimit_ =
        ResultTickLimit(currentExposure_, device != nullptr ? device->AverageFrameNum() : 1);
    acquireTickCount_ = 0;
}

void TAbsIrradCalibration::Tick()
{
    if (!timerOn_) return;
    if (handler_ == Handler::Countdown)
        countdownTick();
    else if (handler_ == Handler::Acquire)
        acquireTick();
}

void TAbsIrradCalibration::StopTimer()
{
    timerOn_ = false;
    handler_ = Handler::None;
}

void TAbsIrradCalibration::countdownTick()
{
    // The timer is off while the tick is handled and switched back on before each return that
    // continues.
    timerOn_ = false;
    ++countdownCount_;
    TLampState &l = lamp(handlerLamp_);
    // Example: 2 minutes give 120 seconds; the first tick shows 119 remaining as minutes and
    // seconds, and the 120th tick starts the acquisition.
    if (countdownCount_ < countdownSeconds_) {
        l.StartCaption = SecondsToMinSec(countdownSeconds_ - countdownCount_);
        timerOn_ = true;
        return;
    }
    l.StartCaption = WaitCaption;
    requestRawData();
    handler_ = Handler::Acquire;
    timerOn_ = true;
}

void TAbsIrradCalibration::acquireTick()
{
    TLampState &l = lamp(handlerLamp_);
    // Ticks are counted before the checks, so with a limit of 5 the sixth tick times out whether
    // or not a result has come.
    ++acquireTickCount_;
    l.StartCaption = WaitCaption;
    if (acquireTickCount_ > acquireTickLimit_) {
        l.StartCaption = TimeOutCaption;
        timerOn_ = false;
        handler_ = Handler::None;
        return;
    }
    if (requests_.RawDataRequest.Requested == 1) return;
    // An ExposureTime still 0 from requestRawData differs from any nonzero current exposure, so an
    // unserved request is asked again rather than taken.
    if (requests_.RawDataResult.ExposureTime != currentExposure_) {
        // A result taken before the exposure changed: ask again, within the same time-out.
        requests_.RawDataRequest.Requested = 1;
        host_.GrabOneFrame();
        return;
    }
    timerOn_ = false;
    handler_ = Handler::None;
    l.StartCaption = StartCaption;
    takeRawData(handlerLamp_);
}

void TAbsIrradCalibration::takeRawData(int32_t k)
{
    TLampState &l = lamp(k);
    const TCCDSlice *s = slice();
    const auto &data = requests_.RawDataResult.Data;
    // Every array entry, not only the slice's pixels, gets the frame minus the slice's dark data;
    // without a slice nothing is taken off.
    for (std::size_t i = 0; i < l.Raw.size(); ++i) {
        const double dark = s != nullptr ? s->DarkData()[i] : 0.0;
        l.RawBackup[i] = data[i] - dark;
    }
    // Raw and RawBackup start equal, so UndoSmooth returns to this dark-corrected spectrum.
    l.Raw = l.RawBackup;
    l.AcquiredExposure = requests_.RawDataResult.ExposureTime;
    const TCamera *device = camera();
    l.AcquiredGain = device != nullptr ? device->GreenGain() : 0;
    rawPlot(k);
}

void TAbsIrradCalibration::rawPlot(int32_t k)
{
    TLampState &l = lamp(k);
    l.MeasuredSeries.clear();
    const TCCDSlice *s = slice();
    if (s == nullptr) return;
    for (int32_t p = l.Start; p <= l.End; ++p)
        l.MeasuredSeries.push_back({s->Wavelength()[p], l.Raw[p]});
}

void TAbsIrradCalibration::Smooth(int32_t k, int32_t boxSize)
{
    if (slice() == nullptr) return;
    // Smoothing runs up to the last pixel index and changes only Raw, so UndoSmooth can restore
    // RawBackup.
    BoxcarSmooth(lamp(k).Raw, pixelCount() - 1, boxSize);
    rawPlot(k);
}

void TAbsIrradCalibration::UndoSmooth(int32_t k)
{
    if (slice() == nullptr) return;
    lamp(k).Raw = lamp(k).RawBackup;
    rawPlot(k);
}

void TAbsIrradCalibration::Calc(int32_t k)
{
    const TCCDSlice *s = slice();
    // Lamp 2 is calculated only in combined mode.
    if (s == nullptr || (k == 2 && lampMode_ != 1)) return;
    const TLampState &l = lamp(k);
    // Coefficients belong to the exposure and gain the lamp was measured at.
    const double scale = GainFactor(l.AcquiredGain) * l.AcquiredExposure;
    TAICCalibPara record = aicRecord_;
    // Example: raw 5000, gain factor 1, exposure 10000 us and fitted value 2 give 1e6 * 5000 /
    // 20000 = 250000. The first zero denominator or non-finite value returns before the copy
    // reaches aicRecord_.
    for (int32_t p = l.Start; p <= l.End; ++p) {
        const double denominator = scale * lampValue(k, s->Wavelength()[p]);
        const double value = 1e6 * l.Raw[p] / denominator;
        if (denominator == 0.0 || !std::isfinite(value)) {
            host_.Message(DivisionByZero);
            return;
        }
        record.CalibData[p] = value;
    }
    // The record counts as complete after standalone lamp 1 or after lamp 2; in combined mode a
    // lamp 1 Calc clears the flag, so lamp 2 must be calculated after it.
    record.Existed = (k == 2 || lampMode_ == 0) ? 1 : 0;
    aicRecord_ = record;
    calibratedPlot(k);
}

void TAbsIrradCalibration::calibratedPlot(int32_t k)
{
    TLampState &l = lamp(k);
    const TCCDSlice &s = *slice();
    // Dividing the raw count again by scale times the coefficient gives back the fitted lamp
    // irradiance at each pixel, so this plot shows what the coefficients reproduce.
    const double scale = GainFactor(l.AcquiredGain) * l.AcquiredExposure;
    l.MeasuredSeries.clear();
    int32_t firstZero = -1;
    for (int32_t p = l.Start; p <= l.End; ++p) {
        const double coefficient = aicRecord_.CalibData[p];
        if (coefficient == 0.0) { // no light at the pixel: nothing to show
            if (firstZero < 0) firstZero = p;
            continue;
        }
        l.MeasuredSeries.push_back({s.Wavelength()[p], 1e6 * l.Raw[p] / (scale * coefficient)});
    }
    // Only the first zero coefficient's pixel index is reported, once per plot.
    if (firstZero >= 0)
        host_.Message("Coefficients of " + std::to_string(firstZero) + " " +
                      cvp::formatGeneral(0.0, separator_) + "\n" + DivisionByZero);
}

void TAbsIrradCalibration::Save()
{
    TCCDSlice *s = slice();
    // Without a slice nothing is stored; otherwise the slice receives the record before
    // SaveAICCalib is called on it.
    if (s == nullptr) return;
    s->SetSpectrometerAICProperty(aicRecord_);
    s->SaveAICCalib();
}

} // namespace nox
