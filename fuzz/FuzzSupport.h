#pragma once
// What every fuzz harness needs: a broken invariant stops the run where libFuzzer sees it, and
// a scratch folder for the files a harness writes, in memory where the system offers it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cvfuzz
{

inline void check(bool holds, const char *what)
{
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeAll(const std::string &path, const void *data, size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

/// A folder of this process, removed when the run ends normally.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string &name)
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        path_ = (base / (name + "-" + std::to_string(::getpid()))).string() + "/";
        fs::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    /// The folder's path, ending in '/'.
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace cvfuzz
