// The wavelength calibration table without its page: the table tools, .cal files for both
// decimal separators, the two-way fit into the slice, the result box's text and the pixel a
// Shift+click fills in.

#include "WavCalibTable.h"

#include "FakeSpectrometerSdk.h"
#include "ObjectSpectrometer.h"
#include "PolyFit.h"

#include <cvplatform/Locale.h>

#include <gtest/gtest.h>

#include <cmath>

namespace nox
{

// Lets gtest print a CalibRow as {wavelength / pixel} in failure messages instead of as raw bytes.
void PrintTo(const CalibRow &row, std::ostream *out);
void PrintTo(const CalibRow &row, std::ostream *out)
{
    *out << "{" << row.Wavelength << " / " << row.Pixel << "}";
}

namespace
{

using test::fakeSdk;

// LoadSet with one 0 per row sizes the table to rows.size() rows, and then each row's wavelength
// and pixel text is overwritten. The separator also decides which decimal mark the table reads and
// writes.
WavCalibTable tableOf(const std::vector<CalibRow> &rows, char separator = '.')
{
    WavCalibTable table(separator);
    table.LoadSet(std::vector<double>(rows.size(), 0.0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table.SetWavelength(static_cast<int32_t>(i), rows[i].Wavelength);
        table.SetPixel(static_cast<int32_t>(i), rows[i].Pixel);
    }
    return table;
}

TEST(WavCalibTableTest, StartsWithFourEmptyRows)
{
    const WavCalibTable table('.');
    EXPECT_EQ(table.Rows(), std::vector<CalibRow>(4));
    EXPECT_EQ(table.CurrentRow(), 0);
    EXPECT_EQ(table.CountPixelRows(), 0);
}

TEST(WavCalibTableTest, InsertDeleteAndClear)
{
    // Insert puts an empty row at the current row and keeps that row current. Delete removes the
    // current row, and when it was the last row the current row moves up (2 → 1). Clear empties
    // every pixel and keeps the wavelengths, and deleting the only row empties it instead of
    // removing it.
    WavCalibTable table = tableOf({{"1", "10"}, {"2", "20"}, {"3", "30"}});
    table.SetCurrentRow(1);
    table.Insert();
    EXPECT_EQ(table.Rows(), (std::vector<CalibRow>{{"1", "10"}, {}, {"2", "20"}, {"3", "30"}}));
    EXPECT_EQ(table.CurrentRow(), 1);
    table.Delete();
    EXPECT_EQ(table.Rows(), (std::vector<CalibRow>{{"1", "10"}, {"2", "20"}, {"3", "30"}}));
    table.SetCurrentRow(2);
    table.Delete();
    EXPECT_EQ(table.CurrentRow(), 1) << "the current row stays inside the table";
    table.Clear();
    EXPECT_EQ(table.Rows(), (std::vector<CalibRow>{{"1", ""}, {"2", ""}}));

    WavCalibTable single = tableOf({{"546.074", "512"}});
    single.Delete();
    EXPECT_EQ(single.Rows(), std::vector<CalibRow>(1)) << "the only row is emptied and kept";
}

TEST(WavCalibTableTest, Sort)
{
    struct Case {
        const char *name;
        std::vector<CalibRow> rows;
        std::vector<CalibRow> sorted;
        std::string message;
    };
    // Sort drops rows without a wavelength and orders the rest by numeric wavelength, keeping
    // equal ones in table order. With two rows left it does not reorder, and if every row is
    // dropped the last one stays. A wavelength that is no number stops the ordering and returns
    // the message, though the empty rows are already gone by then.
    const Case cases[] = {
        {"drops rows without a wavelength, then orders",
         {{"546.074", "512"}, {"435.833", "400"}, {"", ""}, {"404.656", "350"}},
         {{"404.656", "350"}, {"435.833", "400"}, {"546.074", "512"}},
         ""},
        {"two rows are not reordered",
         {{"546.074", "2"}, {"", "9"}, {"435.833", "1"}},
         {{"546.074", "2"}, {"435.833", "1"}},
         ""},
        {"equal wavelengths keep every row",
         {{"5", "a"}, {"1", "b"}, {"5", "c"}},
         {{"1", "b"}, {"5", "a"}, {"5", "c"}},
         ""},
        {"one row is left at least", {{"", "1"}, {"", "2"}}, {{"", "2"}}, ""},
        {"a wavelength that is no number",
         {{"5", "a"}, {"x1", "b"}, {"", ""}, {"3", "c"}},
         {{"5", "a"}, {"x1", "b"}, {"3", "c"}},
         "'x1' is not a valid floating point value"},
    };
    for (const Case &c : cases) {
        WavCalibTable table = tableOf(c.rows);
        EXPECT_EQ(table.Sort(), c.message) << c.name;
        EXPECT_EQ(table.Rows(), c.sorted) << c.name;
    }
}

TEST(WavCalibTableTest, ASetFillsTheWavelengthsAndKeepsThePixels)
{
    // LoadSet writes the set as wavelengths using the table's comma and grows the table to 10
    // rows. Pixel texts stay on their rows, and new rows get none. An empty set leaves only the
    // first row and moves the current row to 0.
    WavCalibTable table = tableOf({{"", "101"}, {"", "102"}, {"", "103"}, {"", "104"}}, ',');
    const std::vector<double> set{253.652, 296.728, 302.15,  313.155, 334.148,
                                  365.015, 404.656, 407.783, 435.833, 546.074};
    table.LoadSet(set);
    ASSERT_EQ(table.RowCount(), 10);
    EXPECT_EQ(table.Rows()[0], (CalibRow{"253,652", "101"}));
    EXPECT_EQ(table.Rows()[3], (CalibRow{"313,155", "104"}));
    EXPECT_EQ(table.Rows()[9], (CalibRow{"546,074", ""}));
    table.SetCurrentRow(9);
    table.LoadSet({});
    EXPECT_EQ(table.Rows(), (std::vector<CalibRow>{{"253,652", "101"}}));
    EXPECT_EQ(table.CurrentRow(), 0);
}

TEST(WavCalibTableTest, FilledPixelsMoveDownAndStopAtTheLastRow)
{
    WavCalibTable table('.');
    // FillPixel writes the current row and then moves down: 350, 400, 512 and 600 fill rows 0–3 of
    // the four starting rows. With no row below, 700 overwrites row 3.
    for (int32_t p : {350, 400, 512, 600, 700}) table.FillPixel(p);
    EXPECT_EQ(table.CurrentRow(), 3);
    EXPECT_EQ(table.Rows()[2].Pixel, "512");
    EXPECT_EQ(table.Rows()[3].Pixel, "700") << "the last row is filled again";
}

TEST(WavCalibTableTest, CalFilesAreTheSameForBothSeparators)
{
    // Each line is the pixel followed by the 23-character wavelength, whose sign position is the
    // space, so a negative runs on as -3-1.25…; an empty row writes 0 0. Both separators give the
    // same bytes. Reading them back yields 0 and 0 for the empty row, and -0.0000125 in plain form
    // with the table's decimal mark.
    const std::string golden = "512 5.46074000000000E+0002\r\n"
                               "350 4.04656000000000E+0002\r\n"
                               "0 0.00000000000000E+0000\r\n"
                               "-3-1.25000000000000E-0005\r\n";
    struct Case {
        char separator;
        std::vector<CalibRow> rows;
    };
    for (const Case &c :
         {Case{'.', {{"546.074", "512"}, {"404.656", "350"}, {"", ""}, {"-1.25E-5", "-3"}}},
          Case{',', {{"546,074", "512"}, {"404,656", "350"}, {"", ""}, {"-1,25E-5", "-3"}}}}) {
        const CalFileText file = tableOf(c.rows, c.separator).CalText();
        EXPECT_EQ(file.Message, "");
        EXPECT_EQ(file.Contents, golden) << c.separator;

        WavCalibTable loaded(c.separator);
        EXPECT_EQ(loaded.LoadCalText(golden), "");
        std::vector<CalibRow> expected = c.rows;
        expected[2] = {"0", "0"};
        expected[3].Wavelength = c.separator == '.' ? "-0.0000125" : "-0,0000125";
        EXPECT_EQ(loaded.Rows(), expected) << c.separator;
        EXPECT_EQ(loaded.CalText().Contents, golden);
    }
}

TEST(WavCalibTableTest, CalLines)
{
    EXPECT_EQ(CalLine(512, 546.074), "512 5.46074000000000E+0002");
    EXPECT_EQ(CalLine(0, 0.0), "0 0.00000000000000E+0000");
    EXPECT_EQ(CalLine(7, -0.5), "7-5.00000000000000E-0001");
    EXPECT_EQ(CalLine(2447, 1e-300), "2447 1.00000000000000E-0300");
    EXPECT_EQ(CalLine(1, 1.0 / 3.0), "1 3.33333333333333E-0001");
}

TEST(WavCalibTableTest, CalFilesAreReadAsNumbersSeparatedByWhiteSpace)
{
    struct Case {
        const char *name;
        const char *text;
        std::vector<CalibRow> rows;
    };
    // Numbers are read as pixel–wavelength pairs split by any white space, including across line
    // ends, and a word after a pair is passed over. The rows read replace the table's rows, and an
    // empty file leaves only the first row.
    const Case cases[] = {
        {"tabs, plain decimals, no last line end",
         "  512\t546.074 rest\n400 435.833",
         {{"546.074", "512"}, {"435.833", "400"}}},
        {"a blank line at the end adds a zero row",
         "512 546.074\r\n\r\n",
         {{"546.074", "512"}, {"0", "0"}}},
        {"a number may stand on the next line", "512\r\n546.074\r\n", {{"546.074", "512"}}},
        {"an empty file leaves the first row", "", {{"1", "2"}}},
    };
    for (const Case &c : cases) {
        WavCalibTable table = tableOf({{"1", "2"}, {"3", "4"}});
        EXPECT_EQ(table.LoadCalText(c.text), "") << c.name;
        EXPECT_EQ(table.Rows(), c.rows) << c.name;
    }
}

TEST(WavCalibTableTest, AnUnreadableCalFileChangesNothing)
{
    // Refused inputs: a fractional pixel, a decimal comma, a word in place of a pixel, and a pixel
    // too large for int32_t. Each gives InvalidNumericInput and leaves the table untouched, so the
    // whole text is checked before any row changes.
    for (const char *text : {"512 546.074\r\n512.5 4.0E+0002\r\n", "512 546,074\r\n",
                             "512 5.4E+0002\r\nx 1\r\n", "99999999999 1\r\n"}) {
        WavCalibTable table = tableOf({{"1", "2"}, {"3", "4"}});
        EXPECT_EQ(table.LoadCalText(text), InvalidNumericInput) << text;
        EXPECT_EQ(table.Rows(), (std::vector<CalibRow>{{"1", "2"}, {"3", "4"}})) << text;
    }
}

TEST(WavCalibTableTest, EveryRowIsCheckedBeforeAnythingIsWritten)
{
    // CalText checks every row first and reports the first bad one, and Contents then stays empty.
    // With '.' as the separator, a comma in a wavelength is refused.
    EXPECT_EQ(tableOf({{"546.074", "512"}, {"435.833", "512.5"}}).CalText().Message,
              "'512.5' is not a valid integer value");
    EXPECT_EQ(tableOf({{"546.074", "512"}, {"435,833", "400"}}).CalText().Message,
              "'435,833' is not a valid floating point value");
    EXPECT_EQ(tableOf({{"546.074", "512"}, {"435,833", "400"}}).CalText().Contents, "");
}

class CurveFitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fake is reset so that the calls list shows whether a fit writes to the device; the
        // slice gets 1392 pixels.
        test::resetFakeSdk();
        TSpectrometerProperty property{};
        property.MaxPixelPoints = 1392;
        slice_.SetSpectrometerProperty(property);
    }

