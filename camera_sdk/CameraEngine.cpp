/*
 * Implements the process-wide camera engine behind the exported calls. InitDevice takes a named
 * mutex, opens a hot-plug window and counts the cameras. The host then builds a working set, and
 * StartCameraEngine gathers the settings table, frame pools, shared state, grabber and processing
 * threads, timer window and factory panel into one Running object held by running_. Frames reach
 * the host on the timer window's thread: timer ticks and frame-ready messages run FrameTimerTimer,
 * which passes processed frames to the frame hooker and returns them to the pool. Per-camera calls
 * go through runningFor and need a started engine, while identity reads need a stopped one.
 */
#include "CameraEngine.h"

#include "CameraExchange.h"
#include "FactoryPanel.h"
#include "FactoryPanelLoader.h"
#include "FrameGrabber.h"
#include "ProcessedDataThread.h"
#include "ZapCameraUsbLib.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace camera
{

namespace
{

constexpr uintptr_t kFrameTimerId = 1;
// Posted through TEngineShared::FrameReady so that a new frame runs a tick without waiting for the
// timer.
constexpr uint32_t kFrameReadyMessage = cvp::WM_USER + 1;
// Timer period in milliseconds while minimum frame delay is on; otherwise the per-resolution table
// sets the period.
constexpr int32_t kFastTimerMs = 10;
// SetGPIOInOut sleeps 1 ms per poll, so it waits about two seconds for the input reply before it
// gives up.
constexpr int kGpioReplyPolls = 2002;
// At most four frames reach the host per tick. Frames still waiting go out on the next tick or
// frame-ready message.
constexpr int kDeliveriesPerTick = 4;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/// Sensor size and full-size frame time of the types that take a customised resolution.
struct SensorFormat {
    int32_t columns;
    int32_t rows;
    std::array<int32_t, 3> binnedRows; ///< bin codes 1, 2, 3
    int32_t fullSizeFrameTime;
};

// Device types 2..11 map to four sensor formats. Any other type, 1 included, gets nullptr, and
// SetCustomizedResolution then returns -2.
const SensorFormat *formatOf(int32_t deviceType)
{
    static constexpr SensorFormat k445{1280, 960, {480, 320, 240}, 100};
    static constexpr SensorFormat k205{1392, 1040, {520, 344, 256}, 1000};
    static constexpr SensorFormat k274{1616, 1232, {616, 410, 308}, 1600};
    static constexpr SensorFormat k655{2448, 2048, {1024, 682, 512}, 4000};
    switch (deviceType) {
    case 2:
    case 3:
        return &k445;
    case 4:
    case 5:
    case 6:
    case 7:
        return &k205;
    case 8:
    case 9:
        return &k274;
    case 10:
    case 11:
        return &k655;
    default:
        return nullptr;
    }
}

int32_t sensorRows(int32_t deviceType)
{
    const SensorFormat *format = formatOf(deviceType);
    // Types without a format count 480 rows.
    return format ? format->rows : 480;
}

bool binModeAllowed(int32_t deviceType, int32_t binMode)
{
    // Types 1, 5 and 7 accept only bin modes 0 and 3. Every other type rejects only 0x80, 1 and 2,
    // so a value such as 0x82 passes here and is masked to 2 later.
    if (deviceType == 1 || deviceType == 5 || deviceType == 7) return binMode == 0 || binMode == 3;
    return binMode != 0x80 && binMode != 1 && binMode != 2;
}

void copyField(const std::array<uint8_t, 45> &block, size_t offset, char *out)
{
    // out must hold 15 chars: 14 copied bytes and the terminator.
    std::memcpy(out, block.data() + offset, kIdentityFieldSize);
    out[kIdentityFieldSize] = '\0';
}

/// What the factory panel sees of a running engine.
class EnginePanel final : public PanelEngine
{
public:
    // Holds references into Running. grabber is a reference to the unique_ptr itself, so the panel
    // sees the grabber that is created after the panel.
    EnginePanel(TEngineShared &shared, TImageCtlManager &settings, TRawImageQueue &raw,
                TProcessedDataQueue &processed, const std::unique_ptr<FrameGrabber> &grabber)
        : shared_(shared), settings_(settings), raw_(raw), processed_(processed), grabber_(grabber)
    {
    }

    // 0 until the grabber exists.
    int32_t SelectedCamera() const override { return grabber_ ? grabber_->SelectedCamera() : 0; }
    TImageCtlManager &Settings() override { return settings_; }
    bool MinimumFrameDelay() const override { return shared_.MinimumFrameDelay; }
    void SetMinimumFrameDelay(bool on) override { shared_.MinimumFrameDelay = on; }
    PoolCounters Counters() const override
    {
        return {raw_.UsedCount(),       raw_.FreeCount(),  processed_.UsedCount(),
                processed_.FreeCount(), raw_.RawDropCount, processed_.ProcessedDropCount,
                raw_.CameraDropCount};
    }

private:
    TEngineShared &shared_;
    TImageCtlManager &settings_;
    TRawImageQueue &raw_;
    TProcessedDataQueue &processed_;
    const std::unique_ptr<FrameGrabber> &grabber_;
};

} // namespace

// Members are built in declaration order, and that order matters: the pools are sized from size,
// shared refers to the pools, and grabber is still null when panelView takes its reference.
struct TCameraEngine::Running {
    Running(std::unique_ptr<TImageCtlManager> queried, TWorkingSet &workingSet,
            int32_t maxResolutionIndex, int32_t bitDepth)
        : settings(std::move(queried)), size(SizeOfResolution(maxResolutionIndex)),
          raw(size.rows, size.columns,
              TRawImageQueue::CapacityFor(maxResolutionIndex, workingSet.Count), bitDepth),
          processed(size.rows, size.columns, TProcessedDataQueue::CapacityFor(maxResolutionIndex)),
          shared(workingSet, *settings, raw, processed, bitDepth),
          panelView(shared, *settings, raw, processed, grabber), panel(panelView)
    {
    }
    // Runs when the last shared_ptr goes. A tick that is still in FrameTimerTimer keeps the object
    // alive until the tick returns.
    ~Running()
    {
        // The threads go first: they use everything below.
        grabber.reset();
        processing.reset();
        // A stop has ended the window already; a start that failed part-way leaves it here.
        if (timerWindow != 0) cvp::destroyWindowFromAnyThread(timerWindow);
    }

    std::unique_ptr<TImageCtlManager> settings;
    ResolutionSize size;
    TRawImageQueue raw;
    TProcessedDataQueue processed;
    TEngineShared shared;
    std::unique_ptr<FrameGrabber> grabber;
    std::unique_ptr<ProcessedDataThread> processing;
    cvp::HWND timerWindow = 0;
    // Replaced by timerIntervalFor before any timer is set.
    int32_t timerInterval = 25;
    bool timerOn = false;
    EnginePanel panelView;
    FactoryPanel panel; ///< its form is closed before the engine goes
};

TCameraEngine &TCameraEngine::instance()
{
    // Built on first use and destroyed at program end. The destructor releases whatever the host
    // left running.
    static TCameraEngine engine;
    return engine;
}

TCameraEngine::TCameraEngine()
{
    // Made before the engine, so destroyed after it: the engine's end may close the panel.
    FactoryPanelLoader::instance();
}

TCameraEngine::~TCameraEngine()
{
    // A host that ends without stopping the engine or uninitialising the cameras: no engine
    // thread and no window whose handler is this library's code may outlive the library.
    if (mutex_ || running_ || hotPlugWindow_ != 0) UnInitDevice();
}

bool TCameraEngine::validDevice(int32_t deviceId) const
{
    // IDs are 1-based. Cameras past kMaxCameras are never addressable, even when more were
    // enumerated.
    return deviceId >= 1 && deviceId <= std::min(cameraCount_, kMaxCameras);
}

TCameraEngine::Running *TCameraEngine::runningFor(int32_t deviceId) const
{
    // Null when the ID is out of range or when no engine runs, so every per-camera call returns -1
    // in both cases.
    return validDevice(deviceId) ? running_.get() : nullptr;
}

// ---- enumeration and identity -------------------------------------------------------------

int32_t TCameraEngine::InitDevice()
{
    auto mutex = cvp::NamedMutex::tryAcquire(kEngineMutexName);
    // If the mutex is held elsewhere, the call returns 0 and nothing is initialised.
    if (!mutex) return 0;
    mutex_ = std::move(mutex);
    // Device broadcasts to this window reach deviceChanged, which notifies the host only while the
    // engine runs.
    hotPlugWindow_ = cvp::createWindow([this](const cvp::Message &m) { deviceChanged(m); });
    CVUSBInit(hotPlugWindow_);
    CVCypressDevices();
    cameraCount_ = CVOurDevices(kVendorId, kProductId);
    // Hooks, frame type, working set and resolution index all start afresh on each enumeration.
    CameraExchange::instance().forgetOpenCamera();
    inWorkingSet_.fill(false);
    for (auto &active : workingSet_.CameraActive) active = false;
    workingSet_.Count = 0;
    maxResolutionIndex_ = 0;
    frameHooker_ = nullptr;
    usbDeviceHooker_ = nullptr;
    frameType_ = FT_RAW;
    return cameraCount_;
}

int32_t TCameraEngine::UnInitDevice()
{
    // The library may go on another thread than the one that enumerated the cameras: a device
    // callback running there is waited for, and none begins once the window has gone.
    if (hotPlugWindow_ != 0) cvp::destroyWindowFromAnyThread(hotPlugWindow_);
    hotPlugWindow_ = 0;
    if (running_) StopCameraEngine();
    CVUSBUnInit();
    CameraExchange::instance().forgetOpenCamera();
    // Back to the state at load: no camera is addressable until the next enumeration.
    cameraCount_ = 0;
    workingSet_.Count = 0;
    inWorkingSet_.fill(false);
    for (auto &active : workingSet_.CameraActive) active = false;
    mutex_.reset();
    return 0;
}

int32_t TCameraEngine::readIdentity(int32_t deviceId, std::array<uint8_t, 45> &block) const
{
    // The zero fill comes first, so every failure leaves an all-zero block and the callers copy
    // out empty texts.
    block.fill(0);
    if (!validDevice(deviceId)) return -1;
    if (running_) return -2;
    // reopen selects this camera; exchange sends the request and reads the 45-byte reply.
    const Reply reply = CameraExchange::instance().reopen(deviceId).exchange(makeGetDeviceInfo(),
                                                                             kIdentityBlockSize);
    if (!reply.complete) return -1;
    std::copy_n(reply.bytes.begin(), block.size(), block.begin());
    return 1;
}

int32_t TCameraEngine::GetModuleNoSerialNo(int32_t deviceId, char *moduleNo, char *serialNo)
{
    // Null pointers return -1 before any camera traffic. A -1 from the read still writes empty
    // strings.
    if (moduleNo == nullptr || serialNo == nullptr) return -1;
    std::array<uint8_t, 45> block{};
    const int32_t result = readIdentity(deviceId, block);
    if (result == -2) return -2;
    // A failed read leaves both texts empty (the block is zero).
    copyField(block, kModuleNoOffset, moduleNo);
    copyField(block, kSerialNoOffset, serialNo);
    return result;
}

int32_t TCameraEngine::GetUserSerialNo(int32_t deviceId, char *userSerialNo)
{
    if (userSerialNo == nullptr) return -1;
    std::array<uint8_t, 45> block{};
    const int32_t result = readIdentity(deviceId, block);
    if (result == -2) return -2;
    copyField(block, kUserSerialNoOffset, userSerialNo);
    return result;
}

int32_t TCameraEngine::SetUserSerialNo(int32_t deviceId, const char *userSerialNo, int32_t store)
{
    if (userSerialNo == nullptr) return -1;
    std::array<uint8_t, 45> block{};
    const int32_t result = readIdentity(deviceId, block);
    // Without a whole identity the module and serial numbers would be written back wrong.
    if (result != 1) return result;
    // Rebuilds a Reply around the block that was just read, so decodeDeviceInfo can parse it.
    Reply reply;
    reply.length = kIdentityBlockSize;
    reply.complete = true;
    std::copy(block.begin(), block.end(), reply.bytes.begin());
    IdentityBlock identity = decodeDeviceInfo(reply);
    // Zero-filled first, so a short text is terminated and the rest of the field stays zero.
    // strncpy copies up to 14 chars, and putText keeps 13 of them.
    identity.userSerialNo.fill('\0');
    std::strncpy(identity.userSerialNo.data(), userSerialNo, kIdentityFieldSize);
    // current() is the camera that readIdentity reopened.
    auto session = CameraExchange::instance().current();
    session.send(makeSetDeviceInfo(identity));
    // Only store == 1 also commits the identity to flash.
    if (store == 1) session.send(makeStoreToFlash(0));
    return 1;
}

// ---- working set ----------------------------------------------------------------------------

int32_t TCameraEngine::AddDeviceToWorkingSet(int32_t deviceId)
{
    if (!validDevice(deviceId)) return -1;
    const auto k = static_cast<size_t>(deviceId - 1);
    // Count counts distinct members. Adding a member again re-activates it but does not count it
    // twice.
    if (!inWorkingSet_[k]) ++workingSet_.Count;
    inWorkingSet_[k] = true;
    workingSet_.CameraActive[k] = true;
    return 1;
}

int32_t TCameraEngine::RemoveDeviceFromWorkingSet(int32_t deviceId)
{
    if (!validDevice(deviceId)) return -1;
    const auto k = static_cast<size_t>(deviceId - 1);
    // Removing a camera that is not a member leaves Count unchanged.
    if (inWorkingSet_[k]) --workingSet_.Count;
    inWorkingSet_[k] = false;
    workingSet_.CameraActive[k] = false;
    return 1;
}

int32_t TCameraEngine::ActiveDeviceInWorkingSet(int32_t deviceId, int32_t active)
{
    if (!validDevice(deviceId) || !inWorkingSet_[static_cast<size_t>(deviceId - 1)]) return -1;
    // Only members can be toggled. Any value other than 1 deactivates the camera.
    workingSet_.CameraActive[static_cast<size_t>(deviceId - 1)] = active == 1;
    return 1;
}

// ---- engine life cycle ----------------------------------------------------------------------

int32_t TCameraEngine::timerIntervalFor(bool minimumFrameDelay) const
{
    // The slow period comes from the FrameTimerInterval table at maxResolutionIndex_.
    return minimumFrameDelay ? kFastTimerMs
                             : AtResolution(camera::FrameTimerInterval, maxResolutionIndex_);
}

int32_t TCameraEngine::StartCameraEngine(int32_t cameraBitOption)
{
    if (running_) return -2;
    if (workingSet_.Count == 0) return -1;
    const int32_t bitDepth = BitDepthOf(cameraBitOption);

    // The settings table queries the cameras before the pools are sized for them.
    auto settings = std::make_unique<TImageCtlManager>();
    // Every enumerated camera is queried, members and non-members alike, together with its
    // membership flag.
    for (int32_t id = 1; id <= std::min(cameraCount_, kMaxCameras); ++id)
        settings->QueryDevice(id, inWorkingSet_[static_cast<size_t>(id - 1)], maxResolutionIndex_);
    // Whatever the queries left, the pools are sized from an index within 1..kResolutionCount.
    maxResolutionIndex_ = std::clamp(maxResolutionIndex_, 1, kResolutionCount);

    auto r =
        std::make_shared<Running>(std::move(settings), workingSet_, maxResolutionIndex_, bitDepth);
    TEngineShared &s = r->shared;
    EngineLinks links;
    // Links to all kMaxCameras queues, not only to those of members.
    for (int32_t id = 1; id <= kMaxCameras; ++id)
        links.queues[static_cast<size_t>(id - 1)] = &s.Queues[static_cast<size_t>(id - 1)];
    links.commandQueueEvent = &s.CommandQueueEvent;
    links.rawPool = &r->raw;
    links.bitDepth = bitDepth;
    r->settings->Connect(links);
    CameraExchange::instance().current().setEndpoint(kFrameEndpoint, 1000, 0x200000);

    // 10-bit grabbing starts with minimum frame delay on, and so with the fast timer.
    s.MinimumFrameDelay = bitDepth == 10;
    r->timerInterval = timerIntervalFor(s.MinimumFrameDelay);
    Running *raw = r.get();
    // Until running_ holds this Running (at the end of the start), the guard below drops every
    // message. Frame-ready messages run a tick only while the grab timer is on.
    r->timerWindow = cvp::createWindow([this, raw](const cvp::Message &m) {
        // A tick that comes while the engine stops on another thread belongs to no engine.
        if (running_.get() != raw) return;
        if (m.msg == cvp::WM_TIMER || (m.msg == kFrameReadyMessage && raw->timerOn))
            FrameTimerTimer();
    });
    // Posts only when no such message is pending, so a burst of frames produces a single tick.
    s.FrameReady = [raw] { cvp::postMessageUnlessPending(raw->timerWindow, kFrameReadyMessage); };
    s.FrameType = frameType_;
    s.Grabbing = true;
    s.Converting = true;
    s.HostActive = true;
    hostActive_ = 1;

    // The threads start before the settings are sent, and only working-set members receive
    // settings.
    r->grabber = std::make_unique<FrameGrabber>(s, cameraCount_);
    r->processing = std::make_unique<ProcessedDataThread>(s);
    s.HasActiveCamera = r->grabber->UpdateActiveCamera();
    r->grabber->Start();
    r->processing->Start();
    for (int32_t id = 1; id <= kMaxCameras; ++id)
        if (inWorkingSet_[static_cast<size_t>(id - 1)]) r->settings->SendAllSettings(id);
    // If the start fails before this line, r is destroyed, and its destructor stops the threads
    // and destroys the window.
    running_ = std::move(r);
    return 1;
}

int32_t TCameraEngine::StopCameraEngine()
{
    if (!running_) return 1;
    // The panel is closed before any engine part goes, since it uses them.
    FactoryPanelLoader::instance().Close();
    // The engine may stop on another thread than the one it started on: a frame callback
    // running there is waited for, so the stop (or the library's unload) returns only once no
    // callback of the engine runs, and none begins afterwards. Inside a callback the window
    // goes at once, and the tick in progress delivers nothing more.
    cvp::destroyWindowFromAnyThread(running_->timerWindow);
    // From here on, runningFor and the window guard see no engine. r keeps the Running alive until
    // the threads are stopped.
    std::shared_ptr<Running> r = std::move(running_);
    r->shared.Grabbing = false;
    r->shared.Converting = false;
    // Cooperative stop: each thread ends at its next step and is joined.
    r->grabber->Stop();
    r->processing->Stop();
    hostActive_ = 0;
    return 1;
}

// ---- grabbing ---------------------------------------------------------------------------------

void TCameraEngine::setTimer(Running &r, bool on)
{
    r.timerOn = on;
    // Calling with on while the timer already runs sets it again with the current interval;
    // SetMinimumFrameDelay relies on this.
    if (on)
        cvp::setTimer(r.timerWindow, kFrameTimerId, static_cast<uint32_t>(r.timerInterval));
    else
        cvp::killTimer(r.timerWindow, kFrameTimerId);
}

int32_t TCameraEngine::StartFrameGrab(int32_t totalFrames)
{
    Running *r = running_.get();
    if (r == nullptr) return -1;
    // BeginGrab runs before the timer starts, so the first tick already sees the new grab.
    r->shared.BeginGrab(totalFrames);
    setTimer(*r, true);
    return 1;
}

void TCameraEngine::stopGrabbing(Running &r)
{
    r.shared.EndGrab();
    setTimer(r, false);
}

int32_t TCameraEngine::StopFrameGrab()
{
    if (!running_) return -1;
    stopGrabbing(*running_);
    return 1;
}

void TCameraEngine::FrameTimerTimer()
{
    // The callbacks may stop the engine: what this tick works on stays alive until it ends,
    // and a stopped engine delivers nothing more.
    const std::shared_ptr<Running> r = running_;
    if (!r) return;
    TEngineShared &s = r->shared;
    TProcessedDataQueue &pool = r->processed;
    int deliveries = 0;
    while (running_ == r && deliveries < kDeliveriesPerTick && pool.UsedCount() > 0) {
        const TEngineShared::TDelivery next = s.NextDelivery();
        // NextDelivery gives a null frame when nothing is ready to go out.
        if (next.frame == nullptr) break;
        // A frame marked not to be delivered is still passed to Delivered, so it goes back to the
        // pool without counting toward the per-tick limit.
        if (next.deliver) {
            s.Delivering = true;
            if (frameHooker_ != nullptr) frameHooker_(&next.frame->Property, next.frame->Pixels);
            s.Delivering = false;
            ++deliveries;
        }
        s.Delivered(*next.frame);
    }
    // A device error is reported as a removal (0), once per installed hooker, because notifyDevice
    // empties the slot.
    if (running_ == r && s.DeviceError && usbDeviceHooker_ != nullptr) notifyDevice(0);
}

void TCameraEngine::notifyDevice(int32_t deviceType)
{
    // One-shot: the slot is empty before the host hears the notice.
    TUSBDeviceCallBack hooker = usbDeviceHooker_;
    usbDeviceHooker_ = nullptr;
    if (hooker != nullptr) hooker(deviceType);
}

void TCameraEngine::deviceChanged(const cvp::Message &message)
{
    // Ignored while no engine runs or when the broadcast has no header.
    if (message.msg != cvp::WM_DEVICECHANGE || !running_ || message.lParam == 0) return;
    const auto *header = reinterpret_cast<const cvp::DevBroadcastHeader *>(message.lParam);
    if (header->deviceType != cvp::DBT_DEVTYP_DEVICEINTERFACE &&
        header->deviceType != cvp::DBT_DEVTYP_HANDLE)
        return;
    // Arrival sends 1 and completed removal sends 0. Any other event, and any other device type,
    // is ignored.
    if (message.wParam == cvp::DBT_DEVICEARRIVAL) notifyDevice(1);
    if (message.wParam == cvp::DBT_DEVICEREMOVECOMPLETE) notifyDevice(0);
}

int32_t TCameraEngine::InstallFrameHooker(int32_t frameType, TGetFrameCallBack hooker)
{
    // Only FT_RAW and FT_BMP are accepted. A null hooker is stored too, and that lets
    // GetCurrentFrame work.
    if (frameType != FT_RAW && frameType != FT_BMP) return -1;
    frameType_ = frameType;
    frameHooker_ = hooker;
    if (running_) running_->shared.FrameType = frameType;
    return 1;
}

int32_t TCameraEngine::InstallUSBDeviceHooker(TUSBDeviceCallBack hooker)
{
    usbDeviceHooker_ = hooker;
    return 1;
}

unsigned char *TCameraEngine::GetCurrentFrame(int32_t frameType, int32_t deviceId,
                                              unsigned char **buffer)
{
    // Refuses while a frame hooker is installed.
    Running *r = runningFor(deviceId);
    if (r == nullptr || frameHooker_ != nullptr) return nullptr;
    r->processed.EnsureCurrentFrameBuffer();
    // The frame type set here also stays for later deliveries.
    frameType_ = frameType;
    r->shared.FrameType = frameType;
    TImageControl record{};
    r->settings->GetSettings(deviceId, record);
    // The wait is 1 ms per pass: 2000 passes plus 5% of the exposure in the same units. An
    // exposure of 100000 gives 7000 passes.
    const int64_t limit = int64_t{record.ExposureTime} * 50 / 1000 + 2000;
    r->processed.RequestFrame(deviceId);
    int64_t passes = 0;
    for (; r->processed.FrameRequestPending() && passes < limit; ++passes) {
        sleepMs(1);
        // Runs the tick itself, so frames move while this call holds the window thread.
        FrameTimerTimer();
        // If the engine stopped during the tick, the Running may be gone, so the call returns
        // without touching it.
        if (running_.get() != r) return nullptr;
    }
    // The request is withdrawn after a timeout as well, so a late frame is not kept for it.
    r->processed.WithdrawFrameRequest();
    if (passes >= limit) return nullptr;
    unsigned char *frame = r->processed.CurrentFrameBuffer();
    if (buffer != nullptr) *buffer = frame;
    return frame;
}

int32_t TCameraEngine::GetDevicesErrorState()
{
    // -1 while a device hooker is installed, because FrameTimerTimer reports errors to that
    // hooker.
    if (!running_ || usbDeviceHooker_ != nullptr) return -1;
    return running_->shared.DeviceError ? 1 : 0;
}

int32_t TCameraEngine::SetMinimumFrameDelay(int32_t flag)
{
    Running *r = running_.get();
    if (r == nullptr) return -1;
    // Only 1 turns the fast period on. A running grab timer takes the new period at once.
    r->shared.MinimumFrameDelay = flag == 1;
    r->timerInterval = timerIntervalFor(flag == 1);
    if (r->timerOn) setTimer(*r, true);
    return 1;
}

int32_t TCameraEngine::FrameTimerInterval() const
{
    return running_ ? running_->timerInterval : 0;
}

TCameraEngine::DropCounts TCameraEngine::Drops() const
{
    if (!running_) return {};
    return {running_->raw.CameraDropCount, running_->raw.RawDropCount,
            running_->processed.ProcessedDropCount};
}

TCameraEngine::WaitingFrames TCameraEngine::Waiting() const
{
    if (!running_) return {};
    return {running_->raw.UsedCount(), running_->processed.UsedCount()};
}

bool TCameraEngine::PoolsWhole() const
{
    // True only while an engine runs and every buffer of both pools is free.
    return running_ && running_->raw.FreeCount() == running_->raw.Capacity() &&
           running_->processed.FreeCount() == running_->processed.Capacity();
}

void TCameraEngine::ApplicationActivate(uint8_t active)
{
    // Stored even while stopped. StartCameraEngine sets it to 1 again.
    hostActive_ = active;
    if (running_) running_->shared.HostActive = active != 0;
}

// ---- settings ---------------------------------------------------------------------------------

int32_t TCameraEngine::GetFrameSetting(int32_t deviceId, TImageControl *out)
{
    Running *r = runningFor(deviceId);
    if (r == nullptr || out == nullptr) return -1;
    return r->settings->GetSettings(deviceId, *out) ? 1 : -1;
}

int32_t TCameraEngine::SetFrameSetting(int32_t deviceId, const TImageControl *in)
{
    Running *r = runningFor(deviceId);
    if (r == nullptr || in == nullptr || !r->settings->ReplaceSettings(deviceId, *in)) return -1;
    // The record is replaced only when ReplaceSettings accepts it, and then every setting is sent
    // again.
    return r->settings->SendAllSettings(deviceId);
}

int32_t TCameraEngine::SetCameraWorkMode(int32_t deviceId, uint8_t workMode)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SetWorkMode(deviceId, workMode) : -1;
}

