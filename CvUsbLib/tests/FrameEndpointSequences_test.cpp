// The frame endpoint under sequences that nobody picked: hosts and cameras drawn from a seed,
// on both backends, checked after every step.
//
// Cameras number their frames and hold them until asked, as a camera's frame buffer does; they
// end a transfer of every frame asked for silently or with a zero-length packet, which some
// hold back until their answer to the next request. Hosts ask the frame status or not, ask for
// frames into buffers of fewer, as many or more frames, read further, discard, send a request
// as a command, stop reads part-way and take turns between two cameras.
//
// What holds after every step:
// - Frames: a read returns only frames that the camera sent for the request it reads, in
//   order; a frame sent for a request whose reads had room for it reaches them, unless a stop
//   or a time-out cut one of them.
// - Empty requests answer 0, never -1, and never wait out the frame time-out: a wait for what
//   may follow the packet that ends an empty transfer lasts at most one drain's quiet (50 ms),
//   and there is none where the camera's status or its known behaviour shows that nothing
//   more is coming.
// - No read hangs: one that waits for nothing runs out a short frame time-out, or is stopped
//   and must end then.
//
// A failing sequence prints its seed and its steps. CV_FRAME_SEQUENCE_SEED=<seed> with
// CV_FRAME_SEQUENCES=1 replays it; a larger CV_FRAME_SEQUENCES searches further.

#include "BackendTransportTest.h"

#include <ScriptedFirmware.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using cvsim::Bytes;
using cvsim::Packet;
using cvsim::PacketKind;
using cvtest::Backend;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kVid = 0x04B4;
constexpr int32_t kPid = 0x0528;
/// One row of 512 one-byte pixels: a block of pixels and the trailer.
constexpr size_t kFrameBytes = 1024;
constexpr uint16_t kColumns = 512;
/// The transport's wait for quiet.
constexpr milliseconds kQuiet{50};
/// A frame read that has waited this long with nothing on its way waits for nothing; a stop
/// ends it. No wait of the transport's own lasts this long, with room for a busy machine, and
/// the frame time-out is longer, but for hosts that set kShortTimeout.
constexpr milliseconds kStuck = 10 * kQuiet;
/// An empty request waits for nothing only by a fault, so its reads are given this long before
/// they are taken for stuck: room for a machine so busy that the transport's own wait for quiet
/// ends far late, as over libusb its cancel passes through two more threads to the camera.
constexpr milliseconds kStuckWhenEmpty = 10 * kStuck;
/// A frame time-out shorter than kStuck: a read of such a host that waits for nothing runs it
/// out before the stop comes.
constexpr milliseconds kShortTimeout = 4 * kQuiet;
/// Past this, a call hangs.
constexpr std::chrono::seconds kHung{20};
constexpr int kStepsPerSequence = 40;
constexpr int kShards = 4;
constexpr int kSequencesPerShard = 75;
/// File descriptors that may still be open when the transport ends, as a device node's socket
/// closes on the testbed's side a moment after the host closed it.
constexpr size_t kDescriptorsLeftOpenByChance = 4;

cvsim::SimulatedBus &bus()
{
    return cvsim::SimulatedBus::instance();
}

