#include "cvplatform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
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

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the rename itself durable; a failure here leaves a complete file either way.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isPlainXmlName(std::string_view name)
{
    if (name.empty() || name.size() > MaxFolderNameLength) return false;
    if (!isAsciiLetter(name.front()) && name.front() != '_') return false;
    for (char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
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
    const std::string folder = folderOf(path);
    std::string temp = folder + "/." + baseNameOf(path) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    temp = name.data();

    // The replacement keeps the old file's permissions; a new file gets the usual ones.
    struct stat old;
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : defaultFileMode();
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool readFile(const std::string &path, std::string &contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    contents = std::move(data);
    return true;
}

} // namespace cvp
