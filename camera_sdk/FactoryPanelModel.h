#pragma once
// What the factory control panel does against its camera, as the panel's form sees it. The
// form lives in a plugin that the library loads on demand; it reaches the panel only through
// this interface (header-only, no Qt), so the plugin needs none of the library's symbols.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace camera
{

struct PanelIdentity {
    std::string moduleNo;
    std::string serialNo;
    std::string userSerialNo;
};

/// The two groups of CCD timing phases; only the group moved last is sent.
enum class PhaseGroup : int32_t { ShpShdDout = 0, RgH1H3 = 1 };

/// SHP, SHD, DOUT, RG, H1, H3.
using PhaseValues = std::array<int32_t, 6>;
inline constexpr PhaseValues kDefaultPhases{26, 6, 34, 0, 4, 4};

/// What the form shows when it opens.
struct PanelShowState {
    std::string statusText; ///< module number followed directly by the serial number
    PanelIdentity identity; ///< read from the camera
    bool factoryMode = false;
    PhaseValues phases = kDefaultPhases;
    bool minimumFrameDelay = false;
};

struct FirmwareVersions {
    std::string controller; ///< "1.0.7"
    std::string dsp;
    std::optional<std::string> ccdParameters; ///< "(12,3,40,5,6,7)" for newer controllers
};

/// Phases sent by one timer tick: the group and its three values.
struct PhaseUpdate {
    PhaseGroup group;
    std::array<int32_t, 3> values;
};

/// A message box: an empty title is the plain box without one.
struct PanelMessage {
    std::string text;
    std::string title;
};

/// A sensor register read: the content as four hexadecimal digits, or why nothing was sent.
struct RegisterRead {
    std::string content;
    std::optional<PanelMessage> refusal;
};

/// The engine's pool counters shown on the debug page.
struct PoolCounters {
    int32_t rawUsed = 0;
    int32_t rawAvailable = 0;
    int32_t processedUsed = 0;
    int32_t processedAvailable = 0;
    int64_t rawDrops = 0;
    int64_t processedDrops = 0;
    int64_t cameraDrops = 0;
};

class FactoryPanelModel
{
public:
    virtual ~FactoryPanelModel() = default;

    /// Sets up a showing of the form: identity read from the camera, phases reset.
    virtual PanelShowState FormShow() = 0;
    virtual FirmwareVersions GetVersion() = 0;
    /// The identity read from the camera and the status text "module:serial:user serial".
    virtual std::pair<PanelIdentity, std::string> GetFromDevice() = 0;
    virtual void SetToDevice(const PanelIdentity &identity) = 0;
    virtual void StoreIdentity() = 0;
    /// `item`: 0 camera, 1 DSP, 2 sensor.
    virtual void Reset(int32_t item) = 0;
    virtual void SoftTrigger() = 0;
    /// The camera state in decimal.
    virtual std::string CameraState() = 0;
    /// A refusal when either text is not an integer: then nothing is sent.
    virtual std::optional<PanelMessage> RegWrite(const std::string &reg,
                                                 const std::string &value) = 0;
    virtual RegisterRead RegRead(const std::string &reg) = 0;

    /// A track bar moved: `tag` 0..2 within its group.
    virtual void MovePhase(PhaseGroup group, int32_t tag, int32_t position) = 0;
    /// The 50-ms tick: sends the phases moved since the last tick, if any.
    virtual std::optional<PhaseUpdate> PhaseTick() = 0;
    virtual void StoreCCDPhases() = 0;

    virtual void SetFlashWriteAllowed(bool allowed) = 0;
    virtual void SetMinimumFrameDelay(bool on) = 0;
    virtual PoolCounters Counters() const = 0;

    /// Writes a firmware file into the camera's EEPROM, telling `progress` the percentage
    /// after each verified chunk. Answers the message box to show.
    virtual PanelMessage DownloadFirmware(const std::string &path,
                                          const std::function<void(int32_t)> &progress) = 0;
};

} // namespace camera
