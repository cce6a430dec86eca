// The transport's edge cases, from one table, on both backends: the simulated bus and libusb
// over Linux's usbfs as umockdev presents it, with the same simulated cameras behind both.

#include "BackendTransportTest.h"
#include "CountingBytes.h"

#include <FrameStream.h>
#include <ScriptedFirmware.h>

#include <cvplatform/MessageLoop.h>

#include <atomic>
#include <deque>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using cvsim::Bytes;
using cvsim::Packet;
using cvsim::PacketKind;
using cvtest::Backend;

constexpr int32_t kVid = 0x04B4;
constexpr int32_t kPid = 0x0528;
constexpr int kShortTimeoutMs = 100;
/// The time-out of every endpoint of a camera the transport opens.
constexpr int kOpeningTimeoutMs = 10000;
constexpr int32_t kFrameSize = 1024;

cvsim::SimulatedBus &bus()
{
    return cvsim::SimulatedBus::instance();
}

using cvtest::countingBytes;

/// How a camera ends the transfer of the frames a request asked for.
enum class TransferEnd { LastFrame, ZeroLengthPacket };

/// The reply to the frame status (0x33) of a camera holding `waiting` frames of `frameSize`
/// bytes: one row of one-byte pixels, which with their padding and trailer take that size.
Bytes frameStatusReply(uint8_t waiting, size_t frameSize)
{
    const auto columns = static_cast<uint16_t>(frameSize - 512);
    return {0x33, 0x06, waiting, static_cast<uint8_t>(columns >> 8), static_cast<uint8_t>(columns),
            0x00, 0x01, 0x00};
}

/// Answers 0x34 0x01 n with n frames of `frameSize` bytes, numbered from 0, ending the
/// transfer as `end` says, and the frame status with four frames waiting; answers every other
/// command with its own bytes.
void answerLikeACamera(std::span<const uint8_t> packet, cvsim::DeviceIo &io, size_t frameSize,
                       TransferEnd end)
{
    if (!packet.empty() && packet[0] == 0x33) {
        io.queueReply(frameStatusReply(4, frameSize));
        return;
    }
    if (packet.size() == 3 && packet[0] == 0x34 && packet[1] == 0x01) {
        const bool lastEnds = end == TransferEnd::LastFrame;
        for (uint8_t k = 0; k < packet[2]; ++k)
            io.queueFrameData(countingBytes(frameSize, k), lastEnds && k + 1 == packet[2]);
        if (!lastEnds) io.queueFrameData({}, true);
        return;
    }
    io.queueReply(Bytes(packet.begin(), packet.end()));
}

/// Frames of kFrameSize bytes, the last one ending the transfer.
void cameraLike(std::span<const uint8_t> packet, cvsim::DeviceIo &io)
{
    answerLikeACamera(packet, io, kFrameSize, TransferEnd::LastFrame);
}

std::vector<Packet> packets(PacketKind kind)
{
    std::vector<Packet> out;
    for (const Packet &p : bus().packetLog())
        if (p.kind == kind) out.push_back(p);
    return out;
}

/// The scene index of the device that takes a command now, -1 for none.
int deviceTakingCommands()
{
    bus().clearPacketLog();
    uint8_t probe[] = {0x01};
    if (CVBulkOutEP1_SendData(probe, 1) != 1) return -1;
    uint8_t reply[8];
    CVBulkInEP1_GetData(reply, sizeof reply);
    return packets(PacketKind::Write).at(0).device;
}

bool openAre(const std::vector<bool> &expected)
{
    return cvtest::BackendTransportTest::eventually([&] {
        std::vector<bool> open;
        for (size_t i = 0; i < bus().deviceCount(); ++i) open.push_back(bus().device(i).isOpen());
        return open == expected;
    });
}

void openCamera(int n)
{
    ASSERT_GT(CVOurDevices(kVid, kPid), 0);
    ASSERT_EQ(CVOpenDevice(kVid, kPid, n), 1);
    bus().clearPacketLog();
}

/// Reads with the request for `frames` frames; answers the count, `buffer` gets the bytes.
int32_t requestFrames(int32_t frames, int32_t length, Bytes *buffer = nullptr)
{
    Bytes bytes(static_cast<size_t>(std::max(length, 1)));
    int32_t count = -2;
    EXPECT_EQ(CVBulkInEP2_GetRawData2(bytes.data(), length, &count, static_cast<uint8_t>(frames)),
              1);
    if (buffer) *buffer = std::move(bytes);
    return count;
}

/// The bytes of frames first..first+n-1 as cameraLike sends them.
Bytes framesFrom(uint8_t first, int n)
{
    Bytes out;
    for (int k = 0; k < n; ++k) {
        const Bytes frame = countingBytes(kFrameSize, static_cast<uint8_t>(first + k));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

void setAllTimeouts(int ms)
{
    for (uint8_t address : {0x01, 0x81, 0x82})
        ASSERT_EQ(CVSetEPParameters(address, ms, 0x10000), 1);
}

/// Runs `call`, which is to run out the time-out of endpoint `address` as nothing comes, under
/// kShortTimeoutMs, then gives the endpoint the time-out it opens with back: over libusb what a
/// camera sends passes through the test's own threads, slow on a busy machine, and a transfer
/// that is to get it must not be cut short.
template <class Call> auto timingOut(uint8_t address, int32_t transferSize, Call call)
{
    EXPECT_EQ(CVSetEPParameters(address, kShortTimeoutMs, transferSize), 1);
    const auto result = call();
    EXPECT_EQ(CVSetEPParameters(address, kOpeningTimeoutMs, transferSize), 1);
    return result;
}

// ---- the cases ----

void acceptsOnlyDevicesWithTheMakerWord()
{
    EXPECT_EQ(CVCypressDevices(), 3);
    EXPECT_EQ(CVOurDevices(kVid, kPid), 2);
    EXPECT_TRUE(openAre({false, false, false}));
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    EXPECT_EQ(deviceTakingCommands(), 2);
    EXPECT_TRUE(openAre({false, false, true}));
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    EXPECT_EQ(deviceTakingCommands(), 0);
    EXPECT_TRUE(openAre({true, false, false}));
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 3), 0);
    EXPECT_EQ(deviceTakingCommands(), -1);
    EXPECT_TRUE(openAre({false, false, false}));
}

void otherLetterCaseIsNotAccepted()
{
    EXPECT_EQ(CVOurDevices(kVid, kPid), 1);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    EXPECT_EQ(deviceTakingCommands(), 1);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 0);
}

void secondCountKeepsTheFlagsOfTheFirst()
{
    EXPECT_EQ(CVOurDevices(kVid, kPid), 2);
    EXPECT_EQ(CVOurDevices(0x1234, 0x5678), 0);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    EXPECT_EQ(deviceTakingCommands(), 1);
}

void openingNoneClosesTheOpenDevice()
{
    openCamera(1);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 0), 0);
    EXPECT_TRUE(openAre({false}));
    EXPECT_EQ(deviceTakingCommands(), -1);
    EXPECT_EQ(CVSetEPParameters(0x01, 100, 512), 0);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, -1), 0);
}

void initOpensTheFirstDeviceAtOnce()
{
    EXPECT_TRUE(openAre({true, false}));
    EXPECT_EQ(deviceTakingCommands(), -1); // ...but binds no endpoint before CVOpenDevice
}

void openingADeviceThatIsNoLongerACameraAnswers0()
{
    EXPECT_EQ(CVOurDevices(kVid, kPid), 2);
    bus().device(0).withFirmware([](cvsim::Firmware &, cvsim::DeviceIo &) {});
    bus().unplug(0);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 0);
    EXPECT_EQ(deviceTakingCommands(), -1);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    EXPECT_EQ(deviceTakingCommands(), 1);
}

void commandAndReplyRoundTrip()
{
    openCamera(1);
    uint8_t command[] = {0x10, 0x01, 0x07};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 3), 3);
    uint8_t reply[64] = {};
    EXPECT_EQ(CVBulkInEP1_GetData(reply, sizeof reply), 3);
    EXPECT_EQ(Bytes(reply, reply + 3), Bytes(command, command + 3));
}

void rawData2WithoutLengthOnlyRequestsFrames()
{
    openCamera(1);
    int32_t count = 99;
    EXPECT_EQ(CVBulkInEP2_GetRawData2(nullptr, 0, &count, 2), 1);
    EXPECT_EQ(count, 0);
    const auto writes = packets(PacketKind::Write);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, (Bytes{0x34, 0x01, 0x02}));
    EXPECT_TRUE(packets(PacketKind::ReadQueued).empty());
}

void rawData2WithoutTriggerReadsWithoutSending()
{
    openCamera(1);
    bus().device(0).withFirmware([](cvsim::Firmware &, cvsim::DeviceIo &io) {
        io.queueFrameData(countingBytes(4096, 9), false);
    });
    Bytes buffer(4096);
    int32_t count = 0;
    EXPECT_EQ(CVBulkInEP2_GetRawData2(buffer.data(), 4096, &count, 0), 1);
    EXPECT_EQ(count, 4096);
    EXPECT_EQ(buffer, countingBytes(4096, 9));
    EXPECT_TRUE(packets(PacketKind::Write).empty());
}

void rawData2QueuesTheReadBeforeTheRequest()
{
    openCamera(1);
    Bytes buffer;
    EXPECT_EQ(requestFrames(3, 3 * kFrameSize, &buffer), 3 * kFrameSize);
    EXPECT_EQ(buffer, framesFrom(0, 3));
    const auto log = bus().packetLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, PacketKind::ReadQueued);
    EXPECT_EQ(log[1].kind, PacketKind::Write);
    EXPECT_EQ(log[1].data, (Bytes{0x34, 0x01, 0x03}));
    EXPECT_EQ(log[2].kind, PacketKind::Read);
    EXPECT_EQ(log[2].endpoint, 0x82);
}

void shortPacketEndsAFrameReadEarly()
{
    openCamera(1);
    Bytes buffer;
    EXPECT_EQ(requestFrames(1, 4 * kFrameSize), kFrameSize);
    // ...and the next read starts afresh.
    EXPECT_EQ(requestFrames(2, 4 * kFrameSize, &buffer), 2 * kFrameSize);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2 * kFrameSize), framesFrom(0, 2));
}

