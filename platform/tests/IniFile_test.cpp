/*
 * Google Test cases fix how IniFile reads, edits and saves a file: names match case-insensitively
 * with the first match winning, a load and save keep every byte including comments, byte order
 * marks and line ends, added lines take the file's line end, and a failed save leaves the old file
 * alone. Each test writes its input into a TempFolder through the fixture's write helper and reads
 * saved results back with contents.
 */
#include "cvplatform/IniFile.h"

#include "cvplatform/Paths.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace cvp
{
namespace
{

class IniFileTest : public ::testing::Test
{
protected:
    // Every call writes the same test.ini, so a second call replaces the first file.
    std::string write(const std::string &text)
    {
        const std::string path = folder_.file("test.ini");
        EXPECT_TRUE(writeFileAtomically(path, text));
        return path;
    }
    std::string contents(const std::string &path)
    {
        std::string text;
        EXPECT_TRUE(readFile(path, text));
        return text;
    }

    test::TempFolder folder_;
};

TEST_F(IniFileTest, MissingFileIsEmpty)
{
    // A file that does not exist reads as empty, and every read answers its default.
    IniFile ini(folder_.file("absent.ini"));
    EXPECT_TRUE(ini.sections().empty());
    EXPECT_FALSE(ini.sectionExists("Any"));
    EXPECT_EQ(ini.readString("Any", "Key", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("Any", "Key", -3), -3);
}

TEST_F(IniFileTest, NamesCompareCaseInsensitively)
{
    IniFile ini(write("[Camera]\nExposure=20\n"));
    EXPECT_TRUE(ini.sectionExists("CAMERA"));
    EXPECT_TRUE(ini.valueExists("camera", "EXPOSURE"));
    EXPECT_EQ(ini.readString("cAmErA", "exposure", ""), "20");
    ini.writeString("CAMERA", "EXPOSURE", "30");
    // Writing through other spellings keeps the stored spellings Camera and Exposure.
    EXPECT_EQ(ini.sections(), std::vector<std::string>{"Camera"});
    EXPECT_EQ(ini.keys("camera"), std::vector<std::string>{"Exposure"});
    EXPECT_EQ(ini.readString("Camera", "Exposure", ""), "30");
}

TEST_F(IniFileTest, FirstMatchWins)
{
    // Section A holds k and K, and a second copy [a] follows; reads take the first k, never search
    // the later copy, list A once, and writeString through "a" and "K" updates that first k.
    IniFile ini(write("[A]\nk=first\nK=second\n[a]\nk=third\nonly=here\n"));
    EXPECT_EQ(ini.readString("A", "k", ""), "first");
    EXPECT_FALSE(ini.valueExists("A", "only")) << "a later copy of the section was searched";
    EXPECT_EQ(ini.sections(), std::vector<std::string>{"A"});
    EXPECT_EQ(ini.keys("A"), std::vector<std::string>{"k"});
    ini.writeString("a", "K", "new");
    EXPECT_EQ(ini.readString("A", "k", ""), "new");
}

TEST_F(IniFileTest, ReadsWindowsLayout)
{
    // The input has a byte order mark, a key before any section, padded names and a line without
    // '='. Expected: the orphan and the bare line are dropped, names and keys are trimmed, values
    // lose outer blanks but keep inner ones, the value splits at the first '=', and ';' inside a
    // value is kept.
    IniFile ini(write("\xEF\xBB\xBF; leading comment\r\n"
                      "orphan=ignored\r\n"
                      "  [ Spaced Name ]  \r\n"
                      "  Key One  =  value with  inner  spaces  \r\n"
                      "; key=commented\r\n"
                      "eq=a=b;c\r\n"
                      "empty=\r\n"
                      "no equals sign\r\n"
                      "[Last]\r\n"
                      "x=1"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Spaced Name", "Last"}));
    EXPECT_EQ(ini.keys("Spaced Name"), (std::vector<std::string>{"Key One", "eq", "empty"}));
    EXPECT_EQ(ini.readString("Spaced Name", "Key One", ""), "value with  inner  spaces");
    EXPECT_EQ(ini.readString("Spaced Name", "eq", ""), "a=b;c");
    EXPECT_EQ(ini.value("Spaced Name", "empty"), std::optional<std::string>(""));
    EXPECT_EQ(ini.readInteger("Last", "x", 0), 1);
}

TEST_F(IniFileTest, CommentsSurviveASave)
{
    const std::string path = write("; written by hand\n"
                                   "\n"
                                   "[Camera]\n"
                                   "; exposure in ms\n"
                                   "Exposure=20\n"
                                   "\n"
                                   "; the next block is the lamp\n"
                                   "[Lamp]\n"
                                   "Kelvin=2856\n");
    IniFile ini(path);
    // Exposure changes in place, and Gain goes right after Camera's last key, ahead of the blank
    // line and comment that precede Lamp.
    ini.writeString("Camera", "Gain", "2");
    ini.writeString("Camera", "Exposure", "30");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(contents(path), "; written by hand\n"
                              "\n"
                              "[Camera]\n"
                              "; exposure in ms\n"
                              "Exposure=30\n"
                              "Gain=2\n"
                              "\n"
                              "; the next block is the lamp\n"
                              "[Lamp]\n"
                              "Kelvin=2856\n");
    EXPECT_EQ(ini.keys("Camera"), (std::vector<std::string>{"Exposure", "Gain"}));
}

TEST_F(IniFileTest, IntegersAcceptDecimalAndHex)
{
    IniFile ini(
        write("[N]\ndec=-42\nhex=0x04B4\nHEX=0XFF\nbad=12abc\nblank=\nhuge=99999999999999999999\n"
              "neghex=-0x10\n"));
    struct Case {
        const char *key;
        long long expected;
    } cases[] = {{"dec", -42}, {"hex", 0x04B4}, {"bad", 7},    {"blank", 7},
                 {"huge", 7},  {"neghex", 7},   {"missing", 7}};
    // Decimal and 0x/0X hex are accepted, so hex gives 0x04B4 = 1204; since names ignore case,
    // "hex" finds the first of hex and HEX. Trailing text, empty, out of range and negative hex
    // all give the default 7.
    for (const Case &c : cases) EXPECT_EQ(ini.readInteger("N", c.key, 7), c.expected) << c.key;
}

TEST_F(IniFileTest, RealsFollowTheGivenSeparator)
{
    IniFile ini(write("[R]\ndot=1.5\ncomma=2,25\n"));
    EXPECT_DOUBLE_EQ(ini.readReal("R", "dot", -1, '.'), 1.5);
    // Only the given separator is accepted; the dot value read with ',' falls back to -1.
    EXPECT_DOUBLE_EQ(ini.readReal("R", "dot", -1, ','), -1) << "foreign separator accepted";
    EXPECT_DOUBLE_EQ(ini.readReal("R", "comma", -1, ','), 2.25);
    EXPECT_DOUBLE_EQ(ini.readReal("R", "comma", -1, '.'), -1);

    ini.writeReal("R", "out", 0.1, ',');
    // writeReal writes with the separator given, so 0.1 with ',' is stored as 0,1.
    EXPECT_EQ(ini.readString("R", "out", ""), "0,1");
    EXPECT_DOUBLE_EQ(ini.readReal("R", "out", -1, ','), 0.1);
}

TEST_F(IniFileTest, BoolsAreIntegers)
{
    IniFile ini(write("[B]\none=1\nzero=0\nten=10\nword=true\n"));
    EXPECT_TRUE(ini.readBool("B", "one", false));
    EXPECT_FALSE(ini.readBool("B", "zero", true));
    EXPECT_TRUE(ini.readBool("B", "ten", false));
    // A nonzero integer is true, and text that is no integer answers the default, so word reads
    // false or true depending on it.
    EXPECT_FALSE(ini.readBool("B", "word", false));
    EXPECT_TRUE(ini.readBool("B", "word", true));
    ini.writeBool("B", "flag", true);
    EXPECT_EQ(ini.readString("B", "flag", ""), "1");
}

TEST_F(IniFileTest, RoundTripKeepsSectionsKeysAndRawValues)
{
    const std::string path = folder_.file("round.ini");
    struct Item {
        const char *section, *key, *value;
    } items[] = {
        {"Device1", "Source", "lamp"},
        {"Device1", "Slices", "100-120,300-320"},
        {"Device1", "Formula", "a=b=c"},
        {"Device1", "Note", "semi;colon ; inside"},
        {"Device1", "Spaces", "in  the   middle"},
        {"Second Section", "Path", "/data/x y/z.cal"},
        {"Second Section", "Empty", ""},
    };
    {
        // The scope ends this IniFile before back reads the saved file.
        IniFile ini(path);
        for (const Item &i : items) ini.writeString(i.section, i.key, i.value);
        ini.writeInteger("Second Section", "Count", -17);
        ASSERT_TRUE(ini.save());
    }
    IniFile back(path);
    EXPECT_EQ(back.sections(), (std::vector<std::string>{"Device1", "Second Section"}));
    for (const Item &i : items)
        EXPECT_EQ(back.value(i.section, i.key), std::optional<std::string>(i.value)) << i.key;
    EXPECT_EQ(back.readInteger("Second Section", "Count", 0), -17);
}

// A load and a save leave the bytes as they were, however often they are repeated.
TEST_F(IniFileTest, LoadAndSaveKeepTheFilesBytes)
{
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"a value ending in CR, CR LF file", "[S]\r\nkey=value\r\r\nnext=1\r\n"},
        {"a value ending in CR, LF file", "[S]\nkey=value\r\r\nnext=1\n"},
        {"a comment ending in CR", "[S]\r\n; note\r\r\nk=v\r\n"},
        {"a header ending in CR", "[S]\r\r\nk=v\r\n"},
        {"byte order mark", "\xEF\xBB\xBF[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n"},
        {"second byte order mark", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\nk=v\n"},
        {"mixed line ends", "[A]\r\nk=v\n\r\n[B]\nx=1\r\n"},
        {"comment then a section", "; the demonstration bus\n[Device1]\nSource=lamp\n"},
        {"blank lines, none between sections", "\n\n[A]\n\n\nk=v\n[B]\n \t\nx=1\n\n"},
        {"blanks around names and values", "[ A ]\n  key =  value \t\n\tx\t=1\n"},
        {"no line break at the end", "[A]\nk=v"},
        {"a CR at the very end", "[A]\nk=v\r"},
        {"only a CR", "\r"},
    };
    // All cases reuse test.ini; each must come back byte for byte after three load-and-save cycles
    // and list the same sections afterwards.
    for (const Case &c : cases) {
        const std::string path = write(c.text);
        const std::vector<std::string> sectionsRead = IniFile(path).sections();
        for (int cycle = 1; cycle <= 3; ++cycle) {
            ASSERT_TRUE(IniFile(path).save()) << c.what;
            EXPECT_EQ(contents(path), c.text) << c.what << ", cycle " << cycle;
        }
        EXPECT_EQ(IniFile(path).sections(), sectionsRead) << c.what;
    }
}

TEST_F(IniFileTest, AddedLinesTakeTheFilesLineEnd)
{
    IniFile ini(write("\xEF\xBB\xBF[A]\r\nk=v\r\n"));
    ini.writeString("A", "added", "1");
    ini.writeString("New", "x", "2");
    ASSERT_TRUE(ini.save());
    // Both added lines end in CRLF like the file, a blank line goes before the new section, and
    // the byte order mark stays.
    EXPECT_EQ(contents(ini.path()), "\xEF\xBB\xBF[A]\r\nk=v\r\nadded=1\r\n\r\n[New]\r\nx=2\r\n");
}

TEST_F(IniFileTest, AWriteChangesOnlyItsLine)
{
    IniFile ini(write("[ A ]\n  key =  old \n; note\n\n[B]\nx = 1\nlast=2"));
    ini.writeString("A", "key", "new");
    ini.writeString("B", "added", "3");
    ini.writeString("C", "y", "4");
    ASSERT_TRUE(ini.save());
    // Only the rewritten line loses its padding, as key=new, while x = 1 stays as written; the
    // last line, which had no line break, gets one before added=3.
    EXPECT_EQ(contents(ini.path()),
              "[ A ]\nkey=new\n; note\n\n[B]\nx = 1\nlast=2\nadded=3\n\n[C]\ny=4\n");
}

TEST_F(IniFileTest, ALineAddedAfterALastCrKeepsThatCr)
{
    for (const char *lineEnd : {"\n", "\r\n"}) {
        IniFile ini(write(std::string("[A]") + lineEnd + "k=v\r"));
        ini.writeString("A", "added", "1");
        ASSERT_TRUE(ini.save());
        // The file ends in a lone CR, which belongs to k's value, so k must still read as v
        // followed by CR after a line is added behind it.
        EXPECT_EQ(IniFile(ini.path()).value("A", "k"), "v\r") << lineEnd;
        EXPECT_EQ(IniFile(ini.path()).value("A", "added"), "1") << lineEnd;
    }
}

TEST_F(IniFileTest, LineBreaksInAValueCannotAddEntries)
{
    const std::string path = folder_.file("inject.ini");
    IniFile ini(path);
    ini.writeString("S", "k", "one\n[Evil]\r\nx=1");
    ASSERT_TRUE(ini.save());
    IniFile back(path);
    EXPECT_EQ(back.sections(), std::vector<std::string>{"S"});
    // Each CR and LF in the value becomes a space, so the CR LF pair leaves two spaces and no new
    // section is written.
    EXPECT_EQ(back.readString("S", "k", ""), "one [Evil]  x=1");
}

TEST_F(IniFileTest, EraseSectionRemovesEveryCopy)
{
    IniFile ini(write("[Keep]\na=1\n[Gone]\nb=2\n[GONE]\nc=3\n"));
    // Both copies, Gone and GONE, go, with their lines in the saved file.
    ini.eraseSection("gone");
    EXPECT_FALSE(ini.sectionExists("Gone"));
    EXPECT_FALSE(ini.valueExists("Gone", "c"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(contents(ini.path()), "[Keep]\na=1\n");
}

TEST_F(IniFileTest, DeleteKeyRemovesDuplicatesToo)
{
    IniFile ini(write("[S]\nk=1\nother=2\nK=3\n"));
    // Both k and K are removed; deleting from a section that does not exist changes nothing.
    ini.deleteKey("s", "K");
    EXPECT_FALSE(ini.valueExists("S", "k"));
    EXPECT_EQ(ini.keys("S"), std::vector<std::string>{"other"});
    ini.deleteKey("Missing", "k"); // harmless
}

TEST_F(IniFileTest, ReloadDropsUnsavedChanges)
{
    IniFile ini(write("[S]\nk=disk\n"));
    ini.writeString("S", "k", "memory");
    ini.reload();
    EXPECT_EQ(ini.readString("S", "k", ""), "disk");
}

TEST_F(IniFileTest, FailedSaveKeepsTheOldFile)
{
    const std::string path = write("[S]\nk=old\n");
    IniFile ini(path);
    ini.writeString("S", "k", "new");
    // A directory where the temporary file would go: creating it fails.
    IniFile elsewhere(folder_.file("no-such-folder/test.ini"));
    elsewhere.writeString("S", "k", "new");
    EXPECT_FALSE(elsewhere.save());

    // The target replaced by a non-empty folder: the rename fails.
    const std::string blocked = folder_.file("blocked.ini");
    std::filesystem::create_directories(blocked + "/inside");
    IniFile blockedIni(blocked);
    blockedIni.writeString("S", "k", "new");
    EXPECT_FALSE(blockedIni.save());
    // The failed rename leaves the blocking folder as it was.
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));

    // Neither failed save touched the original file.
    EXPECT_EQ(contents(path), "[S]\nk=old\n");
    // Only the files we made: no temporary file left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                            std::filesystem::directory_iterator()),
              2);
}

} // namespace
} // namespace cvp