/// A frame as the cameras here send it: its number, the camera's tag, then bytes that follow
/// from both, so a frame cut or joined anywhere shows.
Bytes numberedFrame(uint8_t tag, uint32_t number)
{
    Bytes frame(kFrameBytes);
    for (size_t i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(number >> (8 * i));
    frame[4] = tag;
    for (size_t i = 5; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(number * 31 + tag + i);
    return frame;
}

/// The number of the frame at `bytes` when it is a whole frame of the camera tagged `tag`.
std::optional<uint32_t> numberOf(std::span<const uint8_t> bytes, uint8_t tag)
{
    uint32_t number = 0;
    for (size_t i = 0; i < 4; ++i) number |= uint32_t{bytes[i]} << (8 * i);
    const Bytes expected = numberedFrame(tag, number);
    if (!std::equal(expected.begin(), expected.end(), bytes.begin())) return std::nullopt;
    return number;
}

/// How a camera ends the transfer of every frame a request asked for.
enum class End { Silent, ZeroLengthPacket };

/// A camera that makes numbered frames when told and holds them until asked. Asked for more
/// than it holds, it sends what it has and ends the transfer (with a zero-length packet when
/// it has none). It keeps what it sent for each request.
class NumberedCamera
{
public:
    NumberedCamera(uint8_t tag, End end, int latePercent, uint64_t seed)
        : tag_(tag), end_(end), latePercent_(latePercent), random_(seed)
    {
    }

    uint8_t tag() const { return tag_; }
    End end() const { return end_; }

    void make(int frames)
    {
        std::lock_guard lock(mutex_);
        for (int k = 0; k < frames; ++k) held_.push_back(next_++);
    }

    size_t held() const
    {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    size_t requests() const
    {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }

    std::vector<uint32_t> sentFor(size_t request) const
    {
        std::lock_guard lock(mutex_);
        return sent_.at(request);
    }

    /// With the device's lock held.
    void answer(std::span<const uint8_t> packet, cvsim::DeviceIo &io)
    {
        std::lock_guard lock(mutex_);
        if (packet.empty()) return;
        if (packet[0] == 0x33)
            io.queueReply({0x33, 0x06, static_cast<uint8_t>(std::min<size_t>(held_.size(), 255)),
                           kColumns >> 8, kColumns & 0xFF, 0x00, 0x01, 0x00});
        if (packet.size() < 3) return;
        if (packet[0] == 0x34) send(packet[2], io);
        if (packet[0] == 0x35)
            held_.erase(held_.begin(), held_.begin() + static_cast<long>(std::min<size_t>(
                                                           packet[2], held_.size())));
    }

private:
    void send(size_t asked, cvsim::DeviceIo &io)
    {
        if (asked == 0) return;
        if (endOwed_) io.queueFrameData({}, true);
        endOwed_ = false;
        const size_t sent = std::min(asked, held_.size());
        std::vector<uint32_t> &record = sent_.emplace_back();
        if (sent == 0) io.queueFrameData({}, true);
        for (size_t k = 0; k < sent; ++k) {
            io.queueFrameData(numberedFrame(tag_, held_.front()), k + 1 == sent && sent < asked);
            record.push_back(held_.front());
            held_.pop_front();
        }
        if (sent < asked || end_ == End::Silent) return;
        if (std::uniform_int_distribution(0, 99)(random_) < latePercent_)
            endOwed_ = true; // sent ahead of the answer to the next request
        else
            io.queueFrameData({}, true);
    }

    const uint8_t tag_;
    const End end_;
    const int latePercent_;
    mutable std::mutex mutex_;
    std::mt19937_64 random_;
    std::deque<uint32_t> held_;
    uint32_t next_ = 0;
    bool endOwed_ = false;
    std::vector<std::vector<uint32_t>> sent_;
};

/// How a host call on another thread ended.
struct Call {
    int32_t result = 0;
    /// A stop cut it: one the host chose, or one because it waited for nothing.
    bool stopped = false;
    /// It waited with nothing on its way until the watcher stopped it.
    bool stuck = false;
    bool hung = false;
    /// From before the call began to after it returned.
    Clock::duration took{};
    /// Frame reads in it that ended with nothing after a wait (for quiet, or a time-out),
    /// other than those of a drain.
    int waits = 0;
    /// Its last frame read, other than a look or a piece of a drain, ended with nothing as its
    /// wait ran out or a stop cut it.
    bool lastReadCut = false;
};

/// Runs `call` on another thread while watching the frame endpoint of scene device `device`:
/// a stop comes `stopAfter` after the device first holds a frame read (none when unset), or
/// once a read has been held `stuckAfter` with nothing on its way.
Call watched(const std::function<int32_t()> &call, size_t device,
             std::optional<milliseconds> stopAfter, milliseconds stuckAfter = kStuck)
{
    bus().clearPacketLog();
    Call outcome;
    std::atomic<bool> returned = false;
    // Read before the call can begin: its time-out starts inside it.
    const auto start = Clock::now();
    std::thread thread([&] {
        outcome.result = call();
        returned = true;
    });
    std::optional<Clock::time_point> firstHeld, heldSince;
    bool stopping = false;
    while (!returned) {
        const auto now = Clock::now();
        const bool holds = bus().device(device).holdsTransfer(cvsim::kFrameEndpoint);
        if (holds && !firstHeld) firstHeld = now;
        heldSince = holds ? heldSince.value_or(now) : std::optional<Clock::time_point>{};
        if (stopAfter && firstHeld && now - *firstHeld >= *stopAfter) stopping = true;
        if (heldSince && now - *heldSince >= stuckAfter) outcome.stuck = stopping = true;
        if (now - start >= kHung) outcome.hung = stopping = true;
        outcome.stopped = outcome.stopped || stopping;
        if (stopping) CVAbortTransfers();
        std::this_thread::sleep_for(milliseconds(1));
    }
    thread.join();
    outcome.took = Clock::now() - start;
    const std::vector<bool> reads = cvtest::frameReadsEndedEmpty();
    outcome.waits = static_cast<int>(std::count(reads.begin(), reads.end(), true));
    outcome.lastReadCut = !reads.empty() && reads.back();
    return outcome;
}

/// What the host's side has seen of one request and the reads after it.
struct RequestSeen {
    size_t index = 0;
    uint8_t asked = 0;
    std::vector<uint32_t> sent;
    std::vector<uint32_t> delivered;
    /// Frames the reads had room for.
    size_t room = 0;
    size_t reads = 0;
    /// A stop cut a read: frames may be lost.
    bool cut = false;
    bool lastReadEndedShort = false;
    /// The transport's lower bound of the frames held showed every frame asked for.
    bool vouched = false;
    /// A frame status with no frame made since showed exactly what the camera held.
    bool heldKnown = false;

    /// What the transport's side can tell: the camera sent every frame asked for.
    bool knownFull() const { return vouched || (asked == 1 && !delivered.empty()); }
};

/// One camera as the checks see it.
struct CameraSeen {
    std::shared_ptr<NumberedCamera> camera;
    size_t device = 0;
    std::optional<RequestSeen> request;
    /// The transport's lower bound of the frames the camera holds: its latest frame status
    /// less the frames asked for or discarded since.
    std::optional<int> heldAtLeast;
    bool heldKnown = false;
    /// Empty requests after a transfer of every frame asked for that found no packet ending
    /// that transfer: two show that the camera ends such transfers silently.
    int silentEnds = 0;
    /// A stop cut the call of a request before the camera got it: the transport cannot tell
    /// whether it did.
    bool requestInDoubt = false;

    bool showedSilentEnd() const { return silentEnds >= 2; }
};

/// How a sequence's host behaves.
enum class HostKind {
    /// Any step.
    Mixed,
    /// Asks for one frame at a time without a frame status.
    Poller,
    /// Asks the frame status and then for the frames it shows, read whole.
    EngineLike,
};

const char *nameOf(HostKind kind)
{
    switch (kind) {
    case HostKind::Mixed:
        return "mixed";
    case HostKind::Poller:
        return "poller";
    case HostKind::EngineLike:
        return "engine-like";
    }
    return "";
}

class SequenceRun
{
public:
    SequenceRun(uint64_t seed, Backend backend) : seed_(seed), backend_(backend), random_(seed) {}

    /// The cameras of this sequence, for the scene.
    size_t drawCameras()
    {
        const size_t count = chance(30) ? 2 : 1;
        for (size_t i = 0; i < count; ++i) {
            const End end = chance(50) ? End::Silent : End::ZeroLengthPacket;
            const int late = end == End::ZeroLengthPacket && chance(50) ? 50 : 0;
            CameraSeen seen;
            seen.camera = std::make_shared<NumberedCamera>(static_cast<uint8_t>(0xA0 + i), end,
                                                           late, random_());
            seen.device = i;
            cameras_.push_back(seen);
            std::ostringstream line;
            line << "camera " << i + 1 << ": "
                 << (end == End::Silent ? "ends silently" : "ends with a zero-length packet")
                 << (late > 0 ? ", held back half the time" : "");
            log(line.str());
        }
        return count;
    }

    /// The transport is started on a bus with the drawn cameras: runs the steps.
    void run()
    {
        host_ = std::array{HostKind::Mixed, HostKind::Mixed, HostKind::Poller,
                           HostKind::EngineLike}[draw(0, 3)];
        statusPercent_ = std::array{0, 50, 100}[draw(0, 2)];
        const int timeout = draw(0, 99);
        timeoutMs_ = timeout < 25   ? -1
                     : timeout < 50 ? static_cast<int>(kShortTimeout.count())
                                    : 1000;
        sendsRequestsAsCommands_ = host_ == HostKind::Mixed && chance(50);
        std::ostringstream line;
        line << "host: " << nameOf(host_) << ", frame status before " << statusPercent_
             << " % of requests, frame time-out " << timeoutMs_ << " ms"
             << (sendsRequestsAsCommands_ ? ", requests also as commands" : "");
        log(line.str());
        for (CameraSeen &seen : cameras_)
            bus()
                .device(seen.device)
                .setFirmware(std::make_unique<cvsim::ScriptedFirmware>(
                    [camera = seen.camera](std::span<const uint8_t> packet, cvsim::DeviceIo &io) {
                        camera->answer(packet, io);
                    }));
        ASSERT_EQ(CVOurDevices(kVid, kPid), static_cast<int32_t>(cameras_.size()));
        open(0);
        for (int step = 0; step < kStepsPerSequence && failures_.empty(); ++step) this->step();
        for (CameraSeen &seen : cameras_)
            if (seen.request) checkDelivered(seen);
    }

    bool failed() const { return !failures_.empty(); }

    /// The seed and the first failure.
    std::string summary() const
    {
        return "sequence " + std::to_string(seed_) + ": " + failures_.front() + "\n";
    }

    std::string report() const
    {
        std::ostringstream out;
        out << "sequence " << seed_ << " on " << backend_
            << " (replay: CV_FRAME_SEQUENCE_SEED=" << seed_ << " CV_FRAME_SEQUENCES=1)\n";
        for (const std::string &line : steps_) out << "  " << line << "\n";
        for (const std::string &failure : failures_) out << "FAILED: " << failure << "\n";
        return out.str();
    }

private:
    bool chance(int percent) { return draw(0, 99) < percent; }
    int draw(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }
    void log(const std::string &line) { steps_.push_back(line); }
    void fail(const std::string &why) { failures_.push_back(why); }
    CameraSeen &seen() { return cameras_[open_]; }

    std::string onCamera() const { return "camera " + std::to_string(open_ + 1) + ": "; }

    void open(size_t camera)
    {
        open_ = camera;
        ASSERT_EQ(CVOpenDevice(kVid, kPid, static_cast<int32_t>(camera + 1)), 1);
        for (uint8_t address : {0x01, 0x81})
            ASSERT_EQ(CVSetEPParameters(address, 1000, 0x10000), 1);
        ASSERT_EQ(CVSetEPParameters(0x82, timeoutMs_, 0x10000), 1);
    }

    void step()
    {
        switch (host_) {
        case HostKind::Mixed:
            return mixedStep();
        case HostKind::Poller:
            if (chance(30)) return make(draw(0, 1));
            return request(1, 1, drawnStop()); // never asking the frame status
        case HostKind::EngineLike:
            if (chance(40)) return make(draw(0, 3));
            return engineRequest();
        }
    }

    void mixedStep()
    {
        const int pick = draw(0, 99);
        if (pick < 20) return make(draw(1, 3));
        if (pick < 28) return askFrameStatus();
        if (pick < 58) return drawnRequest();
        if (pick < 72) return furtherRead();
        if (pick < 78) return discard(static_cast<uint8_t>(draw(1, 3)));
        if (pick < 88 && sendsRequestsAsCommands_)
            return requestAsACommand(static_cast<uint8_t>(draw(1, 4)));
        if (pick < 88) return drawnRequest();
        if (cameras_.size() > 1) return switchCamera();
        return make(1);
    }

    void make(int frames)
    {
        seen().camera->make(frames);
        if (frames > 0) seen().heldKnown = false;
        log(onCamera() + "makes " + std::to_string(frames) + " (holds " +
            std::to_string(seen().camera->held()) + ")");
    }

    void askFrameStatus()
    {
        uint8_t command[] = {0x33, 0x00};
        uint8_t reply[64] = {};
        const int32_t sent = CVBulkOutEP1_SendData(command, sizeof command);
        const int32_t read = CVBulkInEP1_GetData(reply, sizeof reply);
        log(onCamera() + "frame status: " + std::to_string(read) + " bytes, " +
            std::to_string(reply[2]) + " frames");
        if (sent != 2 || read != 8) return fail("the frame status did not come back");
        seen().heldAtLeast = reply[2];
        seen().heldKnown = true;
    }

    /// The transport takes frames asked for or discarded from those the camera held.
    void takeFromHeld(uint8_t frames)
    {
        if (seen().heldAtLeast) seen().heldAtLeast = std::max(0, *seen().heldAtLeast - frames);
    }

    void drawnRequest()
    {
        if (chance(statusPercent_)) askFrameStatus();
        const int asked = draw(1, 4);
        const int room = std::array{std::max(1, asked - 1), asked, asked + 1}[draw(0, 2)];
        const bool noRoom = chance(5);
        request(static_cast<uint8_t>(asked), noRoom ? 0 : room, drawnStop());
    }

    void engineRequest()
    {
        askFrameStatus();
        if (failed()) return;
        const int held = std::min(*seen().heldAtLeast, 4);
        const std::optional<milliseconds> stop = drawnStop();
        if (held > 0) request(static_cast<uint8_t>(held), held, stop);
    }

    /// A stop in the middle of a read, now and then. Drawn whatever the calls before answered,
    /// which a busy machine may change, so that a seed replays the same draws.
    std::optional<milliseconds> drawnStop()
    {
        if (!chance(10)) return std::nullopt;
        return milliseconds(draw(0, 5));
    }

    /// CVBulkInEP2_GetRawData2 asking for `asked` frames into a buffer of `room` frames, with
    /// the stop drawn for it when it has room.
    void request(uint8_t asked, int room, std::optional<milliseconds> stop)
    {
        CameraSeen &camera = seen();
        const bool nothingLeft = nothingLeftOver(camera);
        const bool atOnce = nothingLeft && endShownAbsent(camera);
        const size_t before = camera.camera->requests();
        const auto length = static_cast<int32_t>(room * kFrameBytes);
        Bytes buffer(std::max<size_t>(length, 1));
        if (room == 0) stop.reset();
        const bool empty = camera.camera->held() == 0;
        const Call call = watched(
            [&] {
                int32_t count = -2;
                CVBulkInEP2_GetRawData2(buffer.data(), length, &count, asked);
                return count;
            },
            camera.device, stop, empty ? kStuckWhenEmpty : kStuck);
        std::ostringstream line;
        line << onCamera() << "request " << int{asked} << " into " << room << " frames: ";
        describe(line, call, buffer);
        log(line.str());
        if (camera.camera->requests() == before) {
            if (!call.stopped) fail("the request never reached the camera");
            camera.requestInDoubt = true;
            return;
        }
        newRequest(camera, asked);
        if (room == 0) return;
        if (camera.request->sent.empty() && !stop)
            checkEmptyAnswer(camera, call, nothingLeft, atOnce);
        readDone(camera, call, buffer, length);
    }

    /// An empty request answers 0 without a stop, and without a wait where `atOnce`.
    void checkEmptyAnswer(CameraSeen &camera, const Call &call, bool nothingLeft, bool atOnce)
    {
        if (call.stuck || call.hung) return fail("an empty request waited for nothing");
        if (call.result != 0) return fail("an empty request answered other than 0");
        if (call.waits > 1) fail("an empty request waited more than one quiet");
        if (atOnce && call.waits > 0)
            fail("an empty request waited where the camera had shown that nothing more came");
        // After a transfer of every frame asked for, only the packet of the empty transfer
        // came, as the transport's wait saw: the camera ends such transfers silently.
        const RequestSeen &before = priorRequest_.at(&camera);
        if (nothingLeft && camera.camera->end() == End::Silent && before.knownFull() &&
            call.waits == 1)
            ++camera.silentEnds;
    }

    /// Nothing of the request before waits on the endpoint, and no read of it was cut.
    static bool nothingLeftOver(const CameraSeen &camera)
    {
        if (camera.requestInDoubt) return false;
        if (!camera.request) return true;
        const RequestSeen &before = *camera.request;
        return before.reads > 0 && !before.cut &&
               bus().device(camera.device).queuedFrameBytes() == 0;
    }

    /// What the camera said or showed tells that no packet ending the transfer of the request
    /// before is still to come.
    bool endShownAbsent(const CameraSeen &camera) const
    {
        if (!camera.request) return true;
        const RequestSeen &before = *camera.request;
        if (before.lastReadEndedShort) return true;
        // The camera sent fewer frames than asked: no packet ends such a transfer.
        if (before.heldKnown && before.sent.size() < before.asked) return true;
        if (camera.camera->end() == End::Silent) return camera.showedSilentEnd();
        // The packet, if late, comes at once with the packet of the empty transfer. Over libusb
        // a look may take it just as its time-out cancels it, which libusb reports as nothing:
        // then the transport waits for quiet.
        return before.knownFull() && backend_ == Backend::Simulated;
    }

    void newRequest(CameraSeen &camera, uint8_t asked)
    {
        camera.requestInDoubt = false;
        if (camera.request) {
            checkDelivered(camera);
            priorRequest_[&camera] = *camera.request;
        } else {
            priorRequest_[&camera] = RequestSeen{};
        }
        RequestSeen request;
        request.index = camera.camera->requests() - 1;
        request.asked = asked;
        request.sent = camera.camera->sentFor(request.index);
        request.vouched = camera.heldAtLeast && *camera.heldAtLeast >= asked;
        request.heldKnown = camera.heldKnown && camera.heldAtLeast.has_value();
        camera.request = request;
        takeFromHeld(asked);
    }

    void furtherRead()
    {
        CameraSeen &camera = seen();
        // Mostly where the host has reason to think more is coming.
        const bool expectsMore = camera.request && camera.request->reads > 0 &&
                                 !camera.request->lastReadEndedShort &&
                                 camera.request->delivered.size() < camera.request->asked;
        const bool anyway = chance(25);
        const int room = draw(1, 3);
        const std::optional<milliseconds> stop = drawnStop();
        if (!expectsMore && !anyway) return make(1);
        const auto length = static_cast<int32_t>(room * kFrameBytes);
        Bytes buffer(length);
        const Call call = watched([&] { return CVBulkInEP2_GetRawData(buffer.data(), length); },
                                  camera.device, stop);
        std::ostringstream line;
        line << onCamera() << "read " << room << " frames: ";
        describe(line, call, buffer);
        log(line.str());
        readDone(camera, call, buffer, length);
    }

    void discard(uint8_t frames)
    {
        uint8_t command[] = {0x35, 0x01, frames};
        const int32_t sent = CVBulkOutEP1_SendData(command, sizeof command);
        log(onCamera() + "discard " + std::to_string(frames) + " (holds " +
            std::to_string(seen().camera->held()) + ")");
        if (sent != 3) return fail("the discard was refused");
        takeFromHeld(frames);
    }

    void requestAsACommand(uint8_t frames)
    {
        CameraSeen &camera = seen();
        const size_t before = camera.camera->requests();
        uint8_t command[] = {0x34, 0x01, frames};
        const Call call = watched([&] { return CVBulkOutEP1_SendData(command, sizeof command); },
                                  camera.device, std::nullopt);
        log(onCamera() + "request " + std::to_string(frames) +
            " as a command: " + std::to_string(call.result));
        if (call.result != 3) return fail("the request as a command was refused");
        if (camera.camera->requests() == before)
            return fail("the request never reached the camera");
        newRequest(camera, frames);
    }

    void switchCamera()
    {
        open((open_ + 1) % cameras_.size());
        log("open camera " + std::to_string(open_ + 1));
    }

    void describe(std::ostream &line, const Call &call, const Bytes &buffer) const
    {
        line << call.result;
        if (call.result > 0) {
            line << " [";
            for (size_t at = 0; at + kFrameBytes <= static_cast<size_t>(call.result);
                 at += kFrameBytes) {
                const auto number = numberOf(std::span(buffer).subspan(at, kFrameBytes),
                                             cameras_[open_].camera->tag());
                line << (at > 0 ? " " : "") << (number ? std::to_string(*number) : "?");
            }
            line << "]";
        }
        if (call.stuck)
            line << ", stopped after waiting for nothing";
        else if (call.stopped)
            line << ", stopped";
        if (call.hung) line << ", HUNG";
        if (call.waits > 0) line << ", " << call.waits << " wait(s)";
    }

    /// The frames a read returned belong to the request it reads, in the order sent.
    void readDone(CameraSeen &camera, const Call &call, const Bytes &buffer, int32_t length)
    {
        if (call.hung) return fail("a read hung");
        if (!camera.request) {
            if (call.result > 0) fail("a read returned frames no request asked for");
            return;
        }
        RequestSeen &request = *camera.request;
        ++request.reads;
        request.room += static_cast<size_t>(length) / kFrameBytes;
        request.cut = request.cut || call.stopped || ranOutTheTimeOut(call);
        request.lastReadEndedShort = call.result >= 0 && call.result < length;
        if (call.result < 0) {
            if (!call.stopped && !ranOutTheTimeOut(call))
                fail("a read answered -1 without a stop or its time-out");
            return;
        }
        if (static_cast<size_t>(call.result) % kFrameBytes != 0)
            return fail("a read returned part of a frame");
        const auto &sent = request.sent;
        size_t position = 0;
        if (!request.delivered.empty())
            position = static_cast<size_t>(
                std::find(sent.begin(), sent.end(), request.delivered.back()) - sent.begin() + 1);
        for (size_t at = 0; at < static_cast<size_t>(call.result); at += kFrameBytes) {
            const auto number =
                numberOf(std::span(buffer).subspan(at, kFrameBytes), camera.camera->tag());
            if (!number) return fail("a read returned a frame that no camera sent whole");
            // After a cut, frames of the request may be missing, never out of order.
            auto found = sent.begin() + static_cast<long>(std::min(position, sent.size()));
            if (request.cut) found = std::find(found, sent.end(), *number);
            if (found == sent.end() || *found != *number)
                return fail("a read returned frame " + std::to_string(*number) +
                            ", which is not the next of the request it reads");
            request.delivered.push_back(*number);
            position = static_cast<size_t>(found - sent.begin()) + 1;
        }
        checkDelivered(camera);
    }

    /// The call answered -1 as its frame time-out ran out, which only a read that waits for
    /// nothing does: what it took of its frames is lost, as with a stop. The transport's own
    /// account tells: with no stop, its last read ended with nothing as its wait ran out, and
    /// the call lasted the time-out at least.
    bool ranOutTheTimeOut(const Call &call) const
    {
        return call.result < 0 && !call.stopped && timeoutMs_ >= 0 && call.lastReadCut &&
               call.took >= milliseconds(timeoutMs_);
    }

    /// Unless a stop or a time-out cut a read, the reads of the request got every frame sent for it
    /// that they had room for.
    void checkDelivered(CameraSeen &camera)
    {
        const RequestSeen &request = *camera.request;
        if (request.cut) return;
        const size_t expected = std::min(request.sent.size(), request.room);
        if (request.delivered.size() != expected)
            fail("the reads of request " + std::to_string(request.index + 1) + " on camera " +
                 std::to_string(camera.device + 1) + " got " +
                 std::to_string(request.delivered.size()) + " frames of the " +
                 std::to_string(expected) + " they had room for");
    }

    const uint64_t seed_;
    const Backend backend_;
    std::mt19937_64 random_;
    std::vector<CameraSeen> cameras_;
    std::map<const CameraSeen *, RequestSeen> priorRequest_;
    size_t open_ = 0;
    HostKind host_ = HostKind::Mixed;
    int statusPercent_ = 0;
    bool sendsRequestsAsCommands_ = false;
    int timeoutMs_ = 1000;
    std::vector<std::string> steps_;
    std::vector<std::string> failures_;
};

/// The file descriptors the process has open.
size_t openDescriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator{}));
}

