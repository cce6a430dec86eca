/*
 * Computes what the camera image window shows beside its picture: a frame rate updated once per 20
 * frames, a caption from a frame's trailer, brighter rows for the slices marked to show, and the
 * window's drag-scroll positions and size limit. TFrameRate and TDragScroll keep state between
 * calls; the free functions work only on their arguments.
 */
#include "CameraImage.h"

#include <algorithm>

namespace nox
{

namespace
{

constexpr int32_t FramesPerGroup = 20;
constexpr int32_t StampWrap = 65536;
constexpr int32_t LongExposureMs = 3000;
constexpr int Brighter = 20;

std::string binningPiece(int32_t bin)
{
    // Bins 1 to 3 add a ratio piece; any other bin adds nothing.
    switch (bin) {
    case 1:
        return "(1:2) ";
    case 2:
        return "(1:3) ";
    case 3:
        return "(1:4) ";
    default:
        return {};
    }
}

} // namespace

int32_t TFrameRate::Update(int32_t exposureUnits, int32_t timeStamp)
{
    // Exposure arrives in 50 µs units, so 60000 units (3000 ms) and above show 0 and leave the
    // frame count as it is.
    if (exposureUnits / 20 >= LongExposureMs) { // 50-µs units
        FramesPerSecond_ = 0;
        return FramesPerSecond_;
    }
    ++FpsFrameCount_;
    if (FpsFrameCount_ == 1) FpsFirstStamp_ = timeStamp;
    if (FpsFrameCount_ == FramesPerGroup) {
        FpsFrameCount_ = 0;
        FpsLastStamp_ = timeStamp;
        int32_t d = FpsLastStamp_ - FpsFirstStamp_;
        // Stamps wrap at 16 bits: a first stamp of 65000 and a last of 400 give d = 936, and
        // (19000 + 468) / 936 = 20 fps.
        if (FpsLastStamp_ < FpsFirstStamp_) d += StampWrap;
        // 19 intervals in d ms, rounded; a group within one millisecond shows 0.
        FramesPerSecond_ = d > 0 ? (19000 + d / 2) / d : 0;
    }
    return FramesPerSecond_;
}

std::string FrameCaption(const TProcessedDataProperty &p, int32_t fps)
{
    const auto n = [](int32_t value) { return std::to_string(value); };
    std::string caption = "Cam[" + n(p.CameraID) + "] " + n(p.Column) + "x" + n(p.Row) + " ";
    caption += binningPiece(p.Bin);
    caption += "(" + n(p.XStart) + "," + n(p.YStart) + ") ";
    // The trailer's unsigned 32-bit exposure times 50 needs more than 32 bits.
    caption += std::to_string(uint64_t{static_cast<uint32_t>(p.ExposureTime)} * 50) + " ";
    caption += "(" + n(p.RedGain) + "," + n(p.GreenGain) + "," + n(p.BlueGain) + ")";
    for (const int32_t counter : {p.TimeStamp, p.TriggerOccurred, p.TriggerEventCount, p.FrameTime,
                                  p.CCDFrequency, p.UserMark})
        caption += n(counter) + " ";
    return caption + n(fps) + "fps";
}

void HighlightSlices(Gray8Frame &bitmap, const TCamera &camera)
{
    for (int32_t k = 1; k <= camera.SliceCount(); ++k) {
        const TCCDSlice *slice = camera.Slice(k);
        if (slice == nullptr || !slice->ShowRect()) continue;
        const tSLICERect &rect = slice->SliceRect();
        const int64_t first = std::max<int64_t>(rect.StartRowNum, 0);
        // The end row is summed in 64 bits and clipped to the bitmap, and each row's offset is
        // computed in 64 bits too.
        const int64_t end = std::min<int64_t>(int64_t{rect.StartRowNum} + rect.RowNum, bitmap.Rows);
        for (int64_t r = first; r < end; ++r) {
            uint8_t *row = bitmap.Pixels.data() + r * bitmap.Columns;
            std::transform(row, row + bitmap.Columns, row, [](uint8_t v) {
                // Saturates: 250 becomes 255.
                return static_cast<uint8_t>(std::min(255, v + Brighter));
            });
        }
    }
}

void TDragScroll::MouseDown(int32_t x, int32_t y, Size client, Size picture, int32_t horzPos,
                            int32_t vertPos)
{
    // A picture that fits in both directions starts no drag.
    if (client.Width >= picture.Width && client.Height >= picture.Height) return;
    DragStartX_ = x;
    DragStartY_ = y;
    HorzMax_ = std::max(0, picture.Width - client.Width);
    VertMax_ = std::max(0, picture.Height - client.Height);
    HorzPos_ = horzPos;
    VertPos_ = vertPos;
    Dragging_ = 1;
}

TDragScroll::Positions TDragScroll::MouseMove(int32_t x, int32_t y)
{
    Positions moved;
    if (Dragging_ != 1) return moved;
    if (HorzMax_ != 0) {
        // The start point never moves, so from a start at x = 100, two moves to x = 90 add 10 each
        // time. An out-of-range position is still kept and reported, with MoveHorz false.
        HorzPos_ += DragStartX_ - x;
        moved.MoveHorz = HorzPos_ >= 0 && HorzPos_ <= HorzMax_;
        moved.Horz = HorzPos_;
    }
    if (VertMax_ != 0) {
        VertPos_ += DragStartY_ - y;
        moved.MoveVert = VertPos_ >= 0 && VertPos_ <= VertMax_;
        moved.Vert = VertPos_;
    }
    return moved;
}

bool ImageWindowCanResize(bool limitResize, TDragScroll::Size wanted, TDragScroll::Size client,
                          TDragScroll::Size picture)
{
    if (!limitResize) return true;
    if (wanted.Width < client.Width && wanted.Height < client.Height) return true;
    // A picture of 800 x 600 allows at most 826 x 644 unless both sides shrink.
    return wanted.Width <= picture.Width + ImageWindowExtraWidth &&
           wanted.Height <= picture.Height + ImageWindowExtraHeight;
}

} // namespace nox
