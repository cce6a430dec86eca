// Reference and dark spectra from the device's files: whole files for both decimal
// separators, slices left out, files refused as a whole, and names in any letter case.

#include "RefDarkFile.h"

#include "FakeSpectrometerSdk.h"
#include "ObjectCamera.h"

#include <cvplatform/Paths.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nox
{
namespace
{

using test::fakeSdk;

// The root element is named like the data folder: module and serial joined by an underscore.
constexpr const char *Root = "NOX-1_SN-1";

// A file as the engine writes it: the header, then one SLICE per entry with its values.
std::string spectrumFile(const char *holder,
                         const std::vector<std::pair<int, std::vector<std::string>>> &slices)
{
    // Writes the DTD header, then each slice in the order given, with its number in the xmlns
    // attribute "index_n". Values are written verbatim, so a test can put malformed text in a
    // file.
    std::string text = std::string("<?xml version=\"1.0\" ?>\r\n"
                                   "  <!DOCTYPE ") +
                       Root +
                       " [\r\n"
                       "    <!ELEMENT " +
                       Root +
                       " (SLICE*) >\r\n"
                       "      <!ELEMENT SLICE (" +
                       holder +
                       ") >\r\n"
                       "      <!ATTLIST SLICE xmlns ID #REQUIRED>\r\n"
                       "        <!ELEMENT " +
                       holder +
                       " (p+) >\r\n"
                       "          <!ELEMENT p (#PCDATA) >\r\n"
                       "  ]>\r\n<" +
                       Root + ">\r\n";
    for (const auto &[n, values] : slices) {
        text += "  <SLICE xmlns=\"index_" + std::to_string(n) + "\">\r\n    <" + holder + ">\r\n";
        for (const std::string &v : values) text += "      <p>" + v + "</p>\r\n";
        text += "    </" + std::string(holder) + ">\r\n  </SLICE>\r\n";
    }
    return text + "</" + Root + ">\r\n";
}

class RefDarkFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::resetFakeSdk();
        // The sensor is 3 columns wide and each slice reports 3 pixels, so every slice in a file
        // needs exactly three values.
        fakeSdk().property.MaxCCDSize = {3, 1040};
        fakeSdk().property.SliceNum = 3;
        for (int32_t k = 1; k <= 3; ++k) {
            fakeSdk().slices[k].propertyAnswer = 1;
            fakeSdk().slices[k].property.MaxPixelPoints = 3;
        }
        camera_.SetDevice({"NOX-1", "SN-1"});
        camera_.SetDataPath(folder_.path());
        // The data folder is only a path until it is created here.
        std::filesystem::create_directory(camera_.DataPath());
        TCameraProperty property = fakeSdk().property;
        camera_.SetCameraProperty(property);
        // Drops the calls made while the slices were built, so tests count only the load's calls.
        fakeSdk().calls.clear();
    }

    void write(const std::string &name, const std::string &text) const
    {
        ASSERT_TRUE(cvp::writeFileAtomically(camera_.DataPath() + name, text));
    }

    cvp::test::TempFolder folder_;
    TCamera camera_{1};
};

TEST_F(RefDarkFileTest, EverySliceTakesItsSpectrumForBothSeparators)
{
    struct Case {
        char separator;
        std::vector<std::string> first, second;
    };
    for (const Case &c : {Case{'.', {"1.5", "2", "-3.25"}, {"4000", "1E-5", "0"}},
                          Case{',', {"1,5", "2", "-3,25"}, {"4000", "1E-5", "0"}}}) {
        // The slices appear in the file as 2, 1, 3, and each is matched by its index. The return
        // value, 3, is the number of slices loaded. "1E-5" parses with either separator.
        write("REF.xml", spectrumFile("REF", {{2, c.second}, {1, c.first}, {3, c.first}}));
        EXPECT_EQ(LoadSliceSpectra(camera_, RefDarkKind::Reference, c.separator), 3);
        EXPECT_EQ(fakeSdk().slices[1].sentRef, (std::vector<double>{1.5, 2.0, -3.25}));
        EXPECT_EQ(fakeSdk().slices[2].sentRef, (std::vector<double>{4000.0, 1e-5, 0.0}));
        EXPECT_EQ(camera_.Slice(2)->RefData()[1], 1e-5);
        EXPECT_EQ(camera_.Slice(3)->RefData()[2], -3.25);
    }
}

