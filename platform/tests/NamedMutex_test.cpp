/*
 * Tests a per-name lock that tryAcquireIn takes in a given folder and tryAcquire takes in the
 * per-user folder. Each call returns null unless it acquired, and reports Acquired, AlreadyHeld or
 * Failed through an optional Outcome pointer. Holding ends when the returned object is destroyed
 * or when the holder process exits. Cross-process cases fork a child that tries a name and returns
 * its Outcome as its exit status. Folder cases check that names stay inside the folder, that the
 * folder is created as 0700, and that folders others could write, own or redirect are refused.
 */
#include "cvplatform/NamedMutex.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cvp
{
namespace
{

namespace fs = std::filesystem;
using Outcome = NamedMutex::Outcome;

// Lock files go to a fresh folder per test, through tryAcquireIn.
class NamedMutexTest : public ::testing::Test
{
protected:
    test::TempFolder tmp_;
    // Declared after tmp_, so it is initialized after tmp_. The "locks" folder is not made here;
    // tryAcquireIn creates it.
    std::string folder_ = tmp_.file("locks");

    std::unique_ptr<NamedMutex> acquire(const std::string &name, Outcome *outcome = nullptr)
    {
        return NamedMutex::tryAcquireIn(folder_, name, outcome);
    }

    // Answers what a forked child process gets for the mutex.
    Outcome childOutcome(const std::string &name)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // If acquire never writes o, the child reports Failed.
            Outcome o = Outcome::Failed;
            acquire(name, &o);
            // The Outcome's integer value is the exit code. _exit skips the parent's gtest
            // teardown and unflushed stdio copied into the child.
            _exit(static_cast<int>(o));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that a signal ends counts as Failed.
        return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : Outcome::Failed;
    }
};

TEST_F(NamedMutexTest, SecondAcquireInTheSameProcessIsToldItIsHeld)
{
    Outcome outcome = Outcome::Failed;
    auto first = acquire("Engine", &outcome);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(outcome, Outcome::Acquired);
    // A second acquire of a held name fails even in the holder's own process, so the lock is not
    // re-entrant.
    EXPECT_EQ(acquire("Engine", &outcome), nullptr);
    EXPECT_EQ(outcome, Outcome::AlreadyHeld);
    first.reset();
    EXPECT_NE(acquire("Engine"), nullptr) << "not released on destruction";
}

TEST_F(NamedMutexTest, AnotherProcessIsToldItIsHeld)
{
    auto held = acquire("Program");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(childOutcome("Program"), Outcome::AlreadyHeld);
    // A different name is a separate lock, free while "Program" is held.
    EXPECT_EQ(childOutcome("Other"), Outcome::Acquired);
    held.reset();
    EXPECT_EQ(childOutcome("Program"), Outcome::Acquired);
}

TEST_F(NamedMutexTest, ReleasedWhenTheHolderProcessDies)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto m = acquire("Crashy").release(); // never destroyed
        _exit(m ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(acquire("Crashy"), nullptr);
}

TEST_F(NamedMutexTest, NamesCannotLeaveTheFolderAndStayDistinct)
{
    auto slashed = acquire("../a/b");
    auto underscored = acquire(".._a_b");
    auto empty = acquire("");
    EXPECT_NE(slashed, nullptr);
    EXPECT_NE(underscored, nullptr);
    EXPECT_NE(empty, nullptr);
    for (const auto &entry : fs::directory_iterator(folder_)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        EXPECT_EQ(entry.path().filename().string().find('/'), std::string::npos);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3);
}

TEST_F(NamedMutexTest, CreatesItsFolderPrivate)
{
    ASSERT_NE(acquire("Engine"), nullptr);
    struct stat st;
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    // Only the permission bits are compared, not the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder others could plant lock files in is never trusted; that is a failure, not a
// mutex someone holds.
TEST_F(NamedMutexTest, AFolderThatIsNotOursAloneIsAFailure)
{
    struct Case {
        const char *what;
        bool needsRoot;
        std::function<void(const std::string &folder)> prepare;
    };
    test::TempFolder elsewhere;
    // The link target itself is private, so in the symbolic-link case the refusal can only come
    // from the link.
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0700), 0);
    const Case cases[] = {
        {"others can write", false,
         [](const std::string &f) {
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(f.c_str(), 0777), 0);
         }},
        {"another user's", true,
         [](const std::string &f) {
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         }},
        {"a symbolic link", false,
         [&](const std::string &f) {
             ASSERT_EQ(::symlink(elsewhere.path().c_str(), f.c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue; // only root can give the folder away
        test::TempFolder root;
        const std::string folder = root.file("locks");
        c.prepare(folder);
        // Starting at Acquired proves that tryAcquireIn itself wrote Failed.
        Outcome outcome = Outcome::Acquired;
        EXPECT_EQ(NamedMutex::tryAcquireIn(folder, "Engine", &outcome), nullptr) << c.what;
        EXPECT_EQ(outcome, Outcome::Failed) << c.what;
    }
}

TEST_F(NamedMutexTest, ANameTooLongForAFileIsAFailure)
{
    Outcome outcome = Outcome::Acquired;
    // 300 bytes is longer than a 255-byte file name.
    EXPECT_EQ(acquire(std::string(300, 'n'), &outcome), nullptr);
    EXPECT_EQ(outcome, Outcome::Failed);
}

// The real folder, with a name no other test uses.
TEST(NamedMutexFolderTest, OneFolderPerUserWhateverTheEnvironment)
{
    test::TempFolder runtime;
    test::TempFolder tmpdir;
    // The folder depends only on the effective uid, not on XDG_RUNTIME_DIR or TMPDIR, which the
    // child changes.
    const std::string expected = "/tmp/cvplatform-" + std::to_string(::geteuid());
    EXPECT_EQ(NamedMutex::lockFolder(), expected);

    // The pid keeps concurrent runs of this test from sharing a name in the real folder.
    const std::string name = "NamedMutexFolderTest-" + std::to_string(::getpid());
    auto held = NamedMutex::tryAcquire(name);
    ASSERT_NE(held, nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The same user started from another session: other runtime and temporary folders.
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("TMPDIR", tmpdir.path().c_str(), 1);
        Outcome o = Outcome::Failed;
        NamedMutex::tryAcquire(name, &o);
        // The child passes only if its folder is unchanged and it found the name held.
        _exit(NamedMutex::lockFolder() == expected && o == Outcome::AlreadyHeld ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a process with another environment took the held mutex";
    // The lock is released before the test unlinks its file, so the shared per-user folder keeps
    // no file from this test.
    held.reset();
    ::unlink((expected + "/" + name + ".lock").c_str());
}

} // namespace
} // namespace cvp
