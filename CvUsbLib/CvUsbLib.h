#pragma once
// The transport: the process-wide device object, the accepted flags and the three endpoint
// roles, behind the exported functions.

#include "UsbClient.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cvusb
{

/// The manufacturer string as UTF-8, whatever the host's locale, at most 128 bytes and never
/// half a character; an unpaired surrogate becomes '?'.
std::string manufacturerToMultibyte(const std::u16string &utf16);

/// A size rounded up to a whole number of packets.
size_t roundUpToPackets(size_t bytes, uint16_t maxPacketSize);

class CvUsbLib
{
public:
    /// The one transport of the process.
    static CvUsbLib &instance();

    int32_t init(cvp::HWND window);
    int32_t uninit();
    int32_t cypressDevices();
    int32_t ourDevices(int32_t vendorId, int32_t productId);
    int32_t openDevice(int32_t n);
    int32_t sendCommand(uint8_t *buffer, int32_t length);
    int32_t readReply(uint8_t *buffer, int32_t length);
    int32_t readFrames(uint8_t *buffer, int32_t length);
    int32_t readFramesTriggered(uint8_t *buffer, int32_t length, int32_t *count, uint8_t trigger);
    int32_t setEndpointParameters(uint8_t address, int32_t timeoutMs, int32_t transferSize);
    int32_t resetDevice();
    int32_t reconnectDevice();
    /// The one call that may come while another thread is inside any other, a transfer or
    /// init and uninit among them: cuts short the transfers in progress; each answers -1.
    int32_t abortTransfers();
    /// The library's unload: uninit, and what it kept of the cameras goes too.
    void unload();

private:
    /// An endpoint of the open device; created anew by every opening.
    struct Endpoint {
        uint8_t address = 0;
        uint16_t maxPacketSize = 0;
        Millis timeout = kDefaultTimeoutMs;
    };
    static constexpr size_t kFlagCount = 31;
    /// How far a camera's frame endpoint may be behind what the host asked of it.
    enum class FrameStep {
        InStep,
        /// Frames were asked for and no read has ended well since: they may still be on
        /// their way, so a new request must not be answered by them. A read without a
        /// request still takes them.
        Asked,
        /// Reads took frames of the request and the last one filled its buffer, so frames it
        /// asked for may still wait on the endpoint, where a new request must not find them.
        Taken,
        /// A frame read broke off part-way: the next read must not take the rest of its
        /// frames for the start of a frame.
        BrokenOff,
    };
    /// What a transfer cut short may have left on the way from one camera. A camera keeps
    /// answering what it was asked, so this holds across switches to other cameras and new
    /// starts of the transport until the camera is brought back in step.
    struct Step {
        /// A reply read ended before its reply came: the next command must not be
        /// answered by it.
        bool replies = false;
        FrameStep frames = FrameStep::InStep;
        bool inStep() const { return !replies && frames == FrameStep::InStep; }
    };
    /// A camera as the transport tells it from others: its identity, and which of the counted
    /// cameras that show it (units without a serial number look alike) it is.
    struct CameraKey {
        DeviceIdentity identity;
        size_t twin = 0;
        friend bool operator==(const CameraKey &, const CameraKey &) = default;
    };

    /// The open device's identity when it is one of our cameras with these identifiers.
    std::optional<DeviceIdentity> acceptedCamera(uint16_t vendorId, uint16_t productId);
    void unbindEndpoints();
    void bindEndpoints();
    /// A transfer on a bound endpoint, waiting up to its time-out; Failed without one.
    UsbStatus synchronous(const std::optional<Endpoint> &endpoint, uint8_t *buffer, int32_t length,
                          size_t &done);
    /// The open camera's step; none when no camera is open.
    Step *openStep();
    /// The key of the camera the count accepted at enumeration index `index`.
    CameraKey keyOfCounted(size_t index) const;
    /// Forgets the cameras that are back in step.
    void forgetCamerasInStep();
    /// Reads and drops the reply that the reply endpoint still owes, until it comes or the
    /// endpoint stays quiet; false when a stop cut the wait short.
    bool dropOwedReply();
    /// Reads and drops what the endpoint holds until it stays quiet, to bring it back in step
    /// before it is used again; false when a stop cut the drain short.
    bool drain(const Endpoint &endpoint);
    /// Brings the frame endpoint back in step before a read (`newRequest`: one that carries a
    /// request for frames); false when a stop cut that short.
    bool frameEndpointInStep(Step &step, bool newRequest);
    /// One look at the frame endpoint that does not wait: whether anything waits there; none
    /// when a stop cut it short.
    std::optional<bool> framesWaiting();
    bool queueFrameRead(uint8_t *buffer, int32_t length, bool newRequest);
    int32_t completeFrameRead(int32_t length);
    /// Where a frame read of `length` bytes that ended with `status` and `done` bytes leaves
    /// a frame endpoint that was at `before`.
    static FrameStep frameStepAfterRead(FrameStep before, UsbStatus status, size_t done,
                                        int32_t length);

    /// Held while init and uninit replace the client, and while abortTransfers uses it.
    std::mutex clientMutex_;
    std::unique_ptr<UsbClient> client_;
    std::optional<Endpoint> command_;
    std::optional<Endpoint> reply_;
    std::optional<Endpoint> frame_;
    uint8_t driverDeviceCount_ = 0;
    /// The identity of the camera CVOurDevices accepted at each enumeration index. Opening
    /// trusts them and reads no descriptor again, so a camera switch costs no descriptor
    /// reads; only a device found anew where a counted one left must show the same identity.
    std::array<std::optional<DeviceIdentity>, kFlagCount> accepted_{};
    /// The cameras not in step, by camera: kept across new starts of the transport and new
    /// counts, which may number the cameras otherwise, for the life of the library.
    std::vector<std::pair<CameraKey, Step>> steps_;
    /// The camera openDevice opened.
    std::optional<CameraKey> openCamera_;
    /// Completion of the frame read; private to this process.
    std::unique_ptr<cvp::AutoResetEvent> frameDone_;
};

} // namespace cvusb