void endpointParametersSelectByRole()
{
    openCamera(1);
    EXPECT_EQ(CVSetEPParameters(0x82, 1000, 1000), 1);
    EXPECT_EQ(CVSetEPParameters(0x02, 1000, 1000), 0);
    EXPECT_EQ(CVSetEPParameters(0x00, 1000, 1000), 0);
    Bytes buffer;
    EXPECT_EQ(requestFrames(2, 2 * kFrameSize, &buffer), 2 * kFrameSize);
    EXPECT_EQ(buffer, framesFrom(0, 2));
}

void afterUnInitSendAnswersMinusOne()
{
    openCamera(1);
    EXPECT_EQ(CVUSBUnInit(), 1);
    EXPECT_TRUE(openAre({false}));
    uint8_t command[] = {0x10};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 1), -1);
}

void replyReadTimesOutWhenNothingComes()
{
    openCamera(1);
    uint8_t reply[16];
    EXPECT_EQ(timingOut(0x81, 512, [&] { return CVBulkInEP1_GetData(reply, sizeof reply); }), -1);
    // Nothing was lost: a reply that comes later is read whole.
    EXPECT_EQ(sizeof reply, 16u);
    uint8_t command[] = {0x10, 0x01};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 2), 2);
    EXPECT_EQ(CVBulkInEP1_GetData(reply, sizeof reply), 2);
}

void frameReadTimesOutAndIsAborted()
{
    openCamera(1);
    Bytes buffer(4096);
    EXPECT_EQ(timingOut(0x82, 4096, [&] { return CVBulkInEP2_GetRawData(buffer.data(), 4096); }),
              -1);
    // Nothing is left over: the next read gets the next data.
    bus().device(0).withFirmware([](cvsim::Firmware &, cvsim::DeviceIo &io) {
        io.queueFrameData(countingBytes(4096, 1), false);
    });
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), 4096), 4096);
    EXPECT_EQ(buffer, countingBytes(4096, 1));
}

void putOnFrameEndpoint(Bytes data, bool endOfTransfer)
{
    bus().device(0).withFirmware([&](cvsim::Firmware &, cvsim::DeviceIo &io) {
        io.queueFrameData(std::move(data), endOfTransfer);
    });
}

/// A read of `buffer`, two frames, that takes what the frame endpoint holds and then waits out
/// its time-out for the rest.
int32_t readThatBreaksOff(Bytes &buffer)
{
    return timingOut(0x82, 0x10000, [&] {
        return CVBulkInEP2_GetRawData(buffer.data(), static_cast<int32_t>(buffer.size()));
    });
}

void timeOutPartWayDoesNotMisalignTheNextRead()
{
    openCamera(1);
    putOnFrameEndpoint(countingBytes(kFrameSize + 512, 0x50), false); // a frame and a half
    Bytes buffer(2 * kFrameSize);
    EXPECT_EQ(readThatBreaksOff(buffer), -1);
    putOnFrameEndpoint(countingBytes(512, 0x60), true); // the rest comes late
    EXPECT_EQ(requestFrames(2, 2 * kFrameSize, &buffer), 2 * kFrameSize);
    EXPECT_EQ(buffer, framesFrom(0, 2)); // the next read starts with a frame
}

void aReadShorterThanAPacketLosesNoByte()
{
    openCamera(1);
    putOnFrameEndpoint(countingBytes(kFrameSize, 0), false);
    putOnFrameEndpoint(countingBytes(kFrameSize, 0), true);
    Bytes buffer(1000);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), 1000), 1000);
    EXPECT_EQ(buffer, countingBytes(1000, 0));
    // The 24 bytes the last packet held beyond the read start the next one.
    buffer.assign(2 * kFrameSize, 0);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), 24 + kFrameSize), 24 + kFrameSize);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 24), countingBytes(24, 1000 % 256));
    EXPECT_EQ(Bytes(buffer.begin() + 24, buffer.begin() + 24 + kFrameSize),
              countingBytes(kFrameSize, 0));
}

int32_t sendOne()
{
    uint8_t command[] = {0x10, 0x01, 0x00, 0x00};
    return CVBulkOutEP1_SendData(command, 4);
}

int32_t sendThenReadReply()
{
    if (sendOne() != 4) return -2;
    uint8_t reply[16];
    return CVBulkInEP1_GetData(reply, sizeof reply);
}

int32_t requestTwoFrames()
{
    return requestFrames(2, 2 * kFrameSize);
}

/// Injects `fault` into an open camera with short time-outs; `run` answers `expected`, then
/// `again` right after: the fault was one-off.
template <cvsim::Fault fault, int32_t (*run)(), int32_t expected, int32_t again>
void faultAnswersItsCode()
{
    openCamera(1);
    setAllTimeouts(kShortTimeoutMs);
    bus().device(0).injectFault(fault);
    EXPECT_EQ(run(), expected);
    setAllTimeouts(kOpeningTimeoutMs);
    EXPECT_EQ(run(), again);
}

int32_t readReply()
{
    uint8_t reply[16];
    return CVBulkInEP1_GetData(reply, sizeof reply);
}

void nothingBefore() {}

void sendBefore()
{
    ASSERT_EQ(sendOne(), 4);
}

/// The next transfer of `run` on another thread gets nothing (`fault`); cut short as a stop
/// does, again until it returns, it answers -1 before its 10 s time-out could run out. The next run
/// answers `again`: nothing stays cancelled. `before` runs ahead of each `run` on this thread,
/// out of reach of the aborts, so they cut `run`'s own transfer and nothing earlier.
template <cvsim::Fault fault, int32_t (*run)(), int32_t again, void (*before)() = nothingBefore>
void abortCutsItShort()
{
    openCamera(1);
    bus().device(0).injectFault(fault);
    before();
    int32_t result = 0;
    const auto took =
        cvtest::whileAborting([&] { result = run(); }, [] { EXPECT_EQ(CVAbortTransfers(), 1); },
                              [] { return bus().device(0).faultsLeft(fault) == 0; });
    EXPECT_LT(took, std::chrono::milliseconds(kOpeningTimeoutMs)) << "it ran out its time-out";
    EXPECT_EQ(result, -1);
    before();
    EXPECT_EQ(run(), again);
}

void removalDuringAFrameReadFailsIt()
{
    openCamera(1);
    bus().setFreeRunning(false);
    std::thread unplug([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bus().unplug(0);
    });
    Bytes buffer(4096);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), 4096), -1);
    unplug.join();
    EXPECT_EQ(deviceTakingCommands(), -1);
    bus().replug(0);
    EXPECT_EQ(CVOurDevices(kVid, kPid), 1);
    openCamera(1);
    EXPECT_EQ(deviceTakingCommands(), 0);
}

/// A camera that takes its time: it echoes every command and answers 0x34 0x01 n with its
/// next n frames of kFrameSize bytes (numbered across requests, the last ending the
/// transfer), but lets out only its oldest answer, a reply or one frame, at each clock step.
class LateCamera
{
public:
    /// Puts a late camera in place of the firmware of device `index`.
    static std::shared_ptr<LateCamera> on(size_t index)
    {
        auto camera = std::make_shared<LateCamera>();
        bus().device(index).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(
            [camera](std::span<const uint8_t> packet, cvsim::DeviceIo &) { camera->take(packet); },
            [camera](cvsim::DeviceIo &io) { camera->answerOne(io); }));
        return camera;
    }

    /// The frames the latest request asked for.
    Bytes framesOfLatestRequest() const { return framesFrom(latestFirst_, latestCount_); }

    /// Answers still in the camera, which is device `index`.
    size_t answersOnTheirWay(size_t index) const
    {
        size_t answers = 0;
        bus().device(index).withFirmware(
            [&](cvsim::Firmware &, cvsim::DeviceIo &) { answers = pending_.size(); });
        return answers;
    }

private:
    struct Answer {
        bool reply = false;
        Bytes bytes;
        bool endOfTransfer = false;
    };

    // With the device's lock held.
    void take(std::span<const uint8_t> packet)
    {
        if (packet.size() == 3 && packet[0] == 0x34 && packet[1] == 0x01) {
            latestFirst_ = next_;
            latestCount_ = packet[2];
            for (uint8_t k = 0; k < packet[2]; ++k)
                pending_.push_back({false, countingBytes(kFrameSize, next_++), k + 1 == packet[2]});
            return;
        }
        pending_.push_back({true, Bytes(packet.begin(), packet.end())});
    }

    void answerOne(cvsim::DeviceIo &io)
    {
        if (pending_.empty()) return;
        Answer &answer = pending_.front();
        if (answer.reply)
            io.queueReply(std::move(answer.bytes));
        else
            io.queueFrameData(std::move(answer.bytes), answer.endOfTransfer);
        pending_.pop_front();
    }

    std::deque<Answer> pending_;
    uint8_t next_ = 0;
    std::atomic<uint8_t> latestFirst_ = 0;
    std::atomic<uint8_t> latestCount_ = 0;
};

/// The reply read of an exchange on the open camera, cut short as a stop cuts it.
int32_t replyReadCutByAStop()
{
    int32_t result = 0;
    cvtest::whileAborting([&] { result = readReply(); }, [] { CVAbortTransfers(); });
    return result;
}

int32_t replyReadTimedOut()
{
    return timingOut(0x81, 512, readReply);
}

/// One exchange with a late camera: the command, a clock step, its reply.
Bytes lateExchange(uint8_t tag)
{
    uint8_t command[] = {0x10, 0x01, tag};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 3), 3);
    bus().advance(1);
    uint8_t reply[16] = {};
    const int32_t got = CVBulkInEP1_GetData(reply, sizeof reply);
    return Bytes(reply, reply + std::max(got, 0));
}

/// A command to the open late camera whose reply read `cutRead` ends before the reply came;
/// a clock step later the reply waits on the endpoint.
void replyGivenUpOn(int32_t (*cutRead)())
{
    uint8_t command[] = {0x10, 0x01, 0xA1};
    ASSERT_EQ(CVBulkOutEP1_SendData(command, 3), 3);
    EXPECT_EQ(cutRead(), -1);
    bus().advance(1);
}

