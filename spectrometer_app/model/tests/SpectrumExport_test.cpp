/*
 * Tests the spectrum export from text all the way to disk. Format turns a SpectrumFileContent into
 * tab-separated .nxd or comma-separated .csv text with the chosen decimal separator, ContentOf
 * builds that content from a TCamera, and Save writes Format's text to a path. The fixtures hand
 * Format fixed columns and a fixed timestamp, so whole files can be compared byte for byte. The
 * save tests place files with chosen modes and inject failures to see what becomes of an existing
 * file.
 */
#include "SpectrumExport.h"

#include "FakeSpectrometerSdk.h"
#include "ObjectCamera.h"

#include <cvplatform/Paths.h>

#include "ChildProcess.h"
#include "SaveFolders.h"
#include "TempFolder.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace nox
{
namespace
{

// Nine columns of one slice, owned by the test.
struct SliceColumns {
    std::array<std::vector<double>, 9> columns;

    // Passes pixelCount separately from the columns' length, so a count larger than the columns
    // can be tried.
    SpectrumFileSlice view(int32_t pixelCount) const
    {
        const auto &c = columns;
        return {pixelCount, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
    }
};

SpectrumFileHead head()
{
    // In the order the head is written: module, serial, total pixels 1392, exposure 1200, work
    // mode 1, CCD gain 6, optical black 1 and average frames 4.
    return {"NOX2448A", "SN0042", 1392, 1200, 1, 6, 1, 4};
}

class SpectrumExportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Pixel 0 of slice 1: an uncalibrated wavelength, a value that rounds, a negative.
        first_.columns = {{{1.0, 404.656},
                           {100.0, 2.0},
                           {1234.56, 0.04},
                           {-3.25, 0.0},
                           {50.0, 100.0},
                           {4095.0, 4095.0},
                           {12.0, 12.5},
                           {-0.01, 0.3},
                           {7.77, 1e6}}};
        content_.Head = head();
        // Slice 1 has two pixels taken from the columns above. Slice 2 has zero pixels, so it
        // writes only its index line and its column header line.
        content_.Slices = {first_.view(2), second_.view(0)};
    }

    SliceColumns first_;
    SliceColumns second_; // a slice without pixels
    SpectrumFileContent content_;
};

constexpr const char *ExportedAt = "12/12/26 9:15:03 PM";

TEST_F(SpectrumExportTest, WritesTheTabSeparatedFileByteForByte)
{
    // Eleven head lines come first, then for each slice an index line and a header ending in a
    // separator, then one line per pixel; every line ends in CR LF. Wavelengths take the
    // 23-character scientific form and the other columns one decimal, so 1234.56 gives 1234.6,
    // −3.25 gives −3.2 and −0.01 gives 0.0.
    const std::string expected = "@Corvane_NOX_Spectrum_Data\t100\r\n"
                                 "12/12/26 9:15:03 PM\r\n"
                                 "NOX2448A\r\n"
                                 "SN0042\r\n"
                                 "SlicesNumber\t2\r\n"
                                 "TotalPixelNumber\t1392\r\n"
                                 "ExposureTime\t1200\r\n"
                                 "WorkMode\t1\r\n"
                                 "CCDGain\t6\r\n"
                                 "OpticalBlack\t1\r\n"
                                 "AverageFrameNumber\t4\r\n"
                                 "SliceIndex\t1\r\n"
                                 "PixelNo\tWavelength\tCCD\tCalib\tDarkSub\t%T/R\tRef\tDark\t"
                                 "Absorbance\tAbsoluteIrrad\t\r\n"
                                 "0\t 1.00000000000000E+0000\t100.0\t1234.6\t-3.2\t50.0\t4095.0\t"
                                 "12.0\t0.0\t7.8\r\n"
                                 "1\t 4.04656000000000E+0002\t2.0\t0.0\t0.0\t100.0\t4095.0\t"
                                 "12.5\t0.3\t1000000.0\r\n"
                                 "SliceIndex\t2\r\n"
                                 "PixelNo\tWavelength\tCCD\tCalib\tDarkSub\t%T/R\tRef\tDark\t"
                                 "Absorbance\tAbsoluteIrrad\t\r\n";
    EXPECT_EQ(SpectrumExport(SpectrumFileKind::Nxd, '.').Format(content_, ExportedAt), expected);
}

TEST_F(SpectrumExportTest, TheTabSeparatedFileKeepsADecimalComma)
{
    const std::string text =
        SpectrumExport(SpectrumFileKind::Nxd, ',').Format(content_, ExportedAt);
    // Tabs separate the .nxd fields, so decimal commas go unquoted and no quote appears anywhere.
    EXPECT_NE(text.find("0\t 1.00000000000000E+0000\t100,0\t1234,6\t-3,2\t50,0\t4095,0\t"
                        "12,0\t0,0\t7,8\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find('"'), std::string::npos);
}

TEST_F(SpectrumExportTest, WritesTheCommaSeparatedFileByteForByte)
{
    const std::string head = "@Corvane_NOX_Spectrum_Data,100\r\n"
                             "12/12/26 9:15:03 PM\r\n"
                             "NOX2448A\r\n"
                             "SN0042\r\n"
                             "SlicesNumber,2\r\n"
                             "TotalPixelNumber,1392\r\n"
                             "ExposureTime,1200\r\n"
                             "WorkMode,1\r\n"
                             "CCDGain,6\r\n"
                             "OpticalBlack,1\r\n"
                             "AverageFrameNumber,4\r\n"
                             "SliceIndex,1\r\n"
                             "PixelNo,Wavelength,CCD,Calib,DarkSub,%T/R,Ref,Dark,"
                             "Absorbance,AbsoluteIrrad,\r\n";
    const std::string tail = "SliceIndex,2\r\n"
                             "PixelNo,Wavelength,CCD,Calib,DarkSub,%T/R,Ref,Dark,"
                             "Absorbance,AbsoluteIrrad,\r\n";
    EXPECT_EQ(SpectrumExport(SpectrumFileKind::Csv, '.').Format(content_, ExportedAt),
              head +
                  "0, 1.00000000000000E+0000,100.0,1234.6,-3.2,50.0,4095.0,12.0,0.0,7.8\r\n"
                  "1, 4.04656000000000E+0002,2.0,0.0,0.0,100.0,4095.0,12.5,0.3,1000000.0\r\n" +
                  tail);
    // With a decimal comma every fixed-point field is quoted, so the columns stay apart.
    EXPECT_EQ(SpectrumExport(SpectrumFileKind::Csv, ',').Format(content_, ExportedAt),
              head +
                  "0, 1.00000000000000E+0000,\"100,0\",\"1234,6\",\"-3,2\",\"50,0\","
                  "\"4095,0\",\"12,0\",\"0,0\",\"7,8\"\r\n"
                  "1, 4.04656000000000E+0002,\"2,0\",\"0,0\",\"0,0\",\"100,0\",\"4095,0\","
                  "\"12,5\",\"0,3\",\"1000000,0\"\r\n" +
                  tail);
}

TEST_F(SpectrumExportTest, QuotesCommasAndQuotesOfDeviceStringsInCsvOnly)
{
    // In CSV, a field holding a comma or a quote is quoted and its own quotes are doubled: NOX,"A"
    // becomes "NOX,""A""" and the timestamp 1,2 becomes "1,2". The .nxd file writes both as they
    // are.
    content_.Head.ModuleNo = "NOX,\"A\"";
    const auto csv = SpectrumExport(SpectrumFileKind::Csv, '.').Format(content_, "1,2");
    EXPECT_NE(csv.find("\r\n\"1,2\"\r\n\"NOX,\"\"A\"\"\"\r\n"), std::string::npos);
    const auto nxd = SpectrumExport(SpectrumFileKind::Nxd, '.').Format(content_, "1,2");
    EXPECT_NE(nxd.find("\r\n1,2\r\nNOX,\"A\"\r\n"), std::string::npos);
}

TEST_F(SpectrumExportTest, LineCountsFollowThePixelCounts)
{
    SliceColumns wide;
    for (auto &c : wide.columns) c.assign(2448, 1.0);
    content_.Slices = {wide.view(1392), wide.view(0)};
    const std::string text =
        SpectrumExport(SpectrumFileKind::Nxd, '.').Format(content_, ExportedAt);
    // 11 head lines + 2 per slice + 1392 pixel lines = 1407 lines. The capped case has one slice
    // and 2448 pixel lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11 + 2 + 1392 + 2);
    // A count beyond the columns writes what the columns hold, no more.
    content_.Slices = {wide.view(5000)};
    const std::string capped =
        SpectrumExport(SpectrumFileKind::Nxd, '.').Format(content_, ExportedAt);
    EXPECT_EQ(std::count(capped.begin(), capped.end(), '\n'), 11 + 2 + 2448);
}

TEST(FormatExportWavelength, WritesTwentyThreeCharacters)
{
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {404.656, " 4.04656000000000E+0002"},
        {1.0, " 1.00000000000000E+0000"},
        {-0.00125, "-1.25000000000000E-0003"},
        {0.0, " 0.00000000000000E+0000"},
        {-0.0, " 0.00000000000000E+0000"},
        {1e300, " 1.00000000000000E+0300"},
        {9.999999999999999, " 1.00000000000000E+0001"},
    };
    // The form is a sign or a space, one digit, fourteen decimals, E, the exponent's sign and four
    // exponent digits, making 23 characters. 9.999999999999999 rounds up and carries into the
    // exponent, and −0.0 is written with a space.
    for (const auto &c : cases) {
        EXPECT_EQ(FormatExportWavelength(c.value), c.text);
        EXPECT_EQ(std::string(c.text).size(), 23u);
    }
}

TEST(SpectrumExportDialog, OffersEachKindItsFilterNameAndExtension)
{
    const auto nxd = SpectrumExport::DialogSettings(SpectrumFileKind::Nxd);
    EXPECT_STREQ(nxd.Filter, "Corvane NOX Spectro-Data Files(*.nxd)|*.nxd");
    EXPECT_STREQ(nxd.FileName, "*.nxd");
    EXPECT_STREQ(nxd.DefaultExt, "nxd");
    const auto csv = SpectrumExport::DialogSettings(SpectrumFileKind::Csv);
    EXPECT_STREQ(csv.Filter, "CSV File(*.CSV)|*.csv");
    EXPECT_STREQ(csv.FileName, "*.csv");
    EXPECT_STREQ(csv.DefaultExt, "csv");
}

TEST(SpectrumExportTimestamp, IsTheSystemShortDateAndLongTime)
{
    // The expected text is built from the system locale in the same way (short date, a space, long
    // time), so the comparison holds under any locale.
    const QDateTime at(QDate(2026, 12, 12), QTime(21, 15, 3), QTimeZone::utc());
    const std::string text = SpectrumExport::ExportTimestamp(at);
    const QLocale system = QLocale::system();
    EXPECT_EQ(text, system.toString(at.date(), QLocale::ShortFormat).toStdString() + " " +
                        system.toString(at.time(), QLocale::LongFormat).toStdString());
    EXPECT_NE(text.find("21"), std::string::npos);
}

// The device object as the program holds it: two slices, 1392 pixels and none; a result has
// arrived for slice 1 only.
class SpectrumExportFromDeviceTest : public testing::Test
{
protected:
    // Slice 1's property answers with 1392 pixels and slice 2's with the fake's default.
    // SetExposureTime and SetGains must report 1 before ContentOf reads the settings back.
    void SetUp() override
    {
        test::resetFakeSdk();
        auto &fake = test::fakeSdk();
        fake.slices[1].propertyAnswer = 1;
        fake.slices[1].property.MaxPixelPoints = 1392;
        fake.slices[2].propertyAnswer = 1;
        camera_.SetDevice({"CV-MV31PL", "SN-000001"});
        TCameraProperty description{};
        description.MaxCCDSize = {1392, 1040};
        description.SliceNum = 2;
        camera_.SetCameraProperty(description);
        ASSERT_EQ(camera_.SetExposureTime(1234), 1);
        ASSERT_EQ(camera_.SetGains(12), 1);
    }

    TCamera camera_{1};
};

TEST_F(SpectrumExportFromDeviceTest, TakesTheSettingsAndEverySlice)
{
    auto result = std::make_unique<TOutputData>();
    result->CalibData[0] = 1234.56;
    // Only slice 1 gets an engine result.
    camera_.Slice(1)->SetOutputData(*result);
    const SpectrumFileContent content = SpectrumExport::ContentOf(camera_);
    EXPECT_EQ(content.Head.ModuleNo, "CV-MV31PL");
    EXPECT_EQ(content.Head.ColumnNum, 1392);
    EXPECT_EQ(content.Head.ExposureTime, 1200); // what the engine set
    EXPECT_EQ(content.Head.GreenGain, 12);
    ASSERT_EQ(content.Slices.size(), 2u);

    // Slice 2 has no pixels, so the count is 11 + 2 + 1392 + 2 lines.
    const std::string text = SpectrumExport(SpectrumFileKind::Nxd, '.').Format(content, "now");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11 + 2 + 1392 + 2);
    // Uncalibrated: every wavelength is 1; the reference starts at 4095, the dark at 0.
    EXPECT_NE(text.find("\r\n0\t 1.00000000000000E+0000\t0.0\t1234.6\t0.0\t0.0\t4095.0\t0.0\t"
                        "0.0\t0.0\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n1391\t 1.00000000000000E+0000\t0.0\t0.0\t0.0\t0.0\t4095.0\t0.0\t"
                        "0.0\t0.0\r\nSliceIndex\t2\r\n"),
              std::string::npos);
}

TEST_F(SpectrumExportFromDeviceTest, ADeviceWithoutSlicesHasOnlyTheHead)
{
    // With no slices, only the 11 head lines remain.
    ASSERT_EQ(camera_.SetCameraSlicNum(0), 1);
    const std::string text = SpectrumExport(SpectrumFileKind::Csv, '.')
                                 .Format(SpectrumExport::ContentOf(camera_), "now");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
    EXPECT_NE(text.find("SlicesNumber,0\r\n"), std::string::npos);
}

class SpectrumExportSaveTest : public SpectrumExportTest
{
protected:
    // Temporary folder for the saved files, used alongside the fixture's content_.
    cvp::test::TempFolder folder_;
};

TEST_F(SpectrumExportSaveTest, SavesWhatItFormats)
{
    const std::string path = folder_.file("spectra.nxd");
    SpectrumExport exporter(SpectrumFileKind::Nxd, '.');
    ASSERT_TRUE(exporter.Save(path, content_, ExportedAt)) << exporter.ErrorText();
    std::string written;
    ASSERT_TRUE(cvp::readFile(path, written));
    // The file holds exactly Format's text, and a successful save leaves ErrorText empty.
    EXPECT_EQ(written, exporter.Format(content_, ExportedAt));
    EXPECT_TRUE(exporter.ErrorText().empty());
}

// An export over a file the user may not write is refused and leaves it as it was; over one
// the user may write it is saved, in place where the folder takes no new file.
TEST_F(SpectrumExportSaveTest, SavesOnlyWhatTheUserMayWrite)
{
    // SaveFolders gives an Open and a Closed folder. Files are placed before Close, so the closed
    // folder already holds writable.nxd, which then has to be rewritten in place.
    const cvp::test::SaveFolders folders(folder_.path());
    SpectrumExport exporter(SpectrumFileKind::Nxd, '.');
    const std::string exported = exporter.Format(content_, ExportedAt);
    const struct {
        std::string path;
        mode_t mode;
        bool saved;
    } cases[] = {
        {folders.Open + "/readonly.nxd", 0444, false},
        {folders.Closed + "/writable.nxd", 0666, true},
    };
    for (const auto &c : cases) ASSERT_TRUE(cvp::test::placeFile(c.path, "old", c.mode));
    ASSERT_TRUE(folders.Close());
    for (const auto &c : cases) {
        // The lambda answers 0 for a save, 1 for a refusal that names Permission denied and 2 for
        // any other failure, so an unexpected error cannot pass as the expected refusal.
        const int answer = cvp::test::runUnprivileged([&] {
            if (exporter.Save(c.path, content_, ExportedAt)) return 0;
            return exporter.ErrorText().find("Permission denied") != std::string::npos ? 1 : 2;
        });
        EXPECT_EQ(answer, c.saved ? 0 : 1) << c.path;
        std::string text;
        EXPECT_TRUE(cvp::readFile(c.path, text));
        // A refused file still reads "old", and a saved one holds exactly what Format gives.
        EXPECT_EQ(text, c.saved ? exported : "old") << c.path;
    }
}

// An export that fails part-way over a file rewritten in place leaves the file as it was;
// where even that fails, the message says so.
TEST_F(SpectrumExportSaveTest, AnExportFailingInPlaceSaysWhatBecameOfTheFile)
{
    const cvp::test::SaveFolders folders(folder_.path());
    const std::string path = folders.Closed + "/spectra.nxd";
    ASSERT_TRUE(cvp::test::placeFile(path, "old", 0666));
    ASSERT_TRUE(folders.Close());
    SpectrumExport exporter(SpectrumFileKind::Nxd, '.');
    const struct {
        const char *what;
        std::function<bool()> failure;
        const char *says;
        bool kept;
    } cases[] = {
        {"a size limit", cvp::test::fileSizeLimit(64), "File too large", true},
        // The program's own case: the limit's signal at its default action would end it.
        {"a size limit, its signal not ignored",
         cvp::test::fileSizeLimit(64, cvp::test::SizeSignal::Default), "File too large", true},
        {"a disk that fails every sync", cvp::test::failingSyncs,
         "its old contents could not be put back", false},
    };
    // Each case sets up its failure before the save, and the answer must be 1: a failure whose
    // ErrorText holds that case's phrase. The 64-byte limit is far below the file's length, so the
    // write stops part-way. Only the size-limit cases, where the old contents are put back, check
    // that the file still reads old.
    for (const auto &c : cases) {
        const int answer = cvp::test::runUnprivilegedAfter(c.failure, [&] {
            if (exporter.Save(path, content_, ExportedAt)) return 0;
            return exporter.ErrorText().find(c.says) != std::string::npos ? 1 : 2;
        });
        EXPECT_EQ(answer, 1) << c.what;
        std::string text;
        if (c.kept) {
            EXPECT_TRUE(cvp::readFile(path, text) && text == "old") << c.what;
        }
    }
}

TEST_F(SpectrumExportSaveTest, AFolderInTheFilesPlaceIsLeftAlone)
{
    const std::filesystem::path path = folder_.file("spectra.csv");
    std::filesystem::create_directories(path / "inside");
    SpectrumExport exporter(SpectrumFileKind::Csv, '.');
    // A directory in the file's place makes Save fail with a message naming the path, and the
    // directory and its contents are left as they were.
    EXPECT_FALSE(exporter.Save(path.string(), content_, ExportedAt));
    EXPECT_NE(exporter.ErrorText().find(path.string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
    // No temporary file is left behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(SpectrumExportSaveTest, AMissingFolderIsRefused)
{
    SpectrumExport exporter(SpectrumFileKind::Nxd, '.');
    const std::string path = folder_.file("absent/spectra.nxd");
    // With the parent folder missing, the save fails with No such file and creates nothing.
    EXPECT_FALSE(exporter.Save(path, content_, ExportedAt));
    EXPECT_NE(exporter.ErrorText().find("No such file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace nox
