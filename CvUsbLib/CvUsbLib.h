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
    // The frame endpoint of a camera (its Step). What the transport believes of it rests on
    // what the camera said (its frame status) or showed (what reads and looks took); where
    // neither tells, it looks.
    //
    //  frames     entered by                        before a request           before a read
    //  InStep     a read ended short, a drain,      -                          -
    //             a request's look found no frame
    //  Asked      a request (GetRawData2 or 0x34)   drain                      -
    //  Taken      a read filled its buffer, or      look, unless the reads     -
    //             answered empty on a wait for      took every frame asked for
    //             quiet or on what the camera       by the size learnt; frames
    //             showed, not said                  found: drain
    //  BrokenOff  a read broke off part-way         drain                      drain
    //
    //  endBefore   a request finds that the packet     its first read takes a zero-length
    //              ending the transfer before it       packet:
    //  Seen        was taken, or none ends it: fewer   it is this request's own end: 0 at once
    //              frames than asked were sent
    //  ShownSilent none ends it: the camera has shown  it is this request's own end: 0 at once,
    //              that it ends such transfers         and the next request looks first (Taken)
    //              silently
    //  MayCome...  may still come: nothing tells, the  this request's status showed a frame
    //              request before may not have         held: it is the end before, read on;
    //              reached the camera, or the camera   else read on for at most a drain's
    //              ends such a transfer with one (a    quiet: what comes shows the end before;
    //              look or a drain may have taken it   nothing, this request's own end: 0, and
    //              unseen, as its wait ran out)        the next request looks first (Taken)
    //
    // How the camera ends a transfer of every frame asked for (fullTransferEnd) shows in a
    // packet found after one, or in none before the next request's own end, twice.
    /// How far a camera's frame endpoint may be behind what the host asked of it.
    enum class FrameStep {
        InStep,
        /// Frames were asked for and no read has ended well since: they may still be on
        /// their way, so a new request must not be answered by them. A read without a
        /// request still takes them.
        Asked,
        /// Reads took frames of the request and the last one filled its buffer, or answered
        /// it empty on a wait for quiet or on what the camera showed rather than said, so
        /// frames it asked for may still wait on the endpoint, where a new request must not
        /// find them.
        Taken,
        /// A frame read broke off part-way: the next read must not take the rest of its
        /// frames for the start of a frame.
        BrokenOff,
    };
    /// How the camera ends the transfer of every frame a request asked for, as it showed.
    enum class FullTransferEnd { Unknown, Silent, ZeroLengthPacket };
    /// Whether the packet that ends the transfer before the latest request may still come
    /// ahead of the answer to it.
    enum class EndBefore {
        Seen,
        /// None comes, as the camera has shown rather than said: a first packet is this
        /// request's own end, and the next request looks first.
        ShownSilent,
        /// It may: nothing tells whether the camera sent every frame asked for, or it did and
        /// ends such a transfer with the packet.
        MayCome,
        /// It may: the camera sent every frame asked for; how it ends such a transfer is
        /// not known yet.
        MayComeAfterEveryFrame,
    };
    /// What the camera's latest frame status said: the frames it holds at least (it holds
    /// fewer only by the frames asked for or discarded since) and the pixels of each.
    struct HeldFrames {
        int32_t frames = 0;
        uint32_t pixels = 0;
    };
    /// The latest request for frames, and what reads, looks and drains took of the camera's
    /// answer since.
    struct FrameRequest {
        int32_t asked = 0;
        size_t taken = 0;
        /// The pixels of each frame, from the frame status before the request; 0 when none
        /// told, or a command since may have changed the frames.
        uint32_t pixels = 0;
        /// That status showed the camera held every frame asked for, so it sends them all.
        bool heldEvery = false;
        /// It showed the camera held a frame, so the transfer starts with one.
        bool heldAny = false;
        /// A read, a look or a drain took the packet that ends the transfer.
        bool endSeen = false;
        /// A look after the reads found nothing, or a drain reached quiet: all the camera
        /// sent was taken.
        bool allTaken = false;
        /// Its write did not go out whole (a stop or a failure): the camera may not have got
        /// it, and may still owe the end of the transfer before it.
        bool mayNotHaveGone = false;
        /// The camera sent every frame asked for, as far as it said or the reads showed.
        bool sentAll(size_t frameBytes) const;
        /// The camera sent fewer frames than asked for, as the reads that took all it sent
        /// show.
        bool sentFewer(size_t frameBytes) const;
    };
    /// What a transfer cut short may have left on the way from one camera, and what the
    /// camera has said of its frames. A camera keeps answering what it was asked, so this
    /// holds across switches to other cameras and new starts of the transport while the camera
    /// stays on the bus.
    struct Step {
        /// A reply read ended before its reply came: the next command must not be
        /// answered by it.
        bool replies = false;
        /// The latest command asked for the frame status, and no read has taken its reply yet.
        bool statusAsked = false;
        FrameStep frames = FrameStep::InStep;
        FrameRequest request;
        /// The camera's latest frame status, while no command since may have changed its
        /// frames; none when it gave none or an error.
        std::optional<HeldFrames> held;
        /// The bytes of one frame, learnt when the reads of a request the camera held every
        /// frame of had taken all it sent, and a frame of the pixels its status gave has that
        /// size: reads that take as many such frames as their request asked for leave nothing
        /// behind. 0 while unknown; forgotten by a command that may change the frames.
        size_t frameBytes = 0;
        /// Settled by each request, until its first read took something.
        EndBefore endBefore = EndBefore::Seen;
        FullTransferEnd fullTransferEnd = FullTransferEnd::Unknown;
        /// Transfers of every frame asked for that no packet ended before the next request's
        /// own end; two show that the camera ends such transfers silently, since one may be a
        /// packet that libusb reported as nothing, or that came too late.
        int silentEnds = 0;
        bool keepsNothing() const
        {
            return !replies && !statusAsked && frames == FrameStep::InStep && !held &&
                   frameBytes == 0 && request.asked == 0 && endBefore == EndBefore::Seen &&
                   fullTransferEnd == FullTransferEnd::Unknown && silentEnds == 0;
        }
        /// The reads took every frame the request asked for, by the frame size learnt.
        bool tookWholeRequest() const
        {
            return frameBytes > 0 && request.asked > 0 &&
                   request.taken == frameBytes * static_cast<size_t>(request.asked);
        }
    };
    /// A camera as the transport tells it from others: its identity, and the address the bus
    /// gave it when it came on (units without a serial number look alike; a camera that left
    /// the bus comes back with another address, owing nothing).
    struct CameraKey {
        /// First, so that comparing keys mostly ends at it rather than at the strings.
        uint64_t address = 0;
        DeviceIdentity identity;
        friend bool operator==(const CameraKey &, const CameraKey &) = default;
    };
    /// What a look at the frame endpoint found.
    enum class Look {
        Nothing,
        /// A zero-length packet: the end of a transfer whose bytes were all read; it owes nothing.
        TransferEnd,
        Frames,
    };

    /// A device of this identity is one of our cameras with these identifiers.
    static bool isOurCamera(const DeviceIdentity &id, uint16_t vendorId, uint16_t productId);
    void unbindEndpoints();
    void bindEndpoints();
    /// A transfer on a bound endpoint, waiting up to its time-out; Failed without one.
    UsbStatus synchronous(const std::optional<Endpoint> &endpoint, uint8_t *buffer, int32_t length,
                          size_t &done);
    /// The open camera's step, made when it has none; none when no camera is open.
    Step *openStep();
    /// Forgets the open camera's step.
    void forgetOpenCamera();
    /// Forgets the cameras that are back in step and keep nothing.
    void forgetCamerasInStep();
    /// Forgets the cameras that are not among `present`: they left the bus.
    void forgetCamerasGone(const std::vector<CameraKey> &present);
    /// Reads and drops the reply that the reply endpoint still owes, until it comes or the
    /// endpoint stays quiet; false when a stop cut the wait short.
    bool dropOwedReply();
    /// Reads and drops what the frame endpoint holds until it stays quiet, to bring it back in
    /// step before it is used again, noting what it took of `request`; false when a stop cut
    /// the drain short.
    bool drainFrames(FrameRequest &request);
    /// Brings the open camera's frame endpoint back in step before a read or a request for
    /// frames (`newRequest`); false when a stop cut that short.
    bool frameEndpointInStep(bool newRequest);
    /// Whether frames of the latest request may wait on the endpoint, looking when the reads
    /// do not tell; none when a stop cut the look short.
    std::optional<bool> framesLeftOfTheRequest(Step &step);
    /// Whether the end of the latest request's transfer may still come, as a new request goes
    /// out.
    static EndBefore endOfTheRequestBefore(const Step &step);
    /// Learns the frame size from the reads of the latest request, which took all the camera
    /// sent for it, when what the camera said vouches for it.
    static void learnFrameBytes(Step &step);
    /// What a command to the camera tells of the frames it holds.
    static void noteCommand(Step &step, std::span<const uint8_t> command);
    /// What a reply read from the camera tells: the frame status asked for.
    static void noteReply(Step &step, std::span<const uint8_t> reply);
    /// What a frame status reply says the camera holds; none for an error or a reply cut
    /// short.
    static std::optional<HeldFrames> framesHeldBy(std::span<const uint8_t> reply);
    /// One look at the frame endpoint that does not wait, noting what it took of `request`;
    /// none when a stop cut it short.
    std::optional<Look> lookAtFrames(FrameRequest &request);
    bool queueFrameRead(uint8_t *buffer, int32_t length, bool newRequest);
    /// Queues the frame read into `buffer`, its completion on frameDone_.
    bool beginFrameRead(uint8_t *buffer, int32_t length);
    /// Writes a request for frames (0x34, the count in its third byte), noting it as the
    /// latest request; the endpoint is in step.
    int32_t sendFrameRequest(uint8_t *request, int32_t length);
    int32_t completeFrameRead(uint8_t *buffer, int32_t length);
    /// How the queued frame read ended.
    struct FrameReadEnd {
        UsbStatus status = UsbStatus::Failed;
        size_t done = 0;
        /// The wait ran out and cut the read short.
        bool waitedOut = false;
        /// It answered empty on a wait for quiet or on what the camera showed: frames of its
        /// request may still come.
        bool unsure = false;
    };
    /// Waits up to `timeout` for the queued frame read, cutting it short after that, and
    /// finishes it.
    FrameReadEnd awaitFrameRead(Millis timeout);
    /// After the first read since a request took a zero-length packet where the end of the
    /// transfer before may still have come: reads again into the same buffer.
    FrameReadEnd readPastALateEnd(Step &step, uint8_t *buffer, int32_t length);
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
