#include "cvplatform/Paths.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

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
