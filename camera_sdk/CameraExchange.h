#pragma once
// The one way the camera engine talks to the USB transport. The transport keeps one open
// device per process and its functions are not thread-safe, while the grabber thread sends
// queued commands and the host's thread sends direct ones. A Session holds one process-wide
// lock for a whole exchange (open the camera, write, read the reply), so no exchange can take
// another's reply or talk to a camera it did not mean.

#include "CCDCameraProtocol.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace camera
{

inline constexpr int32_t kVendorId = 0x04B4;
inline constexpr int32_t kProductId = 0x0528;
/// Endpoint addresses as CVSetEPParameters names them.
inline constexpr uint8_t kCommandEndpoint = 0x01;
inline constexpr uint8_t kReplyEndpoint = 0x81;
inline constexpr uint8_t kFrameEndpoint = 0x82;

/// What sending one queued command (or the frame-status request) means to the grabber.
struct QueuedOutcome {
    struct Resolution {
        int32_t columns = 0;
        int32_t rows = 0;
        int32_t resolutionIndex = 0;
        int32_t binCode = 0; ///< bin mode with bit 7 cleared
    };
    int32_t pauseMs = 0;                  ///< sleep this long before the next command
    std::optional<uint8_t> workMode;      ///< CMD_SET_WORK_MODE: 0 free running, else triggered
    std::optional<Resolution> resolution; ///< CMD_SET_RESOLUTION: the size frames will have
    std::optional<uint8_t> gpioInput;     ///< CMD_GET_GPIO_INPUT, only when the reply arrived
    FrameStatus frameStatus;              ///< CMD_GET_FRAME_STATUS (error pattern otherwise)
};

class CameraExchange
{
public:
    /// The transport held by one caller: the camera it named is open (when it could be
    /// opened) and no other thread uses the transport until the session ends. Sessions do
    /// not nest: a thread holding one never asks for another.
    class Session
    {
    public:
        Session(Session &&) = default;
        Session &operator=(Session &&) = default;

        /// DeviceID of the camera open in the transport; 0 when none is.
        int32_t deviceId() const { return owner_->openCamera_; }

        /// Writes a packet; the transport's result (bytes written or -1).
        int32_t send(const Packet &packet);
        /// Reads one reply of `length` bytes (at most kMaxReplyLength). Bytes that did not
        /// arrive are zero and the reply is not complete.
        Reply receive(size_t length);
        /// Writes a packet and, when `replyLength` is not 0, reads the reply.
        Reply exchange(const Packet &packet, size_t replyLength);
        /// Sends one command slot and reads its reply if it has one; the outcome tells the
        /// grabber what to note and how long to pause.
        QueuedOutcome sendQueued(const TUSBCommand &command);
        /// CVSetEPParameters on the open camera; 1 or 0.
        int32_t setEndpoint(uint8_t address, int32_t timeoutMs, int32_t transferSize);
        /// CVBulkInEP2_GetRawData2: queues a frame read and, with trigger n > 0, asks the
        /// camera for n frames. Answers the bytes read, -1 on failure, 0 for length 0.
        int32_t readFrames(uint8_t *buffer, int32_t length, uint8_t trigger);

    private:
        friend class CameraExchange;
        explicit Session(CameraExchange &owner) : owner_(&owner), lock_(owner.mutex_) {}

        CameraExchange *owner_;
        std::unique_lock<std::mutex> lock_;
    };

    /// The process-wide instance: the transport it guards is process-wide too.
    static CameraExchange &instance();

    /// Takes the transport with camera `deviceId` open, opening it unless it is the camera
    /// open already. When the camera cannot be opened the session has deviceId() 0 and its
    /// transfers fail.
    Session open(int32_t deviceId);
    /// As open(), but always opens anew, which puts every endpoint back to its defaults. For
    /// callers that must not trust an earlier opening (engine start, identity reads).
    Session reopen(int32_t deviceId);
    /// Takes the transport with whichever camera is open.
    Session current();

    /// The transport was initialised, counted or released behind our back (CVUSBInit,
    /// CVOurDevices, CVUSBUnInit): no camera is known to be open any more.
    void forgetOpenCamera();

    /// Any thread, without a session: cuts short the transfers the holder of the session waits
    /// in (each fails at once). One begun after the call is not affected.
    static void CancelTransfers();

private:
    CameraExchange() = default;
    Session select(int32_t deviceId, bool always);

    std::mutex mutex_;       ///< held for every exchange on the transport
    int32_t openCamera_ = 0; ///< guarded by mutex_
};

} // namespace camera
