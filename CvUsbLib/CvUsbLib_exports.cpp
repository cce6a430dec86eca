// The exported functions: each forwards to the transport; no exception gets out.

#include "CvUsbLib.h"

#include <ZapCameraUsbLib.h>

#include <type_traits>
#include <utility>

// The caller's window goes straight to the message loop.
static_assert(std::is_same_v<CV_HWND, cvp::HWND>);

namespace
{

template <class F> int32_t guarded(int32_t failure, F &&f) noexcept
{
    try {
        return std::forward<F>(f)();
    } catch (...) {
        return failure; // the export's documented failure code
    }
}

cvusb::CvUsbLib &lib()
{
    return cvusb::CvUsbLib::instance();
}

} // namespace

#define CV_EXPORT extern "C" __attribute__((visibility("default")))

/// Reads a reply from the reply endpoint (the first bulk IN endpoint). A read cut short or
/// timed out before the reply came leaves it to come later: a later read that takes it, with
/// no command in between, takes that reply; else the camera's next command write drops it. A
/// reply that came just as the time-out or a stop ended the read is answered.
/// \param[out] buffer receives up to `length` bytes
/// \retval bytes read (may be fewer than length)
/// \retval -1 no open device, bad buffer or length, failure or time-out
/// Not thread-safe, like every export: callers serialise.
CV_EXPORT int32_t CV_STDCALL CVBulkInEP1_GetData(uint8_t *buffer, int32_t length)
{
    return guarded(-1, [&] { return lib().readReply(buffer, length); });
}

/// Queues a frame read on endpoint 0x82, then (trigger not 0) asks the camera for `trigger`
/// frames with the command 0x34 0x01 trigger, then waits for the read; with length 0 or less
/// it only asks. What the frame endpoint holds is dropped first, until it stays quiet for
/// 50 ms, when an earlier read of this camera broke off part-way, or (trigger not 0) when
/// frames an earlier request asked for were not all read, so the request is never answered
/// by them: no read took any of them yet, or the last read filled its buffer and one look
/// that does not wait finds more on the endpoint. No look is made when the reads took as many
/// frames as the request asked for, by the frame size learnt from an earlier request read
/// whole that the camera's frame status (the reply to 0x33: frames waiting, columns and rows)
/// showed it held every frame of, less the frames asked for or discarded (0x35) since; a
/// command other than 0x33, 0x34 and 0x35 may change the frames, and the size is learnt anew.
/// Some cameras end a transfer of every frame asked for with a zero-length packet; none ends
/// one of fewer frames so. Such a packet that the first read after a request takes may be the
/// end of the transfer before, come late: where this request's frame status showed a frame
/// held, it is, and the read goes on for this request's frames. Where that end may still have
/// been owed (nothing tells whether the transfer before held every frame asked for, or it did
/// and the camera ends such transfers so, or the request before may not have reached the
/// camera), the read goes on for at most 50 ms: what comes shows that the packet came late,
/// and the read takes it; nothing, that it was this request's own end: the read answers 0, and
/// the next request looks at the endpoint first. Where the transfer before held fewer frames
/// than asked, its end was taken, or the camera has shown that it ends a transfer of every
/// frame silently (twice no packet came before the next request's own end), the packet is
/// this request's own end and the read answers 0 at once; on what the camera showed rather
/// than said, the next request looks at the endpoint first. An empty request answers 0 and never
/// waits the frame time-out. A stop that cuts the look or the drop short answers -1 (count)
/// and sends nothing.
/// \param[out] buffer receives up to `length` bytes of frame data
/// \param[out] count bytes read; -1 on failure, no frame endpoint or a null buffer; 0 when
///             length is 0 or less. With a null count nothing happens.
/// \retval 1 always
CV_EXPORT int32_t CV_STDCALL CVBulkInEP2_GetRawData2(uint8_t *buffer, int32_t length,
                                                     int32_t *count, uint8_t trigger)
{
    return guarded(1, [&] { return lib().readFramesTriggered(buffer, length, count, trigger); });
}

/// Reads frame data from endpoint 0x82 through the queued read; frames an earlier request
/// asked for are read as they come, but the rest of a read that broke off part-way is dropped
/// first, as CVBulkInEP2_GetRawData2 does.
/// \retval bytes read
/// \retval -1 no frame endpoint, bad buffer or length, failure or time-out
CV_EXPORT int32_t CV_STDCALL CVBulkInEP2_GetRawData(uint8_t *buffer, int32_t length)
{
    return guarded(-1, [&] { return lib().readFrames(buffer, length); });
}

