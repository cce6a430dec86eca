// The simulated bus on its own: scenes, endpoints, clock, faults, hot-plug, packet log.

#include <SceneFile.h>
#include <ScriptedFirmware.h>
#include <SimulatedBus.h>
#include <cvplatform/IniFile.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

using cvsim::Bytes;
using cvsim::Status;

// One bus instance is shared by every test in this file. The fixture clears it before and after
// each test, so scenes and devices do not carry over from one test to the next.
cvsim::SimulatedBus &bus()
{
    return cvsim::SimulatedBus::instance();
}

// Returns seed, seed+1, and so on. The values wrap at 256 because iota increments a uint8_t, so
// counting(3, 254) gives 254, 255, 0. The test at 675 uses these payloads to find a chunk's
// position from its bytes.
Bytes counting(size_t size, uint8_t seed)
{
    Bytes data(size);
    std::iota(data.begin(), data.end(), seed);
    return data;
}

/// Records what the bus reports, from whichever thread reports it.
class Listener : public cvsim::BusListener
{
public:
    using Events = std::vector<std::pair<bool, int>>;
    // The listener registers itself on construction, and its destructor unregisters it. Because
    // each Listener is local to a test body, it is gone before TearDown clears the bus.
    Listener() { bus().addListener(this); }
    ~Listener() override { bus().removeListener(this); }
    // Each event is true for an arrival or false for a removal, paired with the device's index.
    void deviceArrived(cvsim::SimulatedDevice &d) override { add({true, d.index()}); }
    void deviceRemoved(cvsim::SimulatedDevice &d) override { add({false, d.index()}); }
    // Returns a copy taken under the lock, so the caller can compare it while bus threads keep
    // adding events.
    Events events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    /// Waits (up to five seconds) until `n` events came; answers them.
    Events waitFor(size_t n) const
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= n; });
        return events_;
    }

private:
    // Appends and notifies while holding the lock, so a waiter cannot check the size between the
    // append and the notify.
    void add(std::pair<bool, int> event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        arrived_.notify_all();
    }
    // mutable, so the const events and waitFor can lock it and wait on arrived_.
    mutable std::mutex mutex_; ///< Protects events_.
    mutable std::condition_variable arrived_;
    Events events_;
};

class SimulatedBusTest : public ::testing::Test
{
protected:
    void SetUp() override { bus().clear(); }
    void TearDown() override { bus().clear(); }

    /// A scene of `n` default devices, each with a scripted firmware that echoes commands
    /// as replies; answers device 0.
    cvsim::SimulatedDevice &start(size_t n)
    {
        // The devices are written and the scene is loaded before any firmware is installed.
        // Firmware is installed for every device the bus reports. The first lambda echoes each
        // command back as a reply. The second runs on each clock step and queues 512 counting
        // bytes that do not end the transfer.
        for (size_t i = 0; i < n; ++i) scene_.addDevice();
        EXPECT_TRUE(scene_.save());
        bus().useScene(scene_.path());
        for (size_t i = 0; i < bus().deviceCount(); ++i) {
            auto firmware = std::make_unique<cvsim::ScriptedFirmware>(
                [](std::span<const uint8_t> p, cvsim::DeviceIo &io) {
                    io.queueReply(Bytes(p.begin(), p.end()));
                },
                [](cvsim::DeviceIo &io) { io.queueFrameData(counting(512, 0), false); });
            // After setFirmware the device owns the firmware. These pointers are kept only so
            // tests can read the commands and clock times it recorded.
            firmwares_.push_back(firmware.get());
            bus().device(i).setFirmware(std::move(firmware));
        }
        // Only device 0 is opened. Any other devices stay closed.
        cvsim::SimulatedDevice &device = bus().device(0);
        EXPECT_TRUE(device.open());
        return device;
    }

    cvsim::SceneFile scene_;
    std::vector<cvsim::ScriptedFirmware *> firmwares_;
};

