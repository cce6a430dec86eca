#include "CvUsbLib.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace cvusb
{

namespace
{

constexpr char kMakerWord[] = "Corvane";
constexpr size_t kMaxMakerBytes = 128;
constexpr uint8_t kCommandAddress = 0x01;
constexpr uint8_t kReplyAddress = 0x81;
constexpr uint8_t kFrameAddress = 0x82;
constexpr uint8_t kFrameStatus = 0x33;
constexpr uint8_t kTransferFrames = 0x34;
constexpr uint8_t kDiscardFrames = 0x35;
/// Draining what a cut transfer left on an endpoint: pieces, and the quiet that ends it.
constexpr size_t kDrainPiece = 0x10000;
/// A look at an endpoint, or the read of one reply, takes at most one packet of a USB 2.0 bulk
/// endpoint.
constexpr size_t kLargestPacket = 512;
constexpr int kMaxDrainPieces = 0xB00000 / kDrainPiece + 1; // the largest read the SDK makes
constexpr Millis kDrainQuietMs = 50;
/// A frame on the wire: its pixels, one or two bytes each, padded to whole blocks, then a
/// trailer of one block.
constexpr size_t kFrameBlock = 512;
/// The reply to the frame status: a header of two bytes, the frames waiting, the columns and
/// rows (big-endian) and the bin code; all ones where the camera reports an error.
constexpr size_t kFrameStatusReplyBytes = 8;

/// What a transfer answers: the bytes moved, or -1.
int32_t resultOf(UsbStatus status, size_t done)
{
    return status == UsbStatus::Ok ? static_cast<int32_t>(done) : -1;
}

/// The camera may still send what the transfer was waiting for.
bool answerMayFollow(UsbStatus status)
{
    return status == UsbStatus::TimedOut || status == UsbStatus::Aborted;
}

/// The commands of the frame stream, which ask about, send or drop frames the camera holds:
/// every other command may change the frames it makes, or drop those it holds.
bool leavesTheFramesAsTheyAre(std::span<const uint8_t> command)
{
    return !command.empty() && (command[0] == kFrameStatus || command[0] == kTransferFrames ||
                                command[0] == kDiscardFrames);
}

/// The bytes a frame of an image of `image` bytes takes on the wire.
size_t frameOfImage(size_t image)
{
    return (image + kFrameBlock - 1) / kFrameBlock * kFrameBlock + kFrameBlock;
}

/// Whether frames of `pixels` pixels take `bytes` on the wire, at one or two bytes a pixel.
bool isFrameOf(size_t bytes, uint32_t pixels)
{
    return pixels > 0 &&
           (bytes == frameOfImage(pixels) || bytes == frameOfImage(2 * size_t{pixels}));
}

/// A frame command: a request for frames (0x34, with a count of at least one).
bool isFrameRequest(std::span<const uint8_t> command)
{
    return command.size() >= 3 && command[0] == kTransferFrames && command[2] > 0;
}

/// How long a read waits for what may follow: the quiet a drain waits for, or less.
Millis quietWithin(Millis timeout)
{
    return timeout < 0 ? kDrainQuietMs : std::min(timeout, kDrainQuietMs);
}

bool isIn(uint8_t address)
{
    return (address & 0x80) != 0;
}

/// Refuses what would make a transfer touch memory it was not given.
bool validBuffer(const uint8_t *buffer, int32_t length)
{
    return length >= 0 && (buffer != nullptr || length == 0);
}

std::span<uint8_t> bufferSpan(uint8_t *buffer, int32_t length)
{
    return {buffer, static_cast<size_t>(length)};
}

char32_t decodeUtf16At(const std::u16string &s, size_t &i)
{
    const char32_t c = s[i];
    const bool high = c >= 0xD800 && c < 0xDC00;
    if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
        return 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    return c;
}

/// UTF-8 whatever the host's locale; an unpaired surrogate is no character and becomes '?'.
std::string utf8Of(char32_t c)
{
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (c >= 0xD800 && c < 0xE000) return "?";
    if (c < 0x80) return {byte(c)};
    if (c < 0x800) return {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))};
    if (c < 0x10000)
        return {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))};
    return {byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)),
            byte(0x80 | (c & 0x3F))};
}

} // namespace

