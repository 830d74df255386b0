#include "ImageView.h"

#include "AccessibleNotice.h"
#include "Align.h"
#include "Capture.h"
#include "Dispatch.h"
#include "QtImage.h"
#include "Repaint.h"
#include "X11.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <QtMath>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

TImage::TImage(QWidget* parent)
    : QWidget(parent), picture_([this](const painting::Rect& changed) { PictureChanged(changed); })
{
    // Moves with no button held still report the position.
    setMouseTracking(true);
    if (parent) {
        parent->setMouseTracking(true);
        parent->installEventFilter(this);
    }
    // The view paints every pixel it covers, so nothing beneath it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TImage::~TImage() = default;

painting::Canvas* TImage::Canvas()
{
    if (!picture_.Graphic())
        picture_.Install(std::make_unique<TBitmap>(Width(), Height()));
    return &picture_.Graphic()->DrawingCanvas();
}

namespace {

// From the widget's logical pixels to its window's device pixels.
QTransform WindowToDevice(const QWidget* widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    return QTransform::fromTranslate(origin.x(), origin.y()) * QTransform::fromScale(ratio, ratio);
}

} // namespace

// Where the view lies in its window's device pixels.
QRect TImage::DeviceRect() const
{
    return DeviceEdges(WindowToDevice(this), rect());
}

void TImage::SetWidth(int width)
{
    resize(qRound(width / devicePixelRatioF()), height());
    RealignParent(this);
}

void TImage::SetHeight(int height)
{
    resize(width(), qRound(height / devicePixelRatioF()));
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
    // The logical pixels that cover the changed device pixels.
    const QTransform toDevice = movingToDevice_ ? *movingToDevice_ : WindowToDevice(this);
    const QTransform fromDevice = toDevice.inverted();
    const QPoint view = DeviceEdges(toDevice, rect()).topLeft();
    const QPointF first = fromDevice.map(QPointF(view + QPoint(changed.left, changed.top)));
    const QPointF end = fromDevice.map(QPointF(view + QPoint(changed.right, changed.bottom)));
    MarkForRepaint(this,
                   QRect(QPoint(qFloor(first.x()), qFloor(first.y())), QPoint(qCeil(end.x()) - 1, qCeil(end.y()) - 1)));
}

bool TImage::DrawDirect(QImage& image, const QTransform& toDevice, const QRect& area)
{
    const TBitmap* bitmap = picture_.Graphic();
    if (!bitmap || bitmap->IsEmpty())
        return false;
    const QPoint origin = DeviceEdges(toDevice, rect()).topLeft();
    const QRect device = DeviceEdges(toDevice, area);
    if (!image.rect().contains(device)
        || !QRect(0, 0, bitmap->Width(), bitmap->Height()).contains(device.translated(-origin)))
        return false;
    CopyToQImage(bitmap->Content(), device.translated(-origin), image, device.topLeft());
    return true;
}

void TImage::paintEvent(QPaintEvent* event)
{
    const TBitmap* bitmap = picture_.Graphic();
    const QRect shown = bitmap && !bitmap->IsEmpty() ? QRect(0, 0, bitmap->Width(), bitmap->Height()) : QRect();
    // A stroke repaints a small square of the picture on every move: where the region is all
    // picture, its pixels are converted straight into the window's image, within the clip Qt
    // gave the paint event, without setting up a painter first.
    QTransform direct;
    QPoint offset;
    QImage* image = sharedPainter() ? nullptr : RedirectedImage(redirected(&offset), offset, direct);
    if (image) {
        const QPoint origin = DeviceEdges(direct, rect()).topLeft();
        // One rectangle, and a clip of one: no region arithmetic.
        const QRegion systemClip = image->paintEngine()->systemClip();
        if (event->region().rectCount() == 1 && systemClip.rectCount() <= 1) {
            const QRect area = DeviceEdges(direct, event->region().boundingRect());
            if (shown.contains(area.translated(-origin))) {
                QRect into = area & image->rect();
                if (!systemClip.isEmpty())
                    into &= systemClip.boundingRect();
                if (!into.isEmpty())
                    CopyToQImage(bitmap->Content(), into.translated(-origin), *image, into.topLeft());
                return;
            }
        }
        QRegion region;
        for (const QRect& r : event->region())
            region += DeviceEdges(direct, r).translated(-origin);
        if ((region - shown).isEmpty()) {
            for (const QRect& r : PaintableRegion(*image, region.translated(origin)))
                CopyToQImage(bitmap->Content(), r.translated(-origin), *image, r.topLeft());
            return;
        }
    }
    QPainter painter(this);
    // Drawn in device pixels, one picture pixel on each, from the view's top-left device pixel:
    // a scaled drawing would blur the picture or give its pixels uneven sizes.
    const QTransform toDevice = painter.deviceTransform();
    const QPoint origin = DeviceEdges(toDevice, rect()).topLeft();
    painter.setWorldTransform(QTransform::fromTranslate(origin.x(), origin.y()) * toDevice.inverted());
    QRegion region;
    for (const QRect& r : event->region())
        region += DeviceEdges(toDevice, r).translated(-origin);
    const QRegion covered = region & shown;
    QImage* target = toDevice.type() <= QTransform::TxScale ? PaintedImage(painter) : nullptr;
    if (target && WritesAs0xAARRGGBB(target->format())) {
        // Each changed pixel converted once, into place, instead of into a second image that
        // is then copied; only the pixels the painter itself may paint are written.
        const QRegion into = PaintableRegion(painter, *target, covered.translated(origin));
        for (const QRect& r : into)
            CopyToQImage(bitmap->Content(), r.translated(-origin), *target, r.topLeft());
    } else {
        for (const QRect& area : covered) {
            // One buffer for every repaint: a stroke repaints a small square on every move.
            if (scratch_.width() < area.width() || scratch_.height() < area.height())
                scratch_ = QImage(std::max(scratch_.width(), area.width()), std::max(scratch_.height(), area.height()),
                                  QImage::Format_RGB32);
            CopyToQImage(bitmap->Content(), area, scratch_);
            painter.drawImage(area.topLeft(), scratch_, QRect(QPoint(0, 0), area.size()));
        }
    }
    // Beyond the picture the panel's face shows, as if the view were not there.
    const QRegion uncovered = region - shown;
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

// Where the pointer is in the window's device pixels as the X server has it now; none off X11.
std::optional<QPoint> ServerPointer(const QWidget* window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window->internalWinId())
        return std::nullopt;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, xcb_window_t(window->internalWinId())),
                                nullptr),
        &std::free);
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return QPoint(reply->win_x, reply->win_y);
}

