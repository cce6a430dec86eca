/*
 * Every entry point first builds a Session, whose constructor takes the exchange's mutex, so the
 * cached open camera is read and written only under that lock. select() then opens the named
 * camera when needed, and the Session's methods pass packets and buffers to the transport's bulk
 * endpoint calls. sendQueued() writes one command, reads as many reply bytes as replyLength()
 * gives for its code, and turns the code into an outcome the grabber acts on: a pause, a work
 * mode, a frame size, a GPIO input or a frame status.
 */
#include "CameraExchange.h"

#include "ImageCtlManager.h"
#include "ZapCameraUsbLib.h"

#include <algorithm>
#include <cstring>

namespace camera
{

namespace
{

constexpr int32_t kLongCommandPauseMs = 100;
constexpr int32_t kXYStartPauseMs = 50;

// High byte first: payload bytes 0x02 then 0x80 give 0x0280, which is 640.
int32_t bigEndian16(const uint8_t (&payload)[16], size_t offset)
{
    return payload[offset] << 8 | payload[offset + 1];
}

} // namespace

CameraExchange &CameraExchange::instance()
{
    static CameraExchange exchange;
    return exchange;
}

CameraExchange::Session CameraExchange::open(int32_t deviceId)
{
    return select(deviceId, false);
}

CameraExchange::Session CameraExchange::reopen(int32_t deviceId)
{
    return select(deviceId, true);
}

CameraExchange::Session CameraExchange::current()
{
    return Session(*this);
}

void CameraExchange::forgetOpenCamera()
{
    std::lock_guard lock(mutex_);
    openCamera_ = 0;
}

void CameraExchange::CancelTransfers()
{
    CVAbortTransfers();
}

CameraExchange::Session CameraExchange::select(int32_t deviceId, bool always)
{
    // The Session is built first so the lock is held before openCamera_ is compared or changed.
    Session session(*this);
    // A failed open leaves openCamera_ 0, so the next open() tries again. A deviceId of 0 or less
    // always calls the transport, because 0 would otherwise match the "none open" value. For
    // example, open(2) with camera 2 cached skips CVOpenDevice, while open(3) calls it.
    if (always || deviceId != openCamera_ || deviceId <= 0)
        openCamera_ = CVOpenDevice(kVendorId, kProductId, deviceId) == 1 ? deviceId : 0;
    return session;
}

int32_t CameraExchange::Session::send(const Packet &packet)
{
    // The transport takes a mutable pointer but only reads from it.
    std::array<uint8_t, Packet::kCapacity> bytes{};
    std::copy(packet.bytes().begin(), packet.bytes().end(), bytes.begin());
    return CVBulkOutEP1_SendData(bytes.data(), static_cast<int32_t>(packet.size()));
}

Reply CameraExchange::Session::receive(size_t length)
{
    Reply reply;
    reply.length = std::min(length, kMaxReplyLength);
    // A zero-length reply counts as complete and the transport is never read.
    if (reply.length == 0) {
        reply.complete = true;
        return reply;
    }
    const int32_t got = CVBulkInEP1_GetData(reply.bytes.data(), static_cast<int32_t>(reply.length));
    // Only an exact byte count is complete; a short read or -1 is not.
    reply.complete = got == static_cast<int32_t>(reply.length);
    // A failed or short read may leave anything in the buffer past what it delivered.
    const size_t valid = got > 0 ? std::min<size_t>(static_cast<size_t>(got), reply.length) : 0;
    // For example, length 8 with got 5 zeroes bytes 5 onward, and got -1 zeroes the whole buffer.
    std::fill(reply.bytes.begin() + static_cast<std::ptrdiff_t>(valid), reply.bytes.end(), 0);
    return reply;
}

Reply CameraExchange::Session::exchange(const Packet &packet, size_t replyLength)
{
    send(packet);
    return receive(replyLength);
}

QueuedOutcome CameraExchange::Session::sendQueued(const TUSBCommand &command)
{
    QueuedOutcome outcome;
    const Reply reply = exchange(Packet(command), replyLength(command.Code));
    switch (command.Code) {
    case CMD_SET_WORK_MODE:
        outcome.workMode = command.Payload[0];
        outcome.pauseMs = kLongCommandPauseMs;
        break;
    case CMD_SET_CCD_FREQUENCY:
        outcome.pauseMs = kLongCommandPauseMs;
        break;
    case CMD_GET_GPIO_INPUT:
        // On a short reply gpioInput stays empty rather than holding zeroed bytes.
        if (reply.complete) outcome.gpioInput = decodeGpioInput(reply);
        break;
    case CMD_GET_FRAME_STATUS:
        outcome.frameStatus = decodeFrameStatus(reply);
        break;
    case CMD_SET_RESOLUTION: {
        QueuedOutcome::Resolution resolution;
        // The payload holds columns in bytes 0–1, rows in bytes 2–3 and the bin mode in byte 4.
        resolution.columns = bigEndian16(command.Payload, 0);
        resolution.rows = bigEndian16(command.Payload, 2);
        resolution.resolutionIndex = ResIndexOf(resolution.columns, resolution.rows);
        resolution.binCode = binCodeOf(command.Payload[4]);
        outcome.resolution = resolution;
        outcome.pauseMs = kLongCommandPauseMs;
        break;
    }
    case CMD_SET_XY_START:
        outcome.pauseMs = kXYStartPauseMs;
        break;
    default:
        break;
    }
    return outcome;
}

int32_t CameraExchange::Session::setEndpoint(uint8_t address, int32_t timeoutMs,
                                             int32_t transferSize)
{
    return CVSetEPParameters(address, timeoutMs, transferSize);
}

int32_t CameraExchange::Session::readFrames(uint8_t *buffer, int32_t length, uint8_t trigger)
{
    // Starts at -1 so that a call which leaves the count unwritten reports failure.
    int32_t count = -1;
    CVBulkInEP2_GetRawData2(buffer, length, &count, trigger);
    return count;
}

} // namespace camera