/// A reply read ended by `cutRead` leaves its reply to come later. Each later exchange of
/// that camera answers that exchange, also after the transport served another camera.
template <int32_t (*cutRead)()> void aReplyCutShortIsNeverTakenForALaterOne()
{
    const auto camera = LateCamera::on(0);
    LateCamera::on(1);
    openCamera(1);
    replyGivenUpOn(cutRead);
    EXPECT_EQ(bus().device(0).queuedReplies(), 1u);
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    EXPECT_EQ(lateExchange(0xB2), (Bytes{0x10, 0x01, 0xB2}));
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    EXPECT_EQ(lateExchange(0xC3), (Bytes{0x10, 0x01, 0xC3}));
    EXPECT_EQ(lateExchange(0xD4), (Bytes{0x10, 0x01, 0xD4}));
    EXPECT_EQ(bus().device(0).queuedReplies(), 0u);
    EXPECT_EQ(camera->answersOnTheirWay(0), 0u);
}

/// Two frames from the open late camera while the clock runs: the read gets those of its
/// own request, and nothing stays behind.
void expectTheFramesOfItsOwnRequest(const LateCamera &camera, size_t device)
{
    bus().setFreeRunning(true);
    Bytes buffer;
    EXPECT_EQ(requestFrames(2, 2 * kFrameSize, &buffer), 2 * kFrameSize);
    bus().setFreeRunning(false);
    EXPECT_EQ(buffer, camera.framesOfLatestRequest());
    EXPECT_EQ(bus().device(device).queuedFrameBytes(), 0u);
    EXPECT_EQ(camera.answersOnTheirWay(device), 0u);
}

/// A frame read cut short as a stop cuts it, once `reached` holds (at once without it).
int32_t frameReadCutByAStop(const std::function<bool()> &reached = {})
{
    int32_t result = 0;
    cvtest::whileAborting([&] { result = requestFrames(2, 2 * kFrameSize); },
                          [] { CVAbortTransfers(); }, reached);
    return result;
}

void aFrameReadCutBeforeItsFirstPacketIsNeverTakenForALaterOne()
{
    const auto first = LateCamera::on(0);
    const auto second = LateCamera::on(1);
    openCamera(1);
    // Cut once the camera has the request, waiting for the read's first packet.
    EXPECT_EQ(frameReadCutByAStop([&] { return first->answersOnTheirWay(0) > 0; }), -1);
    bus().advance(1);
    bus().advance(1);
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), size_t{2 * kFrameSize});
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    expectTheFramesOfItsOwnRequest(*second, 1);
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    expectTheFramesOfItsOwnRequest(*first, 0);
}

/// The rest of a read broken part-way comes only after a stop cut short the quiet wait that
/// was to bring the endpoint back in step.
void anAbortDuringTheDrainLeavesTheEndpointOutOfStep()
{
    const auto camera = LateCamera::on(0);
    openCamera(1);
    putOnFrameEndpoint(countingBytes(kFrameSize + 512, 0x50), false);
    Bytes buffer(2 * kFrameSize);
    EXPECT_EQ(readThatBreaksOff(buffer), -1);
    EXPECT_EQ(frameReadCutByAStop(), -1);
    putOnFrameEndpoint(countingBytes(512, 0x60), true);
    expectTheFramesOfItsOwnRequest(*camera, 0);
}

/// Ways the open late camera's frame endpoint falls behind what was asked of it, so that the
/// next request drains it first: a request whose frames no read took,
void leaveARequestUnread()
{
    EXPECT_EQ(requestFrames(2, 0), 0);
    bus().advance(1);
    bus().advance(1);
}

/// a request read in part, the rest of whose frames a look finds,
void readARequestInPart()
{
    bus().setFreeRunning(true);
    EXPECT_EQ(requestFrames(2, kFrameSize), kFrameSize);
    EXPECT_TRUE(cvtest::BackendTransportTest::eventually(
        [] { return bus().device(0).queuedFrameBytes() == size_t{kFrameSize}; }));
    bus().setFreeRunning(false);
}

/// and a read that broke off inside a frame.
void breakAReadOffInsideAFrame()
{
    putOnFrameEndpoint(countingBytes(kFrameSize + 512, 0x50), false);
    Bytes buffer(2 * kFrameSize);
    EXPECT_EQ(readThatBreaksOff(buffer), -1);
}

/// What the log shows of the pieces of a drain of the frame endpoint since it was cleared.
struct DrainSeen {
    bool begun = false;
    /// One ended with nothing well before the drain's quiet of 50 ms: a stop cut it.
    bool cut = false;
};

DrainSeen drainSeen()
{
    DrainSeen seen;
    size_t queued = 0; // one frame read at a time: each one's end follows its start
    std::chrono::steady_clock::time_point queuedAt;
    for (const Packet &p : bus().packetLog()) {
        if (p.endpoint != cvsim::kFrameEndpoint) continue;
        if (p.kind == PacketKind::ReadQueued) {
            queued = p.length;
            queuedAt = p.at;
        }
        if (queued != cvtest::kDrainPiece) continue;
        seen.begun = true;
        seen.cut = seen.cut ||
                   (p.kind == PacketKind::Read && p.length == 0 && p.status != cvsim::Status::Ok &&
                    p.at - queuedAt < std::chrono::milliseconds(40));
    }
    return seen;
}

/// A stop that lands in the drain before a request, once `fallBehind` left the endpoint behind:
/// the call answers -1 and sends no request, since the drain did not reach quiet and whatever
/// came after the stop would answer it. A frame that comes then is the next request's to drop,
/// and that request gets its own frames.
template <void (*fallBehind)()> void aStopInTheDrainBeforeARequestSendsNothing()
{
    const auto camera = LateCamera::on(0);
    openCamera(1);
    fallBehind();
    ASSERT_EQ(CVSetEPParameters(0x82, 1000, 0x10000), 1);
    bus().clearPacketLog();
    Bytes buffer(kFrameSize);
    int32_t count = -2;
    std::atomic<bool> returned = false;
    std::thread call([&] {
        CVBulkInEP2_GetRawData2(buffer.data(), kFrameSize, &count, 1);
        returned = true;
    });
    // One stop, once the drain has begun; again only while none shows in the log: one may miss
    // the drain between two pieces, and one that cancels a piece before the camera took it
    // shows only in the call's end.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!returned && std::chrono::steady_clock::now() < giveUp) {
        if (drainSeen().begun) CVAbortTransfers();
        if (drainSeen().cut) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    putOnFrameEndpoint(countingBytes(kFrameSize, 0xE0), true);
    const bool answered = cvtest::BackendTransportTest::eventually([&] { return returned.load(); });
    while (!returned) {
        CVAbortTransfers();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    call.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(count, -1) << "its read got frame " << int{buffer[0]} << " first";
    EXPECT_TRUE(packets(PacketKind::Write).empty()) << "a request went out after the stop";
    expectTheFramesOfItsOwnRequest(*camera, 0);
}

/// The transport started anew, as a host does that opens its device dialog again, while the
/// camera still holds the reply a read gave up on.
void aReplyCutBeforeANewInitIsNeverTakenForALaterOne()
{
    const auto camera = LateCamera::on(0);
    openCamera(1);
    replyGivenUpOn(replyReadTimedOut);
    ASSERT_EQ(CVUSBUnInit(), 1);
    ASSERT_EQ(CVUSBInit(0), 1);
    openCamera(1);
    EXPECT_EQ(lateExchange(0xC3), (Bytes{0x10, 0x01, 0xC3}));
    EXPECT_EQ(lateExchange(0xD4), (Bytes{0x10, 0x01, 0xD4}));
    EXPECT_EQ(bus().device(0).queuedReplies(), 0u);
    EXPECT_EQ(camera->answersOnTheirWay(0), 0u);
}

/// The reads of the reply endpoint from the first command write on: none may come between
/// the read that took a reply and the next command (a wait for quiet would).
std::vector<std::string> replyReadsAndWrites()
{
    std::vector<std::string> out;
    for (const Packet &p : bus().packetLog()) {
        if (p.kind == PacketKind::Write) out.push_back("write");
        if (p.kind == PacketKind::Read && p.endpoint == 0x81)
            out.push_back(p.status == cvsim::Status::Ok ? "reply" : "nothing");
    }
    return out;
}

/// The same camera at another place of a new count: unplugging the first camera moves the
/// second to the front. A camera in step is opened without a wait for quiet.
void aReplyCutFollowsItsCameraToAnotherPlaceOfTheCount()
{
    LateCamera::on(0);
    const auto second = LateCamera::on(1);
    openCamera(2);
    replyGivenUpOn(replyReadTimedOut);
    ASSERT_EQ(CVUSBUnInit(), 1);
    bus().unplug(0);
    ASSERT_EQ(CVUSBInit(0), 1);
    ASSERT_EQ(CVOurDevices(kVid, kPid), 1);
    openCamera(1);
    EXPECT_EQ(lateExchange(0xC3), (Bytes{0x10, 0x01, 0xC3}));
    EXPECT_EQ(bus().device(1).queuedReplies(), 0u);
    EXPECT_EQ(second->answersOnTheirWay(1), 0u);

    bus().replug(0);
    ASSERT_EQ(CVUSBUnInit(), 1);
    ASSERT_EQ(CVUSBInit(0), 1);
    LateCamera::on(0);
    openCamera(1);
    EXPECT_EQ(lateExchange(0xE5), (Bytes{0x10, 0x01, 0xE5}));
    EXPECT_EQ(replyReadsAndWrites(), (std::vector<std::string>{"write", "reply"}));
}

/// The reply a read gave up on came before the next command: it is dropped, and the command
/// goes out without a wait for quiet after it.
void anOwedReplyThatCameGoesWithoutAWaitForQuiet()
{
    LateCamera::on(0);
    openCamera(1);
    replyGivenUpOn(replyReadTimedOut);
    bus().clearPacketLog();
    EXPECT_EQ(lateExchange(0xC3), (Bytes{0x10, 0x01, 0xC3}));
    EXPECT_EQ(replyReadsAndWrites(), (std::vector<std::string>{"reply", "write", "reply"}));
}

/// A host that polls for its reply: one look before the camera answered (time-out 0), then
/// looks until it has it. The reply it takes is no longer on its way, so the next command
/// goes out at once and gets its own reply.
void polledRepliesCostNoWaitForQuiet()
{
    LateCamera::on(0);
    openCamera(1);
    ASSERT_EQ(CVSetEPParameters(0x81, 0, 512), 1);
    for (uint8_t tag = 0; tag < 10; ++tag) {
        SCOPED_TRACE(tag);
        uint8_t command[] = {0x10, 0x01, tag};
        ASSERT_EQ(CVBulkOutEP1_SendData(command, 3), 3);
        EXPECT_EQ(readReply(), -1);
        bus().advance(1);
        uint8_t reply[16] = {};
        int32_t got = -1;
        for (int look = 0; look < 1000 && got < 0; ++look)
            got = CVBulkInEP1_GetData(reply, sizeof reply);
        ASSERT_EQ(got, 3);
        EXPECT_EQ(Bytes(reply, reply + 3), (Bytes{0x10, 0x01, tag}));
    }
    // Each later command follows the read that took the reply before it: no read waited for
    // quiet in between. (A look that libusb gave up on before the device saw it is not logged.)
    const std::vector<std::string> log = replyReadsAndWrites();
    EXPECT_EQ(std::count(log.begin(), log.end(), "write"), 10);
    for (size_t k = 1; k < log.size(); ++k) {
        if (log[k] == "write") {
            EXPECT_EQ(log[k - 1], "reply") << "before entry " << k;
        }
    }
}

/// A read of fewer frames than its request asked for: a read without a request still takes
/// the rest, and a new request is answered by its own frames, never by the rest.
void framesLeftUnreadNeverAnswerANewRequest()
{
    openCamera(1);
    Bytes buffer;
    EXPECT_EQ(requestFrames(2, kFrameSize, &buffer), kFrameSize);
    EXPECT_EQ(buffer, framesFrom(0, 1));
    buffer.assign(kFrameSize, 0);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), kFrameSize), kFrameSize);
    EXPECT_EQ(buffer, framesFrom(1, 1));

    for (const int32_t unread : {1, 3}) {
        SCOPED_TRACE(unread);
        EXPECT_EQ(requestFrames(1 + unread, kFrameSize, &buffer), kFrameSize);
        EXPECT_EQ(requestFrames(2, 2 * kFrameSize, &buffer), 2 * kFrameSize);
        EXPECT_EQ(buffer, framesFrom(0, 2));
        EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
    }
}