// Pointer coordinates travel as signed 16-bit values. A device position rebuilt from a logical
// one may fall short of the whole pixel it was: by a hair, or on Wayland, which counts the
// pointer's place in 1/256 of a logical pixel, by up to half of that times the ratio.
int Coordinate(qreal value)
{
    return int(qint16(qFloor(value + 1.0 / 64)));
}

} // namespace

// The device pixel under the pointer, counted from the view's top-left device pixel, and
// whether it is one of the view's.
TImage::Pointer TImage::PointerOf(const QMouseEvent* event, bool fromWindow) const
{
    const QTransform toDevice = WindowToDevice(this);
    const QRect view = DeviceEdges(toDevice, rect());
    // From the window's corner: the same for the pointer taken from the panel.
    const QPointF device = event->scenePosition() * toDevice.m11() - QPointF(view.topLeft());
    QPoint at(Coordinate(device.x()), Coordinate(device.y()));
    // Qt rounds the position to whole logical pixels in the first event a widget takes from a
    // neighbour (the view from the status bar, the panel from the view): at a ratio above 1
    // that is a device pixel off where the window lies at an odd device pixel. The X server's
    // own count settles it, while the pointer has not gone further since. A move taken at the
    // window has the position the window system gave, and a stroke asks the server nothing.
    if (toDevice.m11() != 1 && !fromWindow)
        if (const std::optional<QPoint> server = ServerPointer(window())) {
            const QPoint there = *server - view.topLeft();
            if (std::abs(there.x() - at.x()) <= 1 && std::abs(there.y() - at.y()) <= 1)
                at = there;
        }
    return {at, QRect(QPoint(0, 0), view.size()).contains(at), toDevice};
}

