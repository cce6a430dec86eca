#include "cvplatform/Paths.h"

#include "ChildProcess.h"
#include "LateFifoWriter.h"
#include "SaveFolders.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvp
{
namespace
{

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test
{
protected:
    std::size_t fileCount() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()));
    }

    test::TempFolder folder_;
};

TEST_F(PathsTest, WritesAndReadsBack)
{
    const std::string path = folder_.file("data.bin");
    const std::string data("binary\0with\r\nzeros", 18);
    ASSERT_TRUE(writeFileAtomically(path, data));
    std::string back;
    ASSERT_TRUE(readFile(path, back));
    EXPECT_EQ(back, data);
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(PathsTest, ReplacesAFileKeepingItsPermissions)
{
    const std::string path = folder_.file("conf.ini");
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(path, "new, longer contents"));
    std::string back;
    ASSERT_TRUE(readFile(path, back));
    EXPECT_EQ(back, "new, longer contents");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(PathsTest, LargeContentsArriveWhole)
{
    const std::string path = folder_.file("large.bin");
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
    ASSERT_TRUE(writeFileAtomically(path, data));
    std::string back;
    ASSERT_TRUE(readFile(path, back));
    EXPECT_EQ(back, data);
}

TEST_F(PathsTest, FailureLeavesTheTargetAndNoTemporaryFile)
{
    const std::string target = folder_.file("target");
    fs::create_directories(target + "/child");
    EXPECT_FALSE(writeFileAtomically(target, "text"));
    EXPECT_TRUE(fs::is_directory(target + "/child"));
    EXPECT_EQ(fileCount(), 1u);
    EXPECT_FALSE(writeFileAtomically(folder_.file("missing/file"), "text"));
}

std::string contentsOf(const std::string &path)
{
    std::string text;
    return readFile(path, text) ? text : "<unreadable>";
}

// A link is written through: its target gets the contents, the link stays a link, and the
// temporary file lives beside the target (a rename cannot cross file systems).
TEST_F(PathsTest, WritesThroughSymbolicLinksToTheirTarget)
{
    test::TempFolder elsewhere;
    struct Case {
        const char *what;
        std::string link;
        std::string linkTo;
        std::string target;
    };
    const Case cases[] = {
        {"relative", folder_.file("rel.ini"), "real.ini", folder_.file("real.ini")},
        {"to another folder", folder_.file("abs.ini"), elsewhere.file("far.ini"),
         elsewhere.file("far.ini")},
        {"chain", folder_.file("chain.ini"), "rel.ini", folder_.file("real.ini")},
        {"dangling", folder_.file("new.ini"), "created.ini", folder_.file("created.ini")},
    };
    ASSERT_TRUE(writeFileAtomically(folder_.file("real.ini"), "old"));
    ASSERT_TRUE(writeFileAtomically(elsewhere.file("far.ini"), "old"));
    for (const Case &c : cases) {
        ASSERT_EQ(::symlink(c.linkTo.c_str(), c.link.c_str()), 0) << c.what;
        const std::string text = std::string("written through ") + c.what;
        ASSERT_TRUE(writeFileAtomically(c.link, text)) << c.what;
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.what << ": the link was replaced";
        EXPECT_EQ(contentsOf(c.target), text) << c.what;
    }
    EXPECT_EQ(fileCount(), 6u) << "a temporary file was left";

    const std::string loop = folder_.file("loop.ini");
    ASSERT_EQ(::symlink("loop.ini", loop.c_str()), 0);
    EXPECT_FALSE(writeFileAtomically(loop, "text"));
    EXPECT_TRUE(fs::is_symlink(loop));
}

TEST_F(PathsTest, ReplacesAFileKeepingItsOwnerAndGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const std::string path = folder_.file("owned.ini");
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65533), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65533u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(contentsOf(path), "new");
}