// A section without keys gets vendor 0x04B4 and product 0x0528. Sections are named by position, so
// the second device is "Device2". Index 2 is past the two devices and throws.
TEST_F(SimulatedBusTest, SceneKeysAndDefaults)
{
    scene_.addDevice();
    scene_.addDevice({{"VendorID", "0x1234"}, {"ProductID", "0x00ff"}, {"Manufacturer", "Acme"}});
    ASSERT_TRUE(scene_.save());
    bus().useScene(scene_.path());
    ASSERT_EQ(bus().deviceCount(), 2u);
    EXPECT_EQ(bus().device(0).vendorId(), 0x04B4);
    EXPECT_EQ(bus().device(0).productId(), 0x0528);
    EXPECT_NE(bus().device(0).manufacturer().find("Corvane"), std::string::npos);
    EXPECT_EQ(bus().device(1).vendorId(), 0x1234);
    EXPECT_EQ(bus().device(1).productId(), 0x00FF);
    EXPECT_EQ(bus().device(1).manufacturerDescriptor(), u"Acme");
    EXPECT_EQ(bus().device(1).section(), "Device2");
    EXPECT_THROW(bus().device(2), std::out_of_range);
}

// The manufacturer text from the scene is given back as UTF-16. This includes a character outside
// the basic plane, which takes two UTF-16 units.
TEST_F(SimulatedBusTest, ManufacturerDescriptorIsUtf16)
{
    scene_.addDevice({{"Manufacturer", "Corvane \xC3\x9F\xF0\x9F\x93\xB7"}}); // ß, camera emoji
    ASSERT_TRUE(scene_.save());
    bus().useScene(scene_.path());
    EXPECT_EQ(bus().device(0).manufacturerDescriptor(), u"Corvane \u00DF\U0001F4F7");
}

// Refreshing keeps the same device object, applies the edited key and does not reopen the device
// (openCount stays 1). Only devices that come or go raise events, and when two go, the higher
// index is reported first.
TEST_F(SimulatedBusTest, ChangedSceneIsReadAgainAndDevicesKeepTheirState)
{
    cvsim::SimulatedDevice &device = start(2);
    Listener listener;
    // Nothing has changed since useScene read the file, so there is nothing to apply.
    EXPECT_FALSE(bus().refreshScene());
    scene_.set(0, "Manufacturer", "Changed");
    scene_.addDevice();
    ASSERT_TRUE(scene_.save());
    EXPECT_TRUE(bus().refreshScene());
    EXPECT_EQ(&bus().device(0), &device);
    EXPECT_EQ(device.manufacturer(), "Changed");
    EXPECT_EQ(device.openCount(), 1);
    EXPECT_EQ(bus().deviceCount(), 3u);
    scene_.removeLastDevice();
    scene_.removeLastDevice();
    ASSERT_TRUE(scene_.save());
    EXPECT_TRUE(bus().refreshScene());
    EXPECT_EQ(bus().deviceCount(), 1u);
    EXPECT_EQ(listener.events(),
              (std::vector<std::pair<bool, int>>{{true, 2}, {false, 2}, {false, 1}}));
}

/// Writes the scene file in place (truncated and written again), as some editors save.
void writeInPlace(const cvsim::SceneFile &scene)
{
    // The whole text is read before the file is opened with trunc. Opening with trunc first would
    // empty the file before it could be read.
    std::ostringstream text;
    text << std::ifstream(scene.path()).rdbuf();
    std::ofstream(scene.path(), std::ios::trunc) << text.str();
}

struct WatchCase {
    const char *name;
    bool inPlace; ///< written in place, else replaced by rename
};

class SceneWatchTest : public SimulatedBusTest, public ::testing::WithParamInterface<WatchCase>
{
protected:
    // Saves, then optionally rewrites the same file in place, so the watch sees either a replaced
    // file or a truncated and rewritten one. A failed ASSERT here returns only from save, not from
    // the test.
    void save()
    {
        ASSERT_TRUE(scene_.save());
        if (GetParam().inPlace) writeInPlace(scene_);
    }
};

