// Exposure timing, the on-board frame buffer and the frame transfer of the camera firmware.

#include "CameraFirmware.h"

#include <algorithm>

namespace cvsim
{

namespace
{

/// The shortest frame period the sensor's readout allows.
constexpr Micros kMinFramePeriod = 1000;

/// Power-on timing phases SHP, SHD, DOUT, RG, H1, H3.
constexpr CcdPhases kDefaultPhases{26, 6, 34, 0, 4, 4};

// Used when the flash holds no identity: byte 0 is the flag, then the module, serial and user
// serial numbers fill 14-byte fields at offsets 1, 15 and 29, the last ending at byte 42, the
// block's final byte.
IdentityBytes identityFromScene(const CameraScene &scene)
{
    IdentityBytes identity{};
    identity[0] = 1; // flag byte
    const std::string *texts[] = {&scene.moduleNo, &scene.serialNo, &scene.userSerialNo};
    for (size_t field = 0; field < 3; ++field) {
        // At most 13 characters, so the fourteenth byte stays zero.
        const std::string &text = *texts[field];
        std::copy_n(text.begin(), std::min<size_t>(text.size(), 13),
                    identity.begin() + 1 + 14 * field);
    }
    return identity;
}

} // namespace

CameraFirmware::CameraFirmware(const CameraScene &scene)
    : scene_(scene), sensor_(sensorForModule(scene.moduleNo)),
      source_(std::make_shared<const FrameSource>(scene, sensor_)),
      flash_(CameraFlash::forDevice(scene.flashKey))
{
    powerOn(0);
}

// Identity and phases come from the flash when it stored them, else from the scene and the
// defaults. Settings are reset before flushBuffer, because restartExposure reads the trigger mode
// and the frame period from them.
void CameraFirmware::powerOn(Micros now)
{
    identity_ = flash_->identity().value_or(identityFromScene(scene_));
    phases_ = flash_->phases().value_or(kDefaultPhases);
    settings_ = Settings{};
    settings_.columns = static_cast<uint16_t>(sensor_.columns);
    settings_.rows = static_cast<uint16_t>(sensor_.rows);
    registers_.fill(0);
    eepromProtected_ = true;
    framesTaken_ = 0;
    triggerEvents_ = 0;
    framesLost_ = false;
    pending_.clear();
    flushBuffer(now);
}

void CameraFirmware::onClock(DeviceIo &io)
{
    advanceTo(io.now());
    releaseAnswers(io);
}

void CameraFirmware::onSceneChanged(const cvp::IniFile &scene, const std::string &section)
{
    CameraScene changed = readCameraScene(scene, section);
    // Identity texts and flash key stay those of the running camera, so a re-read scene cannot
    // swap the unit's flash; frames already held keep their old source through their own shared
    // pointer.
    changed.moduleNo = scene_.moduleNo;
    changed.serialNo = scene_.serialNo;
    changed.userSerialNo = scene_.userSerialNo;
    changed.flashKey = scene_.flashKey;
    scene_ = changed;
    source_ = std::make_shared<const FrameSource>(scene_, sensor_); // from the next exposure on
}

void CameraFirmware::onPlugIn(DeviceIo &io)
{
    powerOn(io.now());
}

Micros CameraFirmware::framePeriod() const
{
    // Exposure counts 50 µs steps and frameTime 100 µs steps: exposure 200 and frameTime 50 give
    // max(10000, 5000, 1000) = 10000 µs.
    const Micros exposure = static_cast<Micros>(settings_.exposure) * 50;
    const Micros frameTime = static_cast<Micros>(settings_.frameTime) * 100;
    return std::max({exposure, frameTime, kMinFramePeriod});
}

void CameraFirmware::restartExposure(Micros now)
{
    if (!settings_.triggered) nextFrameEnd_ = now + framePeriod();
}

void CameraFirmware::flushBuffer(Micros now)
{
    buffer_.clear();
    exposureEnd_.reset();
    restartExposure(now);
}

size_t CameraFirmware::bufferCapacity() const
{
    // The host's count bounded to 1..the sensor's frames: 0 gives 1, and 30 on an 8-frame sensor
    // gives 8.
    return static_cast<size_t>(std::clamp<int>(settings_.bufferCnt, 1, sensor_.bufferFrames));
}

void CameraFirmware::advanceTo(Micros now)
{
    if (settings_.triggered) {
        // Triggered mode holds only the armed exposure once its end has passed, and it leaves the
        // free-running schedule alone.
        if (exposureEnd_ && *exposureEnd_ <= now) {
            holdFrame(*exposureEnd_, framesTaken_++, true);
            exposureEnd_.reset();
        }
        return;
    }
    if (now < nextFrameEnd_) return;
    // A long step of the clock completes many frames; only the newest can still be held.
    const Micros period = framePeriod();
    // E.g. next end 10000, period 10000, now 45000: due = 4. With capacity 2, two frames are
    // skipped, and the frames ending 30000 and 40000 are held as numbers framesTaken+2 and +3; the
    // next end becomes 50000.
    const auto due = static_cast<uint64_t>((now - nextFrameEnd_) / period) + 1;
    const uint64_t kept = std::min<uint64_t>(due, bufferCapacity());
    if (kept < due) framesLost_ = true;
    const uint64_t skipped = due - kept;
    for (uint64_t k = 0; k < kept; ++k) {
        const Micros end = nextFrameEnd_ + static_cast<Micros>(skipped + k) * period;
        holdFrame(end, framesTaken_ + skipped + k, false);
    }
    // Skipped frames are counted too, so frame numbers keep pace with the clock.
    framesTaken_ += due;
    nextFrameEnd_ += static_cast<Micros>(due) * period;
}

void CameraFirmware::holdFrame(Micros end, uint64_t frameNumber, bool triggered)
{
    // A full buffer gives up its oldest frame: the host wants the newest.
    while (buffer_.size() >= bufferCapacity()) {
        buffer_.pop_front();
        framesLost_ = true;
    }
    HeldFrame frame;
    frame.source = source_;
    frame.geometry = {settings_.columns, settings_.rows, settings_.binMode, settings_.xStart,
                      settings_.yStart};
    frame.exposure = {static_cast<Micros>(settings_.exposure) * 50, settings_.gains, frameNumber};
    FrameTrailer &t = frame.trailer;
    t.column = settings_.columns;
    t.row = settings_.rows;
    t.bin = settings_.binMode;
    t.xStart = settings_.xStart;
    t.yStart = settings_.yStart;
    t.redGain = settings_.gains[0];
    t.greenGain = settings_.gains[1];
    t.blueGain = settings_.gains[2];
    // E.g. an end of 70,000,000 µs is 70000 ms, stored as 4464 after the wrap at 65536.
    t.timeStamp = static_cast<uint16_t>(end / 1000); // milliseconds, wrapping
    t.triggerOccurred = triggered ? 1 : 0;
    t.triggerEventCount = triggerEvents_;
    t.userMark = settings_.userMark;
    t.frameTime = settings_.frameTime;
    t.ccdFrequency = settings_.ccdFrequency;
    t.exposureTime = settings_.exposure;
    buffer_.push_back(frame);
}

void CameraFirmware::sendFrame(const HeldFrame &frame, bool endOfTransfer, DeviceIo &io) const
{
    // Pixels are rendered only when sent, from the source, geometry and exposure captured at hold
    // time; the bit depth is the current setting. Read noise is seeded by the detector seed and
    // frame number, so a frame renders the same each time.
    const auto pixels = frame.source->render(frame.geometry, frame.exposure);
    io.queueFrameData(encodeFrame(pixels, settings_.bitDepth, sensor_.rotated, frame.trailer),
                      endOfTransfer);
}

} // namespace cvsim