int32_t TCameraEngine::SetBayerFilterType(int32_t filterType)
{
    if (!running_) return -1;
    // Any nonzero type is stored as 1.
    running_->shared.BayerFilterType = filterType != 0 ? 1 : 0;
    return 1;
}

int32_t TCameraEngine::SetCustomizedResolution(int32_t deviceId, int32_t rowSize, int32_t binMode,
                                               int32_t bufferCnt)
{
    Running *r = runningFor(deviceId);
    if (r == nullptr) return -1;
    const int32_t type = r->settings->Snapshot(deviceId).DeviceType;
    if (!binModeAllowed(type, binMode)) return -2;
    // Bit 7 is kept in binMode for the camera and dropped from the row lookup.
    const int32_t mode = binMode & 0x7F;
    const SensorFormat *format = formatOf(type);
    if (mode > 3 || format == nullptr) return -2;
    // Example: type 4 (1392 by 1040), mode 0 and rowSize 1100 give 1040 rows. Mode 2 gives 344
    // rows whatever rowSize is.
    int32_t rows = mode == 0 ? std::min(rowSize, format->rows)
                             : format->binnedRows[static_cast<size_t>(mode - 1)];
    // No negative or empty size may reach the camera: the grabber sizes its reads from it.
    if (rows <= 0) return -2;
    // Only free row counts must be a multiple of 8: 1000 passes and 1001 returns -3.
    if (mode == 0 && rows % 8 != 0) return -3;
    // The width is always the sensor's full width, and the buffer option is always 0.
    const int32_t result =
        r->settings->SetResolution(deviceId, format->columns, rows, binMode, bufferCnt, 0);
    if (result != 1) return result;
    const bool fullSize = rows == format->rows;
    // Only 10-bit grabbing at full height with minimum frame delay on gets the format's full-size
    // frame time; 1000 for type 4.
    if (r->shared.BitDepth == 10 && r->shared.MinimumFrameDelay && fullSize)
        r->settings->SetFrameTime(deviceId, format->fullSizeFrameTime);
    return 1;
}

