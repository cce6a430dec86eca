#pragma once
// The wavelength calibration table of the chart frame: rows of a reference wavelength and the
// pixel where its line lies, the table tools, .cal files, the two-way polynomial fit that
// goes into the Series 1 slice, and the text of the result box. No widget here.

#include "CV_VELDA_SDK.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nox
{

class TSpectrometer;

inline constexpr const char *CalFileFilter = "Wav Calib Set File(*.cal)|*.cal";
inline constexpr const char *NoSeries1Slice = "Please Specify the specrometer for Serie1";
inline constexpr const char *SaveWavelengthCalibError = "Save Wavelength Calib Para Error";
inline constexpr const char *InvalidNumericInput = "Invalid numeric input";
/// Data rows of a new table (five rows with the header).
inline constexpr int32_t InitialCalibRows = 4;

/// One calibration point as typed: the wavelength in nm and the pixel, as text.
struct CalibRow {
    std::string Wavelength;
    std::string Pixel;
    bool operator==(const CalibRow &) const = default;
};

/// Pixels and wavelengths of the counted rows, in table order, or the message that refuses
/// one of their texts.
struct CalibPoints {
    std::vector<double> Pixels;
    std::vector<double> Wavelengths;
    std::string Message; // empty when every text was read
};

/// A .cal file's text, or the message that refuses a row (then nothing is to be written).
struct CalFileText {
    std::string Contents;
    std::string Message;
};

/// The table's data rows (never fewer than one) and the current row, 0-based.
class WavCalibTable
{
public:
    /// Numbers in cells are read and written with `separator`.
    explicit WavCalibTable(char separator);

    const std::vector<CalibRow> &Rows() const { return rows_; }
    int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
    int32_t CurrentRow() const { return current_; }
    /// Held to the rows.
    void SetCurrentRow(int32_t row);
    void SetWavelength(int32_t row, std::string text);
    void SetPixel(int32_t row, std::string text);

    /// A reference set's wavelengths into the wavelength column, one row each (at least one
    /// row); the pixel texts stay where they are.
    void LoadSet(std::span<const double> wavelengths);
    /// An empty row at the current one; the rows from there move down.
    void Insert();
    /// Removes the current row; the only row is emptied instead.
    void Delete();
    /// Empties every pixel cell.
    void Clear();
    /// Drops rows without a wavelength (down to one row), then with three rows or more orders
    /// them by wavelength. The conversion message of a wavelength that is not a number, the
    /// table then as the first step left it; empty on success.
    std::string Sort();
    /// The pixel of the current row := p; the next row becomes current unless this is the last.
    void FillPixel(int32_t p);

    /// Rows whose pixel cell is not empty.
    int32_t CountPixelRows() const;
    /// The pixel and wavelength of those rows as reals.
    CalibPoints ReadCalibPoints() const;

    /// One line per row, every row checked first.
    CalFileText CalText() const;
    /// Replaces the rows by the file's once the whole text has been read; an empty text leaves
    /// one row as it was. InvalidNumericInput, and the table unchanged, when a line cannot
    /// be read.
    std::string LoadCalText(std::string_view contents);

private:
    char separator_;
    std::vector<CalibRow> rows_;
    int32_t current_ = 0;
};

/// A .cal line: the pixel in decimal, then the wavelength in the 23-character scientific form
/// (" 5.46074000000000E+0002"), the point always ".".
std::string CalLine(int32_t pixel, double wavelength);

/// A curve fit of the table into the slice and what the result box shows.
struct CurveFit {
    std::string Message; // not empty: shown instead, nothing changed
    std::array<std::string, 10> Lines;
    CalibPoints Points;
};

/// Fits wavelength of pixel (A) and pixel of wavelength (B) with `degree` + 1 terms through
/// the counted rows, gives the Series 1 slice A and B unless A is all zero, and answers the
/// ten lines of the result box with the slice's coefficients and the mean deviations.
CurveFit CalcCurveFitting(const WavCalibTable &table, TSpectrometer *slice, int32_t degree,
                          char separator);

/// The result box's ten lines: A0..A3, DeltaA, B0..B3, DeltaB.
std::array<std::string, 10> CoefficientLines(const TWavelengthCalibPara &para, double deltaA,
                                             double deltaB, char separator);

/// General form with 6 significant digits and at least `exponentDigits` exponent digits.
std::string FormatResult(double value, int exponentDigits, char separator);

/// The fit curve a0 + a1 x + ... + ad x^d for x = 0 .. columns - 1.
std::vector<double> FitCurve(const TWavelengthCalibPara &para, int32_t degree, int32_t columns);

/// The pixel a Shift+left click on the chart fills in, or a message.
struct AutoFillPixel {
    std::optional<int32_t> Pixel;
    std::string Message;
};

/// The cursor's pixel, or with the peak finder the centre of the peak of Series 1 reached
/// from it; nothing when the peak finder has no value at that pixel.
AutoFillPixel PixelToFill(double cursorX, bool peakFinder, std::span<const double> series1);

} // namespace nox
