#pragma once
// Folders for saves judged as an ordinary user would be (see ChildProcess.h): one that takes
// new files from anyone, and one that, once closed, takes none while its files keep their
// own modes; and what a folder holds, to compare before and after a save.

#include <cvplatform/Paths.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace cvp::test
{

/// Saves `contents` at `path` and gives the file `mode`; false when either fails.
inline bool placeFile(const std::string &path, std::string_view contents, mode_t mode)
{
    return writeFileAtomically(path, contents) && ::chmod(path.c_str(), mode) == 0;
}

/// Everything below `folder`, by its path from there, with its contents (a folder: "<folder>").
inline std::map<std::string, std::string> folderContents(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string text;
        if (entry.is_directory())
            text = "<folder>";
        else if (!readFile(entry.path().string(), text))
            text = "<unreadable>";
        files[entry.path().lexically_relative(folder).string()] = text;
    }
    return files;
}

/// The names and sizes of such files, to tell where two listings part.
inline std::string namesAndSizes(const std::map<std::string, std::string> &files)
{
    std::string listing;
    for (const auto &[name, text] : files)
        listing += name + " (" + std::to_string(text.size()) + " bytes) ";
    return listing;
}

class SaveFolders
{
public:
    /// Makes both inside `root` (a test's own folder), which everyone may then enter.
    explicit SaveFolders(const std::string &root) : Open(root + "/open"), Closed(root + "/closed")
    {
        if (::chmod(root.c_str(), 0755) != 0 || ::mkdir(Open.c_str(), 0700) != 0 ||
            ::chmod(Open.c_str(), 0777) != 0 || ::mkdir(Closed.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make the folders");
    }
    /// Opened again, so that the test's folder can be removed whole.
    ~SaveFolders() { ::chmod(Closed.c_str(), 0755); }
    SaveFolders(const SaveFolders &) = delete;
    SaveFolders &operator=(const SaveFolders &) = delete;

    /// From now on `Closed` takes no new file (and gives up none).
    bool Close() const { return ::chmod(Closed.c_str(), 0555) == 0; }

    const std::string Open;
    const std::string Closed;
};

} // namespace cvp::test