/// Reads `frames` frames as the camera engine reads a batch: the read that carries the request,
/// then reads without one until the batch is whole; an empty read is taken in its stride.
Bytes readBatch(uint8_t frames)
{
    const int32_t total = frames * kFrameSize;
    Bytes batch(static_cast<size_t>(total));
    int32_t received = 0;
    for (int read = 0; read < 4 && received < total; ++read) {
        int32_t count = -1;
        EXPECT_EQ(CVBulkInEP2_GetRawData2(batch.data() + received, total - received, &count,
                                          read == 0 ? frames : 0),
                  1);
        if (count < 0) break;
        received += count;
    }
    EXPECT_EQ(received, total);
    return batch;
}

/// Asks the open camera for its frame status, as the camera engine does before a request.
void askFrameStatus()
{
    uint8_t status[] = {0x33, 0x01, 0x00};
    ASSERT_EQ(CVBulkOutEP1_SendData(status, 3), 3);
    EXPECT_EQ(readReply(), 8);
}

/// The camera engine's batches: a frame status query, then a batch read whole. Whole batches
/// of a camera that held every frame asked for leave nothing behind, so after the one look
/// that tells the frames' size none looks again.
void aHostThatReadsWholeWhatItAsksForLooksOnce()
{
    openCamera(1);
    for (int batch = 0; batch < 10; ++batch) {
        SCOPED_TRACE(batch);
        askFrameStatus();
        EXPECT_EQ(readBatch(2), framesFrom(0, 2));
    }
    // The look that tells the size (over libusb it is not logged when libusb gave up on it
    // before the device saw it), and none after it.
    EXPECT_LE(cvtest::frameLooks(), 1u);
}

std::atomic<size_t> resizingFrameSize = kFrameSize;

/// cameraLike, whose frames take resizingFrameSize bytes, twice as many once a command 0x60 (as
/// a new resolution) has reached it.
void cameraThatResizes(std::span<const uint8_t> packet, cvsim::DeviceIo &io)
{
    if (!packet.empty() && packet[0] == 0x60) resizingFrameSize = 2 * kFrameSize;
    answerLikeACamera(packet, io, resizingFrameSize, TransferEnd::LastFrame);
}

/// The frame size learnt from whole batches no longer holds after a command that may change
/// the frames: a read of half a request's new frames, as many bytes as two old ones, is not
/// taken for a whole batch.
void aCommandThatMayChangeTheFramesEndsWhatTheirSizeTold()
{
    resizingFrameSize = kFrameSize;
    bus().device(0).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(cameraThatResizes));
    openCamera(1);
    for (int batch = 0; batch < 3; ++batch) {
        askFrameStatus();
        EXPECT_EQ(readBatch(2), framesFrom(0, 2));
    }
    EXPECT_LE(cvtest::frameLooks(), 1u);
    uint8_t resize[] = {0x60, 0x01, 0x02};
    ASSERT_EQ(CVBulkOutEP1_SendData(resize, 3), 3);
    EXPECT_EQ(readReply(), 3);
    Bytes buffer;
    EXPECT_EQ(requestFrames(2, 2 * kFrameSize, &buffer), 2 * kFrameSize);
    EXPECT_EQ(requestFrames(1, 2 * kFrameSize, &buffer), 2 * kFrameSize);
    EXPECT_EQ(buffer, countingBytes(2 * kFrameSize, 0));
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

/// A request without a read finds no frame an earlier request left unread: the read after it
/// gets the frames it asked for.
void aRequestWithoutAReadFindsNoFramesLeft()
{
    openCamera(1);
    EXPECT_EQ(requestFrames(2, kFrameSize), kFrameSize);
    EXPECT_EQ(requestFrames(2, 0), 0);
    Bytes buffer(2 * kFrameSize);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), 2 * kFrameSize), 2 * kFrameSize);
    EXPECT_EQ(buffer, framesFrom(0, 2));
}

/// cameraLike, ending every answer to a request with a zero-length packet after the frames
/// (a whole number of packets), as many USB devices end such a transfer.
void cameraEndingWithAZeroLengthPacket(std::span<const uint8_t> packet, cvsim::DeviceIo &io)
{
    answerLikeACamera(packet, io, kFrameSize, TransferEnd::ZeroLengthPacket);
}

/// The zero-length packet after a batch read whole ends its transfer: it owes no frame, and
/// no request waits for quiet because of it.
void aZeroLengthPacketAfterTheFramesIsNoFrameLeft()
{
    bus().device(0).setFirmware(
        std::make_unique<cvsim::ScriptedFirmware>(cameraEndingWithAZeroLengthPacket));
    openCamera(1);
    for (int batch = 0; batch < 20; ++batch) {
        SCOPED_TRACE(batch);
        EXPECT_EQ(readBatch(2), framesFrom(0, 2));
    }
    EXPECT_EQ(cvtest::frameReadsThatWaitedInVain(), 0u);
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

/// A camera that makes frames when the test says, numbered from 0, and holds them until it is
/// asked for them, as a camera's frame buffer does. It answers the frame status with the
/// frames it holds; asked for more than it holds, it sends what it has and ends the transfer,
/// with a zero-length packet when it has none. The transfer of all the frames a request asked
/// for ends as `End` says.
class HoldingCamera
{
public:
    enum class End {
        Silent,
        ZeroLengthPacket,
        /// A zero-length packet that the camera sends only ahead of its answer to the next
        /// request: after the transport's look, before the next frames.
        LateZeroLengthPacket,
    };

    /// Puts such a camera in place of the firmware of device 0.
    static std::shared_ptr<HoldingCamera> on0(End end)
    {
        auto camera = std::make_shared<HoldingCamera>(end);
        bus().device(0).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(
            [camera](std::span<const uint8_t> packet, cvsim::DeviceIo &io) {
                camera->answer(packet, io);
            }));
        return camera;
    }

    explicit HoldingCamera(End end) : end_(end) {}

    /// Ends the transfers from now on as `end` says: a camera whose habit the transport took
    /// wrongly.
    void endFromNowOn(End end)
    {
        bus().device(0).withFirmware([&](cvsim::Firmware &, cvsim::DeviceIo &) { end_ = end; });
    }

    /// Makes `frames` more frames.
    void make(uint8_t frames)
    {
        bus().device(0).withFirmware([&](cvsim::Firmware &, cvsim::DeviceIo &) {
            for (uint8_t k = 0; k < frames; ++k) held_.push_back(next_++);
        });
    }

private:
    // With the device's lock held.
    void answer(std::span<const uint8_t> packet, cvsim::DeviceIo &io)
    {
        if (!packet.empty() && packet[0] == 0x33)
            io.queueReply(frameStatusReply(static_cast<uint8_t>(held_.size()), kFrameSize));
        if (packet.size() == 3 && packet[0] == 0x34) send(packet[2], io);
    }

    void send(size_t asked, cvsim::DeviceIo &io)
    {
        if (endOwed_) io.queueFrameData({}, true);
        const size_t sent = std::min(asked, held_.size());
        if (sent == 0) io.queueFrameData({}, true);
        for (size_t k = 0; k < sent; ++k) {
            io.queueFrameData(countingBytes(kFrameSize, held_.front()),
                              k + 1 == sent && sent < asked);
            held_.pop_front();
        }
        const bool endsWithAPacket = sent > 0 && sent == asked && end_ != End::Silent;
        if (endsWithAPacket && end_ == End::ZeroLengthPacket) io.queueFrameData({}, true);
        endOwed_ = endsWithAPacket && end_ == End::LateZeroLengthPacket;
    }

    End end_;
    std::deque<uint8_t> held_;
    uint8_t next_ = 0;
    bool endOwed_ = false;
};

/// The number each kFrameSize-byte frame of `bytes` starts with.
std::vector<int> frameNumbers(const Bytes &bytes)
{
    std::vector<int> numbers;
    for (size_t at = 0; at < bytes.size(); at += kFrameSize) numbers.push_back(bytes[at]);
    return numbers;
}

/// `bytes` are the frames first..first+n-1 as the cameras here send them; a mismatch names the
/// frames that came.
void expectFrames(const Bytes &bytes, uint8_t first, int n)
{
    std::vector<int> numbers(static_cast<size_t>(n));
    std::iota(numbers.begin(), numbers.end(), first);
    EXPECT_EQ(frameNumbers(bytes), numbers);
    EXPECT_TRUE(bytes == framesFrom(first, n));
}

