#pragma once
// The factory control panel's work against one camera: versions, identity, resets, state,
// sensor registers, CCD phases and the firmware download into the camera's EEPROM. Every
// direct command opens the panel's camera under the exchange lock, so it reaches that camera
// whatever the grabber opened last. Runs on the host's thread.

#include "CCDCameraProtocol.h"
#include "FactoryPanelModel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace camera
{

class TImageCtlManager;

/// What the panel needs of the running engine.
class PanelEngine
{
public:
    virtual ~PanelEngine() = default;
    /// The grabber's selected camera; 0 when it has none.
    virtual int32_t SelectedCamera() const = 0;
    virtual TImageCtlManager &Settings() = 0;
    virtual bool MinimumFrameDelay() const = 0;
    /// Changes the mode only; the frame timer keeps its interval.
    virtual void SetMinimumFrameDelay(bool on) = 0;
    virtual PoolCounters Counters() const = 0;
};

/// The EEPROM layout of a firmware image.
inline constexpr uint16_t kFirmwareHeaderAddress = 0x4000;
inline constexpr uint16_t kFirmwareImageAddress = 0x4080;
/// Bytes from the image address up to the end of the 16-bit address space.
inline constexpr size_t kMaxFirmwareBytes = 0x10000 - kFirmwareImageAddress;

class FactoryPanel final : public FactoryPanelModel
{
public:
    explicit FactoryPanel(PanelEngine &engine) : engine_(engine) {}

    /// A new showing for camera `deviceId`.
    void Open(int32_t deviceId, bool factoryMode);
    int32_t PanelDeviceID() const { return panelDeviceId_; }
    bool FactoryMode() const { return factoryMode_; }
    const std::array<uint8_t, 6> &CCDParameters() const { return ccdParameters_; }

    PanelShowState FormShow() override;
    FirmwareVersions GetVersion() override;
    std::pair<PanelIdentity, std::string> GetFromDevice() override;
    void SetToDevice(const PanelIdentity &identity) override;
    void StoreIdentity() override;
    void Reset(int32_t item) override;
    void SoftTrigger() override;
    std::string CameraState() override;
    std::optional<PanelMessage> RegWrite(const std::string &reg, const std::string &value) override;
    RegisterRead RegRead(const std::string &reg) override;

    void MovePhase(PhaseGroup group, int32_t tag, int32_t position) override;
    std::optional<PhaseUpdate> PhaseTick() override;
    void StoreCCDPhases() override;

    void SetFlashWriteAllowed(bool allowed) override;
    void SetMinimumFrameDelay(bool on) override;
    PoolCounters Counters() const override;

    PanelMessage DownloadFirmware(const std::string &path,
                                  const std::function<void(int32_t)> &progress) override;

private:
    struct PhaseSettings {
        bool dirty = false;
        PhaseGroup group = PhaseGroup::ShpShdDout;
        PhaseValues values = kDefaultPhases;
    };

    /// One direct command to the panel's camera with its reply (none when replyLength is 0).
    Reply exchange(const Packet &packet, size_t replyLength);
    PanelIdentity readIdentity();
    /// Writes one chunk and reads it back; true when the whole reply matches.
    bool writeVerified(uint16_t address, std::span<const uint8_t> chunk);
    bool writeHeader(std::span<const uint8_t, 4> header);

    PanelEngine &engine_;
    int32_t panelDeviceId_ = 0;
    bool factoryMode_ = false;
    std::string moduleNoText_;
    std::string serialNoText_;
    std::array<uint8_t, 6> ccdParameters_{};
    PhaseSettings phases_;
};

/// The integer a panel edit holds: decimal, or hexadecimal after "$" or "0x"; none otherwise.
std::optional<int32_t> PanelInteger(const std::string &text);

/// "1.0.7": the three version numbers in decimal.
std::string VersionText(const std::array<uint8_t, 3> &version);

/// The controller firmware reports CCD parameters from 1.0.7 on (each number compared by
/// itself: 0.1.0 and 2.0.0 qualify, 1.0.6 does not).
bool ReportsCCDParameters(const std::array<uint8_t, 3> &controllerVersion);

} // namespace camera