// While the bus is watched an edit needs no enumeration: sections come and go at once.
TEST_P(SceneWatchTest, EditIsAppliedAtOnce)
{
    // Watch events come from another thread, which is why this test uses waitFor rather than
    // events().
    cvsim::SimulatedDevice &device = start(2);
    Listener listener;
    bus().watchScene(true);
    scene_.set(0, "Manufacturer", "Edited");
    scene_.addDevice();
    save();
    EXPECT_EQ(listener.waitFor(1), (Listener::Events{{true, 2}}));
    EXPECT_EQ(device.manufacturer(), "Edited");
    scene_.removeLastDevice();
    scene_.removeLastDevice();
    save();
    EXPECT_EQ(listener.waitFor(3), (Listener::Events{{true, 2}, {false, 2}, {false, 1}}));
    EXPECT_EQ(bus().pluggedDevices().size(), 1u);

    // Once nobody watches, the next edit waits for a refresh.
    bus().watchScene(false);
    scene_.addDevice();
    save();
    EXPECT_TRUE(bus().refreshScene());
    // The fourth event is the device added while nobody watched. It arrives only after
    // refreshScene.
    EXPECT_EQ(listener.events().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneWatchTest,
                         ::testing::Values(WatchCase{"Renamed", false}, WatchCase{"InPlace", true}),
                         [](const auto &p) { return std::string(p.param.name); });

// With the scene file briefly missing, refreshScene reports no change and both devices stay
// plugged in.
TEST_F(SimulatedBusTest, SceneFileGoneForAMomentRemovesNoDevice)
{
    start(2);
    ASSERT_EQ(::unlink(scene_.path().c_str()), 0);
    EXPECT_FALSE(bus().refreshScene());
    EXPECT_EQ(bus().pluggedDevices().size(), 2u);
}

// 0x01 carries commands out and 0x81 carries replies in. done is set to the number of bytes moved,
// and the echo firmware queues each command back as its reply.
TEST_F(SimulatedBusTest, CommandRepliesAreReadOnTheReplyEndpoint)
{
    cvsim::SimulatedDevice &device = start(1);
    size_t done = 0;
    const Bytes command{0x33, 0x01, 0x00};
    EXPECT_EQ(device.write(0x01, command, 100, done), Status::Ok);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(firmwares_[0]->commands(), std::vector<Bytes>{command});
    Bytes reply(64);
    EXPECT_EQ(device.read(0x81, reply, 100, done), Status::Ok);
    // Only the first `done` bytes of the 64-byte buffer hold the reply.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + static_cast<long>(done)), command);
}

// An 8-byte reply does not fit a 4-byte buffer. The read fails and the whole reply is discarded,
// so no later read sees what was left of it.
TEST_F(SimulatedBusTest, ReplyLongerThanTheBufferIsLost)
{
    cvsim::SimulatedDevice &device = start(1);
    size_t done = 0;
    EXPECT_EQ(device.write(0x01, Bytes(8, 1), 100, done), Status::Ok);
    Bytes small(4);
    EXPECT_EQ(device.read(0x81, small, 100, done), Status::Failed);
    EXPECT_EQ(device.queuedReplies(), 0u);
}

// 0x02 and 0x83 are refused. beginRead is refused on 0x81, while the test at 646 shows it accepted
// on 0x82.
TEST_F(SimulatedBusTest, WrongEndpointsFail)
{
    cvsim::SimulatedDevice &device = start(1);
    size_t done = 0;
    Bytes buffer(16);
    EXPECT_EQ(device.write(0x02, buffer, 100, done), Status::Failed);
    EXPECT_EQ(device.read(0x83, buffer, 100, done), Status::Failed);
    EXPECT_EQ(device.beginRead(0x81, buffer, [] {}), Status::Failed);
}

// Each advance(1000) runs one clock step, which queues 512 bytes. The 1024-byte read completes on
// the second step. The firmware records absolute times, 1000 and then 2000.
TEST_F(SimulatedBusTest, QueuedReadCompletesWhenTheClockBringsData)
{
    cvsim::SimulatedDevice &device = start(1);
    Bytes buffer(1024);
    int completions = 0;
    ASSERT_EQ(device.beginRead(0x82, buffer, [&] { ++completions; }), Status::Ok);
    size_t done = 0;
    EXPECT_EQ(device.finishRead(done), Status::Failed); // still pending
    bus().advance(1000);
    EXPECT_EQ(completions, 0); // 512 of 1024 bytes
    bus().advance(1000);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(device.finishRead(done), Status::Ok);
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(firmwares_[0]->clockTimes(), (std::vector<cvsim::Micros>{1000, 2000}));
}

// The 1536 bytes are queued as the end of a transfer. The first read takes 1024 of them and the
// remaining 512 wait for the second read.
TEST_F(SimulatedBusTest, FrameDataBeyondTheReadStaysForTheNext)
{
    cvsim::SimulatedDevice &device = start(1);
    device.withFirmware(
        [](cvsim::Firmware &, cvsim::DeviceIo &io) { io.queueFrameData(counting(1536, 0), true); });
    Bytes first(1024), second(1024);
    size_t done = 0;
    EXPECT_EQ(device.read(0x82, first, 100, done), Status::Ok);
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(device.read(0x82, second, 100, done), Status::Ok);
    EXPECT_EQ(done, 512u); // the end of the device's transfer ends this one early
    const Bytes sent = counting(1536, 0);
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 512), Bytes(sent.begin() + 1024, sent.end()));
}