uint64_t fromEnvironment(const char *name, uint64_t fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

class FrameEndpointSequenceTest : public cvtest::BackendTransportTest,
                                  public ::testing::WithParamInterface<std::tuple<Backend, int>>
{
protected:
    /// A bus of `cameras` cameras, new to the transport, presented on the backend. Over libusb
    /// they take the place of the last sequence's in the one testbed of the shard, so that a
    /// search runs as long as asked.
    void presentCameras(size_t cameras)
    {
        withdrawCameras();
        sequenceScene_ = std::make_unique<cvsim::SceneFile>();
        for (size_t i = 0; i < cameras; ++i)
            sequenceScene_->addDevice(
                {{"Manufacturer", "Corvane"}, {"SerialNo", "SN-" + std::to_string(i)}});
        ASSERT_TRUE(sequenceScene_->save());
        if (std::get<0>(GetParam()) == Backend::Simulated) {
            ::setenv("CVUSB_SIMULATOR", sequenceScene_->path().c_str(), 1);
        } else if (!umockdev_) {
            cvtest::presentOnUsbfs(*sequenceScene_, umockdev_);
        } else {
            bus().useScene(sequenceScene_->path());
            umockdev_->mirror(bus());
        }
        if (HasFatalFailure()) return;
        ASSERT_EQ(CVUSBInit(0), 1);
    }

    /// Ends the transport and takes the cameras off the bus; answers the file descriptors the
    /// process has open then.
    size_t withdrawCameras()
    {
        CVUSBUnInit();
        if (umockdev_) umockdev_->withdraw();
        bus().clear();
        return openDescriptors();
    }

    std::unique_ptr<cvsim::SceneFile> sequenceScene_;
};

TEST_P(FrameEndpointSequenceTest, EveryStepKeepsTheFramesOfEachRequestAndAnswersEmptyAtOnce)
{
    const auto [backend, shard] = GetParam();
    const uint64_t sequences = fromEnvironment("CV_FRAME_SEQUENCES", kSequencesPerShard);
    const uint64_t first =
        fromEnvironment("CV_FRAME_SEQUENCE_SEED", 1) + static_cast<uint64_t>(shard) * sequences;
    // A replay of one seed runs in the first shard alone.
    if (sequences == 1 && shard > 0) GTEST_SKIP() << "the seed runs in shard 0";
    // Every sequence runs; the first few that fail are shown whole, the others by their seed
    // and first failure.
    constexpr size_t kShownWhole = 3;
    std::vector<std::string> failed;
    uint64_t ran = 0;
    std::optional<size_t> descriptorsAfterTheFirst;
    for (uint64_t seed = first; seed < first + sequences; ++seed) {
        SequenceRun run(seed, backend);
        if (ran == 1) descriptorsAfterTheFirst = withdrawCameras();
        presentCameras(run.drawCameras());
        if (!HasFatalFailure()) run.run();
        // A sequence that cannot be set up or run to its end stops the search; what failed
        // before it is still reported, with it.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "the search stopped after " << ran << " of " << sequences
                          << " sequences, at one that could not be set up or run to its end:\n"
                          << run.report();
            break;
        }
        ++ran;
        if (run.failed())
            failed.push_back(failed.size() < kShownWhole ? run.report() : run.summary());
    }
    std::ostringstream all;
    for (const std::string &report : failed) all << report;
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << ran << " sequences failed:\n"
                                << all.str();
    // What the sequences leave open adds up, and a long search would end at the limit.
    const size_t descriptorsAtTheEnd = withdrawCameras();
    if (descriptorsAfterTheFirst) {
        EXPECT_LE(descriptorsAtTheEnd, *descriptorsAfterTheFirst + kDescriptorsLeftOpenByChance)
            << "file descriptors open after the first sequence and after the last of " << ran;
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackends, FrameEndpointSequenceTest,
                         ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Libusb),
                                            ::testing::Range(0, kShards)),
                         [](const auto &p) {
                             std::ostringstream name;
                             name << std::get<0>(p.param) << "_" << std::get<1>(p.param);
                             return name.str();
                         });

} // namespace
