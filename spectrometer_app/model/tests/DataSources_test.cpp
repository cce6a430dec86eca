// The display forms' data sources without widgets: operation table, list items, the source
// table's rows and how its cells read back, and the status panes' states.

#include "DataSources.h"
#include "SeriesGridModel.h"

#include "FakeSpectrometerSdk.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nox
{
namespace
{

TEST(DataSourcesTest, SeriesOperations)
{
    struct Case {
        int32_t operation;
        const char *name;
        double y1, y2;
        std::optional<double> point;
    };
    // Operation 0 and a division by a zero Series2 yield no point. Operation 5, past the last
    // name, yields none too.
    const Case cases[] = {
        {0, "0: Null", 10, 30, std::nullopt},
        {1, "1: Series1 + Series2", 10, 30, 40.0},
        {2, "2: Series1 - Series2", 10, 30, -20.0},
        {3, "3: Series1 * Series2", 10, 30, 300.0},
        {4, "4: Series1 / Series2", 30, 10, 3.0},
        {4, "4: Series1 / Series2", 30, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(SeriesOperationNames[std::size_t(c.operation)], c.name);
        EXPECT_EQ(SeriesOperation(c.operation, c.y1, c.y2), c.point) << c.name;
    }
    EXPECT_EQ(SeriesOperationNames.size(), 5u);
    EXPECT_EQ(SeriesOperation(5, 1, 1), std::nullopt);
}

TEST(DataSourcesTest, SourceListItems)
{
    // Each list holds "Nil" and then one "Spectrometer_n" per device, so 32 devices give 33 items.
    EXPECT_EQ(SourceItems(0), QStringList{"Nil"});
    EXPECT_EQ(SourceItems(3),
              (QStringList{"Nil", "Spectrometer_1", "Spectrometer_2", "Spectrometer_3"}));
    EXPECT_EQ(SourceItems(32).size(), 33);
}

TEST(DataSourcesTest, ChoiceInTheLists)
{
    struct Case {
        int series1, series2, operation;
        TDataSourceEntry entry;
    };
    // A list with nothing chosen reports -1. Either series then becomes 0, while the operation
    // keeps the old entry's value, 3 here.
    const TDataSourceEntry old{1, 2, 3};
    const Case cases[] = {
        {0, 0, 0, {0, 0, 0}},
        {3, 1, 4, {3, 1, 4}},
        {-1, 2, -1, {0, 2, 3}},
        {5, -1, 2, {5, 0, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChosenEntry(old, c.series1, c.series2, c.operation), c.entry);
}

TEST(DataSourcesTest, SourceTableRowsAndHowTheyReadBack)
{
    test::resetFakeSdk();
    test::fakeSdk().property.MaxCCDSize = {1392, 1040};
    TCamera camera(1);
    camera.SetCameraSlicNum(4);
    // This is form 2 with entry {3, 0, 4} on a camera of four slices. The form number and name
    // fill only the group's first row.
    const auto rows = SourceTableRows(2, {3, 0, 4}, camera);
    const std::array<std::array<QString, 5>, 3> expected{{
        {"2", "SpectrumForm_2", "Series_1", "1", "3"},
        {"", "", "Series_2", "1", ""},
        {"", "", "Series_3", "1", "4"},
    }};
    EXPECT_EQ(rows, expected);
    // A source whose slot is empty shows no slice.
    EXPECT_EQ(SourceTableRows(1, {7, 0, 0}, camera)[0][4], "");

    // Rows come in groups of three starting at row 1, so rows 4 to 6 map to 4 and rows 1 to 3 map
    // to 1.
    for (int row : {4, 5, 6}) EXPECT_EQ(GroupFirstRow(row), 4) << row;
    EXPECT_EQ(GroupFirstRow(1), 1);
    EXPECT_EQ(GroupFirstRow(3), 1);
    // A form number cell must be a positive whole number with nothing after it. Empty, zero,
    // negative, text and "2a" all give none.
    EXPECT_EQ(FormNumberOfCell("2"), 2);
    for (const char *cell : {"", "0", "-1", "x", "2a"})
        EXPECT_EQ(FormNumberOfCell(cell), std::nullopt) << cell;
    EXPECT_EQ(ItemOfIndexCell("3"), 3);
    // An empty index cell reads as item 0.
    EXPECT_EQ(ItemOfIndexCell(""), 0);
    // The number comes from the text after the "SpectrumDisplayForm_" prefix, and with nothing
    // there the result is none.
    EXPECT_EQ(FormNumberOfCheckItem("SpectrumDisplayForm_12"), 12);
    EXPECT_EQ(FormNumberOfCheckItem("SpectrumDisplayForm_"), std::nullopt);
}

TEST(DataSourcesTest, StatusPaneStates)
{
    struct Case {
        const char *caption;
        int state, on;
        const char *result;
    };
    // The caption reads as tag, then the first state up to the comma, then the second state after
    // it. State 1 or 2 picks which part to replace, and any nonzero on, such as 7, writes ON.
    const Case cases[] = {
        {"ETC:OFF,OFF", 1, 1, "ETC:ON,OFF"}, {"ETC:OFF,OFF", 2, 1, "ETC:OFF,ON"},
        {"REF:ON,ON", 2, 0, "REF:ON,OFF"},   {"DRK:ON,ON", 1, 7, "DRK:OFF,ON"},
        {"DRK:ON", 1, 1, "DRK:ON,DRK:ON"}, // no ",": state 2 is the whole caption
        {"DRK,x:ON", 2, 0, "DRK:ON,OFF"},  // "," before ":": state 1 runs to the end
    };
    for (const Case &c : cases) {
        const QString tag = QString(c.caption).left(3) + ":";
        EXPECT_EQ(PaneWithState(c.caption, tag, c.state, c.on), c.result) << c.caption;
    }
}

TEST(SeriesGridModelTest, KeepsNumbersAndWritesTheVisibleCells)
{
    for (const char separator : {'.', ','}) {
        // Values are kept as numbers and formatted on reading with the separator given here:
        // column 0 as a whole number, column 1 with three decimals, and the others with two.
        TSeriesGridModel model(separator);
        model.SetPixelRows(3);
        const double pixels[] = {0, 1, 2}, wavelengths[] = {400.25, 400.5, 400.75};
        // The fourth value has no row and is dropped.
        const double data[] = {1.005, -2.5, 1e6, 99}; // one more than there are rows
        model.SetColumn(0, pixels);
        model.SetColumn(1, wavelengths);
        model.SetColumn(2, data);
        const QString s(separator);
        EXPECT_EQ(model.Cell(2, 0), "2");
        EXPECT_EQ(model.Cell(0, 1), "400" + s + "250");
        EXPECT_EQ(model.Cell(1, 2), "-2" + s + "50");
        EXPECT_EQ(model.Cell(2, 2), "1000000" + s + "00");
        EXPECT_EQ(model.Cell(0, 3), ""); // never written
        EXPECT_EQ(model.Cell(3, 2), ""); // beyond the rows
        // Growing the rows keeps the values. Shrinking to one row discards rows 1 and 2, so
        // growing back shows them empty.
        model.SetPixelRows(5);
        EXPECT_EQ(model.Cell(2, 2), "1000000" + s + "00");
        EXPECT_EQ(model.Cell(4, 2), "");
        model.SetPixelRows(1);
        model.SetPixelRows(3);
        EXPECT_EQ(model.Cell(2, 2), "");
    }
}

} // namespace
} // namespace nox
