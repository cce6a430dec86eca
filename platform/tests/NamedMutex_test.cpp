#include "cvplatform/NamedMutex.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cvp
{
namespace
{

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

// Lock files go to a fresh runtime folder per test.
class NamedMutexTest : public ::testing::Test
{
protected:
    test::TempFolder runtime_;
    ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
};

// Answers whether a forked child process could take the mutex.
bool childCanAcquire(const std::string &name)
{
    const pid_t pid = ::fork();
    if (pid == 0) _exit(NamedMutex::tryAcquire(name) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(NamedMutexTest, SecondAcquireInTheSameProcessFails)
{
    auto first = NamedMutex::tryAcquire("Engine");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(NamedMutex::tryAcquire("Engine"), nullptr);
    first.reset();
    EXPECT_NE(NamedMutex::tryAcquire("Engine"), nullptr) << "not released on destruction";
}

TEST_F(NamedMutexTest, AnotherProcessCannotTakeAHeldMutex)
{
    auto held = NamedMutex::tryAcquire("Program");
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(childCanAcquire("Program"));
    EXPECT_TRUE(childCanAcquire("Other"));
    held.reset();
    EXPECT_TRUE(childCanAcquire("Program"));
}

TEST_F(NamedMutexTest, ReleasedWhenTheHolderProcessDies)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto m = NamedMutex::tryAcquire("Crashy").release(); // never destroyed
        _exit(m ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(NamedMutex::tryAcquire("Crashy"), nullptr);
}

TEST_F(NamedMutexTest, NamesCannotLeaveTheFolderAndStayDistinct)
{
    auto slashed = NamedMutex::tryAcquire("../a/b");
    auto underscored = NamedMutex::tryAcquire(".._a_b");
    auto empty = NamedMutex::tryAcquire("");
    EXPECT_NE(slashed, nullptr);
    EXPECT_NE(underscored, nullptr);
    EXPECT_NE(empty, nullptr);
    for (const auto &entry : fs::directory_iterator(runtime_.path())) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        EXPECT_EQ(entry.path().filename().string().find('/'), std::string::npos);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(runtime_.path()), fs::directory_iterator()), 3);
}

TEST_F(NamedMutexTest, UsesTheRuntimeFolder)
{
    EXPECT_EQ(NamedMutex::lockFolder(), runtime_.path());
}

class NamedMutexFallbackTest : public ::testing::Test
{
protected:
    test::TempFolder tmp_;
    ScopedEnv noRuntime_{"XDG_RUNTIME_DIR", nullptr};
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
    std::string expected_ = tmp_.path() + "/cvplatform-" + std::to_string(::geteuid());
};

TEST_F(NamedMutexFallbackTest, CreatesAPrivateFolderUnderTheTemporaryDirectory)
{
    EXPECT_EQ(NamedMutex::lockFolder(), expected_);
    auto m = NamedMutex::tryAcquire("Engine");
    ASSERT_NE(m, nullptr);
    struct stat st;
    ASSERT_EQ(::stat(expected_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(NamedMutex::tryAcquire("Engine"), nullptr);
}

TEST_F(NamedMutexFallbackTest, RefusesAFolderOthersCanWrite)
{
    ASSERT_EQ(::mkdir(expected_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(expected_.c_str(), 0777), 0);
    EXPECT_EQ(NamedMutex::tryAcquire("Engine"), nullptr);
}

TEST_F(NamedMutexFallbackTest, RefusesAFolderOfAnotherUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(::mkdir(expected_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(expected_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(NamedMutex::tryAcquire("Engine"), nullptr);
}

TEST_F(NamedMutexFallbackTest, RefusesASymbolicLinkInPlaceOfTheFolder)
{
    test::TempFolder elsewhere;
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), expected_.c_str()), 0);
    EXPECT_EQ(NamedMutex::tryAcquire("Engine"), nullptr);
}

} // namespace
} // namespace cvp