TEST_F(RefDarkFileTest, ASliceMissingFromTheFileKeepsItsSpectrum)
{
    write("DRK.xml", spectrumFile("DRK", {{1, {"1", "2", "3"}}, {3, {"7", "8", "9"}}}));
    // Slice 2 is not in the file, so only two spectra are sent and slice 2 keeps its starting dark
    // value of 0.
    EXPECT_EQ(LoadSliceSpectra(camera_, RefDarkKind::Dark, '.'), 2);
    EXPECT_EQ(fakeSdk().callsOf("SetDeviceSpectrometerDarkData").size(), 2u);
    EXPECT_EQ(camera_.Slice(1)->DarkData()[2], 3.0);
    EXPECT_EQ(camera_.Slice(2)->DarkData()[0], 0.0);
    EXPECT_EQ(camera_.Slice(3)->DarkData()[0], 7.0);
    EXPECT_TRUE(fakeSdk().callsOf("SetDeviceSpectrometerRefData").empty());
}

TEST_F(RefDarkFileTest, AFileWithAFaultAnywhereChangesNoSlice)
{
    const std::vector<std::string> good{"1", "2", "3"};
    const std::string whole = spectrumFile("REF", {{1, good}});
    struct Case {
        const char *name;
        std::string text;
    };
    // Each file also holds a valid slice 1, so a fault in a later slice must still stop slice 1
    // from changing.
    const Case cases[] = {
        {"fewer values than pixels in slice 3", spectrumFile("REF", {{1, good}, {3, {"1", "2"}}})},
        {"a value that is no number", spectrumFile("REF", {{1, good}, {2, {"1", "x", "3"}}})},
        {"a value with the other separator",
         spectrumFile("REF", {{1, good}, {2, {"1", "2,5", "3"}}})},
        {"an entity in place of a number",
         spectrumFile("REF", {{1, good}, {2, {"1", "&amp;", "3"}}})},
        {"the dark element in the reference file", spectrumFile("DRK", {{1, good}})},
        {"not well-formed", whole.substr(0, whole.size() - 4)},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        write("REF.xml", c.text);
        // Every case gives -1, sends no reference and leaves slice 1 at its starting 4095.
        EXPECT_EQ(LoadSliceSpectra(camera_, RefDarkKind::Reference, '.'), -1) << c.name;
        EXPECT_TRUE(fakeSdk().callsOf("SetDeviceSpectrometerRefData").empty()) << c.name;
        EXPECT_EQ(camera_.Slice(1)->RefData()[0], 4095.0) << c.name;
    }
}

// The files are read by the system's rule for whole files: above its size, refused unread.
TEST_F(RefDarkFileTest, AFileAboveTheReadLimitChangesNoSlice)
{
    write("REF.xml", spectrumFile("REF", {{1, {"1", "2", "3"}}}));
    // Growing the file to one byte past the limit pads it with zero bytes.
    std::filesystem::resize_file(camera_.DataPath() + "REF.xml", cvp::MaxReadFileSize + 1);
    EXPECT_EQ(LoadSliceSpectra(camera_, RefDarkKind::Reference, '.'), -1);
    EXPECT_TRUE(fakeSdk().callsOf("SetDeviceSpectrometerRefData").empty());
}

TEST_F(RefDarkFileTest, TheFileIsFoundInAnyLetterCase)
{
    // A missing file gives 0, not the -1 of a faulty file.
    EXPECT_EQ(LoadSliceSpectra(camera_, RefDarkKind::Reference, '.'), 0) << "no file";
    write("Ref.XML", spectrumFile("REF", {{1, {"1", "2", "3"}}}));
    EXPECT_EQ(LoadSliceSpectra(camera_, RefDarkKind::Reference, '.'), 1);
    write("ref.xml", spectrumFile("REF", {{1, {"4", "5", "6"}}}));
    write("REF.xml", spectrumFile("REF", {{1, {"7", "8", "9"}}}));
    // An exact name match wins. Otherwise the first match in byte order is taken: "REF.xml" sorts
    // before "Ref.XML" and "ref.xml" because capitals come first.
    EXPECT_EQ(FindFileIgnoringCase(camera_.DataPath(), "REF.xml"), camera_.DataPath() + "REF.xml");
    EXPECT_EQ(FindFileIgnoringCase(camera_.DataPath(), "ref.xml"), camera_.DataPath() + "ref.xml");
    EXPECT_EQ(FindFileIgnoringCase(camera_.DataPath(), "rEf.xml"), camera_.DataPath() + "REF.xml")
        << "the first in name order";
    // A directory with a matching name is not taken as the file.
    std::filesystem::create_directory(camera_.DataPath() + "drk.XML");
    EXPECT_EQ(FindFileIgnoringCase(camera_.DataPath(), "drk.xml"), std::nullopt);
    EXPECT_EQ(FindFileIgnoringCase(folder_.file("absent/"), "drk.xml"), std::nullopt);
}

TEST_F(RefDarkFileTest, ADeviceWithoutSlicesReadsNothing)
{
    write("REF.xml", "not even XML");
    camera_.SetCameraSlicNum(0);
    // With no slices the load returns 0 before reading the file, even though the file is not XML.
    EXPECT_EQ(LoadSliceSpectra(camera_, RefDarkKind::Reference, '.'), 0);
}

} // namespace
} // namespace nox
