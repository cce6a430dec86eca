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

private:
    /// An endpoint of the open device; created anew by every opening.
    struct Endpoint {
        uint8_t address = 0;
        uint16_t maxPacketSize = 0;
        Millis timeout = kDefaultTimeoutMs;
    };
    static constexpr size_t kFlagCount = 31;
    /// What a transfer cut short may have left on the way from one camera. A camera keeps
    /// answering what it was asked, so this holds across switches to other cameras until
    /// the camera is brought back in step.
    struct Step {
        /// A reply read ended before its reply came: the next command must not be
        /// answered by it.
        bool replies = false;
        /// Frames were asked for and no read has ended well since: a new request must not be
        /// answered by them. A read without a request still takes them.
        bool framesAsked = false;
        /// A frame read broke off part-way: the next read must not take the rest of its
        /// frames for the start of a frame.
        bool frames = false;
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
    /// Reads and drops what the endpoint holds until it stays quiet, to bring it back in step
    /// before it is used again; false when a stop cut the drain short.
    bool drain(const Endpoint &endpoint);
    bool queueFrameRead(uint8_t *buffer, int32_t length, bool newRequest);
    int32_t completeFrameRead();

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
    /// By enumeration index, as the identities.
    std::array<Step, kFlagCount> steps_{};
    /// Enumeration index of the camera openDevice opened.
    std::optional<size_t> openIndex_;
    /// Completion of the frame read; private to this process.
    std::unique_ptr<cvp::AutoResetEvent> frameDone_;
};

} // namespace cvusb