/// Writes a command packet to the command endpoint (the first bulk OUT endpoint). When a reply
/// read of this camera was cut short or timed out and no later read took the reply, that
/// reply is dropped first: the reply endpoint is read until it comes, or until it stays quiet
/// for 50 ms, so no later command takes it for its own; a stop that cuts that wait short
/// answers -1 and sends nothing. A camera is known by its identity (vendor and product
/// identifiers, manufacturer and serial-number strings) and the address the bus gave it when
/// it came on, so what it still owes outlives a new count and CVUSBUnInit with CVUSBInit,
/// and goes with the camera when it leaves the bus or is reset (CVResetDevice). A request for
/// frames (0x34, with a count of at least one in its third byte) is one as
/// CVBulkInEP2_GetRawData2 makes it: the frame endpoint is brought in step first, as there, and
/// the reads after it are this request's.
/// \param[in] buffer `length` bytes to send
/// \retval bytes written
/// \retval -1 no open device, bad buffer or length, failure or time-out
CV_EXPORT int32_t CV_STDCALL CVBulkOutEP1_SendData(uint8_t *buffer, int32_t length)
{
    return guarded(-1, [&] { return lib().sendCommand(buffer, length); });
}

/// \retval 0..255 the number of devices on the bus; 0 before CVUSBInit
CV_EXPORT int32_t CV_STDCALL CVCypressDevices(void)
{
    return guarded(0, [] { return lib().cypressDevices(); });
}

/// Opens the n-th (1-based) device accepted by CVOurDevices, trusting what the count read of
/// it (no descriptor is read again). vendorId and productId are not looked at.
/// \retval 1 the device is open and its endpoints are bound (time-outs 10000 ms)
/// \retval 0 no such device or it cannot be opened; nothing is open then
CV_EXPORT int32_t CV_STDCALL CVOpenDevice(int32_t vendorId, int32_t productId, int32_t n)
{
    (void)vendorId;
    (void)productId;
    return guarded(0, [&] { return lib().openDevice(n); });
}

/// Flags the devices with this vendor and product identifier whose manufacturer string
/// holds the maker word; earlier flags stay set. Closes the open device.
/// \retval number of devices accepted by this call; 0 before CVUSBInit
CV_EXPORT int32_t CV_STDCALL CVOurDevices(int32_t vendorId, int32_t productId)
{
    return guarded(0, [&] { return lib().ourDevices(vendorId, productId); });
}

/// Cycles the open device's port so that it enumerates again.
/// \retval 1 always
CV_EXPORT int32_t CV_STDCALL CVReConnectDevice(void)
{
    return guarded(1, [] { return lib().reconnectDevice(); });
}

/// Resets the open device's port.
/// \retval 1 always
CV_EXPORT int32_t CV_STDCALL CVResetDevice(void)
{
    return guarded(1, [] { return lib().resetDevice(); });
}

/// Sets the time-out and transfer size of the command (0x01), reply (0x81) or frame (0x82)
/// endpoint until the next opening; the size is rounded up to whole packets. A time-out of
/// 0 makes each transfer one attempt that does not wait; a negative one waits without limit.
/// \retval 1 set
/// \retval 0 another address, an unbound endpoint or a negative size; nothing changes
CV_EXPORT int32_t CV_STDCALL CVSetEPParameters(uint8_t address, int32_t timeoutMs,
                                               int32_t transferSize)
{
    return guarded(0,
                   [&] { return lib().setEndpointParameters(address, timeoutMs, transferSize); });
}

/// Creates the device object; `window` (0 for none) receives device-change notices on its
/// thread's message loop. Opens device 0 when present and clears the accepted flags.
/// \retval 1 done
/// \retval 0 the device object could not be created
CV_EXPORT int32_t CV_STDCALL CVUSBInit(CV_HWND window)
{
    return guarded(0, [&] { return lib().init(window); });
}

/// Destroys the device object: closes the device, withdraws the notices.
/// \retval 1 always
CV_EXPORT int32_t CV_STDCALL CVUSBUnInit(void)
{
    return guarded(1, [] { return lib().uninit(); });
}

/// Cuts short every transfer in progress on the open device: a command write, a reply read or
/// a frame read another thread waits in answers -1 (count -1) at once, its buffer let go. A
/// transfer begun after the call returns is not affected. The one export that is thread-safe:
/// it is meant to be called while another thread is inside one of the others, e.g. to stop
/// that thread without waiting out the endpoint's time-out.
/// \retval 1 always; nothing happens before CVUSBInit or with nothing in progress
CV_EXPORT int32_t CV_STDCALL CVAbortTransfers(void)
{
    return guarded(1, [] { return lib().abortTransfers(); });
}
