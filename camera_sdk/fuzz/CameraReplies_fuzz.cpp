// Bytes from a camera: replies, frame status and frame data, through the real USB transport
// and the engine's exchange, from a simulated camera that answers whatever the input says.
// Whatever it answers, nothing faults, identity texts stay within their fields, a frame status
// reads as the camera sent it or, incomplete, as the error pattern, which matches no size, and a
// frame read never reports more than it asked.
//
// Input: chunks of one length byte and that many bytes; each command the camera receives is
// answered with the next chunk (a frame request with frame data), an empty chunk with an
// empty packet. With no chunk left the camera falls silent and the run ends after that
// exchange; its answer, an empty packet, comes only after the host gave up on it, before the
// next input, whose first command has to drop it.

#include "FuzzSupport.h"

#include "CameraExchange.h"
#include "ImageCtlManager.h"
#include "USBCommandQueue.h"

#include <Firmware.h>
#include <SceneFile.h>
#include <SimulatedBus.h>
#include <ZapCameraUsbLib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace
{

using namespace camera;
using Bytes = std::vector<uint8_t>;

using cvfuzz::check;

// The answers of the current input, handed out one per command.
class Script
{
public:
    void load(const uint8_t *data, size_t size)
    {
        std::lock_guard lock(mutex_);
        chunks_.clear();
        next_ = 0;
        lastAnswered_ = false;
        for (size_t at = 0; at < size;) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            chunks_.emplace_back(data + at + 1, data + at + 1 + length);
            at += 1 + length;
        }
    }
    size_t left()
    {
        std::lock_guard lock(mutex_);
        return chunks_.size() - next_;
    }
    /// The answer to the command `code`; none when the script has run out, and then the
    /// camera owes the answer to that command.
    std::optional<Bytes> next(uint8_t code)
    {
        std::lock_guard lock(mutex_);
        lastAnswered_ = next_ < chunks_.size();
        if (lastAnswered_) return chunks_[next_++];
        if (!owed_) owed_ = code;
        return std::nullopt;
    }
    /// The answer to the last command; none when the camera did not answer it.
    std::optional<Bytes> last()
    {
        std::lock_guard lock(mutex_);
        if (!lastAnswered_) return std::nullopt;
        return chunks_[next_ - 1];
    }
    /// The command the camera fell silent at, once it has.
    std::optional<uint8_t> owed()
    {
        std::lock_guard lock(mutex_);
        return owed_;
    }
    void forgetOwed()
    {
        std::lock_guard lock(mutex_);
        owed_.reset();
    }

private:
    std::mutex mutex_; // the bus may call the firmware from its clock thread
    std::vector<Bytes> chunks_;
    size_t next_ = 0;
    std::optional<uint8_t> owed_;
    bool lastAnswered_ = false;
};

Script &script()
{
    static Script s;
    return s;
}

// A camera whose every answer comes from the script; it keeps nothing.
class ScriptFirmware final : public cvsim::Firmware
{
public:
    void onCommand(std::span<const uint8_t> packet, cvsim::DeviceIo &io) override
    {
        if (packet.empty()) return;
        std::optional<Bytes> chunk = script().next(packet[0]);
        if (!chunk) return;
        if (packet.size() >= 3 && packet[0] == CMD_TRANSFER_FRAMES) {
            io.queueFrameData(std::move(*chunk), true);
        } else {
            io.queueReply(std::move(*chunk));
        }
    }
    void onClock(cvsim::DeviceIo &) override {}
};

// One simulated camera on the bus, its firmware replaced by the script, for the whole run.
struct Bus {
    cvsim::SceneFile scene;
    Bus()
    {
        scene.addDevice({});
        check(scene.save(), "the scene is written");
        ::setenv("CVUSB_SIMULATOR", scene.path().c_str(), 1);
        check(CVUSBInit(0) == 1, "the transport starts");
        check(CVOurDevices(kVendorId, kProductId) == 1, "the camera is found");
        cvsim::SimulatedBus::instance().device(0).setFirmware(std::make_unique<ScriptFirmware>());
    }
};

void checkIdentity(const IdentityBlock &identity)
{
    for (const auto *text : {&identity.moduleNo, &identity.serialNo, &identity.userSerialNo})
        check(std::memchr(text->data(), 0, text->size()) != nullptr, "identity texts end");
}

// A status the camera sent whole reads as sent, an error it reports included; one that came
// short or not at all reads as the whole error pattern, never as a size.
void checkFrameStatus(const FrameStatus &status, const std::optional<Bytes> &answer)
{
    const size_t length = replyLength(CMD_GET_FRAME_STATUS);
    if (answer && answer->size() == length) {
        const Bytes &sent = *answer;
        check(status.framesWaiting == sent[2] && status.column == (sent[3] << 8 | sent[4]) &&
                  status.row == (sent[5] << 8 | sent[6]) && status.bin == sent[7],
              "a whole frame status reads as sent");
    } else if (!answer || answer->size() < length) {
        check(status.isError() && status.framesWaiting == 0xFF && status.column == 0xFFFF &&
                  status.row == 0xFFFF && status.bin == 0xFF,
              "an incomplete frame status reads as the error pattern");
        check(!status.matches(1392, 1040, 0), "an incomplete frame status matches no size");
    }
}