std::string manufacturerToMultibyte(const std::u16string &utf16)
{
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char32_t c = decodeUtf16At(utf16, i);
        if (c == 0) break;
        const std::string bytes = utf8Of(c);
        if (out.size() + bytes.size() > kMaxMakerBytes) break; // never half a character
        out += bytes;
    }
    return out;
}

size_t roundUpToPackets(size_t bytes, uint16_t maxPacketSize)
{
    if (maxPacketSize == 0) return bytes;
    return (bytes + maxPacketSize - 1) / maxPacketSize * maxPacketSize;
}

CvUsbLib &CvUsbLib::instance()
{
    // No static destructor ends the transport: at process exit those run before any library's
    // unload handler, newest object first across all libraries, so the transport (made after
    // the camera engine) went while the engine's grabber still read from it. Its end is the
    // unload handler below.
    alignas(CvUsbLib) static std::byte storage[sizeof(CvUsbLib)];
    static CvUsbLib *const lib = new (storage) CvUsbLib;
    return *lib;
}

namespace
{

/// The library's unload, at dlclose or at process exit: unload handlers run for the libraries
/// that use the transport first, so nothing reads from it any more. Its device object, event
/// and notices go with it.
__attribute__((destructor)) void UnloadTransport()
{
    CvUsbLib::instance().unload();
}

} // namespace

int32_t CvUsbLib::init(cvp::HWND window)
{
    // A second init replaces the first device object rather than leaking it.
    uninit();
    accepted_ = {};
    // The event first: a device object never exists without it.
    frameDone_ = std::make_unique<cvp::AutoResetEvent>();
    std::unique_ptr<UsbClient> client = makeUsbClient(window);
    if (client->deviceCount() > 0) client->open(0);
    std::lock_guard lock(clientMutex_);
    client_ = std::move(client);
    return 1;
}

int32_t CvUsbLib::uninit()
{
    std::unique_ptr<UsbClient> client;
    {
        std::lock_guard lock(clientMutex_);
        client = std::move(client_);
    }
    // Its end waits for its own threads; an abort meanwhile finds no client and returns.
    client.reset();
    unbindEndpoints();
    frameDone_.reset();
    // The count goes with the device object; the transport itself is never destroyed, so
    // nothing of it may stay behind an unload.
    driverDeviceCount_ = 0;
    accepted_ = {};
    return 1;
}

void CvUsbLib::unload()
{
    uninit();
    std::vector<std::pair<CameraKey, Step>>().swap(steps_);
}

int32_t CvUsbLib::cypressDevices()
{
    if (!client_) return 0;
    driverDeviceCount_ = static_cast<uint8_t>(client_->deviceCount());
    return driverDeviceCount_;
}

bool CvUsbLib::isOurCamera(const DeviceIdentity &id, uint16_t vendorId, uint16_t productId)
{
    return id.vendorId == vendorId && id.productId == productId &&
           manufacturerToMultibyte(id.manufacturer).find(kMakerWord) != std::string::npos;
}

int32_t CvUsbLib::ourDevices(int32_t vendorId, int32_t productId)
{
    if (!client_) return 0;
    unbindEndpoints(); // the walk below closes whatever was open
    driverDeviceCount_ = static_cast<uint8_t>(client_->deviceCount());
    int32_t accepted = 0;
    // Only the indices that have a flag can be accepted; later devices are left out.
    const size_t last = std::min<size_t>(driverDeviceCount_, kFlagCount);
    const bool wanted =
        vendorId >= 0 && vendorId <= 0xFFFF && productId >= 0 && productId <= 0xFFFF;
    const auto vid = static_cast<uint16_t>(vendorId);
    const auto pid = static_cast<uint16_t>(productId);
    std::vector<CameraKey> present;
    for (size_t i = 0; wanted && i < last; ++i) {
        CameraKey device;
        if (!client_->open(static_cast<int>(i)) || !client_->identity(device.identity)) continue;
        device.address = client_->busAddress();
        present.push_back(device);
        if (isOurCamera(device.identity, vid, pid)) {
            accepted_[i] = device.identity;
            ++accepted;
        }
    }
    client_->close();
    if (wanted) forgetCamerasGone(present);
    return accepted;
}

