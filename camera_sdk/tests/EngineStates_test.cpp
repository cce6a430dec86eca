// Every export against bad DeviceIDs and engine states, the working set, the engine's life
// cycle, the size checks and the identity functions.

#include "EngineTest.h"

#include "CCDCameraProtocol.h"

#include <cstring>
#include <functional>
#include <string>

namespace camera
{
namespace
{

/// One export that takes a DeviceID, called with it; answers its result as an integer
/// (GetCurrentFrame: 1 for a frame, -1 for null).
struct DeviceExport {
    // Printed in every failure message, so a refusal names the export that gave it.
    const char *name;
    // Calls the export with fixed arguments besides the DeviceID, so its answer turns on the
    // DeviceID and the engine's state; the tests compare it with -1, or with -2 for identity
    // functions while the engine runs.
    std::function<int32_t(int32_t)> call;
    bool needsRunning; ///< false: identity functions, which need the engine stopped
};

// Puts GetCurrentFrame's pointer on the same integer scale as the other exports, so one table can
// hold it: a null frame becomes -1, the answer the bad-DeviceID test expects.
int32_t frameOrNull(unsigned char *frame)
{
    return frame != nullptr ? 1 : -1;
}

std::vector<DeviceExport> deviceExports()
{
    // The lambdas capture nothing, so what they write into must outlive each call; static storage
    // gives every call the same 15-character buffers.
    static char text[15], other[15];
    // Zeroed once and shared by the GetFrameSetting and SetFrameSetting entries.
    static TImageControl record{};
    // Out-parameter for SetGPIOInOut.
    static uint8_t input = 0;
    // Built anew on each call.
    return {
        {"GetModuleNoSerialNo",
         [](int32_t id) { return ZAPCCDUSB_GetModuleNoSerialNo(id, text, other); }, false},
        {"GetUserSerialNo", [](int32_t id) { return ZAPCCDUSB_GetUserSerialNo(id, text); }, false},
        {"SetUserSerialNo", [](int32_t id) { return ZAPCCDUSB_SetUserSerialNo(id, "X", 0); },
         false},
        {"ShowFactoryControlPanel",
         [](int32_t id) { return ZAPCCDUSB_ShowFactoryControlPanel(id, ""); }, true},
        {"GetFrameSetting", [](int32_t id) { return ZAPCCDUSB_GetFrameSetting(id, &record); },
         true},
        {"SetFrameSetting", [](int32_t id) { return ZAPCCDUSB_SetFrameSetting(id, &record); },
         true},
        {"SetCameraWorkMode", [](int32_t id) { return ZAPCCDUSB_SetCameraWorkMode(id, 0); }, true},
        {"SetCustomizedResolution",
         [](int32_t id) { return ZAPCCDUSB_SetCustomizedResolution(id, 0, 1040, 0, 4); }, true},
        {"SetExposureTime", [](int32_t id) { return ZAPCCDUSB_SetExposureTime(id, 400); }, true},
        {"SetFrameTime", [](int32_t id) { return ZAPCCDUSB_SetFrameTime(id, 10); }, true},
        {"SetXYStart", [](int32_t id) { return ZAPCCDUSB_SetXYStart(id, 0, 0); }, true},
        {"SetGains", [](int32_t id) { return ZAPCCDUSB_SetGains(id, 14, 14, 14); }, true},
        {"SetGainRatios", [](int32_t id) { return ZAPCCDUSB_SetGainRatios(id, 100, 100); }, true},
        {"GetCurrentFrame",
         [](int32_t id) { return frameOrNull(ZAPCCDUSB_GetCurrentFrame(FT_RAW, id, nullptr)); },
         true},
        {"SetSoftTrigger", [](int32_t id) { return ZAPCCDUSB_SetSoftTrigger(id); }, true},
        {"SetCCDFrequency", [](int32_t id) { return ZAPCCDUSB_SetCCDFrequency(id, 0); }, true},
        {"SetUserMark", [](int32_t id) { return ZAPCCDUSB_SetUserMark(id, 1); }, true},
        {"SetGPIOConfig", [](int32_t id) { return ZAPCCDUSB_SetGPIOConfig(id, 0xFF); }, true},
        {"SetGPIOInOut", [](int32_t id) { return ZAPCCDUSB_SetGPIOInOut(id, 0, &input); }, true},
        {"AddDeviceToWorkingSet", [](int32_t id) { return ZAPCCDUSB_AddDeviceToWorkingSet(id); },
         false},
        {"RemoveDeviceFromWorkingSet",
         [](int32_t id) { return ZAPCCDUSB_RemoveDeviceFromWorkingSet(id); }, false},
        {"ActiveDeviceInWorkingSet",
         [](int32_t id) { return ZAPCCDUSB_ActiveDeviceInWorkingSet(id, 1); }, false},
    };
}

/// Exports that take no DeviceID and need the running engine.
std::vector<std::pair<const char *, std::function<int32_t()>>> engineExports()
{
    // StartFrameGrab asks for one frame. Each of these must answer -1 before the engine starts.
    return {
        {"StartFrameGrab", [] { return ZAPCCDUSB_StartFrameGrab(1); }},
        {"StopFrameGrab", [] { return ZAPCCDUSB_StopFrameGrab(); }},
        {"SetBayerFilterType", [] { return ZAPCCDUSB_SetBayerFilterType(1); }},
        {"SetGamma", [] { return ZAPCCDUSB_SetGamma(10, 50, 50, 0); }},
        {"SetBWMode", [] { return ZAPCCDUSB_SetBWMode(0, 0, 0); }},
        {"SetMinimumFrameDelay", [] { return ZAPCCDUSB_SetMinimumFrameDelay(0); }},
        {"GetDevicesErrorState", [] { return ZAPCCDUSB_GetDevicesErrorState(); }},
    };
}

// Each test starts with the devices already enumerated: a second InitDevice answers 0, and
// initDevice finds the two cameras again after an UnInit.
class EngineStates : public EngineTest
{
protected:
    // IDs 0 and -1 lie below the first DeviceID, 3 lies past the two cameras present, and 9 is
    // refused even when nine cameras exist. The answer must be -1 in every state, even for
    // identity functions that answer -2 to a good ID while running, so the DeviceID is judged
    // before the state.
    void expectBadIdsRefused(const char *state)
    {
        for (const DeviceExport &e : deviceExports())
            for (const int32_t id : {0, -1, 3, 9})
                EXPECT_EQ(e.call(id), -1) << e.name << "(" << id << ") " << state;
    }
};

TEST_F(EngineStates, BadDeviceIdsAreRefusedByEveryExportInEveryState)
{
    // Runs in this order: initialised, running after startBoth, grabbing, then stopped again.
    expectBadIdsRefused("initialised");
    startBoth();
    expectBadIdsRefused("running");
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    expectBadIdsRefused("grabbing");
    ASSERT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    expectBadIdsRefused("stopped");
}

TEST_F(EngineStates, RunningOnlyExportsRefuseWhileStoppedAndIdentityWhileRunning)
{
    // Camera 1 joins the working set so its DeviceID is good; any -1 below then comes from the
    // stopped engine alone.
    ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), 1);
    for (const DeviceExport &e : deviceExports())
        if (e.needsRunning) {
            EXPECT_EQ(e.call(1), -1) << e.name;
        }
    for (const auto &[name, call] : engineExports()) EXPECT_EQ(call(), -1) << name;

    ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
    // Working-set exports are left out: they are marked as not needing the engine but do not
    // answer -2 while it runs.
    for (const DeviceExport &e : deviceExports())
        if (!e.needsRunning && std::strstr(e.name, "WorkingSet") == nullptr) {
            EXPECT_EQ(e.call(1), -2) << e.name;
        }
    EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), 0);
    // Refused even with the engine running, while Hide answers 1.
    EXPECT_EQ(ZAPCCDUSB_ShowFactoryControlPanel(1, ""), -1);
    EXPECT_EQ(ZAPCCDUSB_HideFactoryControlPanel(), 1);
}