using Step = void (*)(CameraExchange::Session &);

const Step kExchanges[] = {
    [](CameraExchange::Session &session) {
        checkIdentity(decodeDeviceInfo(session.exchange(makeGetDeviceInfo(), kIdentityBlockSize)));
    },
    [](CameraExchange::Session &session) {
        decodeFirmwareVersion(
            session.exchange(makeGetFirmwareVersion(1), replyLength(CMD_GET_FIRMWARE_VERSION)));
    },
    [](CameraExchange::Session &session) {
        decodeCCDParameters(
            session.exchange(makeGetCCDParameters(), replyLength(CMD_GET_CCD_PARAMETERS)));
    },
    [](CameraExchange::Session &session) {
        decodeSensorRegister(
            session.exchange(makeReadSensorRegister(0x12), replyLength(CMD_READ_SENSOR_REGISTER)));
    },
    [](CameraExchange::Session &session) {
        decodeCameraState(
            session.exchange(makeGetCameraState(), replyLength(CMD_GET_CAMERA_STATE)));
    },
    [](CameraExchange::Session &session) {
        const Reply eeprom = session.exchange(makeEepromRead(0x40, 16), eepromReadReplyLength(16));
        check(eepromReadData(eeprom).size() <= 16, "an EEPROM read holds what was asked");
    },
    [](CameraExchange::Session &session) {
        const uint8_t written[4] = {1, 2, 3, 4};
        eepromWriteSucceeded(
            session.exchange(makeEepromWrite(0x40, written), replyLength(CMD_EEPROM_WRITE)));
    },
    [](CameraExchange::Session &session) {
        checkFrameStatus(session.sendQueued(makeGetFrameStatus()).frameStatus, script().last());
    },
    [](CameraExchange::Session &session) { session.sendQueued(makeGetFrameStatus()); },
    [](CameraExchange::Session &session) { session.sendQueued(makeGetGpioInput()); },
    [](CameraExchange::Session &session) {
        session.sendQueued(makeSetResolution(1392, 1040, 0, 4, 0));
    },
    [](CameraExchange::Session &session) { session.sendQueued(makeSetWorkMode(1, 8)); },
    [](CameraExchange::Session &session) {
        std::array<uint8_t, 4096> frames{};
        const int32_t read =
            session.readFrames(frames.data(), static_cast<int32_t>(frames.size()), 2);
        check(read <= static_cast<int32_t>(frames.size()), "a frame read reports what fits");
    },
};

// Each exchange until the camera falls silent: every later one would wait for quiet first.
void exchanges()
{
    auto session = CameraExchange::instance().reopen(1);
    // No waiting: a missing answer is found at once.
    session.setEndpoint(kReplyEndpoint, 0, 512);
    session.setEndpoint(kFrameEndpoint, 0, 0x200000);
    for (const Step exchange : kExchanges) {
        if (script().owed()) return;
        exchange(session);
    }
}

// The answer the silent camera owed comes now, after the host gave up on it. A reply waits
// for the next command, which drops it; late frames are read as a host reads frames it did
// not ask for again.
void answerLate()
{
    const std::optional<uint8_t> code = script().owed();
    if (!code) return;
    script().forgetOwed();
    const bool frames = *code == CMD_TRANSFER_FRAMES;
    const bool reply = replyLength(*code) != 0 || *code == CMD_EEPROM_READ;
    if (!frames && !reply) return;
    cvsim::SimulatedBus::instance().device(0).withFirmware(
        [&](cvsim::Firmware &, cvsim::DeviceIo &io) {
            if (frames)
                io.queueFrameData({}, true);
            else
                io.queueReply({});
        });
    if (!frames) return;
    uint8_t none[512];
    check(CVBulkInEP2_GetRawData(none, sizeof none) == 0, "the late transfer is empty");
}

void run(const uint8_t *data, size_t size)
{
    static Bus bus;
    script().load(data, size);
    // The identity reads wait the reply endpoint's default time-out for a missing answer, so
    // they run only when their three answers are there.
    if (script().left() >= 3) {
        int32_t maxResolutionIndex = 0;
        TImageCtlManager manager;
        manager.QueryDevice(1, true, maxResolutionIndex);
        check(manager.CameraModuleNo(1).size() <= kIdentityFieldSize, "module number fits");
        check(maxResolutionIndex >= 14 && maxResolutionIndex <= 20, "the candidate is an index");
    }
    exchanges();
    // Each run starts afresh: answers nobody read and the bus's packet log go, so that one
    // input alone decides a run and leak checks stay quiet.
    cvsim::SimulatedBus::instance().device(0).resetPort();
    answerLate();
    cvsim::SimulatedBus::instance().clearPacketLog();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    run(data, size);
    return 0;
}
