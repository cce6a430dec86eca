#include "cvplatform/NamedMutex.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvp
{

namespace
{

// Our private folder: created 0700, and trusted only while it is a real directory owned by
// us that nobody else can write to.
bool ensurePrivateFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Keeps letters, digits, '-', '_' and '.'; writes every other byte as %XX, so distinct
// names stay distinct and none can leave the folder.
std::string fileNameFor(const std::string &name)
{
    std::string out;
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out + ".lock";
}

} // namespace

std::string NamedMutex::lockFolder()
{
    // Not the runtime or temporary folder of the environment: two processes of the user
    // with different environments must still meet at one lock file.
    return "/tmp/cvplatform-" + std::to_string(::geteuid());
}

std::unique_ptr<NamedMutex> NamedMutex::tryAcquire(const std::string &name, Outcome *outcome)
{
    return tryAcquireIn(lockFolder(), name, outcome);
}

std::unique_ptr<NamedMutex> NamedMutex::tryAcquireIn(const std::string &folder,
                                                     const std::string &name, Outcome *outcome)
{
    const auto answer = [outcome](Outcome o) {
        if (outcome) *outcome = o;
    };
    answer(Outcome::Failed);
    if (!ensurePrivateFolder(folder)) return nullptr;
    const std::string path = folder + "/" + fileNameFor(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    // Locks belong to the open file description, so a second open in this process
    // conflicts just like another process does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) answer(Outcome::AlreadyHeld);
        ::close(fd);
        return nullptr;
    }
    answer(Outcome::Acquired);
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::NamedMutex(int fd) : fd_(fd) {}

NamedMutex::~NamedMutex()
{
    // Closing releases the lock. The file stays: unlinking it would let a newcomer lock a
    // fresh file while another process still holds the old one.
    ::close(fd_);
}

} // namespace cvp