// An empty chunk marked as the end ends the read at 1024 bytes, even though the buffer holds 4096.
TEST_F(SimulatedBusTest, ZeroLengthPacketEndsARead)
{
    cvsim::SimulatedDevice &device = start(1);
    device.withFirmware([](cvsim::Firmware &, cvsim::DeviceIo &io) {
        io.queueFrameData(counting(1024, 0), false);
        io.queueFrameData({}, true);
    });
    Bytes buffer(4096);
    size_t done = 0;
    EXPECT_EQ(device.read(0x82, buffer, 100, done), Status::Ok);
    EXPECT_EQ(done, 1024u);
}

// With no command written and the clock not advanced, neither endpoint has data, so both reads
// wait 20 ms and time out.
TEST_F(SimulatedBusTest, ReadWithNothingToReadTimesOut)
{
    cvsim::SimulatedDevice &device = start(1);
    Bytes buffer(16);
    size_t done = 0;
    EXPECT_EQ(device.read(0x81, buffer, 20, done), Status::TimedOut);
    EXPECT_EQ(device.read(0x82, buffer, 20, done), Status::TimedOut);
}

struct ZeroTimeoutCase {
    const char *name;
    uint8_t endpoint;
    bool waiting; ///< something is there to move before the transfer starts
    Status expected;
};

class ZeroTimeoutTest : public SimulatedBusTest,
                        public ::testing::WithParamInterface<ZeroTimeoutCase>
{
};

/// Runs `transfer` on a thread of its own; should it still wait after five seconds, unplugging
/// the device ends it, so a transfer that waits fails the test instead of hanging it.
template <class F> Status bounded(F transfer)
{
    // The transfer runs on its own thread. If it is still waiting after five seconds, unplugging
    // device 0 ends it with NoDevice, as the test at 783 shows, so get() returns instead of
    // blocking forever.
    auto result = std::async(std::launch::async, transfer);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the transfer waited";
        bus().unplug(0);
    }
    return result.get();
}