/// A request for `frames` frames read into `length` bytes, after a frame status query when
/// `asksStatus`.
int32_t requestAsking(bool asksStatus, uint8_t frames, int32_t length, Bytes &buffer)
{
    if (asksStatus) askFrameStatus();
    return requestFrames(frames, length, &buffer);
}

/// A host that reads frame by frame asks for more frames than the camera holds: it gets what
/// the camera has, and a read after them times out. What it read is no frame size: the reads
/// of a later request that took as many bytes as its frames of that size would have are not
/// taken for the whole request, and the next request gets its own frames, not those left.
template <bool asksStatus> void aCameraHoldingFewerFramesThanAskedTeachesNoFrameSize()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::Silent);
    openCamera(1);
    Bytes buffer;
    camera->make(2);
    EXPECT_EQ(requestAsking(asksStatus, 4, kFrameSize, buffer), kFrameSize);
    expectFrames(buffer, 0, 1);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), kFrameSize), kFrameSize);
    expectFrames(buffer, 1, 1);
    EXPECT_EQ(
        timingOut(0x82, 0x10000, [&] { return CVBulkInEP2_GetRawData(buffer.data(), kFrameSize); }),
        -1);

    camera->make(4);
    EXPECT_EQ(requestAsking(asksStatus, 4, kFrameSize, buffer), kFrameSize);
    expectFrames(buffer, 2, 1);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), kFrameSize), kFrameSize);
    expectFrames(buffer, 3, 1);

    camera->make(2);
    EXPECT_EQ(requestAsking(asksStatus, 2, 2 * kFrameSize, buffer), 2 * kFrameSize);
    expectFrames(buffer, 6, 2);
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

/// A camera that ends its transfers with a zero-length packet which comes only after the
/// transport looked: the first read of the next request takes it. Each request still gets its
/// own frames, whether or not the host asks the frame status first (the camera engine does).
template <bool asksStatus> void aZeroLengthPacketThatComesLateAnswersNoRequest()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::LateZeroLengthPacket);
    openCamera(1);
    Bytes buffer;
    for (uint8_t request = 0; request < 10; ++request) {
        SCOPED_TRACE(request);
        camera->make(2);
        EXPECT_EQ(requestAsking(asksStatus, 2, 2 * kFrameSize, buffer), 2 * kFrameSize);
        expectFrames(buffer, static_cast<uint8_t>(2 * request), 2);
    }
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

/// A camera that ends its transfers with a zero-length packet, as many USB devices do, and a
/// host that reads each request whole in one read: whenever the packet comes, no request is
/// answered by the frames of another.
void everyRequestOfACameraEndingWithAZeroLengthPacketGetsItsOwnFrames()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::ZeroLengthPacket);
    openCamera(1);
    constexpr int kRequests = 300;
    int wrong = 0;
    std::ostringstream first;
    for (int request = 0; request < kRequests; ++request) {
        camera->make(2);
        Bytes buffer;
        const int32_t got = requestFrames(2, 2 * kFrameSize, &buffer);
        buffer.resize(static_cast<size_t>(std::max(got, 0)));
        if (buffer == framesFrom(static_cast<uint8_t>(2 * request), 2)) continue;
        if (wrong++ > 0) continue;
        first << "request " << request << " got " << got << " bytes, frames";
        for (const int number : frameNumbers(buffer)) first << ' ' << number;
    }
    EXPECT_EQ(wrong, 0) << "of " << kRequests << "; the first: " << first.str();
}

/// A request for `frames` frames into `length` bytes, cut by a stop when it has not answered
/// within ten seconds, as with a frame time-out of -1 it may not; `stopped` tells.
int32_t requestOrStop(uint8_t frames, int32_t length, Bytes &buffer, bool &stopped)
{
    buffer.assign(static_cast<size_t>(std::max(length, 1)), 0);
    int32_t count = -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    stopped = false;
    cvtest::whileAborting([&] { CVBulkInEP2_GetRawData2(buffer.data(), length, &count, frames); },
                          [&] {
                              stopped = true;
                              CVAbortTransfers();
                          },
                          [&] { return std::chrono::steady_clock::now() > deadline; });
    return count;
}

/// A camera that ends its transfers of every frame asked for with a zero-length packet ends one
/// of fewer frames with its last frame. An empty request after such a transfer answers 0, at
/// once where the frame status showed that the camera held fewer frames than asked, after at
/// most one wait for quiet where nothing tells; never after the frame time-out, nor never.
template <bool asksStatus, int timeoutMs> void anEmptyRequestAfterAShortTransferAnswers0()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::ZeroLengthPacket);
    openCamera(1);
    ASSERT_EQ(CVSetEPParameters(0x82, timeoutMs, 0x10000), 1);
    Bytes buffer;
    camera->make(2);
    EXPECT_EQ(requestAsking(asksStatus, 2, 2 * kFrameSize, buffer), 2 * kFrameSize);
    expectFrames(buffer, 0, 2);
    camera->make(1);
    EXPECT_EQ(requestAsking(asksStatus, 2, kFrameSize, buffer), kFrameSize);
    expectFrames(buffer, 2, 1);

    if (asksStatus) askFrameStatus();
    bus().clearPacketLog();
    bool stopped = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(requestOrStop(1, kFrameSize, buffer, stopped), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(stopped) << "the empty request did not answer";
    EXPECT_LE(cvtest::frameReadsThatWaitedForNothing(), asksStatus ? 0 : 1);
    if (timeoutMs > 0) {
        EXPECT_LT(took, std::chrono::milliseconds(timeoutMs)) << "it ran out the frame time-out";
    }

    camera->make(1);
    EXPECT_EQ(requestAsking(asksStatus, 1, kFrameSize, buffer), kFrameSize);
    expectFrames(buffer, 3, 1);
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

/// A host that polls for one frame at a time without the frame status, of a camera that ends
/// its transfers silently: an empty poll after a frame waits for what may follow its packet
/// twice at most; then the camera has shown that no packet ends its transfers.
void aPollingHostWaitsForQuietTwiceAtMost()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::Silent);
    openCamera(1);
    ASSERT_EQ(CVSetEPParameters(0x82, 1000, 0x10000), 1);
    Bytes buffer;
    int waits = 0;
    for (uint8_t poll = 0; poll < 10; ++poll) {
        SCOPED_TRACE(poll);
        camera->make(1);
        EXPECT_EQ(requestFrames(1, kFrameSize, &buffer), kFrameSize);
        expectFrames(buffer, poll, 1);
        bus().clearPacketLog();
        EXPECT_EQ(requestFrames(1, kFrameSize, &buffer), 0);
        waits += cvtest::frameReadsThatWaitedForNothing();
    }
    EXPECT_LE(waits, 2);
}

/// A camera that showed twice that it ends its transfers silently, and then sends the packet
/// after all, late, as a camera whose habit the transport took wrongly would: a request that
/// takes that packet for its own end never leaves its frame to the next request, which looks
/// first, and from then on every request gets its own frame.
void aHabitTakenWronglyNeverGivesARequestAnothersFrame()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::Silent);
    openCamera(1);
    Bytes buffer;
    uint8_t next = 0;
    for (int poll = 0; poll < 2; ++poll) {
        camera->make(1);
        EXPECT_EQ(requestFrames(1, kFrameSize, &buffer), kFrameSize);
        expectFrames(buffer, next++, 1);
        EXPECT_EQ(requestFrames(1, kFrameSize, &buffer), 0);
    }
    camera->endFromNowOn(HoldingCamera::End::LateZeroLengthPacket);
    camera->make(1);
    EXPECT_EQ(requestFrames(1, kFrameSize, &buffer), kFrameSize);
    expectFrames(buffer, next++, 1);
    // The request that takes the late packet for its own end answers 0, and its frame is
    // dropped before the next request; or it gets its frame.
    camera->make(1);
    const int32_t got = requestFrames(1, kFrameSize, &buffer);
    if (got == kFrameSize) {
        expectFrames(buffer, next, 1);
    } else {
        EXPECT_EQ(got, 0);
    }
    ++next;
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE(request);
        camera->make(1);
        EXPECT_EQ(requestFrames(1, kFrameSize, &buffer), kFrameSize);
        expectFrames(buffer, next++, 1);
    }
}

/// A request for frames sent through the command export is a request as one through
/// GetRawData2 is: the frames an earlier request left unread never answer it, and its own never
/// answer a later request.
template <bool asksStatus> void aRequestSentAsACommandIsOne()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::Silent);
    openCamera(1);
    Bytes buffer;
    for (uint8_t batch = 0; batch < 3; ++batch) {
        camera->make(2);
        EXPECT_EQ(requestAsking(asksStatus, 2, 2 * kFrameSize, buffer), 2 * kFrameSize);
        expectFrames(buffer, static_cast<uint8_t>(2 * batch), 2);
    }
    camera->make(2);
    EXPECT_EQ(requestAsking(asksStatus, 2, kFrameSize, buffer), kFrameSize);
    expectFrames(buffer, 6, 1);

    camera->make(1);
    uint8_t request[] = {0x34, 0x01, 0x01};
    EXPECT_EQ(CVBulkOutEP1_SendData(request, sizeof request), 3);
    buffer.assign(kFrameSize, 0);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), kFrameSize), kFrameSize);
    expectFrames(buffer, 8, 1);

    camera->make(1);
    EXPECT_EQ(requestAsking(asksStatus, 1, kFrameSize, buffer), kFrameSize);
    expectFrames(buffer, 9, 1);
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

