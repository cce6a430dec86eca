#pragma once
// What the camera image window computes, free of widgets: the caption of a frame with its
// frame rate, the highlighted rows of the shown slices, drag scrolling and the size limit.

#include "ObjectCamera.h"
#include "SpectroResults.h"

#include "ZAP_USBCCDCamera_SDK.h"

#include <cstdint>
#include <string>

namespace nox
{

/// Frame rate over groups of 20 frames, from the camera's 16-bit millisecond time stamps.
class TFrameRate
{
public:
    /// Counts a frame; answers the rate to show with it. Exposures of 3 s or more show 0.
    int32_t Update(int32_t exposureUnits, int32_t timeStamp);
    int32_t FramesPerSecond() const { return FramesPerSecond_; }

private:
    int32_t FpsFrameCount_ = 0;
    int32_t FpsFirstStamp_ = 0;
    int32_t FpsLastStamp_ = 0;
    int32_t FramesPerSecond_ = 0;
};

/// "Cam[1] 1392x1040 (0,0) 20000 (0,6,0)..." with `fps` and "fps" at the end.
std::string FrameCaption(const TProcessedDataProperty &p, int32_t fps);

/// Adds 20 (at most 255) to every pixel of the rows of each slice whose ShowRect is set, rows
/// outside the bitmap left out.
void HighlightSlices(Gray8Frame &bitmap, const TCamera &camera);

/// Drag scrolling of a picture larger than its window: each move scrolls by the whole
/// distance from where the drag began, against the mouse.
class TDragScroll
{
public:
    struct Size {
        int32_t Width = 0;
        int32_t Height = 0;
    };
    /// Starts a drag unless the picture fits the client area.
    void MouseDown(int32_t x, int32_t y, Size client, Size picture, int32_t horzPos,
                   int32_t vertPos);
    /// New scroll bar positions while dragging; a direction out of its range keeps its bar.
    struct Positions {
        bool MoveHorz = false;
        int32_t Horz = 0;
        bool MoveVert = false;
        int32_t Vert = 0;
    };
    Positions MouseMove(int32_t x, int32_t y);
    void MouseUp() { Dragging_ = 0; }
    bool Dragging() const { return Dragging_ == 1; }

private:
    uint8_t Dragging_ = 0;
    int32_t DragStartX_ = 0, DragStartY_ = 0;
    int32_t HorzPos_ = 0, VertPos_ = 0;
    int32_t HorzMax_ = 0, VertMax_ = 0;
};

/// Margins of the image window around its picture.
inline constexpr int32_t ImageWindowExtraWidth = 26;
inline constexpr int32_t ImageWindowExtraHeight = 44;

/// Whether the image window may take a new size: always before it is first shown; then a
/// shrink in both directions, or a size within the picture plus the margins.
bool ImageWindowCanResize(bool limitResize, TDragScroll::Size wanted, TDragScroll::Size client,
                          TDragScroll::Size picture);

} // namespace nox