// A time-out of 0 is one attempt: it moves what is there and never waits for more.
TEST_P(ZeroTimeoutTest, MakesOneAttemptThatDoesNotWait)
{
    // Each case puts data in place, or keeps it away, before the zero time-out transfer. A write
    // with no time-out makes the echo firmware queue a reply, one clock step queues 512 bytes,
    // which exactly fill the buffer, and a Timeout fault keeps the write from being taken.
    cvsim::SimulatedDevice &device = start(1);
    const ZeroTimeoutCase &c = GetParam();
    size_t done = 0;
    if (c.waiting && c.endpoint == 0x81) { // the echo firmware queues a reply
        ASSERT_EQ(device.write(0x01, Bytes{7}, -1, done), Status::Ok);
    }
    if (c.waiting && c.endpoint == 0x82) bus().advance(1); // the clock step queues 512 bytes
    if (!c.waiting && c.endpoint == 0x01) device.injectFault(cvsim::Fault::Timeout);
    Bytes buffer(512);
    const Status status = bounded([&] {
        return c.endpoint == 0x01 ? device.write(0x01, Bytes{1}, 0, done)
                                  : device.read(c.endpoint, buffer, 0, done);
    });
    EXPECT_EQ(status, c.expected);
    // The newest log entry must record the time-out as 0, as it was given.
    EXPECT_EQ(bus().packetLog().back().timeoutMs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroTimeoutTest,
    ::testing::Values(ZeroTimeoutCase{"ReplyWaiting", 0x81, true, Status::Ok},
                      ZeroTimeoutCase{"NoReply", 0x81, false, Status::TimedOut},
                      ZeroTimeoutCase{"FramesWaiting", 0x82, true, Status::Ok},
                      ZeroTimeoutCase{"NoFrames", 0x82, false, Status::TimedOut},
                      ZeroTimeoutCase{"WriteTaken", 0x01, true, Status::Ok},
                      ZeroTimeoutCase{"WriteNotTaken", 0x01, false, Status::TimedOut}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(SimulatedBusTest, AbortEndsABlockedRead)
{
    // abort is repeated until the packet log has an entry, so the test does not depend on when the
    // reader thread begins to wait.
    cvsim::SimulatedDevice &device = start(1);
    Status status = Status::Ok;
    std::thread reader([&] {
        Bytes buffer(16);
        size_t done = 0;
        status = device.read(0x81, buffer, -1, done); // no time-out
    });
    while (bus().packetLog().empty()) {
        device.abort(0x81);
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(status, Status::Aborted);
}

TEST_F(SimulatedBusTest, UnplugEndsABlockedReadAndReplugBringsTheDeviceBack)
{
    // Unplugging ends the blocked read with NoDevice and makes open fail. Replugging does not
    // reopen the device, so a write still gets NoDevice until open is called again.
    cvsim::SimulatedDevice &device = start(2);
    Listener listener;
    Status status = Status::Ok;
    std::thread reader([&] {
        Bytes buffer(16);
        size_t done = 0;
        status = device.read(0x81, buffer, -1, done);
    });
    bus().unplug(0);
    reader.join();
    EXPECT_EQ(status, Status::NoDevice);
    EXPECT_FALSE(device.open());
    EXPECT_EQ(bus().pluggedDevices().size(), 1u);
    size_t done = 0;
    EXPECT_EQ(device.write(0x01, Bytes{1}, 100, done), Status::NoDevice);
    bus().replug(0);
    EXPECT_EQ(device.write(0x01, Bytes{1}, 100, done), Status::NoDevice); // opened before
    EXPECT_TRUE(device.open());
    EXPECT_EQ(device.write(0x01, Bytes{1}, 100, done), Status::Ok);
    EXPECT_EQ(listener.events(), (std::vector<std::pair<bool, int>>{{false, 0}, {true, 0}}));
}

TEST_F(SimulatedBusTest, ClosedDeviceTakesNoTransferUntilOpenedAgain)
{
    // Closing the device refuses all three kinds of transfer with NoDevice until it is opened
    // again.
    cvsim::SimulatedDevice &device = start(1);
    EXPECT_TRUE(device.isOpen());
    device.close();
    EXPECT_FALSE(device.isOpen());
    size_t done = 0;
    Bytes buffer(16);
    EXPECT_EQ(device.write(0x01, Bytes{1}, 100, done), Status::NoDevice);
    EXPECT_EQ(device.read(0x81, buffer, 100, done), Status::NoDevice);
    EXPECT_EQ(device.beginRead(0x82, buffer, [] {}), Status::NoDevice);
    EXPECT_TRUE(device.open());
    EXPECT_EQ(device.write(0x01, Bytes{1}, 100, done), Status::Ok);
}

TEST_F(SimulatedBusTest, UnplugEndsAQueuedRead)
{
    // The completion callback has already run when unplug returns, and finishRead then reports
    // NoDevice.
    cvsim::SimulatedDevice &device = start(1);
    Bytes buffer(16);
    bool completed = false;
    ASSERT_EQ(device.beginRead(0x82, buffer, [&] { completed = true; }), Status::Ok);
    bus().unplug(0);
    EXPECT_TRUE(completed);
    size_t done = 0;
    EXPECT_EQ(device.finishRead(done), Status::NoDevice);
}

TEST_F(SimulatedBusTest, PacketLogKeepsEveryTransferInOrder)
{
    // A data limit of 2 keeps only the first two payload bytes, while length still records all 3.
    // The read's length of 3 is the echoed reply.
    cvsim::SimulatedDevice &device = start(1);
    bus().setPacketDataLimit(2);
    size_t done = 0;
    device.write(0x01, Bytes{1, 2, 3}, 100, done);
    Bytes buffer(8);
    device.read(0x81, buffer, 100, done);
    const auto log = bus().packetLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, cvsim::PacketKind::Write);
    EXPECT_EQ(log[0].endpoint, 0x01);
    EXPECT_EQ(log[0].data, (Bytes{1, 2}));
    EXPECT_EQ(log[0].length, 3u);
    EXPECT_EQ(log[0].timeoutMs, 100);
    EXPECT_EQ(log[1].kind, cvsim::PacketKind::Read);
    EXPECT_EQ(log[1].endpoint, 0x81);
    EXPECT_EQ(log[1].length, 3u);
    bus().setPacketDataLimit(4096);
}

TEST_F(SimulatedBusTest, PacketLogKeepsTheNewestEntriesWithinItsBytes)
{
    // Twenty rounds of a 1 MiB write and its 1 MiB echo make 40 entries. The log drops its oldest
    // entries to stay within kMaxLogBytes, counting each entry as sizeof Packet plus its data.
    // Each entry is therefore slightly over kPacket, which is why the floor allows one entry fewer
    // than the quotient.
    cvsim::SimulatedDevice &device = start(1);
    constexpr size_t kPacket = size_t{1} << 20;
    bus().setPacketDataLimit(kPacket);
    constexpr int kRounds = 20; // 40 entries of 1 MiB each
    Bytes reply(kPacket);
    for (int k = 0; k < kRounds; ++k) {
        size_t done = 0;
        ASSERT_EQ(device.write(0x01, counting(kPacket, static_cast<uint8_t>(k)), 100, done),
                  Status::Ok);
        ASSERT_EQ(device.read(0x81, reply, 100, done), Status::Ok);
    }
    bus().setPacketDataLimit(4096);
    const auto log = bus().packetLog();
    size_t bytes = 0;
    for (const cvsim::Packet &p : log) bytes += sizeof p + p.data.size();
    EXPECT_LE(bytes, cvsim::SimulatedBus::kMaxLogBytes);
    EXPECT_GE(log.size(), cvsim::SimulatedBus::kMaxLogBytes / kPacket - 1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, cvsim::PacketKind::Read);
    // The newest entry is the last echo, which holds the payload seeded with 19.
    EXPECT_EQ(log.back().data, counting(kPacket, kRounds - 1));
}

TEST_F(SimulatedBusTest, FaultsApplyOnceEach)
{
    // A NoReply fault with a count of 2 drops the replies to the first two writes, so three writes
    // leave one reply queued. clearFaults discards the WriteFails fault before any write uses it.
    cvsim::SimulatedDevice &device = start(1);
    device.injectFault(cvsim::Fault::NoReply, 2);
    size_t done = 0;
    for (int i = 0; i < 3; ++i) device.write(0x01, Bytes{1, 2}, 100, done);
    EXPECT_EQ(device.queuedReplies(), 1u);
    device.injectFault(cvsim::Fault::WriteFails);
    device.clearFaults();
    EXPECT_EQ(device.write(0x01, Bytes{1}, 100, done), Status::Ok);
}

/// Waits up to two seconds of real time for `done`; a clock that never moves fails, not hangs.
template <class Done> bool eventually(Done done)
{
    // Polls every millisecond against the steady clock, so changes to the wall clock do not move
    // the limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A transfer is held from the moment it waits on the device until it ends, whatever ends it.
TEST_F(SimulatedBusTest, HoldsEachTransferThatWaitsOnItUntilItEnds)
{
    // held lists the endpoints that currently hold a transfer. The host thread writes and then
    // reads, so each endpoint is expected alone and in that order, and aborting it lets the thread
    // go on. The aborted write queues no echo, which keeps the read on 0x81 waiting.
    cvsim::SimulatedDevice &device = start(1);
    const auto held = [&] {
        std::vector<uint8_t> endpoints;
        for (uint8_t endpoint : {0x01, 0x81, 0x82})
            if (device.holdsTransfer(endpoint)) endpoints.push_back(endpoint);
        return endpoints;
    };
    device.injectFault(cvsim::Fault::Timeout); // the write waits; no reply comes for the read
    std::thread host([&] {
        size_t done = 0;
        Bytes buffer(16);
        // Time-outs far past the waits below, so that a failure does not hang the test.
        EXPECT_EQ(device.write(0x01, Bytes{1}, 10000, done), Status::Aborted);
        EXPECT_EQ(device.read(0x81, buffer, 10000, done), Status::Aborted);
    });
    for (uint8_t endpoint : {0x01, 0x81}) {
        EXPECT_TRUE(eventually([&] { return held() == std::vector<uint8_t>{endpoint}; }))
            << "endpoint " << int{endpoint};
        device.abort(endpoint);
    }
    host.join();
    EXPECT_TRUE(held().empty());

    // A queued read is held from beginRead on. It is still held after the first clock step, which
    // brings only 512 bytes, and is released once its 1024 bytes are filled.
    Bytes buffer(1024);
    ASSERT_EQ(device.beginRead(0x82, buffer, [] {}), Status::Ok);
    EXPECT_EQ(held(), std::vector<uint8_t>{0x82});
    bus().advance(1000); // half of what it asks for
    EXPECT_EQ(held(), std::vector<uint8_t>{0x82});
    bus().advance(1000);
    EXPECT_TRUE(held().empty());
}

TEST_F(SimulatedBusTest, FreeRunningClockMovesOnItsOwn)
{
    start(1);
    // Without any call to advance, the firmware still records clock steps, and now() has moved
    // past 0 after the clock is stopped.
    bus().setFreeRunning(true);
    EXPECT_TRUE(eventually([&] { return !firmwares_[0]->clockTimes().empty(); }));
    bus().setFreeRunning(false);
    EXPECT_GT(bus().now(), 0);
}

TEST_F(SimulatedBusTest, ASceneCanAskForAFreeRunningClock)
{
    scene_.addDevice();
    ASSERT_TRUE(scene_.save());
    cvp::IniFile file(scene_.path());
    // A Clock key of "free" in the Bus section makes the clock start running when useScene loads
    // the scene.
    file.writeString("Bus", "Clock", "free");
    ASSERT_TRUE(file.save());
    bus().useScene(scene_.path());
    const cvsim::Micros start = bus().now();
    EXPECT_TRUE(eventually([&] { return bus().now() != start; }));
    bus().clear(); // stops the clock
    const cvsim::Micros stopped = bus().now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(bus().now(), stopped);
}

// The firmware records 5000 and then 100, not 5100, so the time it sees after the replug is
// counted from zero again.
TEST_F(SimulatedBusTest, ClockOfARepluggedDeviceStartsAgain)
{
    start(1);
    bus().advance(5000);
    bus().unplug(0);
    bus().replug(0);
    bus().advance(100);
    EXPECT_EQ(firmwares_[0]->clockTimes(), (std::vector<cvsim::Micros>{5000, 100}));
}

} // namespace
