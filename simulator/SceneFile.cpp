/*
 * Keeps per-device key lists in memory, writes them as a scene file into a private temporary
 * folder, and deletes that folder with its contents on destruction.
 */
#include "SceneFile.h"

#include <cvplatform/Paths.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace cvsim
{

namespace
{

std::string makeFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the X's in place, so pattern
    // becomes the folder path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvsim-scene-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a folder for the scene file");
    return pattern;
}

} // namespace

SceneFile::SceneFile() : folder_(makeFolder()), path_(folder_ + "/scene.ini") {}

SceneFile::~SceneFile()
{
    // Errors are ignored: a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

size_t SceneFile::addDevice(const Keys &keys)
{
    devices_.push_back(keys);
    // Indices start at 0; save() writes index 0 as [Device1].
    return devices_.size() - 1;
}

void SceneFile::set(size_t index, const std::string &key, const std::string &value)
{
    // at() throws std::out_of_range for an unknown index; an existing key keeps its position and
    // takes the new value.
    Keys &keys = devices_.at(index);
    for (auto &[name, old] : keys) {
        if (name == key) {
            old = value;
            return;
        }
    }
    keys.emplace_back(key, value);
}

void SceneFile::removeLastDevice()
{
    if (!devices_.empty()) devices_.pop_back();
}

bool SceneFile::save()
{
    std::string text;
    for (size_t i = 0; i < devices_.size(); ++i) {
        text += "[Device" + std::to_string(i + 1) + "]\n";
        for (const auto &[key, value] : devices_[i]) text += key + '=' + value + '\n';
        text += '\n';
    }
    return cvp::writeFileAtomically(path_, text);
}

} // namespace cvsim
