#pragma once
// The camera image window: each camera-mode frame at full size, the rows of the shown slices
// brighter, a caption with the frame's header and rate, and drag scrolling.

#include "CameraImage.h"

#include <QImage>
#include <QScrollArea>

namespace nox
{

class TImageForm : public QScrollArea
{
    Q_OBJECT
public:
    explicit TImageForm(QWidget *owner);

    /// The device whose slices are highlighted; a null device is not taken.
    void SetDeviceRef(TCamera *device);
    /// Sizes ImagePanel (and the picture) to a frame's columns and rows when they differ.
    void SetPictureSize(int32_t columns, int32_t rows);
    void UpdateCaption(const TProcessedDataProperty &FrameProperty);
    /// While shown: highlights the slices in `bitmap` itself, then shows a copy of it.
    void DrawFrame(Gray8Frame &bitmap);

    bool Showing() const { return Showing_ == 1; }
    int32_t FramesPerSecond() const { return frameRate_.FramesPerSecond(); }
    /// The picture last drawn.
    const QImage &Picture() const { return picture_; }
    bool FormCanResize(int newWidth, int newHeight) const;

    void ShowImageMouseDown(QPoint at);
    void ShowImageMouseMove(QPoint at);
    void ShowImageMouseUp();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void FormHide();
    void copyPicture(const Gray8Frame &bitmap);
    bool canResize(QSize wanted, QSize current) const;
    void windowResized(QSize size);

    TCamera *device_ = nullptr;
    uint8_t Showing_ = 0;
    uint8_t LimitResize_ = 0;
    QSize kept_;               // the last size the window took
    bool undoPending_ = false; // a refused size waits for its undo
    bool restoring_ = false;   // the undo's own resize, never refused
    TDragScroll drag_;
    TFrameRate frameRate_;
    QImage picture_;
    QWidget *ImagePanel = nullptr;
    QWidget *ShowImage = nullptr;
};

} // namespace nox