// A writer that died leaves its temporary file; the next write of that name removes it,
// but never one another writer still holds, nor another file's.
TEST_F(PathsTest, ClearsStaleTemporaryFilesOfThatName)
{
    const std::string path = folder_.file("data.ini");
    const auto plant = [&](const std::string &name) {
        const std::string file = folder_.file(name);
        EXPECT_TRUE(writeFileAtomically(file, "partial"));
        return file;
    };
    const std::string stale = plant(".data.ini.cvtmp-Ab12Cd");
    const std::string busy = plant(".data.ini.cvtmp-Xy34Zw");
    const std::string otherFiles = plant(".other.ini.cvtmp-Qw12Er");
    const std::string notATemporary = plant(".data.ini.cvtmp-long-suffix");
    const int writer = ::open(busy.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    ASSERT_TRUE(writeFileAtomically(path, "complete"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(busy)) << "a writer's file in use was removed";
    EXPECT_TRUE(fs::exists(otherFiles));
    EXPECT_TRUE(fs::exists(notATemporary));
    EXPECT_EQ(contentsOf(path), "complete");
    ::close(writer);
}

using test::folderContents;

// Files of the user's that look like a temporary of the saved file are the user's: a save
// changes the file it saves and no other.
TEST_F(PathsTest, ASaveTouchesNoOtherFileOfTheFolder)
{
    const std::string path = folder_.file("notes.txt");
    ASSERT_TRUE(writeFileAtomically(path, "old notes"));
    for (const char *name :
         {".notes.txt.backup", ".notes.txt.Ab12Cd", ".notes.txt.cvtmp", ".notes.txt.cvtmp-Ab12C",
          ".notes.txt.cvtmp-Ab12Cd7", ".notes.txt.cvtmp-Ab_2Cd", "notes.txt.Ab12Cd", "notes.txt~",
          ".other.txt.cvtmp-Ab12Cd"})
        ASSERT_TRUE(writeFileAtomically(folder_.file(name), std::string("kept: ") + name));
    fs::create_directory(folder_.file(".notes.txt.cvtmp-Fo1der"));
    auto expected = folderContents(folder_.path());

    ASSERT_TRUE(writeFileAtomically(path, "new notes"));
    expected["notes.txt"] = "new notes";
    EXPECT_EQ(folderContents(folder_.path()), expected);
}

// Whether every byte of `text` belongs to a whole UTF-8 character.
bool isWholeUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        at += length;
    }
    return true;
}

// "a" and then two-byte letters: 1 + 2 * letters bytes.
std::string nameOfTwoByteLetters(std::size_t letters, const char *last = "\xC3\xA9")
{
    std::string name = "a";
    for (std::size_t i = 1; i < letters; ++i) name += "\xC3\xA9";
    return name + last;
}

// Every name the file system takes is saved, new and over itself, however little room it
// leaves for the name of its temporary file.
TEST_F(PathsTest, SavesNamesUpToTheLongestTheFolderTakes)
{
    const struct {
        const char *what;
        std::string name;
    } cases[] = {
        {"241 bytes", std::string(241, 'n')},
        {"242 bytes", std::string(242, 'n')},
        {"247 bytes", std::string(247, 'n')},
        {"248 bytes", std::string(248, 'n')},
        {"255 bytes", std::string(255, 'n')},
        {"255 bytes of two-byte letters", nameOfTwoByteLetters(127)},
    };
    for (const auto &c : cases) {
        const std::string path = folder_.file(c.name);
        for (const std::string text : {"first", "second"}) {
            errno = 0;
            const int error = writeFileAtomically(path, text) ? 0 : errno;
            EXPECT_EQ(error, 0) << c.what << ": not saved";
            EXPECT_EQ(folderContents(folder_.path()),
                      (std::map<std::string, std::string>{{c.name, text}}))
                << c.what;
        }
        fs::remove(path);
    }
}

