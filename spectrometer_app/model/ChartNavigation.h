#pragma once
// How the spectrum chart's navigation buttons move its axes, and what its measuring cursor
// shows, free of widgets. A held button repeats its click; every second it is held adds one
// base step to each repeat.

#include <cstdint>
#include <string>

namespace nox
{

/// The visible range of one axis.
struct TAxisRange {
    double Min = 0.0;
    double Max = 0.0;
    bool operator==(const TAxisRange &) const = default;
};

/// Seconds an axis button has been held: started by a press while stopped, one more per tick,
/// back to 0 on release.
class TRapidFire
{
public:
    /// True when the press starts the count (the timer is to be started).
    bool Press();
    void Tick() { ++count_; }
    void Release();
    bool Running() const { return running_; }
    /// The count as the navigation uses it: a negative count counts as 0.
    int32_t K() const { return count_ > 0 ? count_ : 0; }

private:
    int32_t count_ = 0;
    bool running_ = false;
};

/// Bottom axis: Left and Right move both ends by 10 (k + 1), up or down.
TAxisRange MoveLeft(TAxisRange bottom, int32_t k);
TAxisRange MoveRight(TAxisRange bottom, int32_t k);
/// Bottom axis: the minimum rises by 2 (k + 1) when it stays below the maximum.
TAxisRange Shrink(TAxisRange bottom, int32_t k);
/// Bottom axis: the maximum falls by k + 1 when it stays above the minimum.
TAxisRange Expand(TAxisRange bottom, int32_t k);
/// Left axis: the span / 100 rounded half to even; 1 when that is not positive.
double VerticalStep(TAxisRange left);
/// Left axis: Up lowers both ends by VerticalStep (k + 1), Down raises them.
TAxisRange MoveUp(TAxisRange left, int32_t k);
TAxisRange MoveDown(TAxisRange left, int32_t k);
/// Percentage zoom: d = span (percent - 100) / 100 added to the minimum and taken from the
/// maximum, so 95 widens the range and 105 narrows it.
TAxisRange Zoom(TAxisRange axis, double percent);

/// The cursor pane's text "x: X;y: Y": Y with at most one decimal; X a whole pixel (axis mode
/// 0) or nanometres to three decimals (1), without trailing zeros.
std::string CursorText(double x, double y, uint8_t axisMode, char separator);

} // namespace nox
