#pragma once
// The "Slices Setup" page: the number of slices, the choice of one, its editor and the button
// that stores its rows with the spectrometer engine.

#include "FrameSlice.h"

#include <array>

class QComboBox;
class QGroupBox;
class QSpinBox;

namespace nox
{

class TSliceSetupFrame : public QFrame
{
    Q_OBJECT
public:
    static constexpr int32_t MaxSlices = TCamera::MaxSlices;

    /// One editor per slice of the device, the first one shown.
    TSliceSetupFrame(QWidget *owner, TCamera *device);
    ~TSliceSetupFrame() override;

    /// The editor of slice k (1..32), or null.
    TSliceFrame *SliceFrame(int32_t k) const;
    /// The editor shown in the slice area.
    TSliceFrame *PlacedSliceFrame() const { return placed_; }

    void BtnSetSliceNumClick();
    void ComboBoxSliceChange();
    void BtnSetSliceRectClick();

private:
    void freeEditors();
    void addEditor(int32_t k, TSliceRows rows);
    void place(TSliceFrame *editor);

    TCamera *device_ = nullptr;
    std::array<TSliceFrame *, MaxSlices + 1> SliceFrames{}; // [k] edits slice k; [0] unused
    TSliceFrame *placed_ = nullptr;
    QSpinBox *EditSliceNum = nullptr;
    QComboBox *ComboBoxSlice = nullptr;
    QGroupBox *GroupBoxSlice = nullptr;
    TSliceFrame *SliceFrame1 = nullptr;
};

} // namespace nox
