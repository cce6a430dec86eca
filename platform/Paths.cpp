#include "cvplatform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvp
{

namespace
{

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file would get from open(..., 0666), read without changing the umask.
mode_t defaultFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

// Writes `data` from the start of the file; answers how many bytes went in (fewer than all
// with errno telling why).
std::size_t writeFromStart(int fd, std::string_view data)
{
    std::size_t put = 0;
    while (put < data.size()) {
        const ssize_t n =
            ::pwrite(fd, data.data() + put, data.size() - put, static_cast<off_t>(put));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        put += static_cast<std::size_t>(n);
    }
    return put;
}

bool writeWhole(int fd, std::string_view data)
{
    return writeFromStart(fd, data) == data.size();
}

// Makes the rename itself durable; a failure here leaves a complete file either way.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file `path` names once its symbolic links are followed (it need not exist yet), so a
// rewrite replaces the link's target and keeps the link; nullopt for a loop of links.
std::optional<std::string> linkTarget(std::string path)
{
    constexpr int maxLinks = 40; // as the kernel allows in one lookup
    for (int hops = 0; hops <= maxLinks; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) == link.size()) return std::nullopt;
        const std::string to(link.data(), static_cast<std::size_t>(n));
        path = to.starts_with('/') ? to : folderOf(path) + "/" + to;
    }
    return std::nullopt;
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Temporary files of `base` are named ".<base>.cvtmp-XXXXXX" (mkostemp's six letters and
// digits) and locked while written. The marker keeps the clean-up off the user's own files
// beside the target, such as ".<base>.backup".
constexpr std::size_t TemporaryLetters = 6;
constexpr std::string_view TemporaryMarker = ".cvtmp-";

// The longest name the folder takes.
std::size_t nameLimit(const std::string &folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// 64-bit FNV-1a, in sixteen hex digits: the same name gives the same digits everywhere.
std::string nameHash(std::string_view name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (auto at = hex.rbegin(); at != hex.rend(); ++at, hash >>= 4) *at = digits[hash & 0xF];
    return hex;
}

// At most `bytes` bytes of `name`, never ending inside a UTF-8 character.
std::string_view leadingCharacters(std::string_view name, std::size_t bytes)
{
    std::size_t cut = std::min(bytes, name.size());
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// The name of a temporary file of `base` without its six letters. A name too long for
// ".<base>.cvtmp-" in its folder has ".<start of base>.cvtmp-<hash of base>-" instead: the hash
// keeps it this name's alone, and since no usual one has hex digits before its letters, it
// is never taken for the temporary of another name.
std::string temporaryPrefix(const std::string &folder, const std::string &base)
{
    const std::size_t limit = nameLimit(folder);
    const std::string usual = "." + base + std::string(TemporaryMarker);
    if (usual.size() + TemporaryLetters <= limit) return usual;
    const std::string tail = std::string(TemporaryMarker) + nameHash(base) + "-";
    const std::size_t fixed = 1 + tail.size() + TemporaryLetters;
    return "." + std::string(leadingCharacters(base, limit > fixed ? limit - fixed : 0)) + tail;
}

bool isTemporary(std::string_view entry, const std::string &prefix)
{
    return entry.size() == prefix.size() + TemporaryLetters && entry.starts_with(prefix) &&
           std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return isAsciiLetter(c) || isAsciiDigit(c); });
}

// Removes a temporary file no writer holds any more (left by a process that died).
void removeIfStale(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened;
    struct stat named;
    // Still the same file under that name, and nobody writing it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        S_ISREG(opened.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
        ::unlink(path.c_str());
    ::close(fd);
}

void removeStaleTemporaries(const std::string &folder, const std::string &prefix)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> candidates;
    while (const dirent *entry = ::readdir(dir))
        if (isTemporary(entry->d_name, prefix)) candidates.push_back(folder + "/" + entry->d_name);
    ::closedir(dir);
    for (const std::string &path : candidates) removeIfStale(path);
}

// A fresh temporary file named `prefix` and six letters, locked so that no other writer
// takes it for stale.
int createTemporary(const std::string &folder, const std::string &prefix, std::string &temp)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string pattern = folder + "/" + prefix + std::string(TemporaryLetters, 'X');
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat st;
        // Another writer may have found it unlocked and removed it just now.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            temp = pattern;
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// The replacement keeps the old file's owner and group where the system allows it (the
// group alone when we are a member of it) and its permissions; a new file gets the usual.
bool takeOverAttributes(int fd, const std::string &path)
{
    struct stat old;
    if (::stat(path.c_str(), &old) != 0) return ::fchmod(fd, defaultFileMode()) == 0;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // After the owner: a change of owner clears the set-id bits.
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// $HOME, else the password database's home of the user.
std::string homeFolder()
{
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd *entry = ::getpwuid(::getuid())) home = entry->pw_dir;
    }
    return home;
}

// Longest name a folder can have.
constexpr std::size_t MaxFolderNameLength = 255;

