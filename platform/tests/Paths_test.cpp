#include "cvplatform/Paths.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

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
    const std::string stale = plant(".data.ini.Ab12Cd");
    const std::string busy = plant(".data.ini.Xy34Zw");
    const std::string otherFiles = plant(".other.ini.Qw12Er");
    const std::string notATemporary = plant(".data.ini.long-suffix");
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

TEST_F(PathsTest, ReadingAMissingFileFailsAndKeepsTheOutput)
{
    std::string out = "unchanged";
    EXPECT_FALSE(readFile(folder_.file("absent"), out));
    EXPECT_EQ(out, "unchanged");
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