int32_t TCameraEngine::SetExposureTime(int32_t deviceId, int32_t exposureTime)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SetExposureTime(deviceId, exposureTime) : -1;
}

int32_t TCameraEngine::SetFrameTime(int32_t deviceId, int32_t frameTime)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SetFrameTime(deviceId, frameTime) : -1;
}

int32_t TCameraEngine::SetXYStart(int32_t deviceId, int32_t xStart, int32_t yStart)
{
    Running *r = runningFor(deviceId);
    if (r == nullptr) return -1;
    const int32_t rows = sensorRows(r->settings->Snapshot(deviceId).DeviceType);
    // Only x = 0 is accepted, and y must lie below the sensor's rows and be a multiple of 8.
    if (xStart != 0 || yStart >= rows) return -2;
    if (yStart % 8 != 0) return -3;
    return r->settings->SetXYStart(deviceId, xStart, yStart);
}

int32_t TCameraEngine::SetGains(int32_t deviceId, int32_t red, int32_t green, int32_t blue)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SetGains(deviceId, red, green, blue) : -1;
}

int32_t TCameraEngine::SetGainRatios(int32_t deviceId, int32_t red, int32_t blue)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SetGainRatios(deviceId, red, blue) : -1;
}

int32_t TCameraEngine::SetGamma(int32_t gamma, int32_t contrast, int32_t brightness,
                                int32_t sharpness)
{
    if (!running_) return -1;
    running_->settings->SetGamma(gamma, contrast, brightness, sharpness);
    return 1;
}