bool isPlainXmlName(std::string_view name)
{
    if (name.empty() || name.size() > MaxFolderNameLength) return false;
    if (!isAsciiLetter(name.front()) && name.front() != '_') return false;
    for (char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

// Only regular files are read or written whole; errno says why another is refused.
bool isRegularFile(const struct stat &st)
{
    if (S_ISREG(st.st_mode)) return true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return false;
}

// Whether a file of `size` bytes fits this process's limit on a file's size (bytes may be
// written below the limit, none at it or past it); EFBIG when it does not. Known before the
// write: a write past the limit raises SIGXFSZ, which ends the process unless its host
// ignores the signal, and the host's signals are not ours to change.
bool withinFileSizeLimit(std::size_t size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        size <= limit.rlim_cur)
        return true;
    errno = EFBIG;
    return false;
}

// Keeps the error of a failed step across the clean-up after it.
class KeptErrno
{
public:
    KeptErrno() : error_(errno) {}
    ~KeptErrno() { errno = error_; }
    KeptErrno(const KeptErrno &) = delete;
    KeptErrno &operator=(const KeptErrno &) = delete;

private:
    int error_;
};

// The atomic save: a temporary file beside the target, renamed over it.
bool replaceThroughTemporary(const std::string &target, std::string_view contents)
{
    const std::string folder = folderOf(target);
    const std::string prefix = temporaryPrefix(folder, baseNameOf(target));
    removeStaleTemporaries(folder, prefix);
    std::string temp;
    const int fd = createTemporary(folder, prefix, temp);
    if (fd < 0) return false;

    // Renamed (or removed) while still locked, so no other writer takes it for stale.
    const bool written =
        takeOverAttributes(fd, target) && writeWhole(fd, contents) && ::fsync(fd) == 0;
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        const KeptErrno kept;
        ::unlink(temp.c_str());
        ::close(fd);
        return false;
    }
    ::close(fd);
    syncFolder(folder);
    return true;
}

// Reads at most MaxReadFileSize bytes; EFBIG when there is more, ENOMEM when there is no
// memory for them.
bool readOpenedFile(int fd, std::string &contents)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !isRegularFile(st)) return false;
    try {
        std::string data;
        data.reserve(static_cast<std::size_t>(
            std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), MaxReadFileSize)));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (data.size() + static_cast<std::size_t>(n) > MaxReadFileSize) {
                errno = EFBIG;
                return false;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        contents = std::move(data);
        return true;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
}

// Takes the room for `size` bytes, so that a full disk refuses the save before the file is
// touched; a file system that cannot take it ahead just writes.
bool takeRoom(int fd, std::size_t size)
{
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
        return true;
    return errno != ENOSPC && errno != EDQUOT;
}

// Replaces the file's contents `old` by `contents`. A write that fails part-way (a limit on
// the file's size, a quota, an I/O error) puts back what it changed before answering, with
// the error that stopped it; ENOTRECOVERABLE when even that fails.
bool rewrite(int fd, std::string_view contents, std::string_view old)
{
    const std::size_t put = writeFromStart(fd, contents);
    const bool cut = put == contents.size() && ::ftruncate(fd, static_cast<off_t>(put)) == 0;
    if (cut && ::fsync(fd) == 0) return true;
    const int error = errno;
    // What changed: the bytes written over, and once the file was cut, its old end too.
    const std::size_t changed = cut ? old.size() : std::min(put, old.size());
    const bool putBack = writeWhole(fd, old.substr(0, changed)) &&
                         ::ftruncate(fd, static_cast<off_t>(old.size())) == 0 && ::fsync(fd) == 0;
    errno = putBack ? error : ENOTRECOVERABLE;
    return false;
}

// Rewrites an existing file in place, its old contents kept aside to put back: they too
// must fit the limit on a file's size, for putting them back writes them whole.
bool writeInPlace(const std::string &target, std::string_view contents)
{
    const int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string old;
    const bool written = readOpenedFile(fd, old) && withinFileSizeLimit(old.size()) &&
                         takeRoom(fd, contents.size()) && rewrite(fd, contents, old);
    const KeptErrno kept;
    ::close(fd);
    return written;
}

} // namespace

std::string dataRoot()
{
    const std::string explicitRoot = environment("CV_DATA_DIR");
    if (!explicitRoot.empty()) return withTrailingSlash(explicitRoot);
    std::string dataHome = environment("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (dataHome.empty() || dataHome.front() != '/') dataHome = homeFolder() + "/.local/share";
    return withTrailingSlash(dataHome) + "corvane/AppData/";
}

std::optional<std::string> deviceFolderName(std::string_view moduleNo, std::string_view serialNo)
{
    std::string name;
    name.reserve(moduleNo.size() + 1 + serialNo.size());
    name.append(moduleNo).append("_").append(serialNo);
    if (!isPlainXmlName(name)) return std::nullopt;
    return name;
}

bool writeFileAtomically(const std::string &path, std::string_view contents)
{
    const std::optional<std::string> target = linkTarget(path);
    if (!target) {
        errno = ELOOP;
        return false;
    }
    struct stat st;
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists) {
        if (!isRegularFile(st)) return false;
        // What the user may not write stays as it is, whatever the folder allows.
        if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return false;
    }
    if (!withinFileSizeLimit(contents.size())) return false;
    if (replaceThroughTemporary(*target, contents)) return true;
    // A folder that takes no new file (or, sticky, no rename over another's file) still
    // lets the user rewrite a file that the user may write.
    if (exists && (errno == EACCES || errno == EPERM)) return writeInPlace(*target, contents);
    return false;
}

bool readFile(const std::string &path, std::string &contents)
{
    // Anything but a regular file is refused before it is opened: opening a FIFO would wait
    // for a writer, and reading a device may never end.
    struct stat named;
    if (::stat(path.c_str(), &named) != 0 || !isRegularFile(named)) return false;
    if (static_cast<std::uintmax_t>(named.st_size) > MaxReadFileSize) {
        errno = EFBIG;
        return false;
    }
    // Not blocking, in case another kind of file has taken the name since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = readOpenedFile(fd, contents);
    const KeptErrno kept;
    ::close(fd);
    return read;
}

} // namespace cvp
