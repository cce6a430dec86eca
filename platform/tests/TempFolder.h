/*
 * Gives each test a private folder made by mkdtemp under the system temp directory. The destructor
 * first gives the owner full permissions on the top folder, then removes everything, ignoring
 * errors. Copies are deleted, so only one object removes the folder.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <stdexcept>
#include <string>

#include <cstdlib>

namespace cvp::test
{

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvp-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the pattern becomes the folder's path.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace cvp::test