TEST_F(EngineStates, StartWhileRunningAnswersMinusTwoAndChangesNothing)
{
    // Option 12 selects the 10 ms timer; a second start with option 8, which would select 25 ms,
    // must answer -2 and leave the interval at 10.
    startBoth(12);
    EXPECT_EQ(engine().FrameTimerInterval(), 10);
    EXPECT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), -2);
    EXPECT_EQ(engine().FrameTimerInterval(), 10);
    EXPECT_TRUE(engine().EngineRunning());
    EXPECT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    EXPECT_FALSE(engine().EngineRunning());
    // Stopping an engine already stopped still answers 1.
    EXPECT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
}

TEST_F(EngineStates, BitOptionsChooseTheTimer)
{
    ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), 1);
    // Each pair is an option and the timer interval it must select: 10 and 12 give 10 ms, while 8,
    // 16 and 0 give 25 ms.
    for (const auto &[option, interval] :
         std::vector<std::pair<int32_t, int32_t>>{{10, 10}, {12, 10}, {8, 25}, {16, 25}, {0, 25}}) {
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, option), 1);
        EXPECT_EQ(engine().FrameTimerInterval(), interval) << option;
        ASSERT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    }
}

TEST_F(EngineStates, UnInitWhileRunningStopsTheEngineFirst)
{
    startBoth();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    pumpFor(100, 10000);
    // UnInit stops a grabbing engine itself and answers 0; initDevice then finds both cameras
    // again.
    EXPECT_EQ(ZAPCCDUSB_UnInitDevice(), 0);
    EXPECT_FALSE(engine().EngineRunning());
    EXPECT_EQ(initDevice(), 2);
}

