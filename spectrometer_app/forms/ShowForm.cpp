#include "ShowForm.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <cstring>

namespace nox
{

namespace
{

constexpr QSize InitialPanelSize(160, 120);
constexpr int WindowGap = 2;

// The image control: paints the window's picture one screen pixel per CCD pixel, only where
// the window needs it, and the panel's background where no picture is yet.
class TShowImage : public QWidget
{
public:
    TShowImage(const QImage &picture, QWidget *parent) : QWidget(parent), picture_(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const QRect shown = event->rect() & picture_.rect();
        if (shown != event->rect()) painter.fillRect(event->rect(), palette().window());
        if (!shown.isEmpty()) painter.drawImage(shown, picture_, shown);
    }

private:
    const QImage &picture_;
};

} // namespace

TImageForm::TImageForm(QWidget *owner) : QScrollArea(owner)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Image");
    setObjectName("ImageForm");
    // The client area around the picture shows the window's background; under the picture
    // nothing is erased, as the image control paints every pixel of its own.
    setWidgetResizable(false);
    ImagePanel = new QWidget;
    ImagePanel->setObjectName("ImagePanel");
    ImagePanel->resize(InitialPanelSize);
    ShowImage = new TShowImage(picture_, ImagePanel);
    ShowImage->setObjectName("ShowImage");
    ShowImage->setCursor(Qt::PointingHandCursor);
    ShowImage->resize(InitialPanelSize);
    ShowImage->installEventFilter(this);
    setWidget(ImagePanel);
}

void TImageForm::SetDeviceRef(TCamera *device)
{
    if (device != nullptr) device_ = device;
}

void TImageForm::SetPictureSize(int32_t columns, int32_t rows)
{
    const QSize size(columns, rows);
    if (ImagePanel->size() == size) return;
    ImagePanel->resize(size);
    ShowImage->resize(size);
}

void TImageForm::UpdateCaption(const TProcessedDataProperty &FrameProperty)
{
    const int32_t fps = frameRate_.Update(FrameProperty.ExposureTime, FrameProperty.TimeStamp);
    setWindowTitle(QString::fromStdString(FrameCaption(FrameProperty, fps)));
}

void TImageForm::DrawFrame(Gray8Frame &bitmap)
{
    if (Showing_ == 0) return;
    if (device_ != nullptr) HighlightSlices(bitmap, *device_);
    copyPicture(bitmap);
    ShowImage->update();
}

// One copy per frame into a picture kept between frames; 8-bit grey, as the bitmap's palette.
void TImageForm::copyPicture(const Gray8Frame &bitmap)
{
    if (picture_.width() != bitmap.Columns || picture_.height() != bitmap.Rows)
        picture_ = QImage(bitmap.Columns, bitmap.Rows, QImage::Format_Grayscale8);
    const auto width = static_cast<std::size_t>(bitmap.Columns);
    for (int r = 0; r < bitmap.Rows; ++r)
        std::memcpy(picture_.scanLine(r), bitmap.Pixels.data() + r * width, width);
}

bool TImageForm::FormCanResize(int newWidth, int newHeight) const
{
    return canResize(QSize(newWidth, newHeight), size());
}

bool TImageForm::canResize(QSize wanted, QSize current) const
{
    return ImageWindowCanResize(LimitResize_ == 1, {wanted.width(), wanted.height()},
                                {current.width(), current.height()},
                                {ImagePanel->width(), ImagePanel->height()});
}

void TImageForm::ShowImageMouseDown(QPoint at)
{
    const QSize client = viewport()->size();
    drag_.MouseDown(at.x(), at.y(), {client.width(), client.height()},
                    {ImagePanel->width(), ImagePanel->height()}, horizontalScrollBar()->value(),
                    verticalScrollBar()->value());
}

void TImageForm::ShowImageMouseMove(QPoint at)
{
    const TDragScroll::Positions moved = drag_.MouseMove(at.x(), at.y());
    if (moved.MoveHorz) horizontalScrollBar()->setValue(moved.Horz);
    if (moved.MoveVert) verticalScrollBar()->setValue(moved.Vert);
}

void TImageForm::ShowImageMouseUp()
{
    drag_.MouseUp();
}

bool TImageForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ShowImage) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        ShowImageMouseDown(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true;
    case QEvent::MouseMove:
        ShowImageMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        ShowImageMouseUp();
        return true;
    default:
        return QScrollArea::eventFilter(watched, event);
    }
}

void TImageForm::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TImageForm::hideEvent(QHideEvent *event)
{
    QScrollArea::hideEvent(event);
    if (!event->spontaneous()) FormHide();
}

void TImageForm::FormShow()
{
    LimitResize_ = 1;
    Showing_ = 1;
    if (parentWidget() == nullptr) return;
    const QRect main = parentWidget()->window()->frameGeometry();
    move(main.left() + main.width() + WindowGap, main.top());
}

void TImageForm::FormHide()
{
    Showing_ = 0;
}

// The window's own resizes; resizeEvent also hears those of the client area.
bool TImageForm::event(QEvent *event)
{
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::Resize) windowResized(static_cast<QResizeEvent *>(event)->size());
    return handled;
}

// Qt asks nothing before a resize: a size the window may not take is undone at once, back to
// the last size it took. The undo is final, also where the rule would refuse the way back.
void TImageForm::windowResized(QSize size)
{
    if (restoring_ || !kept_.isValid() || canResize(size, kept_)) {
        kept_ = size;
        return;
    }
    if (undoPending_) return;
    undoPending_ = true;
    QTimer::singleShot(0, this, [this] {
        undoPending_ = false;
        restoring_ = true;
        resize(kept_);
        restoring_ = false;
    });
}

} // namespace nox
