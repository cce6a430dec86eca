/*
 * Keeps the calibration table's rows of wavelength and pixel text and turns them into numbers. The
 * table tools edit rows_ and current_ in place. ReadCalibPoints feeds CalcCurveFitting, which fits
 * both directions and stores the result in the slice. CalText and LoadCalText write and read the
 * .cal form through CalLine and CalReader. The table never holds fewer than one row, and current_
 * is clamped again after each call that can shorten it; FormatResult and CoefficientLines build
 * the result box text, FitCurve samples the stored fit, and PixelToFill picks what a chart click
 * hands to FillPixel.
 */
#include "WavCalibTable.h"

#include "NumberText.h"
#include "ObjectSpectrometer.h"
#include "PolyFit.h"
#include "dataoperator.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Rounding.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace nox
{

namespace
{

// Fits are at most cubic. A and B each hold four coefficients, which start at zero, and four are
// copied into the slice whatever the degree.
constexpr int32_t MaxFitTerms = 4;
// Minimum exponent digits in the result box: coefficients as in 1.23457E-005, deltas as in
// 1.23457E-0005.
constexpr int CoefficientExponentDigits = 3;
constexpr int DeltaExponentDigits = 4;

// A pixel text of the table as an int32: empty is 0.
std::optional<int32_t> readPixelCell(const std::string &text)
{
    // A blank pixel cell is written to the .cal file as pixel 0.
    if (text.empty()) return 0;
    // A number outside int32, such as 3000000000, is refused in the same way as text that is not
    // an integer.
    const auto value = cvp::parseInteger(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

// Reads a .cal file as numbers separated by white space, line ends included, as a text file
// of reals and integers is read: a number missing at the end of the file reads as 0.
class CalReader
{
public:
    // Only views the text, so the caller's buffer must outlive the reader; pos_ walks it once from
    // the start.
    explicit CalReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }

    std::optional<int32_t> integer()
    {
        skipBlanks();
        // Past the last number the read yields 0 instead of failing, so a line cut short still
        // makes a row.
        if (atEnd()) return 0;
        const std::size_t start = pos_;
        // One leading sign is taken, and the loop after it takes the digits.
        if (text_[pos_] == '+' || text_[pos_] == '-') ++pos_;
        while (!atEnd() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        // The wavelength's sign position may follow at once ("512-5.1E+0002").
        if (!atEnd() && !isBlank(text_[pos_]) && text_[pos_] != '-' && text_[pos_] != '+')
            return std::nullopt;
        int32_t value = 0;
        // from_chars accepts '-' but not '+', so a leading '+' is stepped over and "+7" reads as
        // 7.
        const char *first = text_.data() + start + (text_[start] == '+' ? 1 : 0);
        const auto [end, error] = std::from_chars(first, text_.data() + pos_, value);
        // A bare sign, no digits at all, or a value beyond int32 such as "99999999999" fails here.
        if (error != std::errc() || end != text_.data() + pos_) return std::nullopt;
        return value;
    }

    std::optional<double> real()
    {
        skipBlanks();
        // Same end-of-text rule as integer(): a missing real reads as 0.0.
        if (atEnd()) return 0.0;
        const std::size_t start = pos_;
        while (!atEnd() && !isBlank(text_[pos_])) ++pos_;
        return cvp::parseReal(text_.substr(start, pos_ - start), '.');
    }

    // Anything after the two numbers on a line, such as a third column, is skipped with the rest
    // of the line.
    void skipLine()
    {
        while (!atEnd() && text_[pos_] != '\n') ++pos_;
        if (!atEnd()) ++pos_;
    }

private:
    // Every control character counts as blank, so the '\r' of CR LF lines and tabs separate
    // numbers like spaces do.
    static bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(text_[pos_])) ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Mean of |p(x_i) - y_i|.
double meanDeviation(std::span<const double> coeffs, std::span<const double> x,
                     std::span<const double> y)
{
    // The sum is divided by the point count, so the result is in the units of y: nm for A, pixels
    // for B.
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += std::fabs(PolynomialValue(coeffs, x[i]) - y[i]);
    return sum / static_cast<double>(x.size());
}

bool allZero(std::span<const double> values)
{
    // Compares exactly, so any non-zero term, however small, counts.
    return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

} // namespace

// A new table has InitialCalibRows empty rows, with row 0 current.
WavCalibTable::WavCalibTable(char separator) : separator_(separator), rows_(InitialCalibRows) {}

void WavCalibTable::SetCurrentRow(int32_t row)
{
    // RowCount() is never 0, so the upper bound is never below 0. With 4 rows, 7 becomes 3 and -2
    // becomes 0.
    current_ = std::clamp(row, 0, RowCount() - 1);
}

void WavCalibTable::SetWavelength(int32_t row, std::string text)
{
    // A row index outside the table is ignored.
    if (row >= 0 && row < RowCount())
        rows_[static_cast<std::size_t>(row)].Wavelength = std::move(text);
}

void WavCalibTable::SetPixel(int32_t row, std::string text)
{
    if (row >= 0 && row < RowCount()) rows_[static_cast<std::size_t>(row)].Pixel = std::move(text);
}

void WavCalibTable::LoadSet(std::span<const double> wavelengths)
{
    // Rows already there keep their pixel text, and added rows start empty. With 4 rows and a set
    // of 12, rows 4..11 are new.
    rows_.resize(std::max<std::size_t>(wavelengths.size(), 1));
    for (std::size_t k = 0; k < wavelengths.size(); ++k)
        rows_[k].Wavelength = cvp::formatGeneral(wavelengths[k], separator_);
    // Shrinking can leave current_ past the last row; this brings it back.
    SetCurrentRow(current_);
}

void WavCalibTable::Insert()
{
    // current_ is not moved, so it now points at the new empty row, and the former current row is
    // one lower.
    rows_.insert(rows_.begin() + current_, CalibRow{});
}

void WavCalibTable::Delete()
{
    // Keeps the one-row rule: the last remaining row is blanked instead of erased.
    if (RowCount() == 1) {
        rows_.front() = {};
        return;
    }
    rows_.erase(rows_.begin() + current_);
    // Deleting the last row leaves current_ one past the end; this pulls it back to the new last
    // row.
    SetCurrentRow(current_);
}

void WavCalibTable::Clear()
{
    // Wavelengths stay, so the same reference set can be measured again.
    for (CalibRow &row : rows_) row.Pixel.clear();
}

std::string WavCalibTable::Sort()
{
    const auto noWavelength = [](const CalibRow &row) { return row.Wavelength.empty(); };
    // Each pass erases the first blank-wavelength row and searches again from the start, because
    // erase invalidates the iterator. The row-count test stops at one row, so an all-blank table
    // keeps a single blank row.
    for (auto it = std::find_if(rows_.begin(), rows_.end(), noWavelength);
         it != rows_.end() && RowCount() >= 2;
         it = std::find_if(rows_.begin(), rows_.end(), noWavelength))
        rows_.erase(it);
    SetCurrentRow(current_);
    // With one or two rows nothing is parsed or ordered, so even a wavelength that is not a number
    // passes.
    if (RowCount() < 3) return {};

    std::vector<std::pair<double, CalibRow>> keyed;
    for (const CalibRow &row : rows_) {
        const RealOrMessage value = ReadRealText(row.Wavelength, separator_);
        // Returns on the first unreadable wavelength, after the blank rows are gone but before any
        // reordering.
        if (!value.Value) return value.Message;
        keyed.emplace_back(*value.Value, row);
    }
    // Orders by value, not by text, and stably, so equal wavelengths keep their table order. For
    // example, 546.1, 404.7, 435.8 become 404.7, 435.8, 546.1, each row carrying its pixel.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) rows_[i] = keyed[i].second;
    return {};
}

void WavCalibTable::FillPixel(int32_t p)
{
    rows_[static_cast<std::size_t>(current_)].Pixel = std::to_string(p);
    // On the last row current_ stays put, so further fills overwrite that row.
    if (current_ < RowCount() - 1) ++current_;
}

int32_t WavCalibTable::CountPixelRows() const
{
    return static_cast<int32_t>(std::count_if(rows_.begin(), rows_.end(),
                                              [](const CalibRow &r) { return !r.Pixel.empty(); }));
}

CalibPoints WavCalibTable::ReadCalibPoints() const
{
    CalibPoints points;
    for (const CalibRow &row : rows_) {
        // Rows without a pixel are left out; their wavelength is never read.
        if (row.Pixel.empty()) continue;
        const RealOrMessage pixel = ReadRealText(row.Pixel, separator_);
        // Any refusal drops the points read so far, so the caller gets either every point or none.
        if (!pixel.Value) return {{}, {}, pixel.Message};
        const RealOrMessage wavelength = ReadRealText(row.Wavelength, separator_);
        if (!wavelength.Value) return {{}, {}, wavelength.Message};
        points.Pixels.push_back(*pixel.Value);
        points.Wavelengths.push_back(*wavelength.Value);
    }
    return points;
}

CalFileText WavCalibTable::CalText() const
{
    CalFileText file;
    for (const CalibRow &row : rows_) {
        // Unlike ReadCalibPoints, every row is written, with a blank pixel as 0 and a blank
        // wavelength as 0.0.
        const auto pixel = readPixelCell(row.Pixel);
        // A pixel such as "12.5" refuses the whole file, and Contents stays empty.
        if (!pixel) return {{}, InvalidIntegerMessage(row.Pixel)};
        double wavelength = 0.0;
        if (!row.Wavelength.empty()) {
            const RealOrMessage value = ReadRealText(row.Wavelength, separator_);
            if (!value.Value) return {{}, value.Message};
            wavelength = *value.Value;
        }
        // Lines end in CR LF. Pixel 512 with 546.074 gives "512 5.46074000000000E+0002".
        file.Contents += CalLine(*pixel, wavelength) + "\r\n";
    }
    return file;
}

std::string WavCalibTable::LoadCalText(std::string_view contents)
{
    // Rows are gathered here, so a failure partway through leaves rows_ untouched.
    std::vector<CalibRow> rows;
    CalReader reader(contents);
    while (!reader.atEnd()) {
        const auto pixel = reader.integer();
        // The wavelength is read only after a pixel was read; a refused pixel leaves it empty and
        // ends the load.
        const auto wavelength = pixel ? reader.real() : std::nullopt;
        if (!wavelength) return InvalidNumericInput;
        // The wavelength is stored with the table's own separator, not the file's '.'.
        rows.push_back({cvp::formatGeneral(*wavelength, separator_), std::to_string(*pixel)});
        reader.skipLine();
    }
    // Shrinking to the first row before the replacement means an empty text leaves just the old
    // first row.
    rows_.resize(1);
    if (!rows.empty()) rows_ = std::move(rows);
    SetCurrentRow(current_);
    return {};
}

std::string CalLine(int32_t pixel, double wavelength)
{
    char digits[64];
    // Precision 14 gives 15 significant digits, one before the point. The magnitude is converted
    // because the sign is written separately.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, std::fabs(wavelength),
                                            std::chars_format::scientific, 14);
    std::string mantissa(digits, error == std::errc() ? end : digits);
    const std::size_t e = mantissa.find('e');
    // The exponent as to_chars wrote it: "e+02" gives 2 and "e-03" gives -3.
    const int exponent = std::stoi(mantissa.substr(e + 1));
    std::string exponentDigits = std::to_string(std::abs(exponent));
    // Pads to at least four digits, so 2 becomes "0002"; a longer exponent is kept whole.
    exponentDigits.insert(
        0, std::max<std::size_t>(4, exponentDigits.size()) - exponentDigits.size(), '0');
    // A negative value gets '-' in place of the leading blank, and signbit turns -0.0 into '-'
    // too.
    return std::to_string(pixel) + (std::signbit(wavelength) ? "-" : " ") + mantissa.substr(0, e) +
           "E" + (exponent < 0 ? "-" : "+") + exponentDigits;
}

std::string FormatResult(double value, int exponentDigits, char separator)
{
    std::string text = cvp::formatGeneral(value, separator, 6);
    const std::size_t e = text.find('E');
    if (e == std::string::npos) return text;
    // Steps over a '-' after the E, so the zeros go between the sign and the digits: "1.23457E-5"
    // with 3 digits becomes "1.23457E-005".
    const std::size_t digits = e + 1 + (text[e + 1] == '-' ? 1 : 0);
    const std::size_t count = text.size() - digits;
    if (count < static_cast<std::size_t>(exponentDigits))
        text.insert(digits, static_cast<std::size_t>(exponentDigits) - count, '0');
    return text;
}

std::array<std::string, 10> CoefficientLines(const TWavelengthCalibPara &para, double deltaA,
                                             double deltaB, char separator)
{
    std::array<std::string, 10> lines;
    // All four coefficients of A and B are printed whatever the fitted degree; unused ones show
    // their stored value.
    for (std::size_t j = 0; j < 4; ++j) {
        lines[j] = "A" + std::to_string(j) + ": " +
                   FormatResult(para.WCalCoeff[j], CoefficientExponentDigits, separator);
        lines[5 + j] = "B" + std::to_string(j) + ": " +
                       FormatResult(para.PCalCoeff[j], CoefficientExponentDigits, separator);
    }
    lines[4] = "DeltaA: " + FormatResult(deltaA, DeltaExponentDigits, separator);
    lines[9] = "DeltaB: " + FormatResult(deltaB, DeltaExponentDigits, separator);
    return lines;
}

CurveFit CalcCurveFitting(const WavCalibTable &table, TSpectrometer *slice, int32_t degree,
                          char separator)
{
    CurveFit fit;
    // Without a slice, nothing is read or fitted.
    if (slice == nullptr) {
        fit.Message = NoSeries1Slice;
        return fit;
    }
    fit.Points = table.ReadCalibPoints();
    if (!fit.Points.Message.empty()) {
        fit.Message = fit.Points.Message;
        return fit;
    }
    const std::vector<double> &P = fit.Points.Pixels;
    const std::vector<double> &W = fit.Points.Wavelengths;
    // The points go into the fit last row first.
    const std::vector<double> X(P.rbegin(), P.rend());
    const std::vector<double> Y(W.rbegin(), W.rend());
    // Degree 0..3 gives 1..4 terms. Degree 2 gives m = 3, a degree above 3 is held to a cubic, and
    // one below 0 to a constant.
    const int32_t m = std::clamp(degree + 1, 1, MaxFitTerms);
    std::array<double, MaxFitTerms> A{};
    std::array<double, MaxFitTerms> B{};
    // A maps pixel to wavelength and B maps wavelength to pixel, from the same points swapped. If
    // either fit fails, the slice is not touched.
    if (!PolynomialFit(X, Y, m, A) || !PolynomialFit(Y, X, m, B)) {
        fit.Message = CanNotProcessFitting;
        return fit;
    }
    TWavelengthCalibPara para{};
    // existed is 0 only when every A coefficient is exactly zero; the coefficients are written to
    // the slice either way.
    para.existed = allZero(A) ? 0 : 1;
    std::copy(A.begin(), A.end(), para.WCalCoeff);
    std::copy(B.begin(), B.end(), para.PCalCoeff);
    slice->SetSpectrometerWavelengthProperty(para);
    // The coefficients are read back from the slice after the set, so the box shows what the slice
    // holds. The deviations use the table-order points, and a mean does not depend on order.
    fit.Lines = CoefficientLines(slice->SpectroProperty().WCalibPara, meanDeviation(A, P, W),
                                 meanDeviation(B, W, P), separator);
    return fit;
}

std::vector<double> FitCurve(const TWavelengthCalibPara &para, int32_t degree, int32_t columns)
{
    // Same clamp as in the fit, so coefficients past the degree are not used even when non-zero.
    const auto terms = static_cast<std::size_t>(std::clamp(degree + 1, 1, MaxFitTerms));
    const std::span<const double> coeffs(para.WCalCoeff, terms);
    std::vector<double> curve;
    // x runs over whole pixels 0..columns-1; columns of 0 or less give an empty curve.
    for (int32_t x = 0; x < columns; ++x) curve.push_back(PolynomialValue(coeffs, x));
    return curve;
}

AutoFillPixel PixelToFill(double cursorX, bool peakFinder, std::span<const double> series1)
{
    // Rounds to the nearest pixel, so 511.6 gives 512.
    const int32_t p = cvp::roundToInt32(cursorX);
    // Without the peak finder, the pixel is used even when it lies off the series.
    if (!peakFinder) return {p, {}};
    const auto last = static_cast<int32_t>(series1.size()) - 1;
    // An empty series makes last -1, so every pixel then returns neither pixel nor message.
    if (p < 0 || p > last) return {};
    const auto centre = FindPeakCentre(p, series1, last);
    // A failed search gives a message and no pixel.
    if (!centre) return {std::nullopt, CanNotProcessFitting};
    return {cvp::roundToInt32(*centre), {}};
}

} // namespace nox