TEST_F(EngineStates, OneInitUntilUnInit)
{
    // The fixture has already enumerated the cameras, so a second InitDevice answers 0.
    EXPECT_EQ(ZAPCCDUSB_InitDevice(), 0);
    EXPECT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), 1);
    EXPECT_EQ(ZAPCCDUSB_UnInitDevice(), 0);
    // No camera is addressable until the next enumeration.
    EXPECT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), -1);
    // With no camera addressable the working set is empty, so the engine cannot start.
    EXPECT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), -1);
    EXPECT_EQ(initDevice(), 2);
}

TEST_F(EngineStates, WorkingSet)
{
    // An empty working set refuses to start the engine.
    EXPECT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), -1);
    EXPECT_FALSE(engine().EngineRunning());
    ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(2), 1);
    // Adding a camera twice is accepted, yet a single remove empties the set: it holds each camera
    // once, not a count.
    ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(2), 1);
    ASSERT_EQ(ZAPCCDUSB_RemoveDeviceFromWorkingSet(2), 1);
    EXPECT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), -1);
    // A camera outside the set cannot be activated.
    EXPECT_EQ(ZAPCCDUSB_ActiveDeviceInWorkingSet(2, 1), -1);
    ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(2), 1);
    // Mode 2 leaves camera 2 in the set but inactive; the engine may then start, and no frame
    // arrives until mode 1 activates it.
    EXPECT_EQ(ZAPCCDUSB_ActiveDeviceInWorkingSet(2, 2), 1);
    // An inactive camera is never read.
    ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
    ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, &EngineTest::onFrame), 1);
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    pumpFor(200, 10000);
    EXPECT_TRUE(seen_.empty());
    ASSERT_EQ(ZAPCCDUSB_ActiveDeviceInWorkingSet(2, 1), 1);
    EXPECT_TRUE(pumpUntil([&] { return !seen_.empty(); }, 5000, 10000));
    // Camera 1 never joined the set, so all frames are camera 2's.
    EXPECT_EQ(framesOf(1), 0u);
}

TEST_F(EngineStates, FrameHookerTakesOnlyKnownFrameTypes)
{
    // Frame type 2 is refused, while FT_BMP is accepted both before and after the engine starts.
    EXPECT_EQ(ZAPCCDUSB_InstallFrameHooker(2, &EngineTest::onFrame), -1);
    EXPECT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_BMP, &EngineTest::onFrame), 1);
    startBoth();
    ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_BMP, &EngineTest::onFrame), 1);
    EXPECT_EQ(ZAPCCDUSB_GetCurrentFrame(FT_RAW, 1, nullptr), nullptr);
    EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), 0);
    ASSERT_EQ(ZAPCCDUSB_InstallUSBDeviceHooker(&EngineTest::onDevice), 1);
    // The error state answers 0 before a USB device hooker is installed and -1 after.
    EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), -1);
}

struct ResolutionCase {
    // Handed to SetCustomizedResolution together with binMode; result is its expected answer.
    int32_t rowSize;
    int32_t binMode;
    int32_t result;
    int32_t rows; ///< rows set afterwards when result is 1
};

TEST_F(EngineStates, CustomizedResolutionOnA1392x1040Camera)
{
    startBoth();
    // With a bin mode, the rows follow the mode and not rowSize: 0x83 with 5000 and 3 with 0 both
    // give 256, and 0x81 gives 520. Without one, 2000 is capped at the 1040 rows and 512 is kept.
    const ResolutionCase cases[] = {
        {1004, 0, -3, 0}, {2000, 0, 1, 1040}, {0, 0x81, 1, 520}, {5000, 0x83, 1, 256},
        {0, 0x84, -2, 0}, {0, 3, 1, 256},     {0, 1, -2, 0},     {0, 2, -2, 0},
        {0, 0x80, -2, 0}, {0, 0, -2, 0},      {-8, 0, -2, 0},    {-1000, 0, -2, 0},
        {512, 0, 1, 512},
    };
    for (const ResolutionCase &c : cases) {
        EXPECT_EQ(ZAPCCDUSB_SetCustomizedResolution(1, 0, c.rowSize, c.binMode, 4), c.result)
            << c.rowSize << " " << c.binMode;
        if (c.result != 1) continue;
        TImageControl record{};
        ASSERT_EQ(ZAPCCDUSB_GetFrameSetting(1, &record), 1);
        // EXPECT_EQ takes its arguments by reference, and a reference to a packed field may be
        // misaligned; copying them to locals avoids that.
        const int32_t rows = record.Row, columns = record.Column; // the record is packed
        EXPECT_EQ(rows, c.rows);
        // Changing the rows leaves the columns at the full 1392.
        EXPECT_EQ(columns, 1392);
    }
}

