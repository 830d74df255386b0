#include "CommonDialog.h"

#include "Dispatch.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// A popup, or a window already hidden, is not the one the user works in.
QWidget* ActiveWindow()
{
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() && active->windowType() != Qt::Popup ? active : nullptr;
}

} // namespace

QWidget* TCommonDialog::OwnerWindow() const
{
    if (QWidget* active = ActiveWindow())
        return active;
    if (auto* owner = qobject_cast<QWidget*>(parent()))
        return owner->window();
    return DefaultOwnerWindow();
}

namespace {

// The frame of a window on the screen as Qt knows it; none for a hidden one.
QMargins ShownFrame(const QWidget* window)
{
    if (!window || !window->isVisible())
        return {};
    const QRect inner = window->geometry(), outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

} // namespace

// Window managers of X11 tell each window's frame in its _NET_FRAME_EXTENTS property once they
// have framed it; elsewhere nothing is watched and the first placement stays.
class FramePlacement::ReportWatch : public QAbstractNativeEventFilter {
public:
    ReportWatch(QWidget& window, Place place, xcb_connection_t* connection)
        : window_(&window), place_(std::move(place)), connection_(connection)
    {
        static constexpr char name[] = "_NET_FRAME_EXTENTS";
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, sizeof(name) - 1, name);
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
            extents_ = reply->atom;
            std::free(reply);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ReportWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (reported_ || extents_ == XCB_ATOM_NONE || !window_ || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        const WId id = window_->internalWinId();
        if (change->atom != extents_ || change->state != XCB_PROPERTY_NEW_VALUE || id == 0 || change->window != id)
            return false;
        reported_ = true;
        // After Qt has taken the same report in, so that its own idea of the frame is current.
        QTimer::singleShot(0, window_, [window = window_, place = place_, frame = ReadFrame(xcb_window_t(id))] {
            if (frame && window && window->windowHandle())
                window->windowHandle()->setFramePosition(place(window->size().grownBy(*frame)));
        });
        return false;
    }

private:
    // _NET_FRAME_EXTENTS holds left, right, top, bottom.
    std::optional<QMargins> ReadFrame(xcb_window_t id) const
    {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection_, 0, id, extents_, XCB_ATOM_CARDINAL, 0, 4);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<QMargins> frame;
        if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            frame = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
        }
        std::free(reply);
        return frame;
    }

    QPointer<QWidget> window_;
    Place place_;
    xcb_connection_t* connection_;
    xcb_atom_t extents_ = XCB_ATOM_NONE;
    bool reported_ = false;
};

FramePlacement::FramePlacement(QWidget& window, const QWidget* shown, Place place)
{
    window.move(place(window.size().grownBy(ShownFrame(shown))));
    // The offscreen platform answers as X11 too, with no connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && x11 && x11->connection())
        watch_ = std::make_unique<ReportWatch>(window, std::move(place), x11->connection());
}

FramePlacement::~FramePlacement() = default;

int ExecuteDialog(QDialog& dialog)
{
    QWidget* anchor = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QPointer<QWidget> previous = ActiveWindow() ? ActiveWindow() : anchor;
    if (!dialog.testAttribute(Qt::WA_Resized))
        dialog.adjustSize();

    std::unique_ptr<FramePlacement> placement;
    if (QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        placement = std::make_unique<FramePlacement>(dialog, anchor, [free](QSize outer) {
            const int x = free.left() + (free.width() - outer.width()) / 2;
            const int y = free.top() + (free.height() - outer.height()) / 3;
            // A dialog taller or wider than the monitor keeps its caption on it.
            return QPoint(std::max(x, free.left()), std::max(y, free.top()));
        });
    }

    dialog.setWindowModality(Qt::ApplicationModal);
    const int result = dialog.exec();
    if (previous && previous->isVisible())
        previous->activateWindow();
    return result;
}