/// A camera that ends its transfers with a zero-length packet which comes only ahead of its
/// answer to the next request, and a request whose write fails: the camera never got it, so
/// the packet it still owes comes ahead of the answer to the request after, which gets its own
/// frames.
template <bool asksStatus> void aRequestTheCameraNeverGotLeavesTheEndBeforeOwed()
{
    const auto camera = HoldingCamera::on0(HoldingCamera::End::LateZeroLengthPacket);
    openCamera(1);
    Bytes buffer;
    for (uint8_t request = 0; request < 2; ++request) {
        camera->make(2);
        EXPECT_EQ(requestAsking(asksStatus, 2, 2 * kFrameSize, buffer), 2 * kFrameSize);
        expectFrames(buffer, static_cast<uint8_t>(2 * request), 2);
    }
    if (asksStatus) askFrameStatus();
    bus().device(0).injectFault(cvsim::Fault::WriteFails);
    EXPECT_EQ(timingOut(0x82, 0x10000, [&] { return requestFrames(1, kFrameSize, &buffer); }),
              -1); // nothing comes: its time-out

    camera->make(1);
    EXPECT_EQ(requestAsking(asksStatus, 1, kFrameSize, buffer), kFrameSize);
    expectFrames(buffer, 4, 1);
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

/// A reply read that gave up leaves its mark on the camera; `leave` takes the camera off the
/// bus and back, or resets it. The camera that answers afterwards owes nothing: the next
/// exchange is its write and its reply, with no read before it.
template <void (*leave)()> void aCameraThatLeftTheBusOwesNothing()
{
    openCamera(1);
    EXPECT_EQ(replyReadTimedOut(), -1);
    leave();
    openCamera(1);
    uint8_t command[] = {0x10, 0x01, 0x07};
    ASSERT_EQ(CVBulkOutEP1_SendData(command, 3), 3);
    EXPECT_EQ(readReply(), 3);
    EXPECT_EQ(replyReadsAndWrites(), (std::vector<std::string>{"write", "reply"}));
}

void unplugAndReplug()
{
    bus().unplug(0);
    bus().replug(0);
}

void reset()
{
    EXPECT_EQ(CVResetDevice(), 1);
}

struct EdgeCase {
    const char *name;
    std::vector<std::string> manufacturers;
    void (*run)();
};

void PrintTo(const EdgeCase &edgeCase, std::ostream *out)
{
    *out << edgeCase.name;
}

const EdgeCase kCases[] = {
    {"AcceptsOnlyDevicesWithTheMakerWord",
     {"Corvane Imaging", "Acme Optics", "Corvane Imaging"},
     acceptsOnlyDevicesWithTheMakerWord},
    {"OtherLetterCaseIsNotAccepted", {"CORVANE", "Corvane"}, otherLetterCaseIsNotAccepted},
    {"SecondCountKeepsTheFlagsOfTheFirst",
     {"Corvane", "Corvane"},
     secondCountKeepsTheFlagsOfTheFirst},
    {"OpeningNoneClosesTheOpenDevice", {"Corvane"}, openingNoneClosesTheOpenDevice},
    {"InitOpensTheFirstDeviceAtOnce", {"Corvane", "Corvane"}, initOpensTheFirstDeviceAtOnce},
    {"OpeningAnUnpluggedCameraAnswers0",
     {"Corvane", "Corvane"},
     openingADeviceThatIsNoLongerACameraAnswers0},
    {"CommandAndReplyRoundTrip", {"Corvane"}, commandAndReplyRoundTrip},
    {"RawData2WithoutLengthOnlyRequestsFrames",
     {"Corvane"},
     rawData2WithoutLengthOnlyRequestsFrames},
    {"RawData2WithoutTriggerReadsWithoutSending",
     {"Corvane"},
     rawData2WithoutTriggerReadsWithoutSending},
    {"RawData2QueuesTheReadBeforeTheRequest", {"Corvane"}, rawData2QueuesTheReadBeforeTheRequest},
    {"ShortPacketEndsAFrameReadEarly", {"Corvane"}, shortPacketEndsAFrameReadEarly},
    {"EndpointParametersSelectByRole", {"Corvane"}, endpointParametersSelectByRole},
    {"AfterUnInitSendAnswersMinusOne", {"Corvane"}, afterUnInitSendAnswersMinusOne},
    {"ReplyReadTimesOutWhenNothingComes", {"Corvane"}, replyReadTimesOutWhenNothingComes},
    {"FrameReadTimesOutAndIsAborted", {"Corvane"}, frameReadTimesOutAndIsAborted},
    {"WriteFails", {"Corvane"}, faultAnswersItsCode<cvsim::Fault::WriteFails, sendOne, -1, 4>},
    {"WriteTimesOut", {"Corvane"}, faultAnswersItsCode<cvsim::Fault::Timeout, sendOne, -1, 4>},
    {"NoReply", {"Corvane"}, faultAnswersItsCode<cvsim::Fault::NoReply, sendThenReadReply, -1, 4>},
    {"ShortReply",
     {"Corvane"},
     faultAnswersItsCode<cvsim::Fault::ShortReply, sendThenReadReply, 2, 4>},
    // The frames of the failed read are dropped before the next read, which gets its own.
    {"FrameReadFails",
     {"Corvane"},
     faultAnswersItsCode<cvsim::Fault::FrameReadFails, requestTwoFrames, -1, 2 * kFrameSize>},
    // The rest of the first request ends with its short packet.
    {"ShortFrameRead",
     {"Corvane"},
     faultAnswersItsCode<cvsim::Fault::ShortFrameRead, requestTwoFrames, kFrameSize, kFrameSize>},
    {"AbortCutsShortAStalledWrite",
     {"Corvane"},
     abortCutsItShort<cvsim::Fault::Timeout, sendOne, 4>},
    {"AbortCutsShortAStalledReply",
     {"Corvane"},
     abortCutsItShort<cvsim::Fault::NoReply, readReply, 4, sendBefore>},
    // The frames asked for meanwhile are dropped before the next read, which gets its own.
    {"AbortCutsShortAStalledFrameRead",
     {"Corvane"},
     abortCutsItShort<cvsim::Fault::Timeout, requestTwoFrames, 2 * kFrameSize>},
    {"RemovalDuringAFrameReadFailsIt", {"Corvane"}, removalDuringAFrameReadFailsIt},
    {"TimeOutPartWayDoesNotMisalignTheNextRead",
     {"Corvane"},
     timeOutPartWayDoesNotMisalignTheNextRead},
    {"AReadShorterThanAPacketLosesNoByte", {"Corvane"}, aReadShorterThanAPacketLosesNoByte},
    {"AReplyReadCutByAStopIsNeverTakenForALaterOne",
     {"Corvane", "Corvane"},
     aReplyCutShortIsNeverTakenForALaterOne<replyReadCutByAStop>},
    {"AReplyReadThatTimedOutIsNeverTakenForALaterOne",
     {"Corvane", "Corvane"},
     aReplyCutShortIsNeverTakenForALaterOne<replyReadTimedOut>},
    {"AFrameReadCutBeforeItsFirstPacketIsNeverTakenForALaterOne",
     {"Corvane", "Corvane"},
     aFrameReadCutBeforeItsFirstPacketIsNeverTakenForALaterOne},
    {"AnAbortDuringTheDrainLeavesTheEndpointOutOfStep",
     {"Corvane"},
     anAbortDuringTheDrainLeavesTheEndpointOutOfStep},
    {"AStopInTheDrainBeforeARequestLeftUnreadSendsNothing",
     {"Corvane"},
     aStopInTheDrainBeforeARequestSendsNothing<leaveARequestUnread>},
    {"AStopInTheDrainBeforeARequestAfterOneReadInPartSendsNothing",
     {"Corvane"},
     aStopInTheDrainBeforeARequestSendsNothing<readARequestInPart>},
    {"AStopInTheDrainBeforeARequestAfterABrokenReadSendsNothing",
     {"Corvane"},
     aStopInTheDrainBeforeARequestSendsNothing<breakAReadOffInsideAFrame>},
    {"AReplyCutBeforeANewInitIsNeverTakenForALaterOne",
     {"Corvane"},
     aReplyCutBeforeANewInitIsNeverTakenForALaterOne},
    {"AReplyCutFollowsItsCameraToAnotherPlaceOfTheCount",
     {"Corvane A", "Corvane B"},
     aReplyCutFollowsItsCameraToAnotherPlaceOfTheCount},
    {"AnOwedReplyThatCameGoesWithoutAWaitForQuiet",
     {"Corvane"},
     anOwedReplyThatCameGoesWithoutAWaitForQuiet},
    {"PolledRepliesCostNoWaitForQuiet", {"Corvane"}, polledRepliesCostNoWaitForQuiet},
    {"FramesLeftUnreadNeverAnswerANewRequest", {"Corvane"}, framesLeftUnreadNeverAnswerANewRequest},
    {"AHostThatReadsWholeWhatItAsksForLooksOnce",
     {"Corvane"},
     aHostThatReadsWholeWhatItAsksForLooksOnce},
    {"ACommandThatMayChangeTheFramesEndsWhatTheirSizeTold",
     {"Corvane"},
     aCommandThatMayChangeTheFramesEndsWhatTheirSizeTold},
    {"ARequestWithoutAReadFindsNoFramesLeft", {"Corvane"}, aRequestWithoutAReadFindsNoFramesLeft},
    {"AZeroLengthPacketAfterTheFramesIsNoFrameLeft",
     {"Corvane"},
     aZeroLengthPacketAfterTheFramesIsNoFrameLeft},
    {"ACameraHoldingFewerFramesThanAskedTeachesNoFrameSize",
     {"Corvane"},
     aCameraHoldingFewerFramesThanAskedTeachesNoFrameSize<false>},
    {"ACameraHoldingFewerFramesThanItsStatusShowsTeachesNoFrameSize",
     {"Corvane"},
     aCameraHoldingFewerFramesThanAskedTeachesNoFrameSize<true>},
    {"AZeroLengthPacketThatComesLateAnswersNoRequest",
     {"Corvane"},
     aZeroLengthPacketThatComesLateAnswersNoRequest<false>},
    {"AZeroLengthPacketThatComesLateAnswersNoRequestOfTheEngine",
     {"Corvane"},
     aZeroLengthPacketThatComesLateAnswersNoRequest<true>},
    {"EveryRequestOfACameraEndingWithAZeroLengthPacketGetsItsOwnFrames",
     {"Corvane"},
     everyRequestOfACameraEndingWithAZeroLengthPacketGetsItsOwnFrames},
    {"AnEmptyRequestAfterAShortTransferAnswers0",
     {"Corvane"},
     anEmptyRequestAfterAShortTransferAnswers0<false, 1000>},
    {"AnEmptyRequestAfterAShortTransferAnswers0WithoutATimeOut",
     {"Corvane"},
     anEmptyRequestAfterAShortTransferAnswers0<false, -1>},
    {"AnEmptyRequestAfterAShortTransferItsStatusShowedAnswers0AtOnce",
     {"Corvane"},
     anEmptyRequestAfterAShortTransferAnswers0<true, 1000>},
    {"AnEmptyRequestAfterAShortTransferItsStatusShowedAnswers0AtOnceWithoutATimeOut",
     {"Corvane"},
     anEmptyRequestAfterAShortTransferAnswers0<true, -1>},
    {"APollingHostWaitsForQuietTwiceAtMost", {"Corvane"}, aPollingHostWaitsForQuietTwiceAtMost},
    {"AHabitTakenWronglyNeverGivesARequestAnothersFrame",
     {"Corvane"},
     aHabitTakenWronglyNeverGivesARequestAnothersFrame},
    {"ARequestSentAsACommandIsOne", {"Corvane"}, aRequestSentAsACommandIsOne<false>},
    {"ARequestSentAsACommandIsOneOfTheEngine", {"Corvane"}, aRequestSentAsACommandIsOne<true>},
    {"ARequestTheCameraNeverGotLeavesTheEndBeforeOwed",
     {"Corvane"},
     aRequestTheCameraNeverGotLeavesTheEndBeforeOwed<false>},
    {"ARequestTheCameraNeverGotLeavesTheEndBeforeOwedOfTheEngine",
     {"Corvane"},
     aRequestTheCameraNeverGotLeavesTheEndBeforeOwed<true>},
    {"ACameraThatLeftTheBusOwesNothing",
     {"Corvane"},
     aCameraThatLeftTheBusOwesNothing<unplugAndReplug>},
    {"AResetCameraOwesNothing", {"Corvane"}, aCameraThatLeftTheBusOwesNothing<reset>},
};

class EdgeCaseTest : public cvtest::BackendTransportTest,
                     public ::testing::WithParamInterface<std::tuple<Backend, EdgeCase>>
{
};

TEST_P(EdgeCaseTest, HoldsOnThisBackend)
{
    const auto &[backend, edgeCase] = GetParam();
    for (const std::string &m : edgeCase.manufacturers) scene_.addDevice({{"Manufacturer", m}});
    startTransport(backend);
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < bus().deviceCount(); ++i)
        bus().device(i).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(cameraLike));
    bus().clearPacketLog();
    edgeCase.run();
}