// Qt hands the pointer to the widget under its logical position rounded to a whole logical
// pixel. Where that pixel spans several device pixels, the view's last device pixels on the
// right and at the bottom go to the panel around it, and the panel's last ones before the
// view come to the view: each goes where its device pixel is.
bool TImage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == heldWindow_ && event->type() == QEvent::MouseMove)
        return TakeHeldMove(static_cast<QMouseEvent*>(event));
    if (watched != parentWidget())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // A press taken from the panel leaves the panel holding the pointer until the release;
    // before that only a press, or a move with no button held, over the view is the view's.
    if (!takenFromParent_) {
        const bool hover = type == QEvent::MouseMove && !mouse->buttons();
        if (!(press || hover) || !PointerOf(mouse).over)
            return false;
        takenFromParent_ = press;
    }
    if (type == QEvent::MouseMove)
        mouseMoveEvent(mouse);
    else if (type == QEvent::MouseButtonRelease)
        mouseReleaseEvent(mouse);
    else
        mousePressEvent(mouse);
    if (!mouse->buttons())
        takenFromParent_ = false;
    return true;
}

// A left drag that began on the view holds the pointer, and Qt hands the view every move
// of its window meanwhile: taken at the window, a move skips Qt's search for the widget under
// the pointer and its mapping of the position through each widget between. Where Qt would
// send it elsewhere or nowhere (a modal window or a popup open, another grab, the view hidden
// or disabled), it is left to Qt.
bool TImage::TakeHeldMove(QMouseEvent* event)
{
    if (!(held_ & Qt::LeftButton) || takenFromParent_ || !(event->buttons() & Qt::LeftButton) || !isVisible()
        || !isEnabled() || QGuiApplication::modalWindow() || QApplication::activePopupWidget()
        || QWidget::mouseGrabber())
        return false;
    MoveTo(event, PointerOf(event, true));
    return true;
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    auto button = ButtonOf(event->button());
    if (!button)
        return;
    const Pointer pointer = PointerOf(event);
    if (!held_ && !pointer.over) {
        event->ignore();
        return;
    }
    held_ |= event->button();
    if (*button == TMouseButton::mbLeft) {
        SetCaptureControl([this] { CancelCapture(); });
        QWindow* handle = window()->windowHandle();
        if (handle && handle != heldWindow_) {
            if (heldWindow_)
                heldWindow_->removeEventFilter(this);
            heldWindow_ = handle;
            handle->installEventFilter(this);
        }
    }
    if (OnMouseDown) {
        const QPoint at = pointer.at;
        Dispatch([&] { OnMouseDown(this, *button, ShiftOf(event), at.x(), at.y()); });
    }
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    MoveTo(event, PointerOf(event));
}

void TImage::MoveTo(QMouseEvent* event, const Pointer& pointer)
{
    if (!held_ && !pointer.over) {
        event->ignore();
        return;
    }
    if (OnMouseMove) {
        const QPoint at = pointer.at;
        // A stroke stamps and moves the readout on every move: what the handler changed is
        // repainted in one pass as soon as it returns, not through a posted update request.
        Dispatch([&] {
            TRepaintBatch batch;
            {
                // The stamp's change is placed by the transform the pointer was, while the
                // handler runs.
                movingToDevice_ = pointer.toDevice;
                struct Forget {
                    std::optional<QTransform>& moving;
                    ~Forget() { moving.reset(); }
                } forget{movingToDevice_};
                OnMouseMove(this, ShiftOf(event), at.x(), at.y());
            }
            batch.Repaint();
        });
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
        const QPoint at = PointerOf(event).at;
        Dispatch([&] { OnMouseUp(this, *button, ShiftOf(event), at.x(), at.y()); });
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