int32_t TCameraEngine::SetBWMode(int32_t bwMode, int32_t hMirror, int32_t vFlip)
{
    if (!running_) return -1;
    running_->settings->SetBWMode(bwMode, hMirror, vFlip);
    return 1;
}

int32_t TCameraEngine::SetSoftTrigger(int32_t deviceId)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SoftTrigger(deviceId) : -1;
}

int32_t TCameraEngine::SetCCDFrequency(int32_t deviceId, uint8_t frequency)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SetCCDFrequency(deviceId, frequency) : -1;
}

int32_t TCameraEngine::SetUserMark(int32_t deviceId, uint8_t mark)
{
    Running *r = runningFor(deviceId);
    return r ? r->settings->SetUserMark(deviceId, mark) : -1;
}

int32_t TCameraEngine::SetGPIOConfig(int32_t deviceId, uint8_t config)
{
    Running *r = runningFor(deviceId);
    if (r == nullptr || !r->settings->SetGpioConfigByte(deviceId, config)) return -1;
    return r->settings->SendGPIOConfig(deviceId);
}

int32_t TCameraEngine::SetGPIOInOut(int32_t deviceId, uint8_t output, uint8_t *input)
{
    Running *r = runningFor(deviceId);
    if (r == nullptr || !r->settings->SetGpioCurrentSet(deviceId, output)) return -1;
    if (r->settings->SendGPIOOutput(deviceId) != 1) return -1;
    FrameGrabber::Camera &camera = r->grabber->CameraAt(deviceId);
    // Cleared before the request, so a flag left over from an earlier reply cannot end the wait.
    camera.GPIOReady = false;
    if (r->settings->RequestGPIOInput(deviceId) != 1) return -1;
    // GPIOReady turning true ends the wait. After 2002 polls without it the call returns -2 and
    // leaves input unset.
    for (int poll = 0; !camera.GPIOReady; ++poll) {
        if (poll >= kGpioReplyPolls) return -2;
        sleepMs(1);
    }
    if (input != nullptr) *input = camera.GPIOInput;
    return 1;
}

// ---- factory control panel --------------------------------------------------------------------

int32_t TCameraEngine::ShowFactoryControlPanel(int32_t deviceId, const char *password)
{
    Running *r = runningFor(deviceId);
    if (r == nullptr) return -1;
    // The panel's stop action ends the grab without stopping the engine.
    return camera::ShowFactoryControlPanel(FactoryPanelLoader::instance(), r->panel, deviceId,
                                           password, [this] { StopFrameGrab(); });
}

int32_t TCameraEngine::HideFactoryControlPanel()
{
    // Always returns 1; the panel is hidden only while an engine runs.
    if (running_) FactoryPanelLoader::instance().Hide();
    return 1;
}

} // namespace camera
