#pragma once
// The record of one accepted device, filled at enumeration, and the one rule that turns
// its identity strings into a folder and XML root name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvvelda
{

/// The shared rule of the data folder names (cvp::deviceFolderName).
std::optional<std::string> DeviceFolderName(std::string_view moduleNo, std::string_view serialNo);

class TDevice
{
public:
    TDevice() = default;
    virtual ~TDevice() = default;
    TDevice(const TDevice &) = default;
    TDevice &operator=(const TDevice &) = default;

    int32_t BLVersion() const { return FBLVersion; }
    int32_t FWVersion() const { return FFWVersion; }
    int32_t APVersion() const { return FAPVersion; }
    const std::string &MFCModuleNo() const { return FMFCModuleNo; }
    const std::string &ModuleNo() const { return FModuleNo; }
    const std::string &SerialNo() const { return FSerialNo; }
    int32_t DeviceID() const { return FDeviceID; }

    void setBLVersion(int32_t value) { FBLVersion = value; }
    void setFWVersion(int32_t value) { FFWVersion = value; }
    void setAPVersion(int32_t value) { FAPVersion = value; }
    void setMFCModuleNo(const std::string &value) { FMFCModuleNo = value; }
    void setModuleNo(const std::string &value) { FModuleNo = value; }
    void setSerialNo(const std::string &value) { FSerialNo = value; }
    void SetDeviceID(int32_t value) { FDeviceID = value; }

    /// DeviceFolderName of this device's module and serial numbers.
    std::optional<std::string> FolderName() const { return DeviceFolderName(FModuleNo, FSerialNo); }

protected:
    int32_t FBLVersion = 0;
    int32_t FFWVersion = 0;
    int32_t FAPVersion = 0;
    std::string FMFCModuleNo; // the camera's module number: model tags
    std::string FModuleNo;    // the camera's user serial number: the spectrometer module number
    std::string FSerialNo;    // the camera's serial number
    int32_t FDeviceID = 0;    // the camera engine's device number
};

} // namespace cvvelda
