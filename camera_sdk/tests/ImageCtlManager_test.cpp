/*
 * Tests for the settings side of the camera engine: how module numbers map to sensor types, the
 * resolution tables and their clamped lookups, and the byte layout of the per-camera settings
 * record. The Builders fixture links a TImageCtlManager to one command queue per camera, a
 * signalling event and a raw pool sized for the largest sensor. It then checks that each setter
 * queues its packet as command byte, payload length and payload, and stores its fields only when
 * the packet is queued. The last test races a writer of whole records against Snapshot readers.
 */
#include "ImageCtlManager.h"

#include "RawImageQueue.h"
#include "USBCommandQueue.h"

#include <CameraScene.h>

#include <cvplatform/Event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace camera
{
namespace
{

using Bytes = std::vector<uint8_t>;

// ---- tables -----------------------------------------------------------------------------------

struct TagCase {
    const char *moduleNo;
    eDeviceType type;
    int32_t candidate;
};

// Each case gives a module-number string and the device type and resolution candidate expected for
// it.
class TagRules : public testing::TestWithParam<TagCase>
{
};

TEST_P(TagRules, GiveTypeAndCandidate)
{
    // ClassifyModuleNo looks only at the string; the table below covers tag order, overriding tags
    // and case.
    const SensorRule rule = ClassifyModuleNo(GetParam().moduleNo);
    EXPECT_EQ(rule.deviceType, GetParam().type);
    EXPECT_EQ(rule.resolutionCandidate, GetParam().candidate);
    // The simulated camera builds its sensor by the same rule; the two must never part.
    EXPECT_EQ(cvsim::sensorForModule(GetParam().moduleNo).type, GetParam().type);
}

TEST(SimulatedCamera, DefaultModuleNumberIsAMonochromeICX205AL)
{
    EXPECT_EQ(ClassifyModuleNo(cvsim::CameraScene{}.moduleNo).deviceType, ICX205AL);
}

// Strings with no tag that takes effect fall back to ICX205AL with candidate 16, as the empty,
// lower-case and bare RT-RW cases show; a KV tag wins over an MV tag of the same or lower family,
// in either order.
INSTANTIATE_TEST_SUITE_P(
    ModuleNumbers, TagRules,
    testing::Values(TagCase{"KV31-RT", ICX445AQ, 14}, TagCase{"xxKV31yyRW", ICX285AQ, 16},
                    TagCase{"KV31RTRW", ICX445AQ, 14}, // RT first under KV31
                    TagCase{"KV31", ICX205AK, 16}, TagCase{"MV31RT", ICX445AL, 14},
                    TagCase{"MV31-RT-RW", ICX285AL, 16}, // RW overrides RT
                    TagCase{"MV31", ICX205AL, 16}, TagCase{"MV31KV31RT", ICX445AQ, 14},
                    TagCase{"MV42", ICX274AL, 18}, TagCase{"KV42", ICX274AQ, 18},
                    TagCase{"MV64", ICX655AL, 20}, TagCase{"KV64", ICX655AQ, 20},
                    TagCase{"MV42KV64", ICX655AQ, 20}, TagCase{"KV64MV42", ICX655AQ, 20},
                    TagCase{"MV42KV42", ICX274AQ, 18}, TagCase{"", ICX205AL, 16},
                    TagCase{"kv31-rt", ICX205AL, 16}, // tags are case-sensitive
                    TagCase{"RT-RW", ICX205AL, 16}));

// SizeOfResolution and the ResolutionPixels table must agree for every index, and pixel counts
// never fall from one index to the next.
TEST(ResolutionTable, PixelsAreColumnsTimesRowsInRisingOrder)
{
    for (int32_t k = 1; k <= kResolutionCount; ++k) {
        const ResolutionSize size = SizeOfResolution(k);
        EXPECT_EQ(AtResolution(ResolutionPixels, k), size.columns * size.rows) << k;
        if (k > 1) {
            EXPECT_LE(AtResolution(ResolutionPixels, k - 1), AtResolution(ResolutionPixels, k));
        }
    }
    // The top index is the largest sensor: 2448 x 2048 = 5013504 pixels.
    EXPECT_EQ(AtResolution(ResolutionPixels, 20), 5013504);
}

// Index 5's size has the same pixel count as index 4's, so the lookup of that size returns the
// lower index 4.
TEST(ResolutionTable, EverySizeFindsItsIndexButTheTieGoesLow)
{
    for (int32_t k = 1; k <= kResolutionCount; ++k) {
        const ResolutionSize size = SizeOfResolution(k);
        EXPECT_EQ(ResIndexOf(size.columns, size.rows), k == 5 ? 4 : k) << k;
    }
}

// The cases bound the lookup on each side: 640x120 = 76800 gives index 1 and one more column gives
// 2; 2448x1024 gives 19 and one more row gives 20. Zero, negative and int32-max sizes land on the
// ends of the table instead of failing.
TEST(ResolutionTable, ResIndexOfEdges)
{
    const struct {
        int32_t columns, rows, index;
    } cases[] = {
        {1280, 240, 4},
        {640, 480, 4},
        {2448, 2048, 20},
        {4000, 3000, 20},
        {10, 10, 1},
        {640, 120, 1},
        {641, 120, 2},
        {2448, 1024, 19},
        {2448, 1025, 20},
        {0, 0, 1},
        {-640, 480, 1},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResIndexOf(c.columns, c.rows), c.index) << c.columns << "x" << c.rows;
}

// Only some indices are listed; FrameTimerInterval (25) and RawPoolBase (4) are checked to be the
// same at each of them.
TEST(ResolutionTable, IndexedTablesHoldTheirRows)
{
    // Index, processed pool, frames per read, pauses, free needed 4/8/16, raw fill.
    const int32_t rows[][9] = {
        {1, 16, 4, 0, 10, 1, 1, 1, 4},   {5, 16, 4, 0, 50, 1, 1, 1, 4},
        {6, 8, 4, 0, 60, 1, 1, 1, 4},    {7, 8, 4, 0, 65, 1, 2, 2, 4},
        {8, 8, 4, 5, 75, 1, 2, 2, 4},    {10, 8, 3, 10, 85, 1, 4, 4, 4},
        {12, 4, 3, 15, 100, 1, 4, 4, 4}, {14, 4, 2, 20, 120, 2, 7, 8, 3},
        {16, 4, 2, 40, 160, 2, 7, 8, 3}, {20, 4, 1, 80, 200, 2, 7, 8, 2},
    };
    for (const auto &row : rows) {
        const int32_t k = row[0];
        EXPECT_EQ(AtResolution(ProcessedPoolSize, k), row[1]) << k;
        EXPECT_EQ(AtResolution(FramesPerRead, k), row[2]) << k;
        EXPECT_EQ(AtResolution(PauseWhileActive, k), row[3]) << k;
        EXPECT_EQ(AtResolution(PauseWhileInactive, k), row[4]) << k;
        EXPECT_EQ(AtResolution(FreeNeeded4, k), row[5]) << k;
        EXPECT_EQ(AtResolution(FreeNeeded8, k), row[6]) << k;
        EXPECT_EQ(AtResolution(FreeNeeded16, k), row[7]) << k;
        EXPECT_EQ(AtResolution(RawFillForDiscard, k), row[8]) << k;
        EXPECT_EQ(AtResolution(FrameTimerInterval, k), 25);
        EXPECT_EQ(AtResolution(RawPoolBase, k), 4);
    }
}

// An index outside 1 to kResolutionCount is clamped: 0 and -7 read index 1 (4 frames per read), 21
// reads index 20 (1), and 99 reads the largest size.
TEST(ResolutionTable, IndicesOutsideTheTableReadTheNearestEnd)
{
    EXPECT_EQ(AtResolution(FramesPerRead, 0), 4);
    EXPECT_EQ(AtResolution(FramesPerRead, -7), 4);
    EXPECT_EQ(AtResolution(FramesPerRead, 21), 1);
    EXPECT_EQ(SizeOfResolution(99).columns, 2448);
}

TEST(ResolutionTable, DefaultIndexByType)
{
    // Device types 0 to 12 map in pairs, with the last three sharing index 20.
    const int32_t expected[] = {4, 4, 14, 14, 16, 16, 16, 16, 18, 18, 20, 20, 20};
    for (int32_t type = 0; type < 13; ++type)
        EXPECT_EQ(DefaultResolutionIndex(type), expected[type]) << type;
}

// ---- the record -------------------------------------------------------------------------------

void putLE(Bytes &bytes, size_t offset, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

/// The defaults as bytes, written from the record's layout.
Bytes goldenDefaultRecord()
{
    // The record is 76 bytes with no padding between fields; the comparison with bytesOf below
    // needs sizeof(TImageControl) to be 76 as well. Every byte not written here is zero.
    Bytes bytes(76, 0);
    putLE(bytes, 0, 1);     // Revision
    putLE(bytes, 13, 1040); // Row
    putLE(bytes, 17, 1392); // Column
    putLE(bytes, 22, 16);   // Resolution
    putLE(bytes, 26, 400);  // ExposureTime
    putLE(bytes, 30, 10);   // FrameTime
    putLE(bytes, 46, 14);   // gains
    putLE(bytes, 50, 14);
    putLE(bytes, 54, 14);
    putLE(bytes, 58, 4);   // BufferCnt
    putLE(bytes, 66, 143); // RedGainRatio
    putLE(bytes, 70, 117); // BlueGainRatio
    bytes[74] = 255;       // GpioConfigByte
    return bytes;
}

// Copies the record's raw bytes so that two records can be compared byte for byte, layout
// included.
Bytes bytesOf(const TImageControl &record)
{
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Both DefaultImageControl and every slot of a freshly built manager, ids 1 to kMaxCameras, must
// start as the golden bytes.
TEST(ImageControlRecord, DefaultsMatchTheGoldenBytes)
{
    EXPECT_EQ(bytesOf(DefaultImageControl()), goldenDefaultRecord());
    TImageCtlManager manager;
    for (int32_t id = 1; id <= kMaxCameras; ++id) {
        TImageControl record;
        ASSERT_TRUE(manager.GetSettings(id, record));
        EXPECT_EQ(bytesOf(record), goldenDefaultRecord()) << id;
    }
}

TEST(ImageControlRecord, RoundTripsByteForByte)
{
    Bytes golden(76);
    // Fills the record with a pattern (i * 37 + 11, mod 256) so that a shifted or dropped field
    // shows up as a byte mismatch.
    for (size_t i = 0; i < golden.size(); ++i) golden[i] = static_cast<uint8_t>(i * 37 + 11);
    // A size the settings can hold (any positive one without a pool); the rest is noise.
    const int32_t rows = 480, columns = 640;
    std::memcpy(golden.data() + offsetof(TImageControl, Row), &rows, sizeof rows);
    std::memcpy(golden.data() + offsetof(TImageControl, Column), &columns, sizeof columns);
    TImageControl in;
    std::memcpy(&in, golden.data(), golden.size());

    TImageCtlManager manager;
    // ReplaceSettings refuses sizes that do not fit, so Row and Column were overwritten with a
    // valid size before the record was handed in.
    ASSERT_TRUE(manager.ReplaceSettings(3, in));
    TImageControl out;
    ASSERT_TRUE(manager.GetSettings(3, out));
    EXPECT_EQ(bytesOf(out), golden);

    const TCameraProcessing snapshot = manager.Snapshot(3);
    // Snapshot reads DeviceType from byte 4 of the record.
    EXPECT_EQ(snapshot.DeviceType, golden[4]);
    EXPECT_EQ(snapshot.RedGainRatio, int32_t{in.RedGainRatio});
    EXPECT_EQ(snapshot.BlueGainRatio, int32_t{in.BlueGainRatio});
    EXPECT_EQ(snapshot.BinMode, int32_t{in.BinMode});
}

TEST(ImageControlRecord, DeviceIdsOutsideOneToEightAreRefused)
{
    TImageCtlManager manager;
    TImageControl record = DefaultImageControl();
    // Ids 0, -1 and 9 fall outside 1 to 8: the bool calls return false and the int calls return
    // -1.
    for (int32_t id : {0, -1, 9}) {
        EXPECT_FALSE(manager.GetSettings(id, record));
        EXPECT_FALSE(manager.ReplaceSettings(id, record));
        EXPECT_EQ(manager.SetGainRatios(id, 50, 50), -1);
        EXPECT_EQ(manager.SetExposureTime(id, 5), -1);
        EXPECT_EQ(manager.SendAllSettings(id), -1);
    }
}

// ---- builders ---------------------------------------------------------------------------------

class Builders : public testing::Test
{
protected:
    // Gives each camera its own command queue, and shares the event, the raw pool and bit depth 10
    // among them through Connect.
    void SetUp() override
    {
        EngineLinks links;
        for (size_t i = 0; i < queues_.size(); ++i) {
            queues_[i] = std::make_unique<TCommandQueue>();
            links.queues[i] = queues_[i].get();
        }
        links.commandQueueEvent = &event_;
        links.rawPool = &rawPool_;
        links.bitDepth = 10;
        manager_.Connect(links);
    }

    /// The commands queued for a camera, oldest first, as they go out.
    std::vector<Bytes> drain(int32_t id)
    {
        std::vector<Bytes> sent;
        TCommandQueue &queue = *queues_[static_cast<size_t>(id - 1)];
        while (TUSBCommand *slot = queue.TakeUsed()) {
            const Packet packet(*slot);
            sent.emplace_back(packet.bytes().begin(), packet.bytes().end());
            queue.PostFree(slot);
        }
        return sent;
    }

    // SoftTrigger queues one short command per call, which fills the queue by a known number of
    // slots.
    void fill(int32_t id, int32_t commands)
    {
        for (int32_t i = 0; i < commands; ++i) ASSERT_EQ(manager_.SoftTrigger(id), 1);
    }

    TImageControl settings(int32_t id)
    {
        TImageControl record;
        EXPECT_TRUE(manager_.GetSettings(id, record));
        return record;
    }

    std::array<std::unique_ptr<TCommandQueue>, kMaxCameras> queues_;
    cvp::AutoResetEvent event_;
    // Sizes larger than this pool in either direction are refused by SetResolution and
    // ReplaceSettings.
    TRawImageQueue rawPool_{2048, 2448, 1, 8}; // the largest sensor
    TImageCtlManager manager_;
};

TEST_F(Builders, EachQueuesItsPacketStoresItsFieldsAndSignals)
{
    EXPECT_EQ(manager_.SetWorkMode(2, 3), 1);
    // The event is auto-reset and signalled when a command is queued; waiting with a zero timeout
    // both checks and clears it.
    EXPECT_TRUE(event_.wait(0));
    // 1392x520 = 723840 pixels, which gives resolution index 12 in the stored record.
    EXPECT_EQ(manager_.SetResolution(2, 1392, 520, 0x81, 4, 0), 1);
    EXPECT_EQ(manager_.SetXYStart(2, 0, 16), 1);
    EXPECT_EQ(manager_.SetGains(2, 20, 21, 22), 1);
    EXPECT_EQ(manager_.SetExposureTime(2, 400), 1);
    // 70000 does not fit 16 bits, so the packet carries 70000 - 65536 = 4464 (0x1170) while the
    // record keeps 70000.
    EXPECT_EQ(manager_.SetFrameTime(2, 70000), 1);
    EXPECT_EQ(manager_.SoftTrigger(2), 1);
    EXPECT_EQ(manager_.SetCCDFrequency(2, 0x102), 1);
    EXPECT_EQ(manager_.SetUserMark(2, 0x1AB), 1);
    ASSERT_TRUE(manager_.SetGpioConfigByte(2, 0x0F));
    EXPECT_EQ(manager_.SendGPIOConfig(2), 1);
    ASSERT_TRUE(manager_.SetGpioCurrentSet(2, 0x05));
    EXPECT_EQ(manager_.SendGPIOOutput(2), 1);
    EXPECT_EQ(manager_.RequestGPIOInput(2), 1);
    EXPECT_EQ(manager_.SetSHPSHDDOUT(2, 1, 2, 3), 1);
    EXPECT_EQ(manager_.SetRGH1H3(2, 4, 5, 6), 1);

    // Multi-byte payloads are big-endian: 1392 is 0x05 0x70, 400 is 0x00 0x00 0x01 0x90. The
    // work-mode packet carries 1 for mode 3 and then the engine bit depth 10. GPIO config and
    // output share command 0x40, told apart by the sub-byte 0x03 or 0x01.
    const std::vector<Bytes> expected{
        {0x30, 0x02, 0x01, 0x0A},
        {0x60, 0x07, 0x05, 0x70, 0x02, 0x08, 0x81, 0x04, 0x00},
        {0x61, 0x04, 0x00, 0x00, 0x00, 0x10},
        {0x62, 0x03, 20, 21, 22},
        {0x63, 0x04, 0x00, 0x00, 0x01, 0x90},
        {0x64, 0x02, 0x11, 0x70},
        {0x36, 0x01, 0x00},
        {0x32, 0x01, 0x02},
        {0x37, 0x01, 0xAB},
        {0x40, 0x02, 0x03, 0x0F},
        {0x40, 0x02, 0x01, 0x05},
        {0x41, 0x01, 0x00},
        {0x70, 0x03, 1, 2, 3},
        {0x71, 0x03, 4, 5, 6},
    };
    EXPECT_EQ(drain(2), expected);
    // Only camera 2's queue received commands.
    EXPECT_TRUE(drain(1).empty());

    const TImageControl r = settings(2);
    EXPECT_EQ(int32_t{r.WorkMode}, 3);
    EXPECT_EQ(int32_t{r.Column}, 1392);
    EXPECT_EQ(int32_t{r.Row}, 520);
    EXPECT_EQ(int32_t{r.Resolution}, 12);
    EXPECT_EQ(int32_t{r.BinMode}, 0x81);
    EXPECT_EQ(int32_t{r.BufferCnt}, 4);
    EXPECT_EQ(int32_t{r.YStart}, 16);
    EXPECT_EQ(int32_t{r.RedGain}, 20);
    EXPECT_EQ(int32_t{r.BlueGain}, 22);
    EXPECT_EQ(int32_t{r.ExposureTime}, 400);
    EXPECT_EQ(int32_t{r.FrameTime}, 70000); // the camera got 4464
    EXPECT_EQ(manager_.Snapshot(2).BinMode, 0x81);
}

TEST_F(Builders, WorkModeCarriesTheEngineBitDepth)
{
    // Connecting again with bit depth 8 replaces the links, and the work-mode packet's second
    // payload byte follows the new depth.
    EngineLinks links;
    links.queues[0] = queues_[0].get();
    links.bitDepth = 8;
    manager_.Connect(links);
    EXPECT_EQ(manager_.SetWorkMode(1, 0), 1);
    EXPECT_EQ(drain(1), (std::vector<Bytes>{{0x30, 0x02, 0x00, 0x08}}));
}

TEST_F(Builders, WorkModeTakesItsLowByteForRecordAndPayload)
{
    // The low byte of the mode is stored, and the payload is 1 when that byte is nonzero: 3 stores
    // 3 and sends 1, 256 stores and sends 0, -1 stores 255 and sends 1.
    const struct {
        int32_t mode;
        uint8_t stored, payload;
    } cases[] = {{0, 0, 0},   {1, 1, 1},    {3, 3, 1},   {256, 0, 0},
                 {257, 1, 1}, {-256, 0, 0}, {-1, 255, 1}};
    for (const auto &c : cases) {
        ASSERT_EQ(manager_.SetWorkMode(1, c.mode), 1) << c.mode;
        EXPECT_EQ(settings(1).WorkMode, c.stored) << c.mode;
        EXPECT_EQ(drain(1), (std::vector<Bytes>{{0x30, 0x02, c.payload, 0x0A}})) << c.mode;
    }
}

// Camera 7 is first given 1392x520, bin 0x81, buffer count 2 and option 1, which every refused
// replacement below must leave in place.
TEST_F(Builders, ReplacedRecordKeepsItsSizeWhenTheNewSizeIsRefused)
{
    ASSERT_EQ(manager_.SetResolution(7, 1392, 520, 0x81, 2, 1), 1);
    const struct {
        int32_t columns, rows;
    } refused[] = {{0, 480}, {640, -1}, {2448, 2056}, {1393, 1040}};
    for (const auto &size : refused) {
        TImageControl r = settings(7);
        r.Column = size.columns;
        r.Row = size.rows;
        r.Resolution = 20;
        r.BinMode = 3;
        r.BufferCnt = 9;
        r.BufferOption = 7;
        r.ExposureTime = 123;
        // The replacement still succeeds: the size fields (column, row, resolution, bin mode,
        // buffer count and option) keep their old values while the rest of the record is taken.
        ASSERT_TRUE(manager_.ReplaceSettings(7, r));
        // Discards commands queued earlier so that only SendAllSettings' eight commands are
        // drained next.
        drain(7);
        EXPECT_EQ(manager_.SendAllSettings(7), 1) << size.columns << "x" << size.rows;
        const std::vector<Bytes> sent = drain(7);
        ASSERT_EQ(sent.size(), 8u);
        // The fifth command sent is the resolution packet, and it is built from the kept size, not
        // from the refused one.
        EXPECT_EQ(sent[4], (Bytes{0x60, 0x07, 0x05, 0x70, 0x02, 0x08, 0x81, 0x02, 0x01}));
        const TImageControl kept = settings(7);
        EXPECT_EQ(int32_t{kept.Column}, 1392);
        EXPECT_EQ(int32_t{kept.Row}, 520);
        EXPECT_EQ(int32_t{kept.Resolution}, 12);
        EXPECT_EQ(int32_t{kept.BinMode}, 0x81);
        EXPECT_EQ(int32_t{kept.BufferCnt}, 2);
        EXPECT_EQ(int32_t{kept.BufferOption}, 1);
        EXPECT_EQ(int32_t{kept.ExposureTime}, 123); // the rest of the record is taken
        EXPECT_EQ(manager_.Snapshot(7).BinMode, 0x81);
    }
}

TEST_F(Builders, SizesThatDoNotFitThePoolAreRefusedAndNothingIsQueued)
{
    const struct {
        int32_t columns, rows;
    } refused[] = {{0, 480}, {640, 0}, {-640, 480}, {2448, 2056}, {2456, 2048}, {1393, 1040}};
    // A refused size returns -2, distinct from the -1 of a full queue or a bad id, and queues
    // nothing.
    for (const auto &size : refused) {
        EXPECT_EQ(manager_.SetResolution(3, size.columns, size.rows, 0, 4, 0), -2)
            << size.columns << "x" << size.rows;
    }
    EXPECT_TRUE(drain(3).empty());
    // 2448x2048 exactly matches the pool and is accepted.
    EXPECT_EQ(manager_.SetResolution(3, 2448, 2048, 0, 4, 0), 1);
    EXPECT_EQ(int32_t{settings(3).Column}, 2448);
}

TEST_F(Builders, TheSixtyFifthCommandIsRefusedAndTheRecordKeepsItsValue)
{
    EXPECT_EQ(manager_.SetExposureTime(4, 100), 1);
    // After one exposure command and SlotCount - 1 soft triggers the queue is full; the drain
    // below shows that this is 64 slots.
    fill(4, TCommandQueue::SlotCount - 1);
    // A command that cannot be queued is refused with -1 and its value is not stored, so the
    // record never gets ahead of what the camera will receive.
    EXPECT_EQ(manager_.SetExposureTime(4, 999), -1);
    EXPECT_EQ(int32_t{settings(4).ExposureTime}, 100);
    EXPECT_EQ(manager_.SetResolution(4, 640, 480, 0, 4, 0), -1);
    // The refused resolution leaves the default index 16.
    EXPECT_EQ(int32_t{settings(4).Resolution}, 16);

    const std::vector<Bytes> sent = drain(4);
    ASSERT_EQ(sent.size(), 64u);
    EXPECT_EQ(sent.front(), (Bytes{0x63, 0x04, 0x00, 0x00, 0x00, 100}));
    EXPECT_EQ(manager_.SetExposureTime(4, 999), 1); // room again
    EXPECT_EQ(int32_t{settings(4).ExposureTime}, 999);
}

TEST_F(Builders, WithoutQueuesNothingIsStored)
{
    // With no Connect there are no queues, so every builder fails and the record keeps its
    // defaults, such as gain 14.
    TImageCtlManager unconnected;
    EXPECT_EQ(unconnected.SetGains(1, 1, 2, 3), -1);
    TImageControl r;
    ASSERT_TRUE(unconnected.GetSettings(1, r));
    EXPECT_EQ(int32_t{r.RedGain}, 14);
}

TEST_F(Builders, SendAllSettingsQueuesEightCommandsInOrder)
{
    TImageControl r = DefaultImageControl();
    r.ExposureTime = 0x01020304;
    r.XStart = 0;
    r.YStart = 8;
    r.RedGain = 1;
    r.GreenGain = 2;
    r.BlueGain = 3;
    r.FrameTime = 1000;
    r.Column = 1616;
    r.Row = 1232;
    r.BinMode = 3;
    r.BufferCnt = 2;
    r.BufferOption = 1;
    r.WorkMode = EXT_TRIGGER_MODE;
    r.GpioConfigByte = 0xF0;
    r.GpioCurrentSet = 0x0A;
    ASSERT_TRUE(manager_.ReplaceSettings(5, r));
    EXPECT_EQ(manager_.SendAllSettings(5), 1);

    // The order is exposure, XY start, gains, frame time, resolution, work mode, GPIO config and
    // GPIO output. 1616x1232 = 1990912 pixels, which stores resolution index 18; EXT_TRIGGER_MODE
    // is sent as 1 with bit depth 10.
    const std::vector<Bytes> expected{
        {0x63, 0x04, 0x01, 0x02, 0x03, 0x04},
        {0x61, 0x04, 0x00, 0x00, 0x00, 0x08},
        {0x62, 0x03, 1, 2, 3},
        {0x64, 0x02, 0x03, 0xE8},
        {0x60, 0x07, 0x06, 0x50, 0x04, 0xD0, 0x03, 0x02, 0x01},
        {0x30, 0x02, 0x01, 0x0A},
        {0x40, 0x02, 0x03, 0xF0},
        {0x40, 0x02, 0x01, 0x0A},
    };
    EXPECT_EQ(drain(5), expected);
    EXPECT_EQ(int32_t{settings(5).Resolution}, 18);
}

TEST_F(Builders, SendAllSettingsWithFewFreeSlotsLosesTheLastCommands)
{
    // With 61 of 64 slots used, only exposure, XY start and gains fit; the other five commands are
    // lost and the call returns -1.
    fill(6, TCommandQueue::SlotCount - 3);
    EXPECT_EQ(manager_.SendAllSettings(6), -1);
    const std::vector<Bytes> sent = drain(6);
    ASSERT_EQ(sent.size(), 64u);
    EXPECT_EQ(sent[61][0], CMD_SET_EXPOSURE_TIME);
    EXPECT_EQ(sent[62][0], CMD_SET_XY_START);
    EXPECT_EQ(sent[63][0], CMD_SET_GAINS);
}

TEST_F(Builders, GainRatiosCompoundAndTruncate)
{
    // Ratios are percentages applied to the stored value and truncated: red 143 * 50 / 100 = 71.5
    // gives 71, blue 117 * 200 / 100 = 234. Applying them again gives 35 and 468.
    EXPECT_EQ(manager_.SetGainRatios(1, 50, 200), 1);
    EXPECT_EQ(int32_t{settings(1).RedGainRatio}, 71);
    EXPECT_EQ(int32_t{settings(1).BlueGainRatio}, 234);
    EXPECT_EQ(manager_.SetGainRatios(1, 50, 200), 1);
    EXPECT_EQ(int32_t{settings(1).RedGainRatio}, 35);
    EXPECT_EQ(int32_t{settings(1).BlueGainRatio}, 468);
    EXPECT_EQ(manager_.Snapshot(1).RedGainRatio, 35);
    EXPECT_EQ(manager_.Snapshot(1).BlueGainRatio, 468);
    EXPECT_TRUE(drain(1).empty()); // no command
}

TEST_F(Builders, GainRatioProductsThatLeave32BitsAreClamped)
{
    // Repeated factors of 100000 and -100000 push the products past int32 range; they are clamped
    // to the limits rather than wrapped.
    for (int i = 0; i < 5; ++i) manager_.SetGainRatios(1, 100000, -100000);
    EXPECT_EQ(int32_t{settings(1).RedGainRatio}, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(int32_t{settings(1).BlueGainRatio}, std::numeric_limits<int32_t>::min());
    // max times max and min times min are both positive, so both ratios clamp to int32 max.
    manager_.SetGainRatios(1, std::numeric_limits<int32_t>::max(),
                           std::numeric_limits<int32_t>::min());
    EXPECT_EQ(int32_t{settings(1).RedGainRatio}, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(int32_t{settings(1).BlueGainRatio}, std::numeric_limits<int32_t>::max());
}

TEST_F(Builders, GammaAndBWModeReachTheRawPool)
{
    // The gamma table's values at 63, 100 and 192 pin the curve for gamma 10 and contrast 100;
    // sharp level 2 sets centre 6 and divisor 2.
    manager_.SetGamma(10, 100, 50, 2);
    // A nonzero mirror argument clears the matching keep-order flag: 7 clears KeepColumnOrder,
    // while 0 leaves KeepRowOrder set.
    manager_.SetBWMode(1, 7, 0);
    const TImageSettings image = rawPool_.ImageSettings();
    EXPECT_EQ(image.LookUpTable[63], 0);
    EXPECT_EQ(image.LookUpTable[100], 72);
    EXPECT_EQ(image.LookUpTable[192], 255);
    EXPECT_EQ(image.SharpLevel, 2);
    EXPECT_EQ(image.SharpenCentre, 6);
    EXPECT_EQ(image.SharpenDivisor, 2);
    EXPECT_TRUE(image.GreyOutput);
    EXPECT_FALSE(image.KeepColumnOrder);
    EXPECT_TRUE(image.KeepRowOrder);
    EXPECT_EQ(manager_.Gamma(), 10);
    EXPECT_EQ(manager_.Contrast(), 100);
    EXPECT_EQ(manager_.HMirror(), 7);

    // The reverse arguments flip all three flags: colour output, columns kept, rows flipped.
    manager_.SetBWMode(0, 0, 1);
    const TImageSettings flipped = rawPool_.ImageSettings();
    EXPECT_FALSE(flipped.GreyOutput);
    EXPECT_TRUE(flipped.KeepColumnOrder);
    EXPECT_FALSE(flipped.KeepRowOrder);
}

TEST(Snapshot, ReadersNeverSeeHalfARecord)
{
    TImageCtlManager manager;
    TImageControl r = DefaultImageControl();
    // The default record has DeviceType and BinMode 0, so zeroing the ratios makes the record hold
    // the reader's invariant before the writer starts.
    r.RedGainRatio = r.BlueGainRatio = 0;
    manager.ReplaceSettings(1, r);
    std::atomic<bool> done{false};
    // Every record written ties four fields to i, so a Snapshot mixing two writes breaks at least
    // one of the reader's equalities.
    std::thread writer([&] {
        for (int32_t i = 0; i < 20000; ++i) {
            r.DeviceType = static_cast<uint8_t>(i % 12);
            r.BinMode = i;
            r.RedGainRatio = i;
            r.BlueGainRatio = -i;
            manager.ReplaceSettings(1, r);
        }
        done = true;
    });
    int32_t inconsistent = 0;
    // The reader keeps taking snapshots for as long as the writer runs, and counts any that mix
    // fields from two records.
    while (!done) {
        const TCameraProcessing s = manager.Snapshot(1);
        if (s.RedGainRatio != s.BinMode || s.BlueGainRatio != -s.BinMode ||
            s.DeviceType != s.BinMode % 12)
            ++inconsistent;
    }
    writer.join();
    EXPECT_EQ(inconsistent, 0);
}

} // namespace
} // namespace camera
