#pragma once
// The simulated firmware of one camera: it answers the command packets on endpoint 0x01,
// keeps every setting, exposes frames on the device clock (free running) or on soft triggers,
// holds them in a bounded on-board buffer and sends them with their trailers on endpoint 0x82.

#include "CameraFlash.h"
#include "CameraScene.h"
#include "FrameSource.h"
#include "FrameStream.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>

namespace cvsim
{

class CameraFirmware final : public Firmware
{
public:
    explicit CameraFirmware(const CameraScene &scene);

    void onCommand(std::span<const uint8_t> packet, DeviceIo &io) override;
    void onClock(DeviceIo &io) override;
    void onPlugIn(DeviceIo &io) override;
    /// Takes the scene's new light and detector; the identity, the sensor and every setting
    /// stay, as they would in a camera whose lamp was switched.
    void onSceneChanged(const cvp::IniFile &scene, const std::string &section) override;

    const SensorInfo &sensor() const { return sensor_; }
    /// The device's non-volatile memory, shared with every firmware of the same device.
    CameraFlash &flash() const { return *flash_; }
    /// Answers to commands that the reply latency still holds back.
    size_t answersOnTheirWay() const { return pending_.size(); }

private:
    /// What the camera is set to; the values it powers on with.
    struct Settings {
        bool triggered = false;
        uint8_t bitDepth = 8;
        uint8_t ccdFrequency = 0;
        uint16_t columns = 0;
        uint16_t rows = 0;
        uint8_t binMode = 0;
        uint8_t bufferCnt = 4;
        uint8_t bufferOption = 0;
        uint16_t xStart = 0;
        uint16_t yStart = 0;
        std::array<uint8_t, 3> gains{14, 14, 14};
        uint32_t exposure = 400; // units of 50 us
        uint16_t frameTime = 10; // units of 100 us
        uint8_t userMark = 0;
        uint8_t gpioConfig = 0xFF;
        uint8_t gpioOutput = 0;
    };

    /// A frame in the on-board buffer: how it was taken; its pixels are rendered when sent,
    /// in the light of its exposure even when the scene changed since.
    struct HeldFrame {
        FrameGeometry geometry;
        FrameExposure exposure;
        FrameTrailer trailer;
        std::shared_ptr<const FrameSource> source;
    };

    /// A reply or frame data on its way out while the camera works on its command.
    struct PendingAnswer {
        Micros due = 0;
        bool reply = false;
        Bytes data;
        bool endOfTransfer = false;
    };
    class Latency;

    using Payload = std::span<const uint8_t>;
    using Handler = void (CameraFirmware::*)(Payload, DeviceIo &);
    struct Command {
        uint8_t code;
        /// Payload bytes the Length field must announce; -1: any from 2 (EEPROM write).
        int length;
        Handler handler;
    };
    static const Command kCommands[];
    static const Command *findCommand(std::span<const uint8_t> packet);

    // Commands (CameraFirmwareCommands.cpp).
    void getFirmwareVersion(Payload p, DeviceIo &io);
    void readSensorRegister(Payload p, DeviceIo &io);
    void writeSensorRegister(Payload p, DeviceIo &io);
    void setDeviceInfo(Payload p, DeviceIo &io);
    void getDeviceInfo(Payload p, DeviceIo &io);
    void getCcdParameters(Payload p, DeviceIo &io);
    void storeToFlash(Payload p, DeviceIo &io);
    void eepromWrite(Payload p, DeviceIo &io);
    void eepromRead(Payload p, DeviceIo &io);
    void setFlashWriteProtect(Payload p, DeviceIo &io);
    void setWorkMode(Payload p, DeviceIo &io);
    void setCcdFrequency(Payload p, DeviceIo &io);
    void getFrameStatus(Payload p, DeviceIo &io);
    void transferFrames(Payload p, DeviceIo &io);
    void discardFrames(Payload p, DeviceIo &io);
    void softTrigger(Payload p, DeviceIo &io);
    void setUserMark(Payload p, DeviceIo &io);
    void setGpio(Payload p, DeviceIo &io);
    void getGpioInput(Payload p, DeviceIo &io);
    void reset(Payload p, DeviceIo &io);
    void getCameraState(Payload p, DeviceIo &io);
    void setResolution(Payload p, DeviceIo &io);
    void setXYStart(Payload p, DeviceIo &io);
    void setGains(Payload p, DeviceIo &io);
    void setExposureTime(Payload p, DeviceIo &io);
    void setFrameTime(Payload p, DeviceIo &io);
    void setShpShdDout(Payload p, DeviceIo &io);
    void setRgH1H3(Payload p, DeviceIo &io);

    // Acquisition (CameraFirmwareFrames.cpp).
    void powerOn(Micros now);
    /// Takes every frame that the clock has completed up to `now`.
    void advanceTo(Micros now);
    Micros framePeriod() const;
    /// A free-running camera starts a new exposure now; a triggered one drops its exposure.
    void restartExposure(Micros now);
    void flushBuffer(Micros now);
    void holdFrame(Micros end, uint64_t frameNumber, bool triggered);
    size_t bufferCapacity() const;
    void sendFrame(const HeldFrame &frame, bool endOfTransfer, DeviceIo &io) const;
    /// Lets out the answers whose latency has passed by io.now(), oldest first.
    void releaseAnswers(DeviceIo &io);

    CameraScene scene_;
    SensorInfo sensor_;
    std::shared_ptr<const FrameSource> source_;
    std::shared_ptr<CameraFlash> flash_;

    IdentityBytes identity_{};
    Settings settings_;
    CcdPhases phases_{};
    std::array<uint16_t, 256> registers_{};
    bool eepromProtected_ = true;

    std::deque<HeldFrame> buffer_;
    Micros nextFrameEnd_ = 0;           // free running: end of the exposure in progress
    std::optional<Micros> exposureEnd_; // triggered: end of the exposure in progress
    uint64_t framesTaken_ = 0;
    uint16_t triggerEvents_ = 0;
    bool framesLost_ = false; // the buffer overflowed since the camera state was last read
    std::deque<PendingAnswer> pending_;
};

} // namespace cvsim
