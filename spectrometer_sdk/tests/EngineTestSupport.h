#pragma once
// What the engine's unit tests share: a data folder of their own and a fresh camera-engine
// stand-in per test.

#include "FakeCameraSdk.h"
#include "ObjectDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cvvelda::test
{

/// A fresh folder, removed with everything in it afterwards.
class TempDataFolder
{
public:
    TempDataFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cvvelda-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern + "/";
    }
    ~TempDataFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDataFolder(const TempDataFolder &) = delete;
    TempDataFolder &operator=(const TempDataFolder &) = delete;

    /// With a trailing '/'.
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

/// A device record as the manager builds it at enumeration.
inline TDevice makeDevice(const std::string &cameraModuleNo, const std::string &moduleNo,
                          const std::string &serialNo, int32_t deviceID)
{
    TDevice device;
    device.setMFCModuleNo(cameraModuleNo);
    device.setModuleNo(moduleNo);
    device.setSerialNo(serialNo);
    device.SetDeviceID(deviceID);
    return device;
}

class EngineTest : public testing::Test
{
protected:
    EngineTest() { resetFakeSdk(); }
    ~EngineTest() override { resetFakeSdk(); }

    FakeCameraSdk &sdk() { return fakeSdk(); }

    TempDataFolder data_;
};

} // namespace cvvelda::test