// The temporary file of a name too long for the usual temporary name is named for that name
// alone: a writer that died leaves it, and the next save of that name removes it but leaves
// another name's, even one that differs only in its last letter. Its name cuts no letter.
TEST_F(PathsTest, ClearsStaleTemporariesOfTheLongestNames)
{
    const std::string name = nameOfTwoByteLetters(127);
    const std::string other = nameOfTwoByteLetters(127, "\xC3\xA8");
    ASSERT_EQ(name.size(), 255u);
    const auto dieSaving = [&](const std::string &saved) {
        return test::runInChild(test::dyingAtSync, [&] {
            writeFileAtomically(folder_.file(saved), "partial");
            return 0;
        });
    };
    ASSERT_EQ(dieSaving(name), -1) << "0: the writer did not reach its sync";
    const auto leftByName = folderContents(folder_.path());
    ASSERT_EQ(dieSaving(other), -1);
    const auto left = folderContents(folder_.path());
    ASSERT_EQ(leftByName.size(), 1u);
    ASSERT_EQ(left.size(), 2u) << "each writer leaves its temporary file";
    for (const auto &[entry, text] : left) {
        EXPECT_EQ(text, "partial");
        EXPECT_TRUE(entry.starts_with('.') && entry.find(".cvtmp-") != std::string::npos)
            << "not named as a temporary file: " << entry;
        EXPECT_TRUE(isWholeUtf8(entry)) << "a letter was cut: " << entry;
    }

    ASSERT_TRUE(writeFileAtomically(folder_.file(name), "complete"));
    auto expected = left;
    expected.erase(leftByName.begin()->first);
    expected[name] = "complete";
    EXPECT_EQ(folderContents(folder_.path()), expected);
    ASSERT_TRUE(writeFileAtomically(folder_.file(other), "complete too"));
    EXPECT_EQ(folderContents(folder_.path()),
              (std::map<std::string, std::string>{{name, "complete"}, {other, "complete too"}}));
}

TEST_F(PathsTest, ReadingAMissingFileFailsAndKeepsTheOutput)
{
    std::string out = "unchanged";
    EXPECT_FALSE(readFile(folder_.file("absent"), out));
    EXPECT_EQ(out, "unchanged");
}

ino_t inodeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t modeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether a file may be written is the system's judgement for the user who saves: a file the
// user may not write is refused and stays as it was; a file the user may write is saved,
// through a temporary file where the folder allows one, else in place. Run as an ordinary
// user (root writes any file whatever its mode).
TEST_F(PathsTest, SavesWhatTheUserMayWriteAndRefusesTheRest)
{
    const test::SaveFolders folders(folder_.path());
    const std::string &open = folders.Open;
    const std::string &closed = folders.Closed;
    const std::string sticky = folder_.file("sticky");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string old = "old contents, longer than the new";
    ASSERT_TRUE(test::placeFile(open + "/readonly.ini", old, 0444));
    ASSERT_TRUE(test::placeFile(open + "/writable.ini", old, 0666));
    ASSERT_TRUE(test::placeFile(closed + "/readonly.ini", old, 0444));
    ASSERT_TRUE(test::placeFile(closed + "/writable.ini", old, 0666));
    ASSERT_TRUE(test::placeFile(sticky + "/others.ini", old, 0666));
    ASSERT_TRUE(folders.Close());

    enum class Way { Refused, Replaced, InPlace };
    struct Case {
        const char *what;
        std::string path;
        Way way;
    };
    std::vector<Case> cases = {
        {"read-only file", open + "/readonly.ini", Way::Refused},
        {"writable file in a writable folder", open + "/writable.ini", Way::Replaced},
        {"writable file in a read-only folder", closed + "/writable.ini", Way::InPlace},
        {"read-only file in a read-only folder", closed + "/readonly.ini", Way::Refused},
        {"new file in a read-only folder", closed + "/new.ini", Way::Refused},
    };
    // Only another user's file shows what a sticky folder refuses: the rename.
    if (::geteuid() == 0)
        cases.push_back({"another user's writable file in a sticky folder", sticky + "/others.ini",
                         Way::InPlace});
    for (const Case &c : cases) {
        const ino_t before = inodeOf(c.path);
        const int answer = test::runUnprivileged([&] {
            errno = 0;
            return writeFileAtomically(c.path, "new") ? 0 : errno;
        });
        if (c.way == Way::Refused) {
            EXPECT_EQ(answer, EACCES) << c.what;
            EXPECT_EQ(inodeOf(c.path), before) << c.what;
            EXPECT_EQ(before == 0 ? old : contentsOf(c.path), old) << c.what;
            continue;
        }
        EXPECT_EQ(answer, 0) << c.what;
        EXPECT_EQ(contentsOf(c.path), "new") << c.what;
        EXPECT_EQ(modeOf(c.path), 0666u) << c.what;
        EXPECT_EQ(inodeOf(c.path) == before, c.way == Way::InPlace)
            << c.what << ": in place, or replaced whole where the folder allows";
    }
    for (const std::string &folder : {open, closed, sticky})
        for (const auto &entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with('.'))
                << "a temporary file was left: " << entry.path();
}

