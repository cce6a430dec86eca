/*
 * Tests ParseTxtTable, which turns text into an X and a Y column under a limit on pairs and a
 * given decimal separator, and LoadTxtTable, which reads a file by path and gives the same kind of
 * result. Each result carries Ok, an Error text and the Table's columns. The accepting cases check
 * the exact values. The refusing cases check that the message names the line or the limit, and
 * that both columns stay empty. The memory case runs the load under runWithSpareMemory and reports
 * back only a 0 or 1.
 */
#include "TxtTable.h"

#include <cvplatform/Paths.h>

#include "ChildProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace letxt
{
namespace
{

TEST(ParseTxtTable, AcceptsTwoNumericColumns)
{
    // The separator is the decimal mark handed to the parser: with ',' the text "350,5" reads as
    // 350.5, while with '.' the same text is refused.
    struct Case {
        const char *name;
        std::string text;
        char separator;
        std::vector<double> x, y;
    } cases[] = {
        {"tabs and LF", "300\t1.5\n301\t1.75\n", '.', {300, 301}, {1.5, 1.75}},
        {"CR LF, no final break", "300\t1.5\r\n301.5\t2e-3", '.', {300, 301.5}, {1.5, 0.002}},
        {"blanks, blank lines", "  300   1.5 \n\n \t \n301 -2\n", '.', {300, 301}, {1.5, -2}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "1\t2\n",
         '.',
         {1},
         {2}},
        {"locale's comma", "350,5\t0,25\n351\t1.5\n", ',', {350.5, 351}, {0.25, 1.5}},
        {"exactly the limit", "1 1\n2 2\n3 3\n", '.', {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        // The limit of 3 lets "exactly the limit" pass with three pairs; the "too many" case below
        // adds a fourth and is refused.
        const auto result = ParseTxtTable(c.text, 3, c.separator);
        ASSERT_TRUE(result.Ok) << c.name << ": " << result.Error;
        EXPECT_EQ(result.Table.X, c.x) << c.name;
        EXPECT_EQ(result.Table.Y, c.y) << c.name;
    }
}

TEST(ParseTxtTable, RefusesAndNamesTheLine)
{
    struct Case {
        const char *name;
        std::string text;
        const char *error;
    } cases[] = {
        {"a header", "Wavelength\tIrradiance\n300\t1\n", "line 1 (\"Wavelength\tIrradiance\")"},
        {"one column", "300\t1\n301\n", "Not two finite numbers on line 2"},
        {"three columns", "300\t1\t2\n", "Not two finite numbers on line 1"},
        {"text value", "300\tabc\n", "Not two finite numbers on line 1"},
        {"not a number", "300\tnan\n", "Not two finite numbers on line 1"},
        {"infinite", "300\tinf\n", "Not two finite numbers on line 1"},
        {"overflowing", "300\t1e999\n", "Not two finite numbers on line 1"},
        {"comma under a point locale", "300,5\t1\n", "Not two finite numbers on line 1"},
        {"descending", "300\t1\n\n299\t2\n", "does not ascend at line 3"},
        {"repeated x", "300\t1\n300\t2\n", "does not ascend at line 2"},
        {"too many", "1 1\n2 2\n3 3\n4 4\n", "More than 3 value pairs."},
        {"empty", "", "The file holds no value pairs."},
        {"only blanks", "\n \r\n\t\n", "The file holds no value pairs."},
        {"binary", std::string("\x01\x02\0\x03 4", 6), "Not two finite numbers on line 1"},
    };
    for (const auto &c : cases) {
        const auto result = ParseTxtTable(c.text, 3, '.');
        EXPECT_FALSE(result.Ok) << c.name;
        EXPECT_NE(result.Error.find(c.error), std::string::npos) << c.name << ": " << result.Error;
        // A refusal must not leave a partly filled table, even when earlier lines parsed fine.
        EXPECT_TRUE(result.Table.X.empty() && result.Table.Y.empty()) << c.name;
    }
}

TEST(ParseTxtTable, ShortensLongLinesInItsMessage)
{
    // One 500-character line has no numbers, so the parser quotes it. The quote is cut and closed
    // with ...") so that the whole message stays under 100 characters.
    const auto result = ParseTxtTable(std::string(500, 'x') + "\n", 3, '.');
    ASSERT_FALSE(result.Ok);
    EXPECT_LT(result.Error.size(), 100u);
    EXPECT_NE(result.Error.find("...\")"), std::string::npos);
}

TEST(LoadTxtTable, AMissingFileIsRefused)
{
    const auto result = LoadTxtTable("/nonexistent/folder/lamp.txt", 4000, '.');
    EXPECT_FALSE(result.Ok);
    // A path that does not exist gets the same message as a FIFO or a device in the importer test.
    EXPECT_EQ(result.Error, "The file cannot be read.");
}

// With no memory for the file's contents the table is refused with a reason.
TEST(LoadTxtTable, AFileWithoutMemoryForItIsRefused)
{
    // Under sanitizers the address space is reserved up front, so the memory limit cannot be
    // imposed and the case is skipped.
    if (!cvp::test::CanLimitMemory) GTEST_SKIP() << "the sanitizers reserve the address space";
    const cvp::test::TempFolder folder;
    const std::string path = folder.file("lamp.txt");
    ASSERT_TRUE(cvp::writeFileAtomically(path, ""));
    // The file is exactly MaxReadFileSize, the largest size that passes the size check, so any
    // refusal must come from running out of memory.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cvp::MaxReadFileSize)), 0);
    // 4u << 20 is 4 MiB of spare memory. The lambda returns 0 only when the load fails with the
    // memory message, so any other outcome gives 1 and fails the EXPECT_EQ.
    const int answer = cvp::test::runWithSpareMemory(4u << 20, [&] {
        const auto result = LoadTxtTable(path, 4000, '.');
        return !result.Ok && result.Error == "There is not enough memory to read the file." ? 0 : 1;
    });
    EXPECT_EQ(answer, 0);
}

} // namespace
} // namespace letxt