INSTANTIATE_TEST_SUITE_P(BothBackends, EdgeCaseTest,
                         ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Libusb),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto &p) {
                             std::ostringstream name;
                             name << std::get<0>(p.param) << "_" << std::get<1>(p.param).name;
                             return name.str();
                         });

// ---- the frame stream of a real camera firmware over libusb ----

constexpr int kColumns = 2448;
constexpr int kRows = 2048;
constexpr size_t kImageBytes = size_t{kColumns} * kRows; // one byte per pixel
constexpr size_t kWireFrame = kImageBytes + 512;         // already whole packets, + trailer
constexpr int32_t kSdkTransferSize = 0x200000;

class FrameStreamTest : public cvtest::BackendTransportTest,
                        public ::testing::WithParamInterface<Backend>
{
protected:
    /// A camera with the largest sensor, four frames taken and waiting on board.
    void startCamera()
    {
        scene_.addDevice({{"ModuleNo", "CV-MV64PL"}});
        startTransport(GetParam());
        if (HasFatalFailure()) return;
        ASSERT_EQ(CVOurDevices(kVid, kPid), 1);
        ASSERT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
        ASSERT_EQ(CVSetEPParameters(0x82, 10000, kSdkTransferSize), 1);
        bus().advance(200000); // 20 ms frames; the board keeps four
        bus().clearPacketLog();
    }
};

/// Every pixel of the test pattern (8 bits: ((row + column) mod 256)) and the trailer's size
/// and exposure, frame by frame.
void expectIntactFrames(const Bytes &bytes, int frames)
{
    for (int k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        const uint8_t *frame = bytes.data() + static_cast<size_t>(k) * kWireFrame;
        size_t wrong = 0;
        for (size_t i = 0; i < kImageBytes; ++i)
            wrong += frame[i] != static_cast<uint8_t>(i / kColumns + i % kColumns);
        EXPECT_EQ(wrong, 0u);
        const cvsim::FrameTrailer trailer =
            cvsim::decodeTrailer(std::span(frame + kImageBytes, cvsim::kTrailerBytes));
        EXPECT_EQ(trailer.column, kColumns);
        EXPECT_EQ(trailer.row, kRows);
        EXPECT_EQ(trailer.exposureTime, 400u);
    }
}

TEST_P(FrameStreamTest, FourLargestFramesArriveIntactUnderTheUsbfsLimit)
{
    startCamera();
    if (HasFatalFailure()) return;
    Bytes buffer(4 * kWireFrame);
    int32_t count = 0;
    EXPECT_EQ(
        CVBulkInEP2_GetRawData2(buffer.data(), static_cast<int32_t>(buffer.size()), &count, 4), 1);
    ASSERT_EQ(count, static_cast<int32_t>(buffer.size()));
    expectIntactFrames(buffer, 4);
    if (GetParam() == Backend::Libusb) {
        // Read in pieces of the transfer size, never more in flight than usbfs allows.
        // (A command may be in flight beside the piece.)
        EXPECT_LE(umockdev_->memory().peak(), size_t{kSdkTransferSize} + 512);
        EXPECT_EQ(umockdev_->memory().refused(), 0);
        const auto pieces = packets(PacketKind::ReadQueued);
        ASSERT_EQ(pieces.size(), (buffer.size() + kSdkTransferSize - 1) / kSdkTransferSize);
        for (const Packet &piece : pieces) EXPECT_LE(piece.length, size_t{kSdkTransferSize});
    }
}

TEST_P(FrameStreamTest, AReadThatCannotBeQueuedSendsNoRequest)
{
    startCamera();
    if (HasFatalFailure()) return;
    if (GetParam() == Backend::Libusb)
        umockdev_->memory().setLimit(kSdkTransferSize / 2); // usbfs refuses the first piece
    else
        bus().unplug(0); // the simulated bus refuses the read of a device that left
    Bytes buffer(4 * kWireFrame);
    int32_t count = 0;
    EXPECT_EQ(
        CVBulkInEP2_GetRawData2(buffer.data(), static_cast<int32_t>(buffer.size()), &count, 4), 1);
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(packets(PacketKind::Write).empty()); // the camera keeps its frames
    if (GetParam() == Backend::Libusb) {
        EXPECT_GT(umockdev_->memory().refused(), 0);
        // With the limit back, the same frames are read whole.
        umockdev_->memory().setLimit(cvtest::UsbfsMemory::kLinuxDefault);
        EXPECT_EQ(
            CVBulkInEP2_GetRawData2(buffer.data(), static_cast<int32_t>(buffer.size()), &count, 4),
            1);
        ASSERT_EQ(count, static_cast<int32_t>(buffer.size()));
        expectIntactFrames(buffer, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackends, FrameStreamTest,
                         ::testing::Values(Backend::Simulated, Backend::Libusb), [](const auto &p) {
                             std::ostringstream name;
                             name << p.param;
                             return name.str();
                         });

// ---- the one export that may come from another thread ----

class AbortTest : public cvtest::BackendTransportTest, public ::testing::WithParamInterface<Backend>
{
};

TEST_P(AbortTest, AbortsWhileTheTransportStartsOpensAndEndsChangeNothing)
{
    scene_.addDevice();
    presentBus(GetParam());
    if (HasFatalFailure()) return;
    std::atomic<bool> ended = false;
    std::thread aborting([&] {
        while (!ended) EXPECT_EQ(CVAbortTransfers(), 1);
    });
    for (int round = 0; round < 200; ++round) {
        EXPECT_EQ(CVUSBInit(0), 1);
        EXPECT_EQ(CVOurDevices(kVid, kPid), 1);
        EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
        EXPECT_EQ(CVUSBUnInit(), 1);
    }
    ended = true;
    aborting.join();
}

INSTANTIATE_TEST_SUITE_P(BothBackends, AbortTest,
                         ::testing::Values(Backend::Simulated, Backend::Libusb), [](const auto &p) {
                             std::ostringstream name;
                             name << p.param;
                             return name.str();
                         });

// ---- a camera that left the bus and came back, with no new count ----

/// How a camera leaves and comes back: through the scene file, as a user or another program
/// does it (a new device on the simulated bus), or through the bus in this process (under
/// umockdev a new device node with a new device number).
enum class Replug { SceneFile, Bus };

struct ReplugCase {
    Backend backend;
    Replug way;
};

class ReplugTest : public cvtest::BackendTransportTest,
                   public ::testing::WithParamInterface<ReplugCase>
{
protected:
    using Keys = cvsim::SceneFile::Keys;
    /// The two cameras of the count: one model and maker, two units.
    inline static const Keys kFirst = {{"Manufacturer", "Corvane"}, {"SerialNo", "SN-A"}};
    inline static const Keys kSecond = {{"Manufacturer", "Corvane"}, {"SerialNo", "SN-B"}};

    void SetUp() override
    {
        BackendTransportTest::SetUp();
        scene_.addDevice(kFirst);
        scene_.addDevice(kSecond);
        startTransport(GetParam().backend);
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < bus().deviceCount(); ++i) answerLikeACamera(i);
        ASSERT_EQ(CVOurDevices(kVid, kPid), 2);
    }

    static void answerLikeACamera(size_t index)
    {
        bus().device(index).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(cameraLike));
    }

    /// Takes the cameras from scene index `first` on off the bus.
    void unplugFrom(size_t first)
    {
        const size_t count = scene_.deviceCount();
        if (GetParam().way == Replug::Bus) {
            for (size_t i = first; i < count; ++i) bus().unplug(i);
            return;
        }
        std::vector<std::shared_ptr<cvsim::SimulatedDevice>> leaving;
        for (size_t i = first; i < count; ++i) leaving.push_back(bus().sharedDevice(i));
        while (scene_.deviceCount() > first) scene_.removeLastDevice();
        ASSERT_TRUE(scene_.save());
        for (const auto &device : leaving)
            ASSERT_TRUE(eventually([&] { return !device->plugged(); }));
    }

    /// Puts cameras back from scene index `first` on, with these keys: through the bus, the
    /// devices that left take them from the scene before they come back.
    void replugAs(size_t first, const std::vector<Keys> &cameras)
    {
        if (GetParam().way == Replug::Bus) {
            for (size_t i = 0; i < cameras.size(); ++i)
                for (const auto &[key, value] : cameras[i]) scene_.set(first + i, key, value);
            ASSERT_TRUE(scene_.save());
            bus().refreshScene();
            for (size_t i = 0; i < cameras.size(); ++i) bus().replug(first + i);
        } else {
            for (const Keys &keys : cameras) scene_.addDevice(keys);
            ASSERT_TRUE(scene_.save());
            ASSERT_TRUE(eventually(
                [&] { return bus().pluggedDevices().size() == first + cameras.size(); }));
        }
        for (size_t i = 0; i < cameras.size(); ++i) answerLikeACamera(first + i);
    }

    /// Takes the second camera off the bus.
    void unplugSecond() { unplugFrom(1); }

    /// Puts it back as it was.
    void replugSecond() { replugAs(1, {kSecond}); }
};

