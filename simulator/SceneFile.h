#pragma once
// A scene file in a temporary folder of its own, for tests and demos: devices are added as
// [Device1], [Device2], ... and the file is written on save(). The folder goes with it.

#include <string>
#include <utility>
#include <vector>

namespace cvsim
{

class SceneFile
{
public:
    using Keys = std::vector<std::pair<std::string, std::string>>;

    SceneFile();
    ~SceneFile();
    SceneFile(const SceneFile &) = delete;
    SceneFile &operator=(const SceneFile &) = delete;

    /// Adds a device with these keys (others keep their defaults); answers its scene index.
    size_t addDevice(const Keys &keys = {});
    /// Sets one key of device `index`.
    void set(size_t index, const std::string &key, const std::string &value);
    /// Drops the last device.
    void removeLastDevice();
    size_t deviceCount() const { return devices_.size(); }
    /// Writes the file; false when it could not be written.
    bool save();
    const std::string &path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    std::vector<Keys> devices_;
};

} // namespace cvsim