// A rewrite in place that fails leaves the file as it was: past the limit on a file's size it
// is refused before it writes, and one that fails part-way (an I/O error) puts back what it
// changed before it answers; where even that fails, errno says that the file is damaged.
TEST_F(PathsTest, ARewriteInPlaceThatFailsLeavesTheFileAsItWas)
{
    const test::SaveFolders folders(folder_.path());
    const std::string path = folders.Closed + "/data.bin";
    const std::string old(4096, 'o');
    ASSERT_TRUE(test::placeFile(path, old, 0666));
    ASSERT_TRUE(folders.Close());
    const struct {
        const char *what;
        std::function<bool()> failure;
        int error;
    } cases[] = {
        {"a size limit beyond the old contents", test::fileSizeLimit(8192), EFBIG},
        {"a size limit within the old contents", test::fileSizeLimit(2048), EFBIG},
        {"a disk that fails every sync", test::failingSyncs, ENOTRECOVERABLE},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(writeFileAtomically(path, old)) << c.what;
        const ino_t before = inodeOf(path);
        const int answer = test::runUnprivilegedAfter(c.failure, [&] {
            errno = 0;
            return writeFileAtomically(path, std::string(16384, 'n')) ? 0 : errno;
        });
        EXPECT_EQ(answer, c.error) << c.what;
        EXPECT_EQ(inodeOf(path), before) << c.what;
        // A damaged file holds what the disk made of it.
        if (answer == EFBIG) {
            const std::string now = contentsOf(path);
            EXPECT_TRUE(now == old) << c.what << ": " << now.size() << " bytes, "
                                    << std::count(now.begin(), now.end(), 'n') << " of them new";
        }
    }
}

// A save whose file would pass the limit on a file's size is refused before it writes a byte,
// also where the signal the kernel sends with such a write ends the process, as it does by
// default: the saver lives, the old file stays whole and the folder holds nothing new. In place
// the old contents must fit as well, or a failure could not put them back.
TEST_F(PathsTest, ASaveBeyondTheFileSizeLimitIsRefusedUnwritten)
{
    constexpr rlim_t limit = 8192;
    const auto limited = test::fileSizeLimit(limit, test::SizeSignal::Default);
    const auto limitedOnAFailingDisk = [&] { return limited() && test::failingSyncs(); };
    const test::SaveFolders folders(folder_.path());
    const std::string within(limit / 2, 'o');
    const std::string beyond(limit * 3 / 2, 'o');
    const std::string exactly(limit, 'n');
    const std::string past(limit + 1, 'n');
    const struct {
        const char *what;
        std::string folder;
        std::string old;
        std::string contents;
        std::function<bool()> failure;
        bool saved;
    } cases[] = {
        {"through a temporary, past the limit", folders.Open, within, past, limited, false},
        {"through a temporary, exactly the limit", folders.Open, within, exactly, limited, true},
        {"through a temporary, an old file past the limit", folders.Open, beyond, "new", limited,
         true},
        {"in place, past the limit", folders.Closed, within, past, limited, false},
        {"in place, exactly the limit", folders.Closed, within, exactly, limited, true},
        {"in place, an old file past the limit", folders.Closed, beyond, "new", limited, false},
        {"in place, an old file past the limit, on a disk that fails every sync", folders.Closed,
         beyond, "new", limitedOnAFailingDisk, false},
    };
    int number = 0;
    std::vector<std::string> paths;
    for (const auto &c : cases) {
        paths.push_back(c.folder + "/file" + std::to_string(++number) + ".bin");
        ASSERT_TRUE(test::placeFile(paths.back(), c.old, 0666)) << c.what;
    }
    ASSERT_TRUE(folders.Close());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        auto expected = folderContents(c.folder);
        const int answer = test::runUnprivilegedAfter(c.failure, [&] {
            errno = 0;
            return writeFileAtomically(paths[i], c.contents) ? 0 : errno;
        });
        EXPECT_EQ(answer, c.saved ? 0 : EFBIG) << c.what << " (-1: the saver died)";
        if (c.saved) expected[fs::path(paths[i]).filename().string()] = c.contents;
        const auto now = folderContents(c.folder);
        EXPECT_TRUE(now == expected) << c.what << ": " << test::namesAndSizes(now) << "instead of "
                                     << test::namesAndSizes(expected);
    }
}

