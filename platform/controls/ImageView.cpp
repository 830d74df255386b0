#include "ImageView.h"

#include "AccessibleNotice.h"
#include "Align.h"
#include "Dispatch.h"
#include "QtImage.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent)
    : QWidget(parent), picture_([this](const painting::Rect& changed) { PictureChanged(changed); })
{
    // Moves with no button held still report the position.
    setMouseTracking(true);
    // The view paints every pixel it covers, so nothing beneath it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TImage::~TImage() = default;

painting::Canvas* TImage::Canvas()
{
    if (!picture_.Graphic())
        picture_.Install(std::make_unique<TBitmap>(width(), height()));
    return &picture_.Graphic()->DrawingCanvas();
}

void TImage::SetWidth(int width)
{
    resize(width, height());
    RealignParent(this);
}

void TImage::SetHeight(int height)
{
    resize(width(), height);
    RealignParent(this);
}

void TImage::PictureChanged(const painting::Rect& changed)
{
    const TBitmap* bitmap = picture_.Graphic();
    QSize size = bitmap && !bitmap->IsEmpty() ? QSize(bitmap->Width(), bitmap->Height()) : QSize();
    if (size != shownSize_) {
        shownSize_ = size;
        update();
        AccessibleDescriptionChanged(this);
        return;
    }
    update(QRect(changed.left, changed.top, changed.Width(), changed.Height()));
}

void TImage::paintEvent(QPaintEvent* event)
{
    const TBitmap* bitmap = picture_.Graphic();
    const QRect shown = bitmap && !bitmap->IsEmpty() ? QRect(0, 0, bitmap->Width(), bitmap->Height()) : QRect();
    QPainter painter(this);
    for (const QRect& r : event->region()) {
        QRect area = r & shown;
        if (area.isEmpty())
            continue;
        // One buffer for every repaint: a stroke repaints a small square on every move.
        if (scratch_.width() < area.width() || scratch_.height() < area.height())
            scratch_ = QImage(std::max(scratch_.width(), area.width()), std::max(scratch_.height(), area.height()),
                              QImage::Format_RGB32);
        CopyToQImage(bitmap->Content(), area, scratch_);
        painter.drawImage(area.topLeft(), scratch_, QRect(QPoint(0, 0), area.size()));
    }
    // Beyond the picture the panel's face shows, as if the view were not there.
    const QRegion uncovered = event->region() - shown;
    if (!uncovered.isEmpty()) {
        const QBrush face =
            parentWidget() ? parentWidget()->palette().brush(QPalette::Button) : palette().brush(QPalette::Button);
        for (const QRect& r : uncovered)
            painter.fillRect(r, face);
    }
}

namespace {

std::optional<TMouseButton> ButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return TMouseButton::mbLeft;
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    default:
        return std::nullopt;
    }
}

TShiftState ShiftOf(const QMouseEvent* event)
{
    TShiftState shift = 0;
    Qt::KeyboardModifiers keys = event->modifiers();
    Qt::MouseButtons buttons = event->buttons();
    if (keys & Qt::ShiftModifier)
        shift |= ssShift;
    if (keys & Qt::AltModifier)
        shift |= ssAlt;
    if (keys & Qt::ControlModifier)
        shift |= ssCtrl;
    if (buttons & Qt::LeftButton)
        shift |= ssLeft;
    if (buttons & Qt::RightButton)
        shift |= ssRight;
    if (buttons & Qt::MiddleButton)
        shift |= ssMiddle;
    if (event->type() == QEvent::MouseButtonDblClick)
        shift |= ssDouble;
    return shift;
}

// Pointer coordinates travel as signed 16-bit values.
int Coordinate(qreal value)
{
    return int(qint16(qFloor(value)));
}

} // namespace

void TImage::mousePressEvent(QMouseEvent* event)
{
    auto button = ButtonOf(event->button());
    if (!button)
        return;
    held_ |= event->button();
    if (*button == TMouseButton::mbLeft)
        SetCaptureControl([this] { CancelCapture(); });
    if (OnMouseDown) {
        int x = Coordinate(event->position().x()), y = Coordinate(event->position().y());
        Dispatch([&] { OnMouseDown(this, *button, ShiftOf(event), x, y); });
    }
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove) {
        int x = Coordinate(event->position().x()), y = Coordinate(event->position().y());
        Dispatch([&] { OnMouseMove(this, ShiftOf(event), x, y); });
    }
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    auto button = ButtonOf(event->button());
    if (!button || !(held_ & event->button()))
        return;
    held_ &= ~event->button();
    if (*button == TMouseButton::mbLeft)
        SetCaptureControl(nullptr);
    if (OnMouseUp) {
        int x = Coordinate(event->position().x()), y = Coordinate(event->position().y());
        Dispatch([&] { OnMouseUp(this, *button, ShiftOf(event), x, y); });
    }
}

// The error box took the pointer away in the middle of a left drag.
void TImage::CancelCapture()
{
    if (!(held_ & Qt::LeftButton))
        return;
    held_ &= ~Qt::LeftButton;
    if (OnMouseUp)
        Dispatch([&] { OnMouseUp(this, TMouseButton::mbLeft, 0, -1, -1); });
}