void PrintTo(const ReplugCase &c, std::ostream *out)
{
    *out << c.backend << (c.way == Replug::SceneFile ? "_SceneFile" : "_Bus");
}

TEST_P(ReplugTest, OpeningFindsTheCameraOfTheCountAgain)
{
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    ASSERT_EQ(deviceTakingCommands(), 1);
    unplugSecond();
    if (HasFatalFailure()) return;
    EXPECT_EQ(deviceTakingCommands(), -1);
    // While it is away it cannot be opened, and the other camera stays what it was.
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 0);
    EXPECT_EQ(deviceTakingCommands(), -1);
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    EXPECT_EQ(deviceTakingCommands(), 0);

    replugSecond();
    if (HasFatalFailure()) return;
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    EXPECT_EQ(deviceTakingCommands(), 1);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    EXPECT_EQ(deviceTakingCommands(), 0);
    // And again, from the camera found anew.
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    EXPECT_EQ(deviceTakingCommands(), 1);
}

// Another unit at the place of a counted camera is not that camera: the count took the
// camera by its maker and its serial number, not by its place alone.
TEST_P(ReplugTest, AnotherUnitAtTheCamerasPlaceIsNotOpenedAsIt)
{
    const Keys others[] = {
        {{"Manufacturer", "Corvane"}, {"SerialNo", "SN-C"}}, // another unit of the model
        {{"Manufacturer", "Other"}, {"SerialNo", "SN-B"}},   // what the count would refuse
    };
    for (const Keys &other : others) {
        SCOPED_TRACE(other[0].second + " " + other[1].second);
        unplugSecond();
        replugAs(1, {other});
        if (HasFatalFailure()) return;
        EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 0);
        EXPECT_EQ(deviceTakingCommands(), -1);
        EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
        EXPECT_EQ(deviceTakingCommands(), 0);
        // The counted camera back at its place is itself again.
        unplugSecond();
        replugSecond();
        if (HasFatalFailure()) return;
        EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
        EXPECT_EQ(deviceTakingCommands(), 1);
    }
}

TEST_P(ReplugTest, TwoCamerasSwappedAreNeitherCamera)
{
    unplugFrom(0);
    replugAs(0, {kSecond, kFirst});
    if (HasFatalFailure()) return;
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 0);
    EXPECT_EQ(deviceTakingCommands(), -1);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 0);
    EXPECT_EQ(deviceTakingCommands(), -1);
}

// umockdev follows the devices it was given, so the libusb backend sees a replug through the
// bus; that is a new device number, as a camera plugged in again gets from Linux.
INSTANTIATE_TEST_SUITE_P(BothBackends, ReplugTest,
                         ::testing::Values(ReplugCase{Backend::Simulated, Replug::SceneFile},
                                           ReplugCase{Backend::Simulated, Replug::Bus},
                                           ReplugCase{Backend::Libusb, Replug::Bus}),
                         [](const auto &p) {
                             std::ostringstream name;
                             PrintTo(p.param, &name);
                             return name.str();
                         });

// ---- the libusb backend alone: what only a real bus does ----

class LibusbOnlyTest : public cvtest::BackendTransportTest
{
protected:
    void SetUp() override
    {
        BackendTransportTest::SetUp();
        scene_.addDevice();
    }

    void openWithWindow(CV_HWND window)
    {
        startTransport(Backend::Libusb, window);
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < bus().deviceCount(); ++i)
            bus().device(i).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(cameraLike));
        openCamera(1);
    }
};

TEST_F(LibusbOnlyTest, AResetThatLosesTheDeviceLetsItGoUntilItIsFoundAgain)
{
    openWithWindow(0);
    if (HasFatalFailure()) return;
    umockdev_->device(0).failNextReset(); // the device went away during the reset
    EXPECT_EQ(CVResetDevice(), 1);
    EXPECT_EQ(umockdev_->device(0).resets(), 1);
    bus().clearPacketLog();
    uint8_t command[] = {0x10, 0x01};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 2), -1);
    EXPECT_TRUE(bus().packetLog().empty()); // no transfer on the dead handle
    EXPECT_EQ(CVOurDevices(kVid, kPid), 1);
    openCamera(1);
    EXPECT_EQ(deviceTakingCommands(), 0);
}

// The numbering of the count holds after a lost reset: the first camera, gone meanwhile, is
// not taken for the second.
TEST_F(LibusbOnlyTest, AfterALostResetEachNumberStillOpensItsOwnCamera)
{
    scene_.addDevice();
    openWithWindow(0);
    if (HasFatalFailure()) return;
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    umockdev_->device(1).failNextReset();
    EXPECT_EQ(CVResetDevice(), 1);
    bus().unplug(0);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 0);
    EXPECT_EQ(deviceTakingCommands(), -1);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    EXPECT_EQ(deviceTakingCommands(), 1);
}

/// The lengths of the pieces of the read that carried the request: the one queued before the
/// request went out and those after it.
std::vector<size_t> piecesOfTheRequestsRead()
{
    const auto log = bus().packetLog();
    const auto request = std::find_if(log.begin(), log.end(),
                                      [](const Packet &p) { return p.kind == PacketKind::Write; });
    auto first = std::find_if(std::make_reverse_iterator(request), log.rend(),
                              [](const Packet &p) { return p.kind == PacketKind::ReadQueued; });
    std::vector<size_t> pieces;
    for (auto p = first.base() - 1; first != log.rend() && p != log.end(); ++p)
        if (p->kind == PacketKind::ReadQueued) pieces.push_back(p->length);
    return pieces;
}

TEST_F(LibusbOnlyTest, TheTransferSizeRoundedToPacketsCutsTheFrameReadIntoPieces)
{
    openWithWindow(0);
    if (HasFatalFailure()) return;
    for (const int32_t size : {1000, 513}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(CVSetEPParameters(0x82, 10000, size), 1); // 1024 bytes, two packets
        bus().clearPacketLog();
        Bytes buffer;
        EXPECT_EQ(requestFrames(3, 3 * kFrameSize, &buffer), 3 * kFrameSize);
        EXPECT_EQ(buffer, framesFrom(0, 3));
        EXPECT_EQ(piecesOfTheRequestsRead(), (std::vector<size_t>{1024, 1024, 1024}));
    }
}

// A reply is one short packet: one that arrives just as its read's time-out cancels the read
// is whole, and the read answers it rather than losing it; nothing is owed afterwards.
TEST_F(LibusbOnlyTest, AReplyThatArrivesAsItsReadTimesOutIsTakenNotLost)
{
    openWithWindow(0);
    if (HasFatalFailure()) return;
    uint8_t command[] = {0x10, 0x01, 0x07};
    ASSERT_EQ(CVBulkOutEP1_SendData(command, 3), 3);
    umockdev_->device(0).replyAsTheReadTimesOut();
    uint8_t reply[16] = {};
    EXPECT_EQ(timingOut(0x81, 512, [&] { return CVBulkInEP1_GetData(reply, sizeof reply); }), 3);
    EXPECT_EQ(Bytes(reply, reply + 3), Bytes(command, command + 3));

    bus().clearPacketLog();
    command[2] = 0x08;
    ASSERT_EQ(CVBulkOutEP1_SendData(command, 3), 3);
    EXPECT_EQ(CVBulkInEP1_GetData(reply, sizeof reply), 3);
    EXPECT_EQ(reply[2], 0x08);
    EXPECT_EQ(replyReadsAndWrites(), (std::vector<std::string>{"write", "reply"}));
}

TEST_F(LibusbOnlyTest, AnOrdinaryResetKeepsTheCameraOpen)
{
    openWithWindow(0);
    if (HasFatalFailure()) return;
    EXPECT_EQ(CVResetDevice(), 1);
    EXPECT_EQ(bus().device(0).resetCount(), 1);
    EXPECT_EQ(deviceTakingCommands(), 0);
}

TEST_F(LibusbOnlyTest, UeventsOfTheBusReachTheWindowAsDeviceChanges)
{
    std::vector<std::pair<uintptr_t, uint32_t>> notices;
    const cvp::HWND window = cvp::createWindow([&](const cvp::Message &m) {
        if (m.msg != cvp::WM_DEVICECHANGE) return;
        const auto *header = reinterpret_cast<const cvp::DevBroadcastHeader *>(m.lParam);
        notices.emplace_back(m.wParam, header->deviceType);
    });
    openWithWindow(window);
    if (!HasFatalFailure()) {
        auto &loop = cvp::MessageLoop::current();
        bus().unplug(0); // umockdev's "remove" uevent
        EXPECT_TRUE(loop.runUntil([&] { return notices.size() >= 2; }, 5000));
        bus().replug(0); // and "add"
        EXPECT_TRUE(loop.runUntil([&] { return notices.size() >= 3; }, 5000));
        using Notice = std::pair<uintptr_t, uint32_t>;
        EXPECT_EQ(notices, (std::vector<Notice>{
                               {cvp::DBT_DEVICEREMOVECOMPLETE, cvp::DBT_DEVTYP_HANDLE},
                               {cvp::DBT_DEVICEREMOVECOMPLETE, cvp::DBT_DEVTYP_DEVICEINTERFACE},
                               {cvp::DBT_DEVICEARRIVAL, cvp::DBT_DEVTYP_DEVICEINTERFACE}}));
        EXPECT_EQ(CVOurDevices(kVid, kPid), 1);
        openCamera(1);
        EXPECT_EQ(deviceTakingCommands(), 0);
    }
    CVUSBUnInit();
    cvp::destroyWindow(window);
}

} // namespace