int32_t CvUsbLib::openDevice(int32_t n)
{
    if (!client_) return 0;
    unbindEndpoints();
    forgetCamerasInStep();
    const size_t last = std::min<size_t>(driverDeviceCount_, kFlagCount);
    int32_t seen = 0;
    for (size_t j = 0; j < last && n > 0; ++j) {
        if (!accepted_[j] || ++seen < n) continue;
        if (client_->open(static_cast<int>(j), &*accepted_[j])) {
            bindEndpoints();
            openCamera_ = CameraKey{client_->busAddress(), *accepted_[j]};
            return 1;
        }
        break;
    }
    client_->close();
    return 0;
}

void CvUsbLib::forgetOpenCamera()
{
    if (!openCamera_) return;
    std::erase_if(steps_, [&](const auto &camera) { return camera.first == *openCamera_; });
}

void CvUsbLib::forgetCamerasInStep()
{
    std::erase_if(steps_, [](const auto &camera) { return camera.second.keepsNothing(); });
}

void CvUsbLib::forgetCamerasGone(const std::vector<CameraKey> &present)
{
    std::erase_if(steps_, [&](const auto &camera) {
        return std::find(present.begin(), present.end(), camera.first) == present.end();
    });
}

void CvUsbLib::unbindEndpoints()
{
    openCamera_.reset();
    command_.reset();
    reply_.reset();
    frame_.reset();
}

void CvUsbLib::bindEndpoints()
{
    unbindEndpoints();
    for (const EndpointInfo &info : client_->endpoints()) {
        const Endpoint endpoint{info.address, info.maxPacketSize, kDefaultTimeoutMs};
        if (info.bulk && !isIn(info.address) && !command_) command_ = endpoint;
        if (info.bulk && isIn(info.address) && !reply_) reply_ = endpoint;
        if (info.address == kFrameAddress && !frame_) frame_ = endpoint;
    }
}

UsbStatus CvUsbLib::synchronous(const std::optional<Endpoint> &endpoint, uint8_t *buffer,
                                int32_t length, size_t &done)
{
    if (!client_ || !endpoint || !validBuffer(buffer, length)) return UsbStatus::Failed;
    return client_->transfer(endpoint->address, bufferSpan(buffer, length), endpoint->timeout,
                             done);
}

CvUsbLib::Step *CvUsbLib::openStep()
{
    if (!openCamera_) return nullptr;
    const auto found = std::find_if(steps_.begin(), steps_.end(), [&](const auto &camera) {
        return camera.first == *openCamera_;
    });
    if (found != steps_.end()) return &found->second;
    return &steps_.emplace_back(*openCamera_, Step{}).second;
}

int32_t CvUsbLib::sendCommand(uint8_t *buffer, int32_t length)
{
    Step *step = openStep();
    // The reply a read gave up on would answer this command.
    if (step && step->replies && client_ && reply_) {
        if (!dropOwedReply()) return -1;
        step->replies = false;
    }
    // A request for frames is one however it reaches the camera.
    if (validBuffer(buffer, length) && isFrameRequest(bufferSpan(buffer, length)))
        return frameEndpointInStep(true) ? sendFrameRequest(buffer, length) : -1;
    if (step && validBuffer(buffer, length)) noteCommand(*step, bufferSpan(buffer, length));
    size_t done = 0;
    const UsbStatus status = synchronous(command_, buffer, length, done);
    return resultOf(status, done);
}

