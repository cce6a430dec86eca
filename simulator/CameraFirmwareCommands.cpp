// Command packets of the camera: Code, Length, Length payload bytes; numbers big-endian;
// replies start with a two-byte header (the code and a zero) before their data.

#include "CameraFirmware.h"

#include <algorithm>
#include <initializer_list>

namespace cvsim
{

namespace
{

// EEPROM write statuses are sent as the single data byte of the 0x25 reply; kEepromMaxWrite caps
// how many bytes one write may carry.
constexpr uint8_t kEepromWriteDone = 8;
constexpr uint8_t kEepromProtected = 0x10;
constexpr uint8_t kEepromBadLength = 0x11;
constexpr size_t kEepromMaxWrite = 32;

// Camera state bits (reply of 0x51).
constexpr uint8_t kStateTriggered = 0x01;
constexpr uint8_t kStateExposing = 0x02;
constexpr uint8_t kStateFramesWaiting = 0x04;
constexpr uint8_t kStateFramesLost = 0x08;
constexpr uint8_t kStateEepromProtected = 0x10;
constexpr uint8_t kStateTwoBytePixels = 0x20;

/// Largest frame any sensor of the family reads (2448 x 2048); a larger request is refused.
constexpr long kMaxFramePixels = 2448L * 2048L;

// Reads two bytes big-endian: {0x12, 0x34} gives 0x1234.
uint16_t be16(const uint8_t *at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// Joins two big-endian halves: {0x00, 0x00, 0x01, 0x90} gives 400.
uint32_t be32(const uint8_t *at)
{
    return (static_cast<uint32_t>(be16(at)) << 16) | be16(at + 2);
}

/// A reply: the header, then `dataLength` zero bytes to fill.
Bytes replyOf(uint8_t code, size_t dataLength)
{
    // Replies start with the command code and a zero byte, so data always begins at index 2.
    Bytes reply{code, 0};
    reply.resize(2 + dataLength, 0);
    return reply;
}

void replyWith(DeviceIo &io, uint8_t code, std::initializer_list<uint8_t> data)
{
    Bytes reply = replyOf(code, data.size());
    std::copy(data.begin(), data.end(), reply.begin() + 2);
    io.queueReply(std::move(reply));
}

} // namespace

// findCommand searches this dispatch table by code; each handler receives the payload after the
// two header bytes.
const CameraFirmware::Command CameraFirmware::kCommands[] = {
    {0x01, 1, &CameraFirmware::getFirmwareVersion},
    {0x10, 1, &CameraFirmware::readSensorRegister},
    {0x11, 1, &CameraFirmware::writeSensorRegister},
    {0x20, 43, &CameraFirmware::setDeviceInfo},
    {0x21, 1, &CameraFirmware::getDeviceInfo},
    {0x23, 1, &CameraFirmware::getCcdParameters},
    {0x24, 1, &CameraFirmware::storeToFlash},
    {0x25, -1, &CameraFirmware::eepromWrite},
    {0x26, 3, &CameraFirmware::eepromRead},
    {0x27, 1, &CameraFirmware::setFlashWriteProtect},
    {0x30, 2, &CameraFirmware::setWorkMode},
    {0x32, 1, &CameraFirmware::setCcdFrequency},
    {0x33, 1, &CameraFirmware::getFrameStatus},
    {0x34, 1, &CameraFirmware::transferFrames},
    {0x35, 1, &CameraFirmware::discardFrames},
    {0x36, 1, &CameraFirmware::softTrigger},
    {0x37, 1, &CameraFirmware::setUserMark},
    {0x40, 2, &CameraFirmware::setGpio},
    {0x41, 1, &CameraFirmware::getGpioInput},
    {0x50, 1, &CameraFirmware::reset},
    {0x51, 1, &CameraFirmware::getCameraState},
    {0x60, 7, &CameraFirmware::setResolution},
    {0x61, 4, &CameraFirmware::setXYStart},
    {0x62, 3, &CameraFirmware::setGains},
    {0x63, 4, &CameraFirmware::setExposureTime},
    {0x64, 2, &CameraFirmware::setFrameTime},
    {0x70, 3, &CameraFirmware::setShpShdDout},
    {0x71, 3, &CameraFirmware::setRgH1H3},
};

const CameraFirmware::Command *CameraFirmware::findCommand(std::span<const uint8_t> packet)
{
    if (packet.size() < 2) return nullptr;
    const uint8_t code = packet[0];
    const uint8_t length = packet[1];
    auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                           [code](const Command &c) { return c.code == code; });
    if (it == std::end(kCommands)) return nullptr;
    // Fixed-length commands must announce exactly their length; the EEPROM write needs at least
    // its two address bytes.
    if (it->length >= 0 && length != it->length) return nullptr;
    if (it->length < 0 && length < 2) return nullptr;
    // The register write announces one payload byte but carries three.
    const size_t wireLength = code == 0x11 ? 5 : length + 2u;
    // The whole packet must match the announced size. setResolution announces 7 and arrives as 9
    // bytes; the register write announces 1 but arrives as 5 (code, length, register, value high,
    // value low). Any other size drops the packet.
    return packet.size() == wireLength ? it : nullptr;
}

/// The camera's side of the endpoints while it works on a command: what it answers waits
/// for the camera's latency.
class CameraFirmware::Latency final : public DeviceIo
{
public:
    // The due time is fixed at construction, so every reply and every frame chunk that one command
    // produces leaves together, at now plus the latency.
    Latency(std::deque<PendingAnswer> &pending, DeviceIo &io, Micros latency)
        : pending_(pending), io_(io), due_(io.now() + latency)
    {
    }
    void queueReply(Bytes reply) override { pending_.push_back({due_, true, std::move(reply)}); }
    void queueFrameData(Bytes data, bool endOfTransfer) override
    {
        pending_.push_back({due_, false, std::move(data), endOfTransfer});
    }
    Micros now() const override { return io_.now(); }

private:
    std::deque<PendingAnswer> &pending_;
    DeviceIo &io_;
    const Micros due_;
};

void CameraFirmware::onCommand(std::span<const uint8_t> packet, DeviceIo &io)
{
    const Micros now = io.now();
    // Frames completed before the command arrives enter the buffer first, so status, transfer and
    // discard commands see them.
    advanceTo(now);
    // A packet the camera does not understand is dropped without a reply, as a garbled
    // transfer would be.
    if (const Command *command = findCommand(packet)) {
        // With no latency the handler writes straight to io; otherwise the Latency wrapper parks
        // its output in pending_ until releaseAnswers lets it out.
        Latency late(pending_, io, scene_.replyLatencyUs);
        DeviceIo &answer = scene_.replyLatencyUs > 0 ? static_cast<DeviceIo &>(late) : io;
        (this->*command->handler)(packet.subspan(2), answer);
        advanceTo(now); // an exposure of length 0 completes at once
    }
}

void CameraFirmware::releaseAnswers(DeviceIo &io)
{
    // Stops at the first answer not yet due, keeping the order in which the answers were queued.
    while (!pending_.empty() && pending_.front().due <= io.now()) {
        PendingAnswer &answer = pending_.front();
        if (answer.reply)
            io.queueReply(std::move(answer.data));
        else
            io.queueFrameData(std::move(answer.data), answer.endOfTransfer);
        pending_.pop_front();
    }
}

void CameraFirmware::getFirmwareVersion(Payload p, DeviceIo &io)
{
    std::array<uint8_t, 3> version{};
    // Selector 1 reports the controller version and 2 the DSP version; any other value answers
    // three zero bytes.
    if (p[0] == 1) version = scene_.controllerVersion;
    if (p[0] == 2) version = scene_.dspVersion;
    replyWith(io, 0x01, {version[0], version[1], version[2]});
}

void CameraFirmware::readSensorRegister(Payload p, DeviceIo &io)
{
    const uint16_t value = registers_[p[0]];
    replyWith(io, 0x10, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void CameraFirmware::writeSensorRegister(Payload p, DeviceIo &io)
{
    // The one-byte register number always indexes inside the 256-entry table; findCommand's
    // five-byte rule guarantees that the two value bytes follow it.
    registers_[p[0]] = be16(&p[1]);
    replyWith(io, 0x11, {p[0]});
}

void CameraFirmware::setDeviceInfo(Payload p, DeviceIo &)
{
    // Sends no reply; the 43 payload bytes go into the identity, which storeToFlash with selector
    // 0 writes to the shared flash.
    std::copy(p.begin(), p.end(), identity_.begin());
}

void CameraFirmware::getDeviceInfo(Payload, DeviceIo &io)
{
    Bytes reply = replyOf(0x21, identity_.size());
    std::copy(identity_.begin(), identity_.end(), reply.begin() + 2);
    io.queueReply(std::move(reply));
}

void CameraFirmware::getCcdParameters(Payload, DeviceIo &io)
{
    Bytes reply = replyOf(0x23, 31);
    // The reply has 31 data bytes, all zero except the CCD phases, which start at reply index 27
    // (data byte 25).
    std::copy(phases_.begin(), phases_.end(), reply.begin() + 27);
    io.queueReply(std::move(reply));
}

void CameraFirmware::storeToFlash(Payload p, DeviceIo &)
{
    // Selector 0 stores the identity and 1 the phases; other selectors do nothing, and no reply is
    // sent.
    if (p[0] == 0) flash_->storeIdentity(identity_);
    if (p[0] == 1) flash_->storePhases(phases_);
}

void CameraFirmware::eepromWrite(Payload p, DeviceIo &io)
{
    // The payload is a two-byte address followed by the data, so Length 10 writes 8 bytes;
    // findCommand has already ensured the address is present.
    const size_t count = p.size() - 2;
    uint8_t status = kEepromWriteDone;
    // Protection is checked before size, so a protected EEPROM answers kEepromProtected even for
    // an oversized write.
    if (eepromProtected_)
        status = kEepromProtected;
    else if (count > kEepromMaxWrite)
        status = kEepromBadLength;
    else
        flash_->writeEeprom(be16(&p[0]), &p[2], count);
    replyWith(io, 0x25, {status});
}

void CameraFirmware::eepromRead(Payload p, DeviceIo &io)
{
    // Two address bytes, then a one-byte count; the reply carries whatever the flash returns.
    auto data = flash_->readEeprom(be16(&p[0]), p[2]);
    Bytes reply = replyOf(0x26, data.size());
    std::copy(data.begin(), data.end(), reply.begin() + 2);
    io.queueReply(std::move(reply));
}

void CameraFirmware::setFlashWriteProtect(Payload p, DeviceIo &)
{
    eepromProtected_ = p[0] != 0;
}

void CameraFirmware::setWorkMode(Payload p, DeviceIo &io)
{
    const bool triggered = p[0] != 0;
    // Only 8 or 10 change the bit depth; the buffer is flushed only when the trigger mode actually
    // changes, not for a depth change alone.
    if (p[1] == 8 || p[1] == 10) settings_.bitDepth = p[1];
    if (triggered == settings_.triggered) return;
    settings_.triggered = triggered;
    flushBuffer(io.now());
}

void CameraFirmware::setCcdFrequency(Payload p, DeviceIo &)
{
    settings_.ccdFrequency = p[0];
}

void CameraFirmware::getFrameStatus(Payload, DeviceIo &io)
{
    // The reply holds the number of frames waiting, columns and rows big-endian, and the bin mode
    // without its top bit.
    const auto waiting = static_cast<uint8_t>(buffer_.size());
    replyWith(io, 0x33,
              {waiting, static_cast<uint8_t>(settings_.columns >> 8),
               static_cast<uint8_t>(settings_.columns), static_cast<uint8_t>(settings_.rows >> 8),
               static_cast<uint8_t>(settings_.rows),
               static_cast<uint8_t>(settings_.binMode & 0x7F)});
}

void CameraFirmware::transferFrames(Payload p, DeviceIo &io)
{
    // Asked 3 with 2 held, it sends both and marks the second as end of transfer. Asked 3 with
    // none held, it sends one empty end packet. Asked 2 with 2 held, it marks neither and adds a
    // zero-length packet when the scene asks for one.
    const size_t asked = p[0];
    const size_t sent = std::min(asked, buffer_.size());
    // Fewer frames than asked: a short packet ends the host's read instead of a time-out.
    if (asked > 0 && sent == 0) io.queueFrameData({}, true);
    for (size_t k = 0; k < sent; ++k) {
        sendFrame(buffer_.front(), k + 1 == sent && sent < asked, io);
        buffer_.pop_front();
    }
    if (sent > 0 && sent == asked && scene_.zeroLengthPacket) io.queueFrameData({}, true);
}

void CameraFirmware::discardFrames(Payload p, DeviceIo &)
{
    // Drops frames from the oldest end, never more than are held; asking for 0 drops nothing.
    const size_t dropped = std::min<size_t>(p[0], buffer_.size());
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(dropped));
}

void CameraFirmware::softTrigger(Payload, DeviceIo &io)
{
    // Every trigger is counted, even one ignored because the camera is free running or already
    // exposing.
    ++triggerEvents_;
    if (!settings_.triggered || exposureEnd_) return;
    // Exposure is in 50 us units: the default 400 ends the exposure 20000 us after the trigger.
    exposureEnd_ = io.now() + static_cast<Micros>(settings_.exposure) * 50;
}

void CameraFirmware::setUserMark(Payload p, DeviceIo &)
{
    settings_.userMark = p[0];
}

void CameraFirmware::setGpio(Payload p, DeviceIo &)
{
    if (p[0] == 3) settings_.gpioConfig = p[1];
    if (p[0] == 1) settings_.gpioOutput = p[1];
}

void CameraFirmware::getGpioInput(Payload, DeviceIo &io)
{
    // Pins configured as inputs (bit set) are pulled high; outputs read back their latch.
    const uint8_t input =
        static_cast<uint8_t>((settings_.gpioOutput & ~settings_.gpioConfig) | settings_.gpioConfig);
    replyWith(io, 0x41, {input});
}

void CameraFirmware::reset(Payload p, DeviceIo &io)
{
    // Selectors 1 and 2 power the camera on again and 3 empties the buffer; others do nothing.
    if (p[0] == 1 || p[0] == 2) powerOn(io.now());
    if (p[0] == 3) flushBuffer(io.now());
}

void CameraFirmware::getCameraState(Payload, DeviceIo &io)
{
    uint8_t state = 0;
    if (settings_.triggered) state |= kStateTriggered;
    // A free-running camera always counts as exposing; a triggered one counts only while a
    // triggered exposure is pending.
    if (!settings_.triggered || exposureEnd_) state |= kStateExposing;
    if (!buffer_.empty()) state |= kStateFramesWaiting;
    if (framesLost_) state |= kStateFramesLost;
    if (eepromProtected_) state |= kStateEepromProtected;
    if (settings_.bitDepth != 8) state |= kStateTwoBytePixels;
    // Reading the state clears the lost-frames flag, so an overflow shows in the next state read
    // only.
    framesLost_ = false;
    replyWith(io, 0x51, {state});
}

void CameraFirmware::setResolution(Payload p, DeviceIo &io)
{
    const uint16_t columns = be16(&p[0]);
    const uint16_t rows = be16(&p[2]);
    // The product is taken in long so that 65535 x 65535 cannot overflow. A zero or too-large size
    // ignores the whole command, including the bin mode and buffer settings.
    if (columns == 0 || rows == 0 || static_cast<long>(columns) * rows > kMaxFramePixels) return;
    settings_.columns = columns;
    settings_.rows = rows;
    settings_.binMode = p[4];
    settings_.bufferCnt = p[5];
    settings_.bufferOption = p[6];
    flushBuffer(io.now());
}

void CameraFirmware::setXYStart(Payload p, DeviceIo &)
{
    settings_.xStart = be16(&p[0]);
    settings_.yStart = be16(&p[2]);
}

void CameraFirmware::setGains(Payload p, DeviceIo &)
{
    std::copy(p.begin(), p.begin() + 3, settings_.gains.begin());
}

void CameraFirmware::setExposureTime(Payload p, DeviceIo &io)
{
    settings_.exposure = be32(&p[0]);
    // A new exposure or frame time restarts the exposure in progress under the new value.
    restartExposure(io.now());
}

void CameraFirmware::setFrameTime(Payload p, DeviceIo &io)
{
    settings_.frameTime = be16(&p[0]);
    restartExposure(io.now());
}

void CameraFirmware::setShpShdDout(Payload p, DeviceIo &)
{
    // Phases 0 to 2 come from command 0x70, and phases 3 to 5 from 0x71.
    std::copy(p.begin(), p.begin() + 3, phases_.begin());
}

void CameraFirmware::setRgH1H3(Payload p, DeviceIo &)
{
    std::copy(p.begin(), p.begin() + 3, phases_.begin() + 3);
}

} // namespace cvsim
