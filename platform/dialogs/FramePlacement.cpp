#include "FramePlacement.h"

#include "X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <optional>
#include <vector>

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
        : window_(&window), place_(std::move(place)), connection_(connection),
          extents_(X11Atom(connection, "_NET_FRAME_EXTENTS"))
    {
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
        const std::vector<std::uint32_t> sides = X11Cardinals(connection_, id, extents_, XCB_ATOM_CARDINAL);
        if (sides.size() != 4)
            return std::nullopt;
        return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
    }

    QPointer<QWidget> window_;
    Place place_;
    xcb_connection_t* connection_;
    xcb_atom_t extents_;
    bool reported_ = false;
};

FramePlacement::FramePlacement(QWidget& window, const QWidget* shown, Place place)
{
    window.move(place(window.size().grownBy(ShownFrame(shown))));
    if (xcb_connection_t* connection = X11Connection())
        watch_ = std::make_unique<ReportWatch>(window, std::move(place), connection);
}

FramePlacement::~FramePlacement() = default;