int32_t CvUsbLib::readReply(uint8_t *buffer, int32_t length)
{
    size_t done = 0;
    UsbStatus status = synchronous(reply_, buffer, length, done);
    // A reply is one short packet: one that came as the time-out or a stop ended the read is
    // whole, and the caller gets it.
    if (answerMayFollow(status) && done > 0) status = UsbStatus::Ok;
    Step *step = openStep();
    // With no command in between, a read that takes a reply takes the one given up on.
    if (step && (answerMayFollow(status) || status == UsbStatus::Ok))
        step->replies = status != UsbStatus::Ok;
    if (step && status == UsbStatus::Ok)
        noteReply(*step, bufferSpan(buffer, static_cast<int32_t>(done)));
    return resultOf(status, done);
}

void CvUsbLib::noteCommand(Step &step, std::span<const uint8_t> command)
{
    step.statusAsked = !command.empty() && command[0] == kFrameStatus;
    if (!leavesTheFramesAsTheyAre(command)) {
        // Frames sent after such a command may be of another size, and the camera may no
        // longer hold what it said: neither its frame status nor the reads of the latest
        // request tell their size. What the camera sent for that request stays as it was.
        step.frameBytes = 0;
        step.request.pixels = 0;
        step.held.reset();
        return;
    }
    // A request or a discard takes its frames from those the camera holds.
    if (step.held && command[0] != kFrameStatus && command.size() >= 3)
        step.held->frames -= std::min<int32_t>(command[2], step.held->frames);
}

std::optional<CvUsbLib::HeldFrames> CvUsbLib::framesHeldBy(std::span<const uint8_t> reply)
{
    if (reply.size() < kFrameStatusReplyBytes) return std::nullopt;
    const auto bigEndian = [&](size_t at) { return uint32_t{reply[at]} << 8 | reply[at + 1]; };
    const uint32_t columns = bigEndian(3);
    const uint32_t rows = bigEndian(5);
    if (reply[2] == 0xFF || columns == 0xFFFF || rows == 0xFFFF || reply[7] == 0xFF)
        return std::nullopt;
    return HeldFrames{reply[2], columns * rows};
}

void CvUsbLib::noteReply(Step &step, std::span<const uint8_t> reply)
{
    if (!step.statusAsked) return;
    step.statusAsked = false;
    step.held = framesHeldBy(reply);
    // Frames of other pixels than those the size was learnt from are of another size.
    if (!step.held || !isFrameOf(step.frameBytes, step.held->pixels)) step.frameBytes = 0;
}

bool CvUsbLib::dropOwedReply()
{
    // A camera answers a command with one reply, read whole by one read: once it came, nothing
    // more is owed, so there is no need to wait for quiet after it.
    std::array<uint8_t, kLargestPacket> scratch;
    size_t done = 0;
    return client_->transfer(reply_->address, scratch, kDrainQuietMs, done) != UsbStatus::Aborted;
}

bool CvUsbLib::drainFrames(FrameRequest &request)
{
    // Nothing was asked of the endpoint since the cut transfer, so whatever comes now is
    // its answer. A stop may cut the wait for quiet short: then the answer may still come.
    std::vector<uint8_t> scratch(kDrainPiece);
    for (int i = 0; i < kMaxDrainPieces; ++i) {
        size_t done = 0;
        const UsbStatus status = client_->transfer(frame_->address, scratch, kDrainQuietMs, done);
        request.taken += done;
        // The end of the request's own transfer is the last end taken: the end of the transfer
        // before may come first. It holds across drains a stop cut short.
        if (done > 0 || status == UsbStatus::Ok)
            request.endSeen = status == UsbStatus::Ok && done < kDrainPiece;
        if (status == UsbStatus::Aborted) return false;
        if (status != UsbStatus::Ok) {
            request.allTaken = true;
            break;
        }
    }
    return true;
}

std::optional<CvUsbLib::Look> CvUsbLib::lookAtFrames(FrameRequest &request)
{
    std::array<uint8_t, kLargestPacket> scratch;
    size_t done = 0;
    const UsbStatus status = client_->transfer(frame_->address, scratch, 0, done);
    request.taken += done;
    if (status == UsbStatus::Aborted) return std::nullopt;
    if (done > 0) return Look::Frames;
    return status == UsbStatus::Ok ? Look::TransferEnd : Look::Nothing;
}

