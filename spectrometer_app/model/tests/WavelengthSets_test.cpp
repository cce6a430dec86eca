// The reference-set file and the set being built in the editor: the file's text for both
// decimal separators, renumbering on delete, bounded counts, refused writes, and the rules of
// the edit grid.

#include "WavelengthSets.h"

#include <cvplatform/Paths.h>

#include "ChildProcess.h"
#include "SaveFolders.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace nox
{
namespace
{

class WavelengthSetsTest : public testing::Test
{
protected:
    std::string path() const { return folder_.file(WavelengthSetsFileName); }
    std::string contents() const
    {
        std::string text;
        // An EXPECT is used here because gtest's ASSERT macros can only return from void
        // functions. If the read fails, the test still goes on, with an empty string.
        EXPECT_TRUE(cvp::readFile(path(), text));
        return text;
    }
    void write(const std::string &text) const
    {
        // A fatal failure inside a helper only leaves the helper, not the calling test.
        ASSERT_TRUE(cvp::writeFileAtomically(path(), text));
    }
    // Sets "S1".."Sn", set k holding the wavelengths k and k + 0.5.
    void writeSets(int n) const
    {
        // The setup builds the file through AppendSet itself, so these tests also depend on
        // appending working. Every set is written with '.' as the separator.
        WavelengthSetFile file(path(), '.');
        for (int k = 1; k <= n; ++k)
            ASSERT_TRUE(file.AppendSet("S" + std::to_string(k), {k + 0.0, k + 0.5}));
    }

    cvp::test::TempFolder folder_;
};

TEST_F(WavelengthSetsTest, NewSetsAreWrittenWithTheGivenSeparator)
{
    struct Case {
        char separator;
        const char *text;
    };
    // Both cases append the same two sets. The expected texts differ only in the digit separator
    // of the w keys. Sections are numbered from 1 after the TotalCount header.
    for (const Case c : {Case{'.', "[SettingCount]\n"
                                   "TotalCount=2\n"
                                   "\n"
                                   "[Calibration Setting_1]\n"
                                   "name=Mercury UV\n"
                                   "count=2\n"
                                   "w1=253.652\n"
                                   "w2=296.728\n"
                                   "\n"
                                   "[Calibration Setting_2]\n"
                                   "name=Argon\n"
                                   "count=2\n"
                                   "w1=696.543\n"
                                   "w2=912.297\n"},
                         Case{',', "[SettingCount]\n"
                                   "TotalCount=2\n"
                                   "\n"
                                   "[Calibration Setting_1]\n"
                                   "name=Mercury UV\n"
                                   "count=2\n"
                                   "w1=253,652\n"
                                   "w2=296,728\n"
                                   "\n"
                                   "[Calibration Setting_2]\n"
                                   "name=Argon\n"
                                   "count=2\n"
                                   "w1=696,543\n"
                                   "w2=912,297\n"}}) {
        // Each case starts from no file. Otherwise the second case would append to the first
        // case's sets, and the text would hold four sections.
        std::filesystem::remove(path());
        WavelengthSetFile file(path(), c.separator);
        ASSERT_TRUE(file.AppendSet("Mercury UV", {253.652, 296.728}));
        ASSERT_TRUE(file.AppendSet("Argon", {696.543, 912.297}));
        EXPECT_EQ(contents(), c.text) << c.separator;

        // A fresh reader with the same separator must give back the names and values that were
        // written, so the text round-trips.
        const WavelengthSetFile again(path(), c.separator);
        EXPECT_EQ(again.TotalCount(), 2);
        EXPECT_EQ(again.Name(CalibSetSection(2)), "Argon");
        EXPECT_EQ(again.Wavelengths(CalibSetSection(2)), (std::vector<double>{696.543, 912.297}));
    }
}

TEST_F(WavelengthSetsTest, MissingKeysAndForeignNumbersReadAsZero)
{
    // The section claims count=3 but has no name, no w2, and a w1 written with ',' while the
    // reader expects '.'. Wavelengths still returns three entries: 0 for both the foreign and the
    // missing value, and 7 for w3.
    write("[SettingCount]\nTotalCount=1\n[Calibration Setting_1]\ncount=3\nw1=1,5\nw3=7\n");
    const WavelengthSetFile file(path(), '.');
    EXPECT_EQ(file.Name(CalibSetSection(1)), std::nullopt);
    EXPECT_EQ(file.Wavelengths(CalibSetSection(1)), (std::vector<double>{0.0, 0.0, 7.0}));
    // A file that does not exist reads as zero sets rather than failing.
    EXPECT_EQ(WavelengthSetFile(folder_.file("absent.ini"), '.').TotalCount(), 0);
}

TEST_F(WavelengthSetsTest, CountsFromTheFileAreBounded)
{
    struct Case {
        const char *total;
        const char *count;
        int32_t sets;
        int32_t wavelengths;
    };
    // The cases are plain values, negatives clamped to 0, huge values clamped to MaxReferenceSets
    // and MaxSetWavelengths, a "$"-prefixed total read as 16, and a non-numeric count read as 0.
    for (const Case c : {Case{"5", "3", 5, 3}, Case{"-4", "-1", 0, 0},
                         Case{"2147483647", "999999999", MaxReferenceSets, MaxSetWavelengths},
                         Case{"$10", "x", 16, 0}}) {
        write(std::string("[SettingCount]\nTotalCount=") + c.total +
              "\n[Calibration Setting_1]\ncount=" + c.count + "\n");
        const WavelengthSetFile file(path(), '.');
        EXPECT_EQ(file.TotalCount(), c.sets) << c.total;
        // The Wavelengths vector follows the clamped Count, so the bound also limits how many w
        // keys are read.
        EXPECT_EQ(file.Count(CalibSetSection(1)), c.wavelengths) << c.count;
        EXPECT_EQ(file.Wavelengths(CalibSetSection(1)).size(),
                  static_cast<std::size_t>(c.wavelengths));
    }
}

TEST_F(WavelengthSetsTest, DeletingASetMovesTheLaterOnesUp)
{
    writeSets(5);
    WavelengthSetFile file(path(), '.');
    // DeleteSet is given both the section name and its index, and here they match. Set S5 must
    // move into section 4, and section 5 must be gone from the text entirely, not merely emptied.
    ASSERT_TRUE(file.DeleteSet(CalibSetSection(4), 4));
    const WavelengthSetFile after(path(), '.');
    EXPECT_EQ(after.TotalCount(), 4);
    EXPECT_EQ(after.Name(CalibSetSection(4)), "S5");
    EXPECT_EQ(after.Wavelengths(CalibSetSection(4)), (std::vector<double>{5.0, 5.5}));
    EXPECT_EQ(after.Name(CalibSetSection(3)), "S3");
    EXPECT_EQ(after.Name(CalibSetSection(5)), std::nullopt);
    EXPECT_EQ(after.Count(CalibSetSection(5)), 0);
    EXPECT_EQ(contents().find("Calibration Setting_5"), std::string::npos);
}

TEST_F(WavelengthSetsTest, DeletingTheLastSetErasesOnlyItsSection)
{
    writeSets(5);
    WavelengthSetFile file(path(), '.');
    // With no later sets to move, only section 5 is erased and sections 1 to 4 keep their names.
    ASSERT_TRUE(file.DeleteSet(CalibSetSection(5), 5));
    const WavelengthSetFile after(path(), '.');
    EXPECT_EQ(after.TotalCount(), 4);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(after.Name(CalibSetSection(k)), "S" + std::to_string(k));
    EXPECT_EQ(after.Name(CalibSetSection(5)), std::nullopt);
}

TEST_F(WavelengthSetsTest, OverwritingReplacesTheWholeSection)
{
    writeSets(4);
    WavelengthSetFile file(path(), '.');
    // OverwriteSet takes the 1-based index. The old section had w1 and w2, and the new one has a
    // single value. The IniFile check proves w2 was removed, so the section is replaced rather
    // than merged. Wavelengths alone could not show this, because it stops at count.
    ASSERT_TRUE(file.OverwriteSet(4, "Four", {1.25}));
    const WavelengthSetFile after(path(), '.');
    EXPECT_EQ(after.TotalCount(), 4);
    EXPECT_EQ(after.Name(CalibSetSection(4)), "Four");
    EXPECT_EQ(after.Wavelengths(CalibSetSection(4)), std::vector<double>{1.25});
    EXPECT_FALSE(cvp::IniFile(path()).valueExists(CalibSetSection(4), "w2"));
}

TEST_F(WavelengthSetsTest, ARefusedWriteKeepsTheFileAndItsPicture)
{
    writeSets(4);
    const std::string before = contents();
    // A folder in place of the temporary file: the rename cannot replace the file.
    WavelengthSetFile file(path(), '.');
    std::filesystem::remove(path());
    std::filesystem::create_directory(path());
    EXPECT_FALSE(file.DeleteSet(CalibSetSection(4), 4));
    EXPECT_EQ(file.TotalCount(), 0) << "the picture is the file as it is: none";
    EXPECT_FALSE(file.AppendSet("New", {1.0}));
    EXPECT_EQ(file.TotalCount(), 0);
    // The directory is removed and the original text is restored before the second half of the
    // test.
    std::filesystem::remove(path());
    ASSERT_TRUE(cvp::writeFileAtomically(path(), before));

    // The file's folder does not exist. AppendSet must fail without creating anything, and the
    // last check confirms the real file beside it is unchanged.
    WavelengthSetFile missingFolder(folder_.file("missing/") + WavelengthSetsFileName, '.');
    EXPECT_FALSE(missingFolder.AppendSet("New", {1.0}));
    EXPECT_EQ(missingFolder.TotalCount(), 0);
    EXPECT_EQ(contents(), before);
}

// The file is saved as the user may write it: not at all when read-only, in place when its
// folder takes no new file.
TEST_F(WavelengthSetsTest, SavesOnlyWhatTheUserMayWrite)
{
    // The first case is a read-only file in a writable folder and must not be saved. The second is
    // a writable file in a folder that takes no new file, and must be saved in place.
    const cvp::test::SaveFolders folders(folder_.path());
    const struct {
        std::string path;
        mode_t mode;
        bool saved;
    } cases[] = {
        {folders.Open + "/" + WavelengthSetsFileName, 0444, false},
        {folders.Closed + "/" + WavelengthSetsFileName, 0666, true},
    };
    const std::string old = "[SettingCount]\nTotalCount=0\n";
    // Both files are placed before Close, because afterwards the closed folder cannot receive
    // them.
    for (const auto &c : cases) ASSERT_TRUE(cvp::test::placeFile(c.path, old, c.mode));
    ASSERT_TRUE(folders.Close());
    for (const auto &c : cases) {
        // The append runs in an unprivileged child process, so file permissions apply to it. Its
        // exit code 0 means AppendSet succeeded. The test process then rereads the file to see
        // what actually reached the disk.
        const int answer = cvp::test::runUnprivileged([&] {
            WavelengthSetFile file(c.path, '.');
            return file.AppendSet("Mine", {404.656}) ? 0 : 1;
        });
        EXPECT_EQ(answer, c.saved ? 0 : 1) << c.path;
        const WavelengthSetFile file(c.path, '.');
        EXPECT_EQ(file.TotalCount(), c.saved ? 1 : 0) << c.path;
    }
}

TEST(WavelengthSetDraftTest, AddingKeepsOneCopyOfEachLine)
{
    WavelengthSetDraft draft;
    // Adding a duplicate line is ignored. Rows keep their insertion order with labels w1, w2 and
    // so on, while SortedValues returns the numbers ascending with an empty Message.
    EXPECT_EQ(draft.ValueCount(), 0);
    draft.Add("912.297");
    draft.Add("696.543");
    draft.Add("912.297");
    EXPECT_EQ(draft.Rows(), (std::vector<LabelledValue>{{"w1", "912.297"}, {"w2", "696.543"}}));
    const RealsOrMessage values = draft.SortedValues('.');
    EXPECT_EQ(values.Message, "");
    EXPECT_EQ(values.Values, (std::vector<double>{696.543, 912.297}));
}

TEST(WavelengthSetDraftTest, RemovingKeepsTheLabelsInOrder)
{
    struct Case {
        const char *name;
        int32_t row;
        std::vector<LabelledValue> rows;
    };
    const std::vector<LabelledValue> three{{"w1", "1"}, {"w2", "2"}, {"w3", "3"}};
    // After a removal the labels are renumbered so they stay consecutive: removing "w2" makes the
    // old w3 become w2. Removing row 3 of three rows changes nothing.
    for (const Case &c : {Case{"middle", 1, {{"w1", "1"}, {"w2", "3"}}},
                          Case{"first", 0, {{"w1", "2"}, {"w2", "3"}}},
                          Case{"last", 2, {{"w1", "1"}, {"w2", "2"}}}, Case{"outside", 3, three}}) {
        WavelengthSetDraft draft;
        draft.Assign(three);
        draft.Remove(c.row);
        EXPECT_EQ(draft.Rows(), c.rows) << c.name;
    }
    // Removing the only row leaves one default-constructed row rather than none, and ValueCount
    // does not count it.
    WavelengthSetDraft single;
    single.Add("404.656");
    single.Remove(0);
    EXPECT_EQ(single.Rows(), std::vector<LabelledValue>(1));
    EXPECT_EQ(single.ValueCount(), 0);
}

TEST(WavelengthSetDraftTest, AValueThatIsNoNumberIsRefused)
{
    WavelengthSetDraft draft;
    // A letter O in a value fails the whole parse. The named value is reported, and Values is
    // empty rather than partial. Labels in upper case are accepted. With ',' as the separator,
    // "404,656" parses.
    draft.Assign({{"W1", "404.656"}, {"W2", "4O4"}});
    const RealsOrMessage values = draft.SortedValues('.');
    EXPECT_EQ(values.Message, "'4O4' is not a valid floating point value");
    EXPECT_TRUE(values.Values.empty());
    draft.Assign({{"W1", "404,656"}});
    EXPECT_EQ(draft.SortedValues(',').Values, std::vector<double>{404.656});
}

TEST(WavelengthSetDraftTest, NamesAreFoundWithoutRegardToCaseAndNeverInTheHeader)
{
    // Matching ignores case and gives a 1-based position, with 0 for no match. For example, "hgar"
    // matches the third name, and "Mine" matches the fourth and fifth names, giving 5.
    const std::vector<std::string> names{"Hg", "Ar", "HgAr", "mine", "MINE"};
    EXPECT_EQ(FindSetByName(names, "hgar"), 3);
    EXPECT_EQ(FindSetByName(names, "Mine"), 5) << "the last match counts";
    EXPECT_EQ(FindSetByName(names, "Set Name"), 0);
    EXPECT_EQ(FindSetByName(names, "Neon"), 0);
}

TEST(WavelengthSetDraftTest, LampLinesAreLabelledInTheirOrder)
{
    // LabelledValues joins the prefix with a 1-based index and formats each value with the given
    // separator. ArgonLines holds 17 values, the last of them written as "922,45".
    const auto rows = LabelledValues(ArgonLines, "w", ',');
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows.front(), (LabelledValue{"w1", "696,543"}));
    EXPECT_EQ(rows.back(), (LabelledValue{"w17", "922,45"}));
    EXPECT_EQ(LabelledValues(MercuryLines, "W", '.')[2], (LabelledValue{"W3", "302.15"}));
}

} // namespace
} // namespace nox