    // Rows of the true cubic at the given pixels.
    static WavCalibTable cubicTable(std::span<const double> a, std::vector<int32_t> pixels)
    {
        // Each wavelength is the cubic's value at that pixel written with formatGeneral, so a fit
        // of matching degree should recover a.
        std::vector<CalibRow> rows;
        for (int32_t p : pixels)
            rows.push_back({cvp::formatGeneral(PolynomialValue(a, p), '.'), std::to_string(p)});
        return tableOf(rows);
    }

    TSpectrometer slice_{1, 1};
};

TEST_F(CurveFitTest, ACubicThroughFourPointsReproducesThemAndGoesIntoTheSlice)
{
    const std::array<double, 4> a{330.0, 0.38, -1.2e-5, 1e-9};
    // Degree 3 through four distinct pixels interpolates exactly. The tolerance is 1e-6, scaled
    // down a thousandfold per term, which gives 1e-15 for A3. PCalCoeff maps back, so the
    // wavelength at pixel 400 returns to 400 within 1e-3. Lines holds A0–A3 and then DeltaA at
    // index 4.
    const CurveFit fit = CalcCurveFitting(cubicTable(a, {50, 400, 900, 1300}), &slice_, 3, '.');
    ASSERT_EQ(fit.Message, "");
    const TWavelengthCalibPara &held = slice_.SpectroProperty().WCalibPara;
    EXPECT_EQ(held.existed, 1);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(held.WCalCoeff[j], a[j], 1e-6 * std::pow(10.0, -3 * j));
    EXPECT_NEAR(slice_.Wavelength()[1000], PolynomialValue(a, 1000), 1e-6);
    EXPECT_NEAR(PolynomialValue(held.PCalCoeff, PolynomialValue(a, 400)), 400.0, 1e-3);
    EXPECT_EQ(fit.Lines[0].substr(0, 4), "A0: ");
    EXPECT_EQ(fit.Lines[4].substr(0, 8), "DeltaA: ");
    EXPECT_LT(std::fabs(std::stod(fit.Lines[4].substr(8))), 1e-6);
    EXPECT_EQ(fit.Points.Pixels, (std::vector<double>{50, 400, 900, 1300}));
    EXPECT_TRUE(fakeSdk().calls.empty()) << "the device is not written by a fit";
}

TEST_F(CurveFitTest, FitsThatCannotBeMadeChangeNothing)
{
    struct Case {
        const char *name;
        std::vector<CalibRow> rows;
        bool withSlice;
        std::string message;
    };
    // Each failure leaves the slice uncalibrated: existed stays 0 and wavelength 5 stays 1.0.
    // Pixels 10, 20, 30, 30 give only three distinct values, fewer than the four terms of degree
    // 3.
    const Case cases[] = {
        {"no slice", {{"1", "1"}}, false, NoSeries1Slice},
        {"no pixel at all", {{"546.074", ""}, {"435.833", ""}}, true, CanNotProcessFitting},
        {"fewer distinct pixels than terms",
         {{"400", "10"}, {"500", "20"}, {"600", "30"}, {"601", "30"}},
         true,
         CanNotProcessFitting},
        {"a pixel beside an empty wavelength",
         {{"546.074", "512"}, {"", "400"}},
         true,
         "'' is not a valid floating point value"},
        {"a pixel that is no number",
         {{"546.074", "5l2"}},
         true,
         "'5l2' is not a valid floating point value"},
    };
    for (const Case &c : cases) {
        const CurveFit fit =
            CalcCurveFitting(tableOf(c.rows), c.withSlice ? &slice_ : nullptr, 3, '.');
        EXPECT_EQ(fit.Message, c.message) << c.name;
        EXPECT_EQ(slice_.SpectroProperty().WCalibPara.existed, 0) << c.name;
        EXPECT_EQ(slice_.Wavelength()[5], 1.0) << c.name;
    }
}

TEST_F(CurveFitTest, RowsWithoutAPixelAreLeftOut)
{
    const std::array<double, 4> a{340.0, 0.36, 0.0, 0.0};
    // Pixels 0–400 on a straight line; emptying row 2's pixel drops pixel 200 from the fitted
    // points.
    WavCalibTable table = cubicTable(a, {0, 100, 200, 300, 400});
    table.SetPixel(2, "");
    const CurveFit fit = CalcCurveFitting(table, &slice_, 1, '.');
    EXPECT_EQ(fit.Message, "");
    EXPECT_EQ(fit.Points.Pixels, (std::vector<double>{0, 100, 300, 400}));
    EXPECT_NEAR(slice_.SpectroProperty().WCalibPara.WCalCoeff[1], 0.36, 1e-12);
    EXPECT_EQ(slice_.SpectroProperty().WCalibPara.WCalCoeff[2], 0.0) << "degree 1 fits two terms";
}

TEST_F(CurveFitTest, AnAllZeroFitKeepsTheSlicesCalibrationAndShowsIt)
{
    TWavelengthCalibPara previous{};
    previous.existed = 1;
    previous.WCalCoeff[0] = 300.0;
    previous.WCalCoeff[1] = 0.5;
    previous.PCalCoeff[0] = -600.0;
    previous.PCalCoeff[1] = 2.0;
    slice_.SetSpectrometerWavelengthProperty(previous);
    // Wavelengths orthogonal to every cubic of the pixels 0..5: the fit is exactly zero.
    const WavCalibTable table =
        tableOf({{"1", "0"}, {"-1", "1"}, {"-6", "2"}, {"14", "3"}, {"-11", "4"}, {"3", "5"}});
    // DeltaA 6 matches the mean absolute residual of the zero fit, (1 + 1 + 6 + 14 + 11 + 3) / 6.
    // The coefficient lines show the calibration that was kept.
    const CurveFit fit = CalcCurveFitting(table, &slice_, 3, '.');
    ASSERT_EQ(fit.Message, "");
    EXPECT_EQ(slice_.SpectroProperty().WCalibPara.WCalCoeff[0], 300.0);
    EXPECT_EQ(fit.Lines[0], "A0: 300");
    EXPECT_EQ(fit.Lines[1], "A1: 0.5");
    EXPECT_EQ(fit.Lines[5], "B0: -600");
    EXPECT_EQ(fit.Lines[4], "DeltaA: 6");
}

TEST(ResultTextTest, CoefficientsAndDeviationsInTheResultBox)
{
    TWavelengthCalibPara para{};
    para.WCalCoeff[0] = 339.999999;
    para.WCalCoeff[1] = 0.360012345;
    para.WCalCoeff[2] = -1.2345678e-6;
    para.WCalCoeff[3] = 4.5e-10;
    para.PCalCoeff[0] = -944.444444;
    para.PCalCoeff[1] = 2.7777777;
    para.PCalCoeff[2] = 1234567.0;
    para.PCalCoeff[3] = 0.0;
    // Coefficients show six significant digits, so 339.999999 reads 340. FormatResult's second
    // argument is the number of exponent digits, and the exponent carries a minus only when
    // negative, so 1e123 with 4 gives 1E0123. DeltaA uses four exponent digits and the
    // coefficients three.
    const std::array<std::string, 10> expected{
        "A0: 340",      "A1: 0,360012", "A2: -1,23457E-006", "A3: 4,5E-010", "DeltaA: 1,5E-0007",
        "B0: -944,444", "B1: 2,77778",  "B2: 1,23457E006",   "B3: 0",        "DeltaB: 0,0123457"};
    EXPECT_EQ(CoefficientLines(para, 1.5e-7, 0.012345678, ','), expected);
    EXPECT_EQ(FormatResult(-2.5e-12, 3, '.'), "-2.5E-012");
    EXPECT_EQ(FormatResult(1e123, 4, '.'), "1E0123");
}

TEST(ResultTextTest, FitCurveUsesTheDegreesTerms)
{
    TWavelengthCalibPara para{};
    para.WCalCoeff[0] = 1.0;
    para.WCalCoeff[1] = 2.0;
    para.WCalCoeff[2] = 3.0;
    // FitCurve evaluates the first degree + 1 terms at pixels 0 to count − 1. Degree 1 gives 1 +
    // 2x = 1, 3, 5, and degree 3 adds 3x², giving 1, 6, 17.
    EXPECT_EQ(FitCurve(para, 1, 3), (std::vector<double>{1.0, 3.0, 5.0}));
    EXPECT_EQ(FitCurve(para, 3, 3), (std::vector<double>{1.0, 6.0, 17.0}));
}

TEST(PixelToFillTest, CursorOrPeakCentre)
{
    // A peak whose half-height crossings lie at 3.5 and 8.5: centre 6.
    const std::vector<double> y{0, 0, 0, 1, 3, 7, 10, 7, 3, 1, 0, 0};
    struct Case {
        const char *name;
        double x;
        bool peakFinder;
        std::optional<int32_t> pixel;
    };
    // Without the peak finder, the cursor x is rounded half to even; with it, the centre of the
    // peak under x is taken. An x outside indices 0..11, or an empty series, gives no pixel and no
    // message.
    const Case cases[] = {
        {"the cursor rounded, halves to even", 512.5, false, 512},
        {"the cursor rounded up", 3.6, false, 4},
        {"the centre from the rising flank", 4.2, true, 6},
        {"the centre from the falling flank", 8.0, true, 6},
        {"outside the series", 12.0, true, std::nullopt},
        {"left of the series", -1.0, true, std::nullopt},
    };
    for (const Case &c : cases) {
        const AutoFillPixel fill = PixelToFill(c.x, c.peakFinder, y);
        EXPECT_EQ(fill.Pixel, c.pixel) << c.name;
        EXPECT_EQ(fill.Message, "") << c.name;
    }
    EXPECT_EQ(PixelToFill(3.0, true, {}).Pixel, std::nullopt);
}

} // namespace
} // namespace nox