bool CvUsbLib::FrameRequest::sentAll(size_t frameBytes) const
{
    const auto frames = static_cast<size_t>(asked);
    return heldEvery || (asked == 1 && taken > 0) ||
           (frameBytes > 0 && asked > 0 && taken >= frameBytes * frames);
}

bool CvUsbLib::FrameRequest::sentFewer(size_t frameBytes) const
{
    // Frames are never smaller than at one byte a pixel.
    const size_t smallest = frameBytes > 0 ? frameBytes : pixels > 0 ? frameOfImage(pixels) : 0;
    return allTaken && smallest > 0 && asked > 0 && taken < smallest * static_cast<size_t>(asked);
}

std::optional<bool> CvUsbLib::framesLeftOfTheRequest(Step &step)
{
    // A host that reads whole what it asked for (the camera engine does) needs no look; the
    // end of the transfer may still come.
    if (step.tookWholeRequest()) return false;
    const bool answeredEmpty = step.request.taken == 0 && step.request.endSeen;
    const std::optional<Look> look = lookAtFrames(step.request);
    if (!look) return std::nullopt;
    if (*look == Look::Frames) {
        // Frames after a request answered empty: the packet its read took was the end of the
        // transfer before, come late, so the camera ends such transfers with one.
        if (answeredEmpty) step.fullTransferEnd = FullTransferEnd::ZeroLengthPacket;
        return true;
    }
    // The camera sent nothing more, or the zero-length packet that ends a transfer of every
    // frame asked for.
    if (*look == Look::TransferEnd) {
        step.request.endSeen = true;
        step.fullTransferEnd = FullTransferEnd::ZeroLengthPacket;
    } else {
        step.request.allTaken = true;
    }
    learnFrameBytes(step);
    return false;
}

CvUsbLib::EndBefore CvUsbLib::endOfTheRequestBefore(const Step &step)
{
    const FrameRequest &before = step.request;
    if (before.asked == 0 || before.endSeen) return EndBefore::Seen;
    // A request the camera may not have got tells nothing of the transfer before it.
    if (before.mayNotHaveGone) return EndBefore::MayCome;
    // A transfer of fewer frames than asked for ends with its last frame, or is only its end.
    if (before.sentFewer(step.frameBytes)) return EndBefore::Seen;
    if (step.fullTransferEnd == FullTransferEnd::Silent) return EndBefore::ShownSilent;
    if (before.sentAll(step.frameBytes) && step.fullTransferEnd == FullTransferEnd::Unknown)
        return EndBefore::MayComeAfterEveryFrame;
    return EndBefore::MayCome;
}

void CvUsbLib::learnFrameBytes(Step &step)
{
    // Only a camera that held every frame it was asked for sent as many as were asked for, and
    // only its frame status tells what size a frame may have.
    const FrameRequest &request = step.request;
    if (!request.heldEvery || request.pixels == 0 || request.asked <= 0) return;
    const auto asked = static_cast<size_t>(request.asked);
    if (request.taken % asked == 0 && isFrameOf(request.taken / asked, request.pixels))
        step.frameBytes = request.taken / asked;
}

bool CvUsbLib::frameEndpointInStep(bool newRequest)
{
    Step *step = openStep();
    if (!step || !client_ || !frame_) return true;
    bool behind =
        step->frames == FrameStep::BrokenOff || (newRequest && step->frames == FrameStep::Asked);
    // The rest of a request whose frames were taken in part waits on the endpoint already.
    if (newRequest && step->frames == FrameStep::Taken) {
        const std::optional<bool> left = framesLeftOfTheRequest(*step);
        if (!left) return false;
        behind = *left;
    }
    if (behind && !drainFrames(step->request)) return false;
    // The drain took whatever came, the end of the transfer before the request among it.
    if (behind) step->endBefore = EndBefore::Seen;
    if (newRequest) step->endBefore = endOfTheRequestBefore(*step);
    if (behind || newRequest) step->frames = FrameStep::InStep;
    return true;
}