// Only regular files of at most MaxReadFileSize bytes are read: a FIFO never blocks the
// reader and a device never fills its memory. errno tells why a file was refused.
TEST_F(PathsTest, ReadsOnlyRegularFilesUpToTheLimit)
{
    const std::string fifo = folder_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string toZero = folder_.file("zero-link");
    ASSERT_EQ(::symlink("/dev/zero", toZero.c_str()), 0);
    const std::string big = folder_.file("big");
    ASSERT_TRUE(test::placeFile(big, "", 0600));
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(MaxReadFileSize + 1)), 0);
    const struct {
        const char *what;
        std::string path;
        int error;
    } cases[] = {
        {"a FIFO without a writer", fifo, EACCES},
        {"a device", "/dev/zero", EACCES},
        {"a link to a device", toZero, EACCES},
        {"a folder", folder_.path(), EISDIR},
        {"a file above the limit", big, EFBIG},
        {"a missing file", folder_.file("absent"), ENOENT},
    };
    const test::LateFifoWriter unblock(fifo);
    for (const auto &c : cases) {
        std::string out = "unchanged";
        errno = 0;
        EXPECT_FALSE(readFile(c.path, out)) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
        EXPECT_EQ(out, "unchanged") << c.what;
    }
}

// Without memory for the contents the read is refused, and the reader goes on.
TEST_F(PathsTest, ReadingWithoutMemoryForTheContentsFails)
{
    if (!test::CanLimitMemory) GTEST_SKIP() << "the sanitizers reserve the address space";
    const std::string path = folder_.file("large");
    ASSERT_TRUE(test::placeFile(path, "", 0600));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(MaxReadFileSize)), 0);
    const int answer = test::runWithSpareMemory(4u << 20, [&] {
        std::string out = "unchanged";
        errno = 0;
        const bool read = readFile(path, out);
        return read ? 0 : out == "unchanged" ? errno : 252;
    });
    EXPECT_EQ(answer, ENOMEM);
}

TEST_F(PathsTest, ReadsAFileOfExactlyTheLimit)
{
    const std::string path = folder_.file("limit");
    ASSERT_TRUE(test::placeFile(path, "", 0600));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(MaxReadFileSize)), 0);
    std::string out;
    ASSERT_TRUE(readFile(path, out));
    EXPECT_EQ(out.size(), MaxReadFileSize);
}

// Sets (or, with nullptr, unsets) an environment variable for one test and restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(DataRoot, FollowsTheEnvironment)
{
    struct Case {
        const char *dataDir;
        const char *dataHome;
        const char *home;
        const char *expected;
    };
    const Case cases[] = {
        {"/srv/cv", "/x", "/h", "/srv/cv/"},
        {"/srv/cv/", nullptr, "/h", "/srv/cv/"},
        {"", "/data", "/h", "/data/corvane/AppData/"},
        {nullptr, "/data/", "/h", "/data/corvane/AppData/"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/corvane/AppData/"},
        {nullptr, "relative", "/home/u", "/home/u/.local/share/corvane/AppData/"},
    };
    for (const Case &c : cases) {
        const ScopedEnv dataDir("CV_DATA_DIR", c.dataDir);
        const ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(dataRoot(), c.expected)
            << (c.dataDir ? c.dataDir : "-") << " " << (c.dataHome ? c.dataHome : "-");
    }
}

} // namespace
} // namespace cvp
