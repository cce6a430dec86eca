// The device's calibration, reference and dark files, through the real libxml2 on real files.

#include "CalibXml.h"
#include "CameraSlices.h"
#include "dataoperator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cvvelda
{
namespace
{

namespace fs = std::filesystem;

constexpr const char *Root = "NOX1000_SN42";
// Pixel count given to every slice; it sizes each spectrum array passed to or read from a slice.
// It is also the ColNum a built slice reports.
constexpr int32_t Width = 5;
using Lines = std::vector<std::string>;

// Binary mode keeps CR LF pairs and NUL bytes as they are on disk, so the byte-for-byte
// comparisons and the UTF-16 checks below see the real file.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary binary ofstream truncates the file and writes the text unchanged; a failure to open
// is silent, and the following reads of the file show it.
void writeAll(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Concatenates `times` copies; zero or a negative count gives an empty string.
std::string repeat(const std::string &text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// Each search restarts one byte past the last hit, so overlapping matches count: count("aaa",
// "aa") finds positions 0 and 1 and returns 2.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs the system xmllint to validate the file against its own DOCTYPE, with network fetching
// disabled and messages discarded; true only on exit status 0. The path is wrapped in single
// quotes, so it must not contain one; the mkdtemp paths used here do not.
bool xmllintAccepts(const std::string &path)
{
    const std::string command = "xmllint --valid --noout --nonet '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Builds one SLICE whose namespace attribute is index_n. The row values are raw text, so tests can
// pass non-numbers, commas or empty values.
std::string sliceRows(int n, const std::string &start, const std::string &height)
{
    return "<SLICE xmlns=\"index_" + std::to_string(n) + "\"><STARTROW>" + start +
           "</STARTROW><ROWHEIGHT>" + height + "</ROWHEIGHT></SLICE>";
}

// Notices whether a file is ever opened.
class OpenWatch
{
public:
    // Non-blocking inotify descriptor watching `path` for IN_OPEN. Only opens after construction
    // are reported, so the watch must be made after any read the test itself does and before the
    // action under test.
    explicit OpenWatch(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK))
    {
        inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() { close(fd_); }
    // On a non-blocking descriptor, read returns -1 with EAGAIN when no event is queued, so a
    // positive count means the file was opened at least once since the watch began. The read
    // consumes the queued events.
    bool opened() const
    {
        char buffer[4096];
        return read(fd_, buffer, sizeof(buffer)) > 0;
    }

private:
    // inotify descriptor, closed in the destructor; the watch ends with it.
    int fd_;
};

// Each test runs in a fresh temporary folder with an AppData/ subfolder. A device named NOX1000
// with serial SN42 makes the expected device folder and root element.
class CalibrationFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/spectro-calib-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp = pattern;
        // Ends in a slash because dir() appends Root straight after it.
        appDir = temp + "/AppData/";
        fs::create_directory(appDir);
        device.setModuleNo("NOX1000");
        device.setSerialNo("SN42");
        device.setMFCModuleNo("MV31RT");
    }
    // Deletes the whole tree, including every file the code under test wrote there.
    void TearDown() override { fs::remove_all(temp); }

    // What the camera object does at creation: folder, calibration, reference and dark files.
    std::unique_ptr<TCameraSlices> open(char separator = '.')
    {
        // Same order as device creation. The folder must exist before the calibration load, and
        // the reference and dark checks run after it; on first use they create REF.xml and
        // DRK.xml. The load result goes into lastLoad so tests can inspect it after open()
        // returns.
        auto slices = std::make_unique<TCameraSlices>(device, appDir, Width, separator);
        slices->MakeDeviceDir();
        lastLoad = slices->LoadCameraProperty();
        slices->CheckCameraRefFile();
        slices->CheckCameraDrkFile();
        return slices;
    }

    // Device folder the tests expect, e.g. "<temp>/AppData/NOX1000_SN42/".
    std::string dir() const { return appDir + Root + "/"; }
    std::string calibPath() const { return dir() + "CalibrationPara.xml"; }
    std::string refPath() const { return dir() + "REF.xml"; }
    std::string drkPath() const { return dir() + "DRK.xml"; }

    // create_directories lets a test write files before any open(). ASSERT_TRUE inside a void
    // helper ends only the helper on failure; the calling test goes on and reports the failure.
    void writeCalib(const Lines &body)
    {
        fs::create_directories(dir());
        ASSERT_TRUE(WriteXMLFileHeader(body, calibPath(), Root));
    }
    void writeRef(const Lines &body)
    {
        fs::create_directories(dir());
        ASSERT_TRUE(WriteRefXMLFileHeader(body, refPath(), Root));
    }
    // A device file holding one slice with rows, plus `extra` inside that SLICE.
    void writeOneSlice(const std::string &extra = {})
    {
        writeCalib({"<NOX1000_SN42>", "<SLICENUM>1</SLICENUM>",
                    "<SLICE xmlns=\"index_1\"><STARTROW>4</STARTROW><ROWHEIGHT>3</ROWHEIGHT>" +
                        extra + "</SLICE>",
                    "</NOX1000_SN42>"});
    }

    // temp is the mkdtemp folder; appDir is its AppData/ subfolder, the application folder handed
    // to every TCameraSlices.
    std::string temp, appDir;
    TDevice device;
    // Result of the most recent open()'s LoadCameraProperty. It starts at 99, a value no load is
    // expected to return, so a test that never opened cannot pass by accident.
    int32_t lastLoad = 99;
};

// ---- first use and the fixed headers ----

TEST_F(CalibrationFilesTest, FirstUseWritesTheFixedHeadersByteForByte)
{
    // With no calibration file, the load returns -1 and builds no slices, while the three files
    // are created. Each must equal, byte for byte, the copy under CV_TEST_DATA_DIR.
    auto slices = open();
    EXPECT_EQ(lastLoad, -1);
    EXPECT_EQ(slices->SliceNum(), 0);
    EXPECT_EQ(slices->DeviceDir(), dir());
    EXPECT_EQ(slices->FileName(), calibPath());
    const std::string data = CV_TEST_DATA_DIR;
    EXPECT_EQ(readAll(calibPath()), readAll(data + "/CalibrationPara.xml"));
    EXPECT_EQ(readAll(refPath()), readAll(data + "/REF.xml"));
    EXPECT_EQ(readAll(drkPath()), readAll(data + "/DRK.xml"));
    for (const std::string &path : {calibPath(), refPath(), drkPath()}) {
        EXPECT_TRUE(xmllintAccepts(path)) << path;
    }

    // The second open finds the file it just wrote, which holds no SLICENUM, so the load answers 0
    // and leaves the file as it was.
    open(); // the file exists now: no slices, result 0, nothing rewritten
    EXPECT_EQ(lastLoad, 0);
    EXPECT_EQ(readAll(calibPath()), readAll(data + "/CalibrationPara.xml"));
}

TEST_F(CalibrationFilesTest, HeaderWritersPutTheHeaderBeforeTheLines)
{
    const std::string path = temp + "/h.xml";
    // The dark header declares each SLICE to hold one DRK of one or more p elements, with xmlns as
    // a required ID attribute. Every line ends in CR LF, and the header goes before the caller's
    // lines.
    ASSERT_TRUE(WriteDrkXMLFileHeader({"<X>", "</X>"}, path, "X"));
    EXPECT_EQ(readAll(path), "<?xml version=\"1.0\" ?>\r\n"
                             "  <!DOCTYPE X [\r\n"
                             "    <!ELEMENT X (SLICE*) >\r\n"
                             "      <!ELEMENT SLICE (DRK) >\r\n"
                             "      <!ATTLIST SLICE xmlns ID #REQUIRED>\r\n"
                             "        <!ELEMENT DRK (p+) >\r\n"
                             "          <!ELEMENT p (#PCDATA) >\r\n"
                             "  ]>\r\n"
                             "<X>\r\n"
                             "</X>\r\n");
    // An empty body leaves only the calibration header, 29 CR LF line ends long. Its root
    // declaration ends in a tab before the line break, which the find below relies on.
    ASSERT_TRUE(WriteXMLFileHeader({}, path, "Y"));
    const std::string text = readAll(path);
    EXPECT_EQ(count(text, "\r\n"), 29u);
    EXPECT_NE(text.find("  <!ELEMENT Y (SLICENUM?,SLICE*)>\t\r\n    <!ELEMENT SLICENUM"),
              std::string::npos);
    // The writer creates no folders: a missing parent folder makes it return false.
    EXPECT_FALSE(WriteXMLFileHeader({}, temp + "/missing/dir/h.xml", "Y"));
}

// ---- building the slices ----

TEST_F(CalibrationFilesTest, SliceCountOutsideOneToThirtyTwoBuildsNothing)
{
    // For each SLICENUM text: the expected load result and slice count. Integers outside 1..32
    // ("0", "33", "-1") load with 0 and build nothing. Text that is no int32 ("abc", empty, "1.0",
    // or 99999999999, past 2147483647) fails with -1.
    struct {
        const char *sliceNum;
        int32_t result, count;
    } cases[] = {{"0", 0, 0},    {"33", 0, 0},           {"-1", 0, 0}, {"abc", -1, 0}, {"", -1, 0},
                 {"1.0", -1, 0}, {"99999999999", -1, 0}, {"1", 0, 1},  {"32", 0, 32}};
    for (const auto &c : cases) {
        // Each case rewrites the file and opens a new device, so no case sees another's state.
        // Slice 1 is always present, at row 1 with height 2.
        writeCalib({"<NOX1000_SN42>", std::string("<SLICENUM>") + c.sliceNum + "</SLICENUM>",
                    sliceRows(1, "1", "2"), "</NOX1000_SN42>"});
        auto slices = open();
        EXPECT_EQ(lastLoad, c.result) << c.sliceNum;
        EXPECT_EQ(slices->SliceNum(), c.count) << c.sliceNum;
        // Slice 1 is built exactly when the count is in range.
        EXPECT_EQ(slices->IsSliceValid(1), c.count > 0) << c.sliceNum;
    }
    // With no SLICENUM at all, the load still succeeds but builds no slice.
    writeCalib({"<NOX1000_SN42>", sliceRows(1, "1", "2"), "</NOX1000_SN42>"});
    auto slices = open();
    EXPECT_EQ(lastLoad, 0); // no SLICENUM at all
    EXPECT_FALSE(slices->IsSliceValid(1));

    // Saving the count inserts SLICENUM first, where the declarations want it.
    ASSERT_EQ(slices->SetCameraSlicNum(1), 1);
    // The declarations require SLICENUM before any SLICE (SLICENUM?,SLICE*), so a save into a file
    // that has only a SLICE must insert it first; xmllint confirms the file stays valid.
    ASSERT_EQ(slices->SaveCameraSlicNum(), 1);
    EXPECT_TRUE(xmllintAccepts(calibPath()));
    // The count is read only when a device is made, so reopening is what builds slice 1 from the
    // saved count.
    slices = open();
    EXPECT_EQ(slices->SliceNum(), 1);
    EXPECT_TRUE(slices->IsSliceValid(1));
}

TEST_F(CalibrationFilesTest, BuildingStopsAtTheFirstMissingSlice)
{
    // Slice 1's response block is short, so its calibration load answers -3.
    writeCalib({"<NOX1000_SN42>", "<SLICENUM>3</SLICENUM>", sliceRows(3, "50", "5"),
                "<SLICE xmlns=\"index_1\"><STARTROW>7</STARTROW><ROWHEIGHT>2</ROWHEIGHT>"
                "<RRC><RRCDATA><p>1</p></RRCDATA></RRC></SLICE>",
                "</NOX1000_SN42>"});
    auto slices = open();
    EXPECT_EQ(lastLoad, -3);
    // The count keeps the file's 3, but building stops at the missing slice 2, so slice 3 is never
    // built even though it is in the file.
    EXPECT_EQ(slices->SliceNum(), 3);
    ASSERT_TRUE(slices->IsSliceValid(1));
    EXPECT_FALSE(slices->IsSliceValid(2));
    EXPECT_FALSE(slices->IsSliceValid(3));
    const tSLICERect rect = slices->Slice(1)->GetSliceRect();
    // Rows come from the file. The column start is always 0 and the column count is Width: the
    // rectangle's fields, in brace order, are StartRowNum, StartColNum, RowNum, ColNum.
    EXPECT_EQ(rect.StartRowNum, 7);
    EXPECT_EQ(rect.StartColNum, 0);
    EXPECT_EQ(rect.RowNum, 2);
    EXPECT_EQ(rect.ColNum, Width);
    // A built slice is given the calibration file and Width pixels, which its own loads and saves
    // need.
    EXPECT_EQ(slices->Slice(1)->CalibFileName(), calibPath());
    EXPECT_EQ(slices->Slice(1)->SpectroProperty().MaxPixelPoints, Width);
}

TEST_F(CalibrationFilesTest, BrokenSliceRowsOrAnInvalidFileBuildNoSliceAtAll)
{
    // In every body slice 1 would be fine alone. The faults: slice 2 lacks ROWHEIGHT, a
    // non-number, a decimal comma, an undeclared element, SLICENUM after SLICE, the wrong root, a
    // root never closed. Each makes the whole build fail.
    const Lines bodies[] = {
        {"<NOX1000_SN42>", "<SLICENUM>2</SLICENUM>", sliceRows(1, "1", "2"),
         "<SLICE xmlns=\"index_2\"><STARTROW>1</STARTROW></SLICE>", "</NOX1000_SN42>"},
        {"<NOX1000_SN42>", "<SLICENUM>1</SLICENUM>", sliceRows(1, "x", "2"), "</NOX1000_SN42>"},
        {"<NOX1000_SN42>", "<SLICENUM>1</SLICENUM>", sliceRows(1, "1", "2,5"), "</NOX1000_SN42>"},
        // not valid: an undeclared element, SLICENUM after a SLICE, a wrong root
        {"<NOX1000_SN42>", "<SLICENUM>1</SLICENUM>", "<SLICE xmlns=\"index_1\"><JUNK/></SLICE>",
         "</NOX1000_SN42>"},
        {"<NOX1000_SN42>", sliceRows(1, "1", "2"), "<SLICENUM>1</SLICENUM>", "</NOX1000_SN42>"},
        {"<OTHER>", "<SLICENUM>1</SLICENUM>", sliceRows(1, "1", "2"), "</OTHER>"},
        {"<NOX1000_SN42>", "<SLICENUM>1</SLICENUM>", sliceRows(1, "1", "2")},
    };
    for (const Lines &body : bodies) {
        writeCalib(body);
        auto slices = open();
        // body[2] labels the failing case; every body has at least three lines.
        EXPECT_EQ(lastLoad, -1) << body[2];
        EXPECT_EQ(slices->SliceNum(), 0) << body[2];
        EXPECT_FALSE(slices->IsSliceValid(1)) << body[2];
    }
    // Without the DTD header the document cannot be validated, so the load refuses a file that is
    // otherwise well formed.
    writeAll(calibPath(), "<NOX1000_SN42><SLICENUM>1</SLICENUM></NOX1000_SN42>"); // no DTD
    open();
    EXPECT_EQ(lastLoad, -1);
}

TEST_F(CalibrationFilesTest, RaisedSliceCountWithoutANewRectangleLoadsTheOldSlicesOnly)
{
    auto slices = open();
    ASSERT_EQ(slices->SetCameraSlicNum(1), 1);
    // Saves count 1 and slice 1's rows, then raises the count to 2 without giving slice 2 a
    // rectangle.
    ASSERT_EQ(slices->SaveCameraSlicNum(), 1);
    ASSERT_EQ(slices->SetCameraSliceRect(1, {12, 0, 4, Width}), 1);
    ASSERT_EQ(slices->SaveCameraSlice(1), 1);
    ASSERT_EQ(slices->SetCameraSlicNum(2), 1);
    // Setting the count discards all built slices, so even slice 1 is gone until the device is
    // reopened.
    EXPECT_FALSE(slices->IsSliceValid(1)); // a new count frees every slice
    ASSERT_EQ(slices->SaveCameraSlicNum(), 1);
    EXPECT_TRUE(xmllintAccepts(calibPath()));

    // The reopened device reads count 2, builds slice 1 from its saved rows and stops at the
    // missing slice 2.
    auto again = open();
    EXPECT_EQ(again->SliceNum(), 2);
    ASSERT_TRUE(again->IsSliceValid(1));
    EXPECT_EQ(again->Slice(1)->GetSliceRect().StartRowNum, 12);
    EXPECT_FALSE(again->IsSliceValid(2));
}

TEST_F(CalibrationFilesTest, SliceCountAndRectangleRules)
{
    auto slices = open();
    // Counts outside 1..32 are refused, and the count stays 0.
    EXPECT_EQ(slices->SetCameraSlicNum(0), -1);
    EXPECT_EQ(slices->SetCameraSlicNum(33), -1);
    EXPECT_EQ(slices->SliceNum(), 0);
    EXPECT_EQ(slices->SetCameraSliceRect(0, {1, 0, 1, Width}), -1);
    EXPECT_EQ(slices->SetCameraSliceRect(33, {1, 0, 1, Width}), -1);
    // The index is checked against 1..32 only, not against the current count (0 here). The slice
    // is created on the spot.
    EXPECT_EQ(slices->SetCameraSliceRect(32, {1, 0, 1, Width}), 1); // not compared with the count
    EXPECT_TRUE(slices->IsSliceValid(32));
    // A negative row count is refused by the slice itself, and the earlier rectangle, start row 1,
    // stays.
    EXPECT_EQ(slices->SetCameraSliceRect(32, {9, 0, -1, Width}), -1); // refused by the slice
    EXPECT_EQ(slices->Slice(32)->GetSliceRect().StartRowNum, 1);
    EXPECT_EQ(slices->SetCameraSliceRect(32, {9, 0, 3, Width}), 1);
    EXPECT_EQ(slices->Slice(32)->GetSliceRect().StartRowNum, 9);
    // Made like a slice read from the file, so its spectra and files work.
    EXPECT_EQ(slices->Slice(32)->CalibFileName(), calibPath());
    EXPECT_EQ(slices->Slice(32)->SpectroProperty().MaxPixelPoints, Width);
    // Slice() answers null for indices outside 1..32.
    EXPECT_EQ(slices->Slice(0), nullptr);
    EXPECT_EQ(slices->Slice(33), nullptr);
    // A new count, even an unchanged maximum, discards slice 32 like every other slice.
    EXPECT_EQ(slices->SetCameraSlicNum(32), 1);
    EXPECT_FALSE(slices->IsSliceValid(32));
}

TEST_F(CalibrationFilesTest, SavingASliceUpdatesOrInsertsItsRows)
{
    // STARTROW only, and not first: ROWHEIGHT is inserted second, STARTROW updated in place.
    writeCalib({"<NOX1000_SN42>", "<SLICENUM>1</SLICENUM>",
                "<SLICE xmlns=\"index_1\"><WAVELENGTH><coefs_a0>1</coefs_a0><coefs_a1>1</coefs_a1>"
                "<coefs_a2>1</coefs_a2><coefs_a3>1</coefs_a3><coefs_b0>1</coefs_b0>"
                "<coefs_b1>1</coefs_b1><coefs_b2>1</coefs_b2><coefs_b3>1</coefs_b3></WAVELENGTH>"
                "<STARTROW>4</STARTROW></SLICE>",
                "</NOX1000_SN42>"});
    auto slices = open();
    // StartColNum 3 is set in memory, but the save writes only the start row and the height.
    ASSERT_EQ(slices->SetCameraSliceRect(1, {20, 3, 6, Width}), 1);
    // Slice 5 is accepted although the count is 1, and since the file has no SLICE for index 5,
    // its save appends a new SLICE.
    ASSERT_EQ(slices->SetCameraSliceRect(5, {40, 0, 2, Width}), 1);
    EXPECT_EQ(slices->SaveCameraSlice(1), 1);
    EXPECT_EQ(slices->SaveCameraSlice(5), 1);
    const std::string text = readAll(calibPath());
    EXPECT_TRUE(xmllintAccepts(calibPath()));
    // ROWHEIGHT lands right after WAVELENGTH and before the updated STARTROW, as its own line with
    // four spaces of indent and CR LF.
    EXPECT_NE(
        text.find("</WAVELENGTH>\r\n    <ROWHEIGHT>6</ROWHEIGHT>\r\n    <STARTROW>20</STARTROW>"),
        std::string::npos)
        << text;
    // The new SLICE is the last child of the root: STARTROW then ROWHEIGHT, indented, and closed
    // just before the root's end tag.
    EXPECT_NE(text.find("<SLICE xmlns=\"index_5\">\r\n    <STARTROW>40</STARTROW>\r\n"
                        "    <ROWHEIGHT>2</ROWHEIGHT>\r\n  </SLICE>\r\n</NOX1000_SN42>"),
              std::string::npos)
        << text;

    // Count 5 is saved, but slice 2 is missing from the file, so only slice 1 is built and the
    // saved slice 5 is never reached.
    ASSERT_EQ(slices->SetCameraSlicNum(5), 1);
    ASSERT_EQ(slices->SaveCameraSlicNum(), 1);
    auto again = open();
    ASSERT_TRUE(again->IsSliceValid(1));
    EXPECT_EQ(again->Slice(1)->GetSliceRect().StartRowNum, 20);
    EXPECT_EQ(again->Slice(1)->GetSliceRect().RowNum, 6);
    EXPECT_FALSE(again->IsSliceValid(2)); // building stops at slice 2
}

TEST_F(CalibrationFilesTest, SavingAMissingSliceOrWithoutAFileFails)
{
    auto slices = open();
    // Read before the watch starts, so this read is not counted as an open.
    const std::string before = readAll(calibPath());
    {
        const OpenWatch watch(calibPath());
        // With no slice 3 the save fails with -1 before the file is touched; the watch proves it
        // is not even opened.
        EXPECT_EQ(slices->SaveCameraSlice(3), -1);
        EXPECT_FALSE(watch.opened()); // refused without opening the file
    }
    EXPECT_EQ(readAll(calibPath()), before);
    // Slice 3 now exists, but the file is deleted. Neither save recreates the file, and both
    // answer -1.
    ASSERT_EQ(slices->SetCameraSliceRect(3, {1, 0, 1, Width}), 1);
    fs::remove(calibPath());
    EXPECT_EQ(slices->SaveCameraSlice(3), -1);
    EXPECT_EQ(slices->SaveCameraSlicNum(), -1);
    EXPECT_FALSE(fs::exists(calibPath()));
}

// ---- blocks, reference and dark: the full round trip ----

struct Blocks {
    // existed = 1, then a member left empty, then WCalCoeff and PCalCoeff, four values each. Later
    // tests index WCalCoeff[0] (350.5) and PCalCoeff[3].
    TWavelengthCalibPara wavelength{
        1, {}, {350.5, 0.25, -1.5E-7, 2E-10}, {-1400, 4, 0.001, -3.25E-9}};
    TETCCalibPara etc{};
    TRRCCalibPara rrc{};
    TAICCalibPara aic{};
    Blocks()
    {
        etc.Existed = 1;
        etc.slope = 1.25;
        // Degree 3 with three coefficients, so the saved block has exactly as many A elements as
        // the degree.
        etc.PolyDegree = 3;
        etc.PolyCoeff[0] = 0.5;
        etc.PolyCoeff[1] = 1;
        etc.PolyCoeff[2] = -2.5E-5;
        rrc.Existed = 1;
        aic.Existed = 1;
        aic.IntenUnit = Wmnm;
        // The AIC block takes the same factors reversed, negated and divided by eight. For example
        // aic.CalibData[0] = -123456.789 / 8 = -15432.098625, and aic.CalibData[4] = -1.5 / 8 =
        // -0.1875.
        const double factors[Width] = {1.5, 2, 0.75, 1E-5, 123456.789};
        for (int i = 0; i < Width; ++i) {
            rrc.CalibData[i] = factors[i];
            aic.CalibData[i] = -factors[Width - 1 - i] / 8;
        }
    }
};

// Parameterised by the decimal separator the device writes and reads, '.' or ','.
class RoundTripTest : public CalibrationFilesTest, public testing::WithParamInterface<char>
{
};

TEST_P(RoundTripTest, EveryBlockReferenceAndDarkComeBackUnchanged)
{
    const char separator = GetParam();
    auto slices = open(separator);
    // Count 2 is saved, then both slices' rows. Slice 2 is saved first, so it also comes first in
    // the file; slices are looked up by namespace, not by position.
    ASSERT_EQ(slices->SetCameraSlicNum(2), 1);
    ASSERT_EQ(slices->SaveCameraSlicNum(), 1);
    ASSERT_EQ(slices->SetCameraSliceRect(1, {10, 0, 5, Width}), 1);
    ASSERT_EQ(slices->SetCameraSliceRect(2, {30, 0, 2, Width}), 1);
    ASSERT_EQ(slices->SaveCameraSlice(2), 1);
    ASSERT_EQ(slices->SaveCameraSlice(1), 1);

    slices = open(separator); // calibration is read only when the device is made
    EXPECT_EQ(lastLoad, 0);
    TCCDSlice *first = slices->Slice(1);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(slices->IsSliceValid(2));
    const Blocks blocks;
    // Each block is set, then saved to the calibration file; the savers return 0 on success. The
    // ETC setter alone reports whether it accepted the block.
    first->SetSpectrometerWavelengthProperty(blocks.wavelength);
    EXPECT_EQ(first->SaveWavelength(), 0);
    ASSERT_TRUE(first->SetSpectrometerETCProperty(blocks.etc));
    EXPECT_EQ(first->SaveETC(), 0);
    first->SetSpectrometerRRCProperty(blocks.rrc);
    EXPECT_EQ(first->SaveRRC(), 0);
    first->SetSpectrometerAICProperty(blocks.aic);
    EXPECT_EQ(first->SaveAIC(), 0);
    const double ref[Width] = {4000, 3999.5, 1E-3, 0, -1};
    const double dark[Width] = {12.25, 13, 14, 15, 1E20};
    // SetRefData and SetDarkData write REF.xml and DRK.xml at once, with no separate save call.
    first->SetRefData(ref);
    first->SetDarkData(dark);
    // Slice 2 gets the dark values as its reference, and no dark spectrum at all.
    slices->Slice(2)->SetRefData(dark);

    for (const std::string &path : {calibPath(), refPath(), drkPath()}) {
        EXPECT_TRUE(xmllintAccepts(path)) << path;
    }
    const std::string text = readAll(calibPath());
    // Each separator gives its own decimal mark in the file, e.g. 350.5 is written as "350,5"
    // under a comma.
    EXPECT_NE(
        text.find(separator == ',' ? "<coefs_a0>350,5</coefs_a0>" : "<coefs_a0>350.5</coefs_a0>"),
        std::string::npos);
    EXPECT_NE(text.find("<coefs_a2>-1" + std::string(1, separator) + "5E-7</coefs_a2>"),
              std::string::npos);
    // An exponent with no fraction has no separator, so 1E20 is written the same under both.
    EXPECT_NE(readAll(drkPath()).find("<p>1E20</p>"), std::string::npos);

    auto again = open(separator);
    EXPECT_EQ(lastLoad, 0);
    TCCDSlice *loaded = again->Slice(1);
    ASSERT_NE(loaded, nullptr);
    // Byte for byte: every block, padding and unused field included.
    EXPECT_EQ(std::memcmp(&loaded->SpectroProperty(), &first->SpectroProperty(),
                          sizeof(TSpectrometerProperty)),
              0);
    EXPECT_EQ(loaded->SpectroProperty().ETCCalibPara.PolyCoeff[2], -2.5E-5);
    EXPECT_EQ(loaded->SpectroProperty().AICCalibPara.IntenUnit, Wmnm);

    double out[Width] = {};
    // Reference and dark data are not read when the device is made; GetRefData answers -1 until
    // LoadRefData has run.
    EXPECT_EQ(loaded->GetRefData(out), -1); // not read until asked for
    loaded->LoadRefData();
    ASSERT_EQ(loaded->GetRefData(out), 1);
    EXPECT_EQ(std::vector<double>(out, out + Width), std::vector<double>(ref, ref + Width));
    loaded->LoadDarkData();
    ASSERT_EQ(loaded->GetDrkData(out), 1);
    EXPECT_EQ(std::vector<double>(out, out + Width), std::vector<double>(dark, dark + Width));
    again->Slice(2)->LoadRefData();
    ASSERT_EQ(again->Slice(2)->GetRefData(out), 1);
    EXPECT_EQ(out[4], 1E20);
    again->Slice(2)->LoadDarkData();
    // Slice 2's missing dark entry leaves its dark flag false.
    EXPECT_FALSE(again->Slice(2)->DrkFlag()); // slice 2 has no dark spectrum
}

// gtest names must be alphanumeric, so the separators are named Point and Comma in the test names.
INSTANTIATE_TEST_SUITE_P(Separators, RoundTripTest, testing::Values('.', ','),
                         [](const testing::TestParamInfo<char> &param) {
                             return param.param == '.' ? std::string("Point")
                                                       : std::string("Comma");
                         });

TEST_F(CalibrationFilesTest, CommaFileReadUnderAPointAppliesNothing)
{
    writeOneSlice();
    // The writer device uses a decimal comma; its wavelength save writes values such as "350,5".
    auto comma = open(',');
    TCCDSlice *writer = comma->Slice(1);
    ASSERT_NE(writer, nullptr);
    const Blocks blocks;
    writer->SetSpectrometerWavelengthProperty(blocks.wavelength);
    ASSERT_EQ(writer->SaveWavelength(), 0);

    auto point = open('.');
    // The point device cannot read "350,5", so slice 1's calibration load fails with -3 while the
    // slice itself is still built from its rows.
    EXPECT_EQ(lastLoad, -3);
    TCCDSlice *reader = point->Slice(1);
    ASSERT_NE(reader, nullptr);
    // A failed load applies nothing: the wavelength block stays absent.
    EXPECT_EQ(reader->SpectroProperty().WCalibPara.existed, 0);

    // A reference held in memory stays whole, and so does its flag.
    const double good[Width] = {1, 2, 3, 4, 5};
    // The reader stores 1..5 with points, then the writer overwrites the same slice's REF with
    // comma values the reader cannot parse.
    reader->SetRefData(good); // saved with a point
    const double commaValues[Width] = {1.5, 2.5, 3.5, 4.5, 5.5};
    writer->SetRefData(commaValues); // overwritten with commas
    // The failed reference load keeps the values and flag held in memory. No dark data was ever
    // written, so the dark flag stays false.
    reader->LoadRefData();
    reader->LoadDarkData();
    double out[Width] = {};
    ASSERT_EQ(reader->GetRefData(out), 1);
    EXPECT_EQ(std::vector<double>(out, out + Width), std::vector<double>(good, good + Width));
    EXPECT_FALSE(reader->DrkFlag());
}

TEST_F(CalibrationFilesTest, PolyDegreeUsesTheLowEightBits)
{
    // 260 is 256 + 4, and only the low eight bits are kept, so the degree is 4. Four coefficients
    // are read, and the fifth A is ignored.
    writeOneSlice("<ETC><slope>2</slope><polydegree>260</polydegree><polycoeffs>"
                  "<A>1</A><A>2</A><A>3</A><A>4</A><A>5</A></polycoeffs></ETC>");
    auto slices = open();
    EXPECT_EQ(lastLoad, 0);
    const TETCCalibPara &etc = slices->Slice(1)->SpectroProperty().ETCCalibPara;
    EXPECT_EQ(etc.Existed, 1);
    EXPECT_EQ(etc.PolyDegree, 4);
    EXPECT_EQ(etc.PolyCoeff[3], 4.0);
    // The fifth slot keeps its zero: coefficients beyond the degree are not filled.
    EXPECT_EQ(etc.PolyCoeff[4], 0.0);
    EXPECT_EQ(etc.slope, 2.0);
}

TEST_F(CalibrationFilesTest, FailedCalibrationLoadsApplyNothing)
{
    const std::string a = "<A>1</A>";
    const std::string p = "<p>1</p>";
    // For each file: what it shows, its text, and the expected LoadSpectrometerProperty result. -2
    // is a document that does not parse, -3 is content that is wrong, -1 a missing file. These
    // files carry no DTD, because this load does not validate.
    struct {
        const char *what;
        // cases is not const, since the loop below wraps fragments in place.
        std::string file; // empty: the file is gone
        int32_t result;
    } cases[] = {
        {"not well-formed", "<NOX1000_SN42><SLICE", -2},
        {"no SLICE 1", "<NOX1000_SN42>" + sliceRows(2, "1", "1") + "</NOX1000_SN42>", -3},
        {"SLICE without namespace",
         "<NOX1000_SN42><SLICE><STARTROW>1</STARTROW></SLICE></NOX1000_SN42>", -3},
        {"missing coefficient",
         "<WAVELENGTH><coefs_a0>1</coefs_a0><coefs_a1>1</coefs_a1><coefs_a2>1</coefs_a2>"
         "<coefs_a3>1</coefs_a3><coefs_b0>1</coefs_b0><coefs_b1>1</coefs_b1>"
         "<coefs_b2>1</coefs_b2></WAVELENGTH>",
         -3},
        {"fewer A than polydegree",
         "<ETC><slope>1</slope><polydegree>3</polydegree><polycoeffs>" + a + a +
             "</polycoeffs></ETC>",
         -3},
        {"more than twenty coefficients",
         "<ETC><slope>1</slope><polydegree>21</polydegree><polycoeffs>" + repeat(a, 21) +
             "</polycoeffs></ETC>",
         -3},
        {"missing slope", "<ETC><polydegree>1</polydegree><polycoeffs>" + a + "</polycoeffs></ETC>",
         -3},
        {"bad slope",
         "<ETC><slope>1.5x</slope><polydegree>1</polydegree><polycoeffs>" + a +
             "</polycoeffs></ETC>",
         -3},
        {"non-finite factor",
         "<RRC><RRCDATA>" + p + p + "<p>1E999</p>" + p + p + "</RRCDATA></RRC>", -3},
        {"fewer p than pixels", "<RRC><RRCDATA>" + p + p + p + p + "</RRCDATA></RRC>", -3},
        {"no RRCDATA", "<RRC/>", -3},
        {"missing unit", "<AIC><AICDATA>" + p + p + p + p + p + "</AICDATA></AIC>", -3},
        {"escaped character as a value",
         "<RRC><RRCDATA>" + p + p + p + p + "<p>&amp;</p></RRCDATA></RRC>", -3},
        {"missing file", "", -1},
    };
    for (auto &c : cases) {
        // Replace a slice-level fragment with a whole document.
        if (c.file.rfind("<NOX", 0) != 0 && !c.file.empty()) {
            c.file = "<NOX1000_SN42><SLICE xmlns=\"index_1\">" + c.file + "</SLICE></NOX1000_SN42>";
        }
        // Every coefficient is 9, so a load that changed any value before failing would show in
        // the comparison.
        const std::string goodBlock =
            "<WAVELENGTH><coefs_a0>9</coefs_a0><coefs_a1>9</coefs_a1><coefs_a2>9</coefs_a2>"
            "<coefs_a3>9</coefs_a3><coefs_b0>9</coefs_b0><coefs_b1>9</coefs_b1>"
            "<coefs_b2>9</coefs_b2><coefs_b3>9</coefs_b3></WAVELENGTH>";
        writeOneSlice(goodBlock);
        auto slices = open();
        TCCDSlice *slice = slices->Slice(1);
        ASSERT_NE(slice, nullptr);
        ASSERT_EQ(slice->SpectroProperty().WCalibPara.WCalCoeff[0], 9.0);
        const Blocks blocks;
        // Sets an RRC block in memory too, so the RRC cases would reveal a partial overwrite.
        slice->SetSpectrometerRRCProperty(blocks.rrc);
        // Snapshot of the whole property before the load, compared byte for byte afterwards.
        auto before = std::make_unique<TSpectrometerProperty>(slice->SpectroProperty());

        if (c.file.empty()) {
            fs::remove(calibPath());
        } else {
            // The file now holds only the case's text; the slice still points at this path from
            // when it was built.
            writeAll(calibPath(), c.file);
        }
        EXPECT_EQ(slice->LoadSpectrometerProperty(), c.result) << c.what;
        EXPECT_EQ(std::memcmp(before.get(), &slice->SpectroProperty(), sizeof(*before)), 0)
            << c.what;
    }
}

TEST_F(CalibrationFilesTest, AbsentBlocksInTheFileLeaveTheSlicesBlocks)
{
    writeOneSlice();
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    const Blocks blocks;
    slice->SetSpectrometerAICProperty(blocks.aic);
    // The file now has an RRC block with six factors and no AIC block. Only the first Width
    // factors are read.
    writeOneSlice("<RRC><RRCDATA><p>7</p><p>7</p><p>7</p><p>7</p><p>7</p><p>8</p></RRCDATA></RRC>");
    EXPECT_EQ(slice->LoadSpectrometerProperty(), 0);
    EXPECT_EQ(slice->SpectroProperty().RRCCalibPara.CalibData[4], 7.0);
    // CalibData has room past Width, and slot 5 stays zero although the file holds an 8 there.
    EXPECT_EQ(slice->SpectroProperty().RRCCalibPara.CalibData[5], 0.0); // only Width factors
    // An absent AIC block leaves the in-memory one in place rather than clearing it.
    EXPECT_EQ(slice->SpectroProperty().AICCalibPara.Existed, 1);
    EXPECT_EQ(slice->SpectroProperty().AICCalibPara.CalibData[0], blocks.aic.CalibData[0]);
}

TEST_F(CalibrationFilesTest, WavelengthSaveValidatesAndOtherSavesDoNot)
{
    writeOneSlice();
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    // The file gets an element its declarations do not allow, while the slice still points at it.
    writeOneSlice("<JUNK/>"); // breaks the file's own declarations
    const std::string before = readAll(calibPath());
    const Blocks blocks;
    slice->SetSpectrometerWavelengthProperty(blocks.wavelength);
    // The wavelength save validates the file first and refuses with -2, leaving every byte as it
    // was.
    EXPECT_EQ(slice->SaveWavelength(), -2);
    EXPECT_EQ(readAll(calibPath()), before);
    ASSERT_TRUE(slice->SetSpectrometerETCProperty(blocks.etc));
    // The ETC save does not validate, so it writes into the same invalid file.
    EXPECT_EQ(slice->SaveETC(), 0);
    EXPECT_NE(readAll(calibPath()).find("<polydegree>3</polydegree>"), std::string::npos);
}

TEST_F(CalibrationFilesTest, SaversReplaceTheirBlockAndKeepTheRest)
{
    // The existing ETC has degree 1 with two A elements, followed by a later STARTROW that must
    // survive the save.
    writeOneSlice("<ETC><slope>5</slope><polydegree>1</polydegree><polycoeffs><A>5</A>"
                  "<A>6</A></polycoeffs></ETC><STARTROW>99</STARTROW>");
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    TETCCalibPara etc{};
    etc.Existed = 1;
    etc.slope = 3;
    etc.PolyDegree = 2;
    etc.PolyCoeff[0] = 7;
    etc.PolyCoeff[1] = 8;
    ASSERT_TRUE(slice->SetSpectrometerETCProperty(etc));
    ASSERT_EQ(slice->SaveETC(), 0);
    const std::string text = readAll(calibPath());
    // The old ETC is replaced, not added to: one ETC, and only the two new coefficients.
    EXPECT_EQ(count(text, "<ETC>"), 1u);
    EXPECT_EQ(count(text, "<A>"), 2u);
    EXPECT_NE(text.find("<slope>3</slope>"), std::string::npos);
    EXPECT_NE(text.find("<STARTROW>99</STARTROW>"), std::string::npos);
    // A slice missing from the file gets a SLICE of its own.
    writeCalib({"<NOX1000_SN42>", "<SLICENUM>1</SLICENUM>", "</NOX1000_SN42>"});
    EXPECT_EQ(slice->SaveETC(), 0);
    EXPECT_NE(readAll(calibPath()).find("<SLICE xmlns=\"index_1\">"), std::string::npos);
    EXPECT_TRUE(xmllintAccepts(calibPath()));
}

TEST_F(CalibrationFilesTest, SaversRefuseBlocksThatCouldNotBeReadBack)
{
    writeOneSlice();
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    const std::string before = readAll(calibPath());
    const double NaN = std::numeric_limits<double>::quiet_NaN();

    // A fresh built slice has every block absent, and each saver refuses an absent block with -1.
    EXPECT_EQ(slice->SaveWavelength(), -1); // absent blocks
    EXPECT_EQ(slice->SaveETC(), -1);
    EXPECT_EQ(slice->SaveRRC(), -1);
    EXPECT_EQ(slice->SaveAIC(), -1);

    TETCCalibPara etc{};
    etc.Existed = 1;
    etc.slope = 1;
    // Degree 0 gives no coefficients to write, which the saver refuses.
    ASSERT_TRUE(slice->SetSpectrometerETCProperty(etc)); // no coefficients
    EXPECT_EQ(slice->SaveETC(), -1);
    etc.PolyDegree = 1;
    // A NaN cannot be written as a number that reads back, so the block is refused.
    etc.PolyCoeff[0] = NaN;
    ASSERT_TRUE(slice->SetSpectrometerETCProperty(etc));
    EXPECT_EQ(slice->SaveETC(), -1);

    Blocks blocks;
    // One infinite coefficient is enough to refuse the wavelength block; the RRC and AIC cases
    // below follow the same rule.
    blocks.wavelength.PCalCoeff[3] = std::numeric_limits<double>::infinity();
    slice->SetSpectrometerWavelengthProperty(blocks.wavelength);
    EXPECT_EQ(slice->SaveWavelength(), -1);
    blocks.rrc.CalibData[Width - 1] = NaN;
    slice->SetSpectrometerRRCProperty(blocks.rrc);
    EXPECT_EQ(slice->SaveRRC(), -1);
    blocks.aic.CalibData[0] = -std::numeric_limits<double>::infinity();
    slice->SetSpectrometerAICProperty(blocks.aic);
    EXPECT_EQ(slice->SaveAIC(), -1);
    const double ref[Width] = {1, 2, NaN, 4, 5};
    // A reference with a NaN is not written: REF.xml gets no values, and the calibration file is
    // unchanged.
    slice->SetRefData(ref);
    EXPECT_EQ(readAll(calibPath()), before);
    EXPECT_EQ(readAll(refPath()).find("<p>"), std::string::npos);
}

TEST_F(CalibrationFilesTest, SaversFailOnFilesTheyCannotParse)
{
    writeOneSlice();
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    const Blocks blocks;
    slice->SetSpectrometerRRCProperty(blocks.rrc);
    slice->SetSpectrometerAICProperty(blocks.aic);
    // An unclosed root cannot be parsed. The two savers report this with different codes, -2 and
    // -1, and neither writes.
    writeAll(calibPath(), "<NOX1000_SN42>");
    EXPECT_EQ(slice->SaveRRC(), -2);
    EXPECT_EQ(slice->SaveAIC(), -1);
    EXPECT_EQ(readAll(calibPath()), "<NOX1000_SN42>");
    fs::remove(calibPath());
    // With the file gone, the RRC save answers -1 and creates no file.
    EXPECT_EQ(slice->SaveRRC(), -1);
}

TEST_F(CalibrationFilesTest, SliceWithoutACalibrationFileNeitherLoadsNorSaves)
{
    // A device is opened only so that REF.xml exists; the standalone slice below is never given
    // any file name.
    auto slices = open(); // the device's files exist, but this slice is not told of them
    // Rectangle, index 1, '.' separator; no calibration file and no pixel count are set.
    auto own = std::make_unique<TCCDSlice>(tSLICERect{0, 0, 1, Width}, 1, '.');
    TCCDSlice *slice = own.get();
    const Blocks blocks;
    slice->SetSpectrometerWavelengthProperty(blocks.wavelength);
    // Without a calibration file, saves and loads answer -1.
    EXPECT_EQ(slice->SaveWavelength(), -1);
    EXPECT_EQ(slice->LoadSpectrometerProperty(), -1);
    const std::string refBefore = readAll(refPath());
    // The pixel count must be set before reference data can be held.
    slice->SetMaxPixelNum(Width);
    const double ref[Width] = {1, 2, 3, 4, 5};
    // Without a file the reference lives only in memory; REF.xml stays unchanged, and LoadRefData
    // keeps the value.
    slice->SetRefData(ref);
    EXPECT_EQ(readAll(refPath()), refBefore);
    slice->LoadRefData();
    double out[Width] = {};
    ASSERT_EQ(slice->GetRefData(out), 1); // kept in memory only
    EXPECT_EQ(out[4], 5.0);
}

TEST_F(CalibrationFilesTest, CalibFileNameMustNameAnExistingFile)
{
    TSpectrometer slice(1, '.');
    // Only an existing regular file is kept. A missing path, or a folder, leaves the name empty
    // and clears any earlier name.
    slice.SetCalibFileName(temp + "/nothing.xml");
    EXPECT_TRUE(slice.CalibFileName().empty());
    writeAll(temp + "/there.xml", "x");
    slice.SetCalibFileName(temp + "/there.xml");
    EXPECT_EQ(slice.CalibFileName(), temp + "/there.xml");
    slice.SetCalibFileName(temp); // a folder is no file
    EXPECT_TRUE(slice.CalibFileName().empty());
}

// ---- reference and dark files ----

TEST_F(CalibrationFilesTest, SavingAReferenceReplacesOnlyItsSlice)
{
    // Two slices, slice 2 first in the reference file. Slice 1 holds two REF elements, and only
    // its own SLICE may change.
    writeCalib({"<NOX1000_SN42>", "<SLICENUM>2</SLICENUM>", sliceRows(1, "0", "1"),
                sliceRows(2, "5", "1"), "</NOX1000_SN42>"});
    writeRef(
        {"<NOX1000_SN42>",
         "<SLICE xmlns=\"index_2\"><REF><p>9</p><p>8</p><p>7</p><p>6</p><p>5</p></REF></SLICE>",
         "<SLICE xmlns=\"index_1\"><REF><p>0</p></REF><REF><p>0</p></REF></SLICE>",
         "</NOX1000_SN42>"});
    auto slices = open();
    const double ref[Width] = {1, 2, 3, 4, 5};
    // Slice 1's SLICE is replaced whole, so its two REF elements become one; with slice 2's, two
    // remain, and the file stays valid.
    slices->Slice(1)->SetRefData(ref);
    const std::string text = readAll(refPath());
    EXPECT_EQ(count(text, "<REF>"), 2u);
    EXPECT_TRUE(xmllintAccepts(refPath()));

    auto again = open();
    double out[Width] = {};
    again->Slice(1)->LoadRefData();
    ASSERT_EQ(again->Slice(1)->GetRefData(out), 1);
    EXPECT_EQ(out[0], 1.0);
    again->Slice(2)->LoadRefData();
    ASSERT_EQ(again->Slice(2)->GetRefData(out), 1);
    // Slice 2's values come back exactly as written by hand.
    EXPECT_EQ(std::vector<double>(out, out + Width), (std::vector<double>{9, 8, 7, 6, 5}));
}

TEST_F(CalibrationFilesTest, ReferenceLoadsAreAllOrNothing)
{
    writeOneSlice();
    const std::string good = "<p>1</p><p>2</p><p>3</p><p>4</p>";
    // Reference file template; `%` is replaced by the point elements.
    const std::string wrapped =
        "<NOX1000_SN42><SLICE xmlns=\"index_1\"><REF>%</REF></SLICE></NOX1000_SN42>";
    // The whole document is passed as one line, after the reference header.
    const auto refFile = [&](const std::string &points) {
        std::string text = wrapped;
        text.replace(text.find('%'), 1, points);
        writeRef({text});
    };
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    // Four values for five pixels: the load fails, and no reference is held.
    refFile(good); // four values for five pixels
    slice->LoadRefData();
    EXPECT_FALSE(slice->RefFlag());

    // Five values load, whatever the element name: the fifth is a q, yet it gives out[4] = 5.
    refFile(good + "<q>5</q>"); // any element name counts
    slice->LoadRefData();
    double out[Width] = {};
    ASSERT_EQ(slice->GetRefData(out), 1);
    EXPECT_EQ(out[4], 5.0);

    // A non-number, six values, 1E400 (beyond the largest double), and a decimal comma under a
    // point. Each is refused whole, so 1..5 from the previous load stays.
    const std::string bad[] = {"<p>9</p><p>9</p><p>x</p><p>9</p><p>9</p>",
                               good + "<p>9</p><p>9</p>",
                               "<p>9</p><p>9</p><p>9</p><p>9</p><p>1E400</p>",
                               "<p>9</p><p>9</p><p>9</p><p>9</p><p>9,5</p>"};
    for (const std::string &points : bad) {
        refFile(points);
        slice->LoadRefData();
        ASSERT_EQ(slice->GetRefData(out), 1);
        EXPECT_EQ(std::vector<double>(out, out + Width), (std::vector<double>{1, 2, 3, 4, 5}))
            << points;
    }
    // A file that does not parse leaves the held reference and its flag as they were.
    writeAll(refPath(), "<broken");
    slice->LoadRefData();
    EXPECT_TRUE(slice->RefFlag());
    fs::remove(refPath());
    slice->LoadRefData();
    // With REF.xml gone, SetRefData does not recreate it.
    slice->SetRefData(out); // no file: nothing is created
    EXPECT_FALSE(fs::exists(refPath()));
}

// ---- files written by others, and what a save may change ----

// The same ASCII text in UTF-16, little- or big-endian, with or without a byte-order mark.
std::string utf16(const std::string &ascii, bool bigEndian, bool byteOrderMark)
{
    std::string out;
    if (byteOrderMark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

TEST_F(CalibrationFilesTest, Utf16FilesAreSavedBackAsUtf8AndStillLoad)
{
    // An RRC block of Width factors, all 2, so the loaded value can be checked.
    const std::string rrc = "<RRC><RRCDATA>" + repeat("<p>2</p>", Width) + "</RRCDATA></RRC>";
    const struct {
        const char *what;
        bool bigEndian, byteOrderMark, declared;
    } cases[] = {{"little-endian", false, true, false},
                 {"big-endian", true, true, false},
                 {"declared", false, true, true},
                 {"declared without mark", true, false, true}};
    for (const auto &c : cases) {
        writeOneSlice(rrc);
        writeRef({"<NOX1000_SN42>",
                  "<SLICE xmlns=\"index_1\"><REF>" + repeat("<p>7</p>", Width) + "</REF></SLICE>",
                  "</NOX1000_SN42>"});
        for (const std::string &path : {calibPath(), refPath()}) {
            std::string text = readAll(path);
            if (c.declared)
                text.replace(0, text.find("?>"), "<?xml version=\"1.0\" encoding=\"UTF-16\"");
            writeAll(path, utf16(text, c.bigEndian, c.byteOrderMark));
        }
        auto slices = open();
        ASSERT_EQ(lastLoad, 0) << c.what;
        TCCDSlice *slice = slices->Slice(1);
        const Blocks blocks;
        ASSERT_TRUE(slice->SetSpectrometerETCProperty(blocks.etc));
        // Saves into both UTF-16 files: the ETC block and the slice's rows into the calibration
        // file, then the reference.
        EXPECT_EQ(slice->SaveETC(), 0) << c.what;
        EXPECT_EQ(slices->SaveCameraSlice(1), 1) << c.what;
        const double ref[Width] = {1, 2, 3, 4, 5};
        slice->SetRefData(ref);

        for (const std::string &path : {calibPath(), refPath()}) {
            const std::string text = readAll(path);
            // After any save both files are UTF-8 again. The declaration comes first, with no NUL
            // byte and no encoding attribute, every LF is part of CR LF, and xmllint accepts the
            // result.
            EXPECT_EQ(text.rfind("<?xml version=\"1.0\"", 0), 0u) << c.what << " " << path;
            EXPECT_EQ(text.find('\0'), std::string::npos) << c.what << " " << path;
            EXPECT_EQ(text.find("encoding"), std::string::npos) << c.what << " " << path;
            EXPECT_EQ(count(text, "\n"), count(text, "\r\n")) << c.what << " " << path;
            EXPECT_TRUE(xmllintAccepts(path)) << c.what << " " << path;
        }
        // The rewritten files load again with the saved ETC, the original RRC factors and the new
        // reference.
        auto again = open();
        EXPECT_EQ(lastLoad, 0) << c.what;
        ASSERT_NE(again->Slice(1), nullptr) << c.what;
        const TSpectrometerProperty &loaded = again->Slice(1)->SpectroProperty();
        EXPECT_EQ(loaded.ETCCalibPara.PolyCoeff[2], -2.5E-5) << c.what;
        EXPECT_EQ(loaded.RRCCalibPara.CalibData[Width - 1], 2.0) << c.what;
        again->Slice(1)->LoadRefData();
        double out[Width] = {};
        ASSERT_EQ(again->Slice(1)->GetRefData(out), 1) << c.what;
        EXPECT_EQ(out[4], 5.0) << c.what;
    }
}

TEST_F(CalibrationFilesTest, OnlyValuesWhoseTextReadsBackAreStored)
{
    const double denormal = std::numeric_limits<double>::denorm_min();
    // Stored before the cases run. When a reference value cannot be written, this one stays in
    // REF.xml, and the reader still loads it.
    const double stored[Width] = {1, 2, 3, 4, 5}; // what an unstorable reference leaves
    const double largest = std::numeric_limits<double>::max();
    const struct {
        double value;
        bool storable;
    } cases[] = {{largest, false},
                 {-largest, false},
                 {1.79769313486231E308, true}, // rounds down within the doubles
                 {denormal, true},
                 {-denormal, true},
                 {1E-320, true},
                 {std::numeric_limits<double>::min(), true},
                 {0.0, true},
                 {-0.0, true}};
    for (const char separator : {'.', ','}) {
        writeOneSlice();
        auto slices = open(separator);
        TCCDSlice *slice = slices->Slice(1);
        Blocks blocks;
        ASSERT_TRUE(slice->SetSpectrometerETCProperty(blocks.etc));
        // A saved ETC block lets the reader confirm that other blocks survive every save.
        ASSERT_EQ(slice->SaveETC(), 0);
        slice->SetRefData(stored);
        for (const auto &c : cases) {
            const std::string before = readAll(calibPath());
            blocks.wavelength.WCalCoeff[1] = c.value;
            slice->SetSpectrometerWavelengthProperty(blocks.wavelength);
            // The same value goes into three blocks and the reference; the expected save result, 0
            // or -1, is the same for all three blocks.
            blocks.rrc.CalibData[2] = c.value;
            slice->SetSpectrometerRRCProperty(blocks.rrc);
            blocks.aic.CalibData[0] = c.value;
            slice->SetSpectrometerAICProperty(blocks.aic);
            const int32_t saved = c.storable ? 0 : -1;
            EXPECT_EQ(slice->SaveWavelength(), saved) << c.value << separator;
            EXPECT_EQ(slice->SaveRRC(), saved) << c.value << separator;
            EXPECT_EQ(slice->SaveAIC(), saved) << c.value << separator;
            const double ref[Width] = {1, c.value, 3, 4, 5};
            slice->SetRefData(ref);
            if (!c.storable) {
                // A refused value leaves the calibration file byte for byte as before the case.
                EXPECT_EQ(readAll(calibPath()), before) << c.value;
            }

            // Whatever was stored reads back, and the slice's other blocks with it.
            TSpectrometer reader(1, separator);
            reader.SetCalibFileName(calibPath());
            reader.SetMaxPixelNum(Width);
            ASSERT_EQ(reader.LoadSpectrometerProperty(), 0) << c.value << separator;
            EXPECT_EQ(reader.SpectroProperty().ETCCalibPara.Existed, 1);
            reader.LoadRefData();
            ASSERT_TRUE(reader.RefFlag()) << c.value << separator;
            if (c.storable) {
                const double back = reader.SpectroProperty().RRCCalibPara.CalibData[2];
                // The tolerance is relative, so zeros must match exactly. For denorm_min the
                // tolerance itself underflows to 0, so the value must come back bit for bit.
                EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1E-14) << c.value << separator;
                // All three blocks and the reference must read back the same double, so every
                // place uses one conversion.
                EXPECT_EQ(reader.SpectroProperty().WCalibPara.WCalCoeff[1], back);
                EXPECT_EQ(reader.SpectroProperty().AICCalibPara.CalibData[0], back);
                double out[Width] = {};
                ASSERT_EQ(reader.GetRefData(out), 1);
                EXPECT_EQ(out[1], back);
            }
        }
    }
}

TEST_F(CalibrationFilesTest, NumbersMayStandBetweenXmlWhitespace)
{
    // XML whitespace (space, tab, CR, LF) may surround any number: in SLICENUM, the rows, RRC
    // factors, CDATA content, and the ETC slope, degree and coefficients.
    writeCalib({"<NOX1000_SN42>", "<SLICENUM>\r\n 1\t</SLICENUM>",
                "<SLICE xmlns=\"index_1\"><STARTROW>\n4\n</STARTROW><ROWHEIGHT> 3\r\n</ROWHEIGHT>"
                "<RRC><RRCDATA><p>\r\n5 </p><p>\t1e-400\n</p><p>-1E-400</p><p>2.5E-320</p>"
                "<p><![CDATA[ 6\n]]></p></RRCDATA></RRC>"
                "<ETC><slope>\n2\n</slope><polydegree>\r\n1\r\n</polydegree><polycoeffs><A>\t3\t"
                "</A></polycoeffs></ETC></SLICE>",
                "</NOX1000_SN42>"});
    auto slices = open();
    ASSERT_EQ(lastLoad, 0);
    ASSERT_EQ(slices->SliceNum(), 1);
    const tSLICERect rect = slices->Slice(1)->GetSliceRect();
    EXPECT_EQ(rect.StartRowNum, 4);
    EXPECT_EQ(rect.RowNum, 3);
    const TSpectrometerProperty &p = slices->Slice(1)->SpectroProperty();
    // 1e-400 underflows to 0 and -1E-400 to -0.0. 2.5E-320 stays a denormal, and the CDATA text "
    // 6\n" reads as 6.
    EXPECT_EQ(std::vector<double>(p.RRCCalibPara.CalibData, p.RRCCalibPara.CalibData + Width),
              (std::vector<double>{5, 0, -0.0, 2.5E-320, 6}));
    // The equality above cannot tell -0.0 from 0, so the sign bit is checked on its own.
    EXPECT_TRUE(std::signbit(p.RRCCalibPara.CalibData[2]));
    EXPECT_EQ(p.ETCCalibPara.slope, 2.0);
    EXPECT_EQ(p.ETCCalibPara.PolyDegree, 1);
    EXPECT_EQ(p.ETCCalibPara.PolyCoeff[0], 3.0);

    // A space inside the number, a space after the sign, and the no-break space (character 160,
    // not XML whitespace) on either side. Each makes the load fail with -3.
    for (const char *inside : {"1 5", "- 5", "&#160;5", "5&#xA0;"}) { // inside, or not XML's
        writeOneSlice("<RRC><RRCDATA>" + repeat("<p>1</p>", Width - 1) + "<p>" + inside +
                      "</p></RRCDATA></RRC>");
        EXPECT_EQ(slices->Slice(1)->LoadSpectrometerProperty(), -3) << inside;
    }
}

// Runs while libxml2's handlers are the host's, and tells whether anything reached them.
struct HostErrorHandlers {
    static void generic(void *self, const char *, ...)
    {
        ++static_cast<HostErrorHandlers *>(self)->calls;
    }
    static void structured(void *self, xmlErrorPtr)
    {
        ++static_cast<HostErrorHandlers *>(self)->calls;
    }
    HostErrorHandlers()
    {
        xmlSetGenericErrorFunc(this, &generic);
        xmlSetStructuredErrorFunc(this, &structured);
    }
    ~HostErrorHandlers()
    {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
    }
    // True only if libxml2's four global handler and context values still point here. A load that
    // swapped the handlers without restoring them would make this false.
    bool stillInstalled()
    {
        return xmlGenericErrorContext == this && xmlGenericError == &generic &&
               xmlStructuredErrorContext == this && xmlStructuredError == &structured;
    }
    int calls = 0;
};

TEST_F(CalibrationFilesTest, LibxmlReportsNothingAndValidityErrorsFailTheValidatingLoad)
{
    writeOneSlice();
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    const std::string good = readAll(calibPath());
    // Adds a declaration to the internal subset, just before the "  ]>" that closes it; replacing
    // zero characters is an insert.
    const auto withSubsetLine = [&](const std::string &line) {
        std::string text = good;
        text.replace(text.find("  ]>"), 0, line + "\r\n");
        return text;
    };
    // Inserts an element just before the root's end tag.
    const auto inRoot = [&](const std::string &element) {
        std::string text = good;
        text.replace(text.rfind("</NOX1000_SN42>"), 0, element);
        return text;
    };
    // Replaces the seven characters of "index_1" in the slice's namespace.
    const auto withSliceNamespace = [&](const std::string &ns) {
        std::string text = good;
        text.replace(text.find("index_1"), 7, ns);
        return text;
    };
    const struct {
        const char *what;
        std::string file;
        // The expected results of the validating device load and of the slice's plain load.
        int32_t validating, plain; // LoadCameraProperty, LoadSpectrometerProperty
    } cases[] = {
        {"redefined element", withSubsetLine("<!ELEMENT SLICENUM (#PCDATA)>"), -1, 0},
        {"redefined, other model", withSubsetLine("<!ELEMENT STARTROW ANY>"), -1, 0},
        {"undeclared element", inRoot("<JUNK/>"), -1, 0},
        {"not well-formed", good.substr(0, good.size() - 8), -1, -2},
        {"namespace not a name", withSliceNamespace("index_1&#10;"), -1, -3},
        {"the file as written", good, 0, 0},
    };
    for (const auto &c : cases) {
        writeAll(calibPath(), c.file);
        // Handlers and stderr capture begin before the loads, so any message from either load
        // would be counted or printed.
        HostErrorHandlers host;
        testing::internal::CaptureStderr();
        open();
        // The slice belongs to the first device but reads the same path, so it sees each case's
        // file.
        const int32_t plain = slice->LoadSpectrometerProperty();
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lastLoad, c.validating) << c.what;
        EXPECT_EQ(plain, c.plain) << c.what;
        EXPECT_EQ(printed, "") << c.what;
        EXPECT_EQ(host.calls, 0) << c.what;
        EXPECT_TRUE(host.stillInstalled()) << c.what;
    }
}

// Where an element stands in a file's text: from `start` to the end of `endMarker`.
struct Span {
    size_t begin, end;
};
// If `start` is not found, the search for the end also starts at npos, so end is npos; the callers
// assert against that.
Span spanOf(const std::string &text, const std::string &start, const std::string &endMarker)
{
    const size_t begin = text.find(start);
    const size_t close = text.find(endMarker, begin);
    return {begin, close == std::string::npos ? std::string::npos : close + endMarker.size()};
}

TEST_F(CalibrationFilesTest, ASaveRewritesOnlyTheElementItChanges)
{
    writeCalib({"<NOX1000_SN42>", "<SLICENUM>2</SLICENUM>", sliceRows(1, "4", "3"),
                sliceRows(2, "9", "1"), "</NOX1000_SN42>"});
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    const Blocks blocks;
    slice->SetSpectrometerWavelengthProperty(blocks.wavelength);
    ASSERT_TRUE(slice->SetSpectrometerETCProperty(blocks.etc));
    slice->SetSpectrometerRRCProperty(blocks.rrc);
    slice->SetSpectrometerAICProperty(blocks.aic);

    // Written by hand: odd quoting and spacing, character references and comments. The
    // second file adds a slice whose namespace holds a newline: it is not valid, and no
    // slice 3 is ever found there.
    const std::string odd = " <SLICE  xmlns='index_2' ><STARTROW> 9 </STARTROW>"
                            "<ROWHEIGHT>&#x31;</ROWHEIGHT><!-- two --></SLICE >\r\n"
                            "<!-- kept -->";
    const std::string first = "<SLICE xmlns=\"index_1\"><STARTROW>4</STARTROW>"
                              "<ROWHEIGHT>3</ROWHEIGHT><ETC><slope>1</slope><polydegree>1"
                              "</polydegree><polycoeffs><A>1</A></polycoeffs></ETC></SLICE>";
    // Spaces inside the root and SLICENUM tags, which the count case's span must match exactly.
    const Lines valid = {"<NOX1000_SN42 >", "<SLICENUM >2</SLICENUM>", first, odd,
                         "</NOX1000_SN42>"};
    Lines invalid = valid;
    // Slice 3's namespace holds a newline, so the file is invalid, and its "index_3" never matches
    // a lookup for slice 3.
    invalid.insert(invalid.end() - 1, "<SLICE xmlns=\"index_3&#10;\"><STARTROW>1</STARTROW>"
                                      "<ROWHEIGHT>1</ROWHEIGHT><RRC><RRCDATA>" +
                                          repeat("<p>1</p>", Width) + "</RRCDATA></RRC></SLICE>");

    const std::string sliceStart = "<SLICE xmlns=\"index_1\">";
    const struct {
        const char *what;
        std::function<int32_t()> save;
        std::string start, end; // the element the save may rewrite
        // Which element each save may rewrite, and its result on the valid and on the invalid
        // file. The wavelength, rows and count saves refuse the invalid file; ETC, RRC and AIC
        // write into it.
        int32_t saved, refused; // result on the valid file, on the invalid one
    } cases[] = {
        {"wavelength", [&] { return slice->SaveWavelength(); }, sliceStart, "</SLICE>", 0, -2},
        {"ETC", [&] { return slice->SaveETC(); }, "<ETC>", "</ETC>", 0, 0},
        {"RRC", [&] { return slice->SaveRRC(); }, sliceStart, "</SLICE>", 0, 0},
        {"AIC", [&] { return slice->SaveAIC(); }, sliceStart, "</SLICE>", 0, 0},
        {"rows", [&] { return slices->SaveCameraSlice(1); }, sliceStart, "</SLICE>", 1, -1},
        {"count", [&] { return slices->SaveCameraSlicNum(); }, "<SLICENUM >", "</SLICENUM>", 1, -1},
    };
    // The cast gives both list entries the same type, const Lines *, since valid is const and
    // invalid is not.
    for (const Lines *body : {&valid, static_cast<const Lines *>(&invalid)}) {
        const bool isValid = body == &valid;
        for (const auto &c : cases) {
            writeCalib(*body);
            const std::string before = readAll(calibPath());
            const Span changes = spanOf(before, c.start, c.end);
            ASSERT_NE(changes.end, std::string::npos) << c.what;
            ASSERT_EQ(c.save(), isValid ? c.saved : c.refused) << c.what;
            const std::string after = readAll(calibPath());
            // A refused save must leave every byte as it was.
            if (!isValid && c.refused < 0) {
                EXPECT_EQ(after, before) << c.what;
                continue;
            }
            // Every byte before and after the changed element is the same.
            EXPECT_EQ(after.substr(0, changes.begin), before.substr(0, changes.begin)) << c.what;
            // Bytes after the element, compared from the end of the new file, since the element
            // itself may change length.
            const size_t kept = before.size() - changes.end;
            ASSERT_GE(after.size(), kept);
            EXPECT_EQ(after.substr(after.size() - kept), before.substr(changes.end)) << c.what;
            TSpectrometer third(3, '.');
            third.SetCalibFileName(calibPath());
            third.SetMaxPixelNum(Width);
            // No save may add a slice 3, or rewrite the newline namespace into one that matches.
            EXPECT_EQ(third.LoadSpectrometerProperty(), -3) << c.what;
            if (isValid) {
                EXPECT_TRUE(xmllintAccepts(calibPath())) << c.what;
            }
        }
    }

    // The reference file: one slice's element changes, the rest stays byte for byte.
    writeRef({"<NOX1000_SN42>",
              "<SLICE xmlns='index_2'><REF>" + repeat("<p>&#x39;</p>", Width) + "</REF></SLICE>",
              "<SLICE xmlns=\"index_1\"/>", "<SLICE xmlns=\"index_3&#10;\"/>", "</NOX1000_SN42>"});
    const std::string before = readAll(refPath());
    // The span ends at the first "/>" after its start, which is slice 1's own self-closing tag.
    const Span changes = spanOf(before, "<SLICE xmlns=\"index_1\"/>", "/>");
    const double ref[Width] = {1, 2, 3, 4, 5};
    slice->SetRefData(ref);
    const std::string after = readAll(refPath());
    EXPECT_EQ(after.substr(0, changes.begin), before.substr(0, changes.begin));
    const size_t kept = before.size() - changes.end;
    EXPECT_EQ(after.substr(after.size() - kept), before.substr(changes.end));
    // Slice 2's five values, still as character references, plus slice 1's five new ones.
    EXPECT_EQ(count(after, "<p>"), 2u * Width);
}

TEST_F(CalibrationFilesTest, NewElementsGoWhereTheDeclarationsWantThem)
{
    // A root without children, one with only a SLICE, a SLICE without rows.
    writeCalib({"<NOX1000_SN42/>"});
    auto slices = open();
    // The count, then slice 2's rows, then slice 1's rows are saved into a root with no children;
    // each must go where the declarations allow.
    ASSERT_EQ(slices->SetCameraSlicNum(2), 1);
    ASSERT_EQ(slices->SaveCameraSlicNum(), 1);
    ASSERT_EQ(slices->SetCameraSliceRect(2, {5, 0, 2, Width}), 1);
    ASSERT_EQ(slices->SaveCameraSlice(2), 1);
    ASSERT_EQ(slices->SetCameraSliceRect(1, {1, 0, 1, Width}), 1);
    ASSERT_EQ(slices->SaveCameraSlice(1), 1);
    EXPECT_TRUE(xmllintAccepts(calibPath()));
    slices = open();
    ASSERT_EQ(lastLoad, 0);
    TCCDSlice *slice = slices->Slice(1);
    ASSERT_NE(slice, nullptr);
    const Blocks blocks;
    slice->SetSpectrometerWavelengthProperty(blocks.wavelength);
    EXPECT_EQ(slice->SaveWavelength(), 0);
    // A SLICE with no children: the count, rows and wavelength saves must each insert their
    // element in declared order.
    writeCalib({"<NOX1000_SN42>", "<SLICE xmlns=\"index_1\"/>", "</NOX1000_SN42>"});
    EXPECT_EQ(slices->SaveCameraSlicNum(), 1);
    EXPECT_EQ(slices->SaveCameraSlice(1), 1);
    EXPECT_EQ(slice->SaveWavelength(), 0);
    EXPECT_TRUE(xmllintAccepts(calibPath()));
    const std::string text = readAll(calibPath());
    EXPECT_LT(text.find("<SLICENUM>"), text.find("<SLICE "));
    EXPECT_LT(text.find("<STARTROW>"), text.find("<ROWHEIGHT>"));
    EXPECT_LT(text.find("<ROWHEIGHT>"), text.find("<WAVELENGTH>"));
    // Inserted elements use CR LF like the rest of the file.
    EXPECT_EQ(count(text, "\n"), count(text, "\r\n"));
    slices = open();
    EXPECT_EQ(lastLoad, 0);
    // The wavelength saved into the empty SLICE loads on reopening.
    EXPECT_EQ(slices->Slice(1)->SpectroProperty().WCalibPara.WCalCoeff[0], 350.5);
}

TEST_F(CalibrationFilesTest, FilesAboveTheSizeCapAreRefusedUnparsed)
{
    writeOneSlice();
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    const Blocks blocks;
    ASSERT_TRUE(slice->SetSpectrometerETCProperty(blocks.etc));
    const std::string good = readAll(calibPath());
    // Pads the valid file to exactly `size` bytes with whole comments, then spaces. Each comment
    // is 1011 bytes: 5 + 1000 + 4 + 2 for CR LF. Both kinds of padding come after the root, where
    // comments and whitespace are allowed, so the file stays valid. `size` must not be below the
    // file's length.
    const auto padded = [&](uintmax_t size) {
        // Comments after the root are allowed: the file stays valid, it is only large.
        const std::string comment = "<!-- " + std::string(1000, 'x') + " -->\r\n";
        std::string text =
            good + repeat(comment, static_cast<int>((size - good.size()) / comment.size()));
        writeAll(calibPath(), text + std::string(size - text.size(), ' '));
    };
    // A file exactly at the cap still loads; one byte more is refused.
    padded(xml::MaxFileSize);
    open();
    EXPECT_EQ(lastLoad, 0);
    padded(xml::MaxFileSize + 1);
    open();
    EXPECT_EQ(lastLoad, -1);
    // The plain load, the ETC save and the count save all refuse the oversized file, and its size
    // shows nothing was written.
    EXPECT_EQ(slice->LoadSpectrometerProperty(), -2);
    EXPECT_EQ(slice->SaveETC(), -2);
    EXPECT_EQ(slices->SaveCameraSlicNum(), -1);
    EXPECT_EQ(fs::file_size(calibPath()), xml::MaxFileSize + 1);
}

// ---- device names and files from outside ----

TEST_F(CalibrationFilesTest, RefusedDeviceNameMakesNoFolderAndNoFile)
{
    // Names that reach out of the folder, hold a slash or a space, or start with a digit are
    // refused. The device then has no folder, the load fails, and saves answer -1.
    for (const char *moduleNo : {"../..", "NOX/../../x", "NOX 1", "1NOX"}) {
        device.setModuleNo(moduleNo);
        auto slices = open();
        EXPECT_EQ(lastLoad, -1) << moduleNo;
        EXPECT_TRUE(slices->DeviceDir().empty());
        EXPECT_FALSE(slices->MakeDeviceDir());
        EXPECT_EQ(slices->SaveCameraSlicNum(), -1);
    }
    // Nothing was created: AppData stays empty, and the temporary folder holds only AppData.
    EXPECT_TRUE(fs::is_empty(appDir));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
}

// A TCP listener on the loopback that records whether anybody connected.
class Listener
{
public:
    // The zeroed address has port 0, so bind picks a free loopback port and getsockname reads it
    // back. If any step fails, port_ stays 0, which the test asserts against.
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    // A non-blocking accept returns -1 when no connection is pending, so a pending connection
    // means someone connected. Each call takes one connection from the queue.
    bool contacted() const
    {
        const int client = accept(fd_, nullptr, nullptr);
        if (client >= 0) close(client);
        return client >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(CalibrationFilesTest, ExternalSubsetsAreNeverLoaded)
{
    // A DTD that would make the document valid, if it were ever read.
    const std::string dtd = temp + "/good.dtd";
    // Declarations that would make the body below valid if the file's external subset were read.
    writeAll(dtd, "<!ELEMENT NOX1000_SN42 (SLICENUM?,SLICE*)>\n<!ELEMENT SLICENUM (#PCDATA)>\n"
                  "<!ELEMENT SLICE (STARTROW|ROWHEIGHT)*>\n<!ATTLIST SLICE xmlns ID #REQUIRED>\n"
                  "<!ELEMENT STARTROW (#PCDATA)>\n<!ELEMENT ROWHEIGHT (#PCDATA)>\n");
    const std::string body =
        "<NOX1000_SN42><SLICENUM>1</SLICENUM>" + sliceRows(1, "1", "2") + "</NOX1000_SN42>";
    fs::create_directories(dir());
    writeAll(calibPath(), "<?xml version=\"1.0\"?>\n<!DOCTYPE NOX1000_SN42 SYSTEM \"file://" + dtd +
                              "\">\n" + body);
    // xmllint reads local files (its --nonet blocks only the network), so it loads this DTD and
    // accepts the file.
    ASSERT_TRUE(xmllintAccepts(calibPath())); // valid for a reader that fetches it
    const OpenWatch watch(dtd);
    auto slices = open();
    // The device load does not read the external subset. With no declarations the file cannot
    // validate, and no slice is built.
    EXPECT_EQ(lastLoad, -1);
    EXPECT_FALSE(slices->IsSliceValid(1));

    writeAll(calibPath(), "<?xml version=\"1.0\"?>\n<!DOCTYPE NOX1000_SN42 SYSTEM "
                          "\"file:///etc/passwd\">\n" +
                              body);
    open();
    EXPECT_EQ(lastLoad, -1);

    // The same through a parameter entity in the internal subset.
    writeAll(calibPath(), "<?xml version=\"1.0\"?>\n<!DOCTYPE NOX1000_SN42 [\n"
                          "<!ENTITY % decls SYSTEM \"file://" +
                              dtd + "\">\n%decls;\n]>\n" + body);
    slices = open();
    EXPECT_EQ(lastLoad, -1);
    EXPECT_FALSE(slices->IsSliceValid(1));
    // Checked once after all three opens: the watch has been running since before the first, so
    // any read of the DTD would show.
    EXPECT_FALSE(watch.opened());
}

TEST_F(CalibrationFilesTest, ExternalEntitiesAreNeverExpanded)
{
    const std::string one = temp + "/one.txt";
    writeAll(one, "1");
    Listener listener;
    ASSERT_NE(listener.port(), 0);
    // A local URL served by the listener, to show whether any connection is attempted.
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x";
    for (const std::string &source : {"file://" + one, std::string("file:///etc/passwd"), url}) {
        // Valid against the internal subset; the entity would give SLICENUM 1.
        writeCalib({"<NOX1000_SN42><SLICENUM>&n;</SLICENUM>" + sliceRows(1, "1", "2") +
                    "</NOX1000_SN42>"});
        std::string text = readAll(calibPath());
        // Declares entity n from `source` just before the subset closes: four characters, "  ]>",
        // are replaced with the declaration and the same closing line.
        text.replace(text.find("  ]>"), 4, "<!ENTITY n SYSTEM \"" + source + "\">\r\n  ]>");
        writeAll(calibPath(), text);
        ASSERT_TRUE(xmllintAccepts(calibPath()));
        const OpenWatch watch(one);
        auto slices = open();
        EXPECT_FALSE(watch.opened()) << source;
        // The entity is not expanded. Its text is no SLICENUM value, so the load fails and no
        // slice is built, while the local file is never opened.
        EXPECT_EQ(lastLoad, -1) << source;
        EXPECT_FALSE(slices->IsSliceValid(1)) << source;
    }
    // Plain parses: a value made of an external entity is no number, nothing is applied.
    writeOneSlice();
    auto slices = open();
    TCCDSlice *slice = slices->Slice(1);
    const OpenWatch watch(one);
    for (const std::string &source : {"file://" + one, url}) {
        // A small internal subset declaring only the external entity, used for the calibration and
        // the reference file in turn.
        const std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE NOX1000_SN42 [\n"
                                    "<!ENTITY n SYSTEM \"" +
                                    source + "\">\n]>\n";
        writeAll(calibPath(), doctype + "<NOX1000_SN42><SLICE xmlns=\"index_1\"><ETC><slope>&n;"
                                        "</slope><polydegree>1</polydegree><polycoeffs><A>1</A>"
                                        "</polycoeffs></ETC></SLICE></NOX1000_SN42>");
        // The slope made of the unexpanded entity is no number: -3, and the ETC block stays
        // absent.
        EXPECT_EQ(slice->LoadSpectrometerProperty(), -3) << source;
        EXPECT_EQ(slice->SpectroProperty().ETCCalibPara.Existed, 0);
        writeAll(refPath(), doctype + "<NOX1000_SN42><SLICE xmlns=\"index_1\"><REF><p>&n;</p><p>1"
                                      "</p><p>1</p><p>1</p><p>1</p></REF></SLICE></NOX1000_SN42>");
        // The same entity as a reference value makes that load fail, so no reference is held.
        slice->LoadRefData();
        EXPECT_FALSE(slice->RefFlag()) << source;
    }
    // An external subset on the network is not fetched either.
    writeAll(calibPath(), "<?xml version=\"1.0\"?>\n<!DOCTYPE NOX1000_SN42 SYSTEM \"" + url +
                              "\">\n<NOX1000_SN42/>");
    // Zero coefficients are finite, so the wavelength save gets as far as parsing the file; the
    // validating save then fails with -2, with no connection to the listener.
    TWavelengthCalibPara wavelength{};
    wavelength.existed = 1;
    slice->SetSpectrometerWavelengthProperty(wavelength);
    EXPECT_EQ(slice->SaveWavelength(), -2);
    EXPECT_FALSE(listener.contacted());
    EXPECT_FALSE(watch.opened());
}

} // namespace
} // namespace cvvelda