bool CvUsbLib::queueFrameRead(uint8_t *buffer, int32_t length, bool newRequest)
{
    return client_ && frame_ && frameEndpointInStep(newRequest) && beginFrameRead(buffer, length);
}

bool CvUsbLib::beginFrameRead(uint8_t *buffer, int32_t length)
{
    frameDone_->reset();
    return client_->beginRead(frame_->address, bufferSpan(buffer, length), *frameDone_) ==
           UsbStatus::Ok;
}

CvUsbLib::FrameStep CvUsbLib::frameStepAfterRead(FrameStep before, UsbStatus status, size_t done,
                                                 int32_t length)
{
    // A read that broke off part-way leaves the rest of its frames on the way.
    if (status != UsbStatus::Ok) return done > 0 ? FrameStep::BrokenOff : before;
    // One that ends short: the camera ended its transfer, nothing of the request is left.
    if (done < static_cast<size_t>(length) || before == FrameStep::InStep) return FrameStep::InStep;
    return FrameStep::Taken;
}

CvUsbLib::FrameReadEnd CvUsbLib::awaitFrameRead(Millis timeout)
{
    FrameReadEnd end;
    // 0 looks once; only a negative time-out waits without limit, as the event's wait does.
    if (!frameDone_->wait(timeout)) {
        end.waitedOut = true;
        client_->abort();
        frameDone_->wait(-1); // the buffer is the caller's: wait until the read lets go
    }
    end.status = client_->finishRead(end.done);
    return end;
}

int32_t CvUsbLib::completeFrameRead(uint8_t *buffer, int32_t length)
{
    FrameReadEnd end = awaitFrameRead(frame_->timeout);
    Step *step = openStep();
    if (step && end.status == UsbStatus::Ok && end.done == 0) {
        if (step->endBefore == EndBefore::ShownSilent)
            end.unsure = true; // this request's own end, as the camera has shown
        else if (step->endBefore != EndBefore::Seen)
            end = readPastALateEnd(*step, buffer, length);
    }
    if (step) {
        // Whatever came shows that the end of the transfer before is no longer on its way.
        if (end.status == UsbStatus::Ok || end.done > 0) step->endBefore = EndBefore::Seen;
        if (end.status == UsbStatus::Ok && end.done < static_cast<size_t>(length))
            step->request.endSeen = true;
        // Frames of a request answered empty on what the quiet showed may still come: the next
        // request looks first.
        step->frames = end.unsure ? FrameStep::Taken
                                  : frameStepAfterRead(step->frames, end.status, end.done, length);
        step->request.taken += end.done;
    }
    return resultOf(end.status, end.done);
}

CvUsbLib::FrameReadEnd CvUsbLib::readPastALateEnd(Step &step, uint8_t *buffer, int32_t length)
{
    // The camera sends the end of the transfer before this request ahead of any frame of it, so
    // when this request's transfer starts with a frame the packet was that end. Else it may be
    // this request's own end, sent without a frame: even where that end before was owed, a look
    // or a drain may have taken it just as its wait ran out, which libusb reports as nothing.
    // What follows within a drain's quiet tells: anything, the end before; nothing, this
    // request's own.
    const bool framesFollow = step.request.heldAny;
    const bool afterEveryFrame = step.endBefore == EndBefore::MayComeAfterEveryFrame;
    step.endBefore = EndBefore::Seen;
    if (!beginFrameRead(buffer, length)) return {UsbStatus::Failed, 0, false, false};
    FrameReadEnd end =
        awaitFrameRead(framesFollow ? frame_->timeout : quietWithin(frame_->timeout));
    if (!framesFollow && end.waitedOut && end.done == 0) {
        // No packet ended the transfer of every frame asked for before this one's own end.
        if (afterEveryFrame && ++step.silentEnds >= 2)
            step.fullTransferEnd = FullTransferEnd::Silent;
        return {UsbStatus::Ok, 0, false, true};
    }
    if (step.fullTransferEnd == FullTransferEnd::Unknown &&
        (end.status == UsbStatus::Ok || end.done > 0))
        step.fullTransferEnd = FullTransferEnd::ZeroLengthPacket;
    // Frames came as the quiet ran out: the rest of them follows, read on as any read waits.
    if (!framesFollow && end.waitedOut && static_cast<int32_t>(end.done) < length) {
        const size_t before = end.done;
        if (!beginFrameRead(buffer + before, length - static_cast<int32_t>(before)))
            return {UsbStatus::Failed, before, false, false};
        end = awaitFrameRead(frame_->timeout);
        end.done += before;
    }
    return end;
}