TEST_F(EngineStates, XYStartOnA1040RowCamera)
{
    startBoth();
    // Each case is x, y and the expected answer: a y of 1040, the camera's full row count, is
    // refused with -2, as is an x of 8.
    const std::tuple<int32_t, int32_t, int32_t> cases[] = {
        {0, 1040, -2}, {8, 0, -2}, {0, 12, -3}, {0, 16, 1}, {0, 1032, 1}};
    for (const auto &[x, y, result] : cases)
        EXPECT_EQ(ZAPCCDUSB_SetXYStart(1, x, y), result) << x << "," << y;
}

TEST_F(EngineStates, IdentityReadsAndTheUserSerialNumber)
{
    char module[15], serial[15], user[15];
    ASSERT_EQ(ZAPCCDUSB_GetModuleNoSerialNo(2, module, serial), 1);
    EXPECT_STREQ(module, kTurnedModule);
    EXPECT_STREQ(serial, "SN-TURN-2");
    // Twenty characters are written, but only the first 13 come back, followed by spaces up to the
    // terminator.
    ASSERT_EQ(ZAPCCDUSB_SetUserSerialNo(2, "ABCDEFGHIJKLMNOPQRST", 0), 1);
    ASSERT_EQ(ZAPCCDUSB_GetUserSerialNo(2, user), 1);
    EXPECT_EQ(std::string(user).substr(0, 13), "ABCDEFGHIJKLM");
    EXPECT_EQ(std::string(user).find_first_not_of(' ', 13), std::string::npos);
}

TEST_F(EngineStates, FailedIdentityReadsAnswerMinusOneWithEmptyTextsAndWriteNothing)
{
    char module[15], serial[15], user[15];
    // Filled with 'x' so that an empty string proves the export wrote a terminator after a failed
    // read.
    std::memset(module, 'x', sizeof module);
    std::memset(serial, 'x', sizeof serial);
    std::memset(user, 'x', sizeof user);
    // The bus counts devices from 0, so device 0 is DeviceID 1; the fault hits one reply only, so
    // it is injected again before each call.
    bus().device(0).injectFault(cvsim::Fault::ShortReply, 1);
    EXPECT_EQ(ZAPCCDUSB_GetModuleNoSerialNo(1, module, serial), -1);
    EXPECT_STREQ(module, "");
    EXPECT_STREQ(serial, "");
    bus().device(0).injectFault(cvsim::Fault::ShortReply, 1);
    EXPECT_EQ(ZAPCCDUSB_GetUserSerialNo(1, user), -1);
    EXPECT_STREQ(user, "");

    // Cleared so the counts below cover only this call: a failed read ahead of the write means
    // neither the new info nor a flash store is sent.
    bus().clearPacketLog();
    bus().device(0).injectFault(cvsim::Fault::ShortReply, 1);
    EXPECT_EQ(ZAPCCDUSB_SetUserSerialNo(1, "NEW", 1), -1);
    EXPECT_EQ(commandsSent(0, CMD_SET_DEVICE_INFO), 0u);
    EXPECT_EQ(commandsSent(0, CMD_STORE_TO_FLASH), 0u);
}

TEST_F(EngineStates, ANinthCameraIsNeverAddressable)
{
    // UnInit first, so the next enumeration takes in the seven cameras added to the scene.
    ASSERT_EQ(ZAPCCDUSB_UnInitDevice(), 0);
    for (int k = 3; k <= 9; ++k) scene_.addDevice({{"SerialNo", "SN-" + std::to_string(k)}});
    ASSERT_TRUE(scene_.save());
    // Enumeration reports all nine cameras, but only DeviceIDs 1 to 8 are addressable, whether
    // added to the working set, read for identity or given settings while running.
    ASSERT_EQ(initDevice(), 9);
    EXPECT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(9), -1);
    EXPECT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(8), 1);
    char module[15], serial[15];
    EXPECT_EQ(ZAPCCDUSB_GetModuleNoSerialNo(9, module, serial), -1);
    EXPECT_EQ(ZAPCCDUSB_GetModuleNoSerialNo(8, module, serial), 1);
    ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
    EXPECT_EQ(ZAPCCDUSB_SetExposureTime(9, 100), -1);
    EXPECT_EQ(ZAPCCDUSB_SetExposureTime(8, 100), 1);
}

} // namespace
} // namespace camera