int32_t CvUsbLib::readFrames(uint8_t *buffer, int32_t length)
{
    if (!validBuffer(buffer, length) || !queueFrameRead(buffer, length, false)) return -1;
    return completeFrameRead(buffer, length);
}

int32_t CvUsbLib::readFramesTriggered(uint8_t *buffer, int32_t length, int32_t *count,
                                      uint8_t trigger)
{
    if (count == nullptr) return 1;
    if (length > 0 && buffer == nullptr) {
        *count = -1;
        return 1;
    }
    // The read goes out before the request, so no frame byte can arrive unclaimed; a read
    // that could not be queued sends no request, or the frames would wait for the next read.
    const bool queued = length > 0 && queueFrameRead(buffer, length, trigger != 0);
    if (trigger != 0 && (length > 0 ? queued : frameEndpointInStep(true))) {
        uint8_t request[] = {kTransferFrames, 0x01, trigger};
        sendFrameRequest(request, sizeof request);
    }
    if (length <= 0)
        *count = 0;
    else
        *count = queued ? completeFrameRead(buffer, length) : -1;
    return 1;
}

int32_t CvUsbLib::sendFrameRequest(uint8_t *request, int32_t length)
{
    Step *step = openStep();
    if (step) {
        const uint8_t frames = request[2];
        FrameRequest next;
        next.asked = frames;
        if (step->held) {
            next.pixels = step->held->pixels;
            next.heldEvery = step->held->frames >= frames;
            next.heldAny = step->held->frames > 0;
        }
        step->request = next;
        step->frames = FrameStep::Asked;
        noteCommand(*step, bufferSpan(request, length));
    }
    size_t sent = 0;
    const UsbStatus status = synchronous(command_, request, length, sent);
    if (step && status != UsbStatus::Ok) step->request.mayNotHaveGone = true;
    return resultOf(status, sent);
}

int32_t CvUsbLib::setEndpointParameters(uint8_t address, int32_t timeoutMs, int32_t transferSize)
{
    std::optional<Endpoint> *selected = nullptr;
    if (address == kCommandAddress) selected = &command_;
    if (address == kReplyAddress) selected = &reply_;
    if (address == kFrameAddress) selected = &frame_;
    if (!client_ || selected == nullptr || !*selected || transferSize < 0) return 0;
    Endpoint &endpoint = **selected;
    client_->setTransferSize(endpoint.address, roundUpToPackets(static_cast<size_t>(transferSize),
                                                                endpoint.maxPacketSize));
    endpoint.timeout = timeoutMs;
    return 1;
}

int32_t CvUsbLib::abortTransfers()
{
    // Only the client is touched: the endpoints belong to the thread in the transfer. The lock
    // keeps init and uninit from replacing the client meanwhile.
    std::lock_guard lock(clientMutex_);
    if (client_) client_->abort();
    return 1;
}

// A reset camera starts afresh and owes nothing. A device that has to be found again leaves no
// endpoint bound to its dead opening.
int32_t CvUsbLib::resetDevice()
{
    forgetOpenCamera();
    if (client_ && !client_->resetPort()) unbindEndpoints();
    return 1;
}

int32_t CvUsbLib::reconnectDevice()
{
    forgetOpenCamera();
    if (client_ && !client_->cyclePort()) unbindEndpoints();
    return 1;
}

} // namespace cvusb
