#include "FixedFrame.h"

#include "X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A step wider than any screen: no drag reaches the next size. Window managers leave steps
// out of a maximized window's size.
constexpr int kNoSizeStep = 16384;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The window's place on the screen and its size, as the server has them now.
std::optional<QRect> ServerGeometry(xcb_connection_t* connection, xcb_window_t window)
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
                                        nullptr),
        &std::free);
    if (!place)
        return std::nullopt;
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

// The window the window manager put the window in, right below the root; the window itself
// while it has no frame.
xcb_window_t FrameOf(xcb_connection_t* connection, xcb_window_t window)
{
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

} // namespace

FrameRule FrameRuleOfPlatform()
{
    if (X11Connection())
        return FrameRule::SizeSteps;
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? FrameRule::ShownLimits
                                                                                : FrameRule::EqualLimits;
}

void ApplyFrameRule(QWidget& window, QSize outer, bool enlarged, bool shown)
{
    const FrameRule rule = FrameRuleOfPlatform();
    const bool steps = rule == FrameRule::SizeSteps;
    if (enlarged || steps) {
        // On Wayland the minimum stays: mutter 43, having maximized the window itself (by its
        // keys) while the minimum was the outer size, sizes it back to that minimum at its next
        // configure (a menu taking the focus) once the minimum drops, and still calls it
        // maximized.
        window.setMinimumSize(enlarged && rule != FrameRule::ShownLimits ? QSize(0, 0) : outer);
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (rule == FrameRule::ShownLimits && shown) {
        window.setMinimumSize(outer);
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        window.setFixedSize(outer);
    }
    const QSize base = steps && !enlarged ? outer : QSize(0, 0);
    const QSize step = steps && !enlarged ? QSize(kNoSizeStep, kNoSizeStep) : QSize(0, 0);
    window.setBaseSize(base);
    window.setSizeIncrement(step);
    // The widget hands these two on to a window created later, not to one already there.
    if (QWindow* handle = window.windowHandle()) {
        handle->setBaseSize(base);
        handle->setSizeIncrement(step);
    }
}

void DropResizeHandles(QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window.internalWinId())
        return;
    const xcb_atom_t hintsAtom = X11Atom(connection, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE)
        return;
    // Flags: functions and decorations given. Functions: resize, move, minimize, maximize,
    // close (window managers maximize only what they may resize). Decorations: border,
    // title, menu, minimize and maximize buttons; no resize handles.
    const std::uint32_t hints[5] = {0x3, 0x2 | 0x4 | 0x8 | 0x10 | 0x20, 0x2 | 0x8 | 0x10 | 0x20 | 0x40, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.internalWinId()), hintsAtom, hintsAtom,
                        32, 5, hints);
    xcb_flush(connection);
}

std::optional<QSize> X11OuterSize(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window.internalWinId())
        return std::nullopt;
    const auto id = xcb_window_t(window.internalWinId());
    const std::optional<QRect> area = ServerGeometry(connection, id);
    if (!area)
        return std::nullopt;
    // Left, right, top, bottom.
    const std::vector<std::uint32_t> frame = X11Cardinals(connection, id, X11Atom(connection, "_NET_FRAME_EXTENTS"));
    if (frame.size() != 4)
        return area->size();
    return area->size() + QSize(int(frame[0] + frame[1]), int(frame[2] + frame[3]));
}

namespace {

class ServerWatch : public QObject, public QAbstractNativeEventFilter {
public:
    ServerWatch(QWidget& window, xcb_connection_t* connection)
        : QObject(&window), window_(&window), connection_(connection), state_(X11Atom(connection, "_NET_WM_STATE"))
    {
        setObjectName(QStringLiteral("ServerWatch"));
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ServerWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const WId id = window_ ? window_->internalWinId() : 0;
        if (type != "xcb_generic_event_t" || id == 0)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_REPARENT_NOTIFY:
            if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == id)
                CheckSoon();
            break;
        case XCB_CONFIGURE_NOTIFY: {
            const xcb_window_t changed = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            if (changed == id || (frame_ != 0 && changed == frame_))
                CheckSoon();
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->window == id && change->atom == state_)
                CheckSoon();
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    // Once Qt has taken in what the server reported.
    void CheckSoon()
    {
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                Check();
            });
        }
    }

    void Check()
    {
        QWindow* handle = window_ ? window_->windowHandle() : nullptr;
        if (!handle || !handle->handle() || !window_->internalWinId())
            return;
        const auto id = xcb_window_t(window_->internalWinId());
        // Moves of the frame reach the window only if the window manager tells them: hear them.
        if (const xcb_window_t frame = FrameOf(connection_, id); frame != id && frame != frame_) {
            frame_ = frame;
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection_, frame_, XCB_CW_EVENT_MASK, &mask);
        }
        const std::optional<QRect> server = ServerGeometry(connection_, id);
        if (!server)
            return;
        if (server->topLeft() != handle->handle()->geometry().topLeft())
            TellPlace(id, *server);
        KeepFixedSize(id, *server);
        xcb_flush(connection_);
    }

    // What a window manager sends a window it moved: a configure notice in root coordinates.
    void TellPlace(xcb_window_t id, const QRect& server)
    {
        xcb_configure_notify_event_t notice{};
        notice.response_type = XCB_CONFIGURE_NOTIFY;
        notice.event = id;
        notice.window = id;
        notice.above_sibling = XCB_WINDOW_NONE;
        notice.x = std::int16_t(server.x());
        notice.y = std::int16_t(server.y());
        notice.width = std::uint16_t(server.width());
        notice.height = std::uint16_t(server.height());
        xcb_send_event(connection_, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notice));
    }

    // While the frame is fixed the window has one size; a window manager that ignores the size
    // steps is asked for it back.
    void KeepFixedSize(xcb_window_t id, const QRect& area)
    {
        const QSize server = area.size();
        const QSize fixed = window_->baseSize();
        if (window_->sizeIncrement() != QSize(kNoSizeStep, kNoSizeStep) || fixed.isEmpty()
            || (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        const qreal ratio = window_->devicePixelRatioF();
        if (std::abs(server.width() - fixed.width() * ratio) < 1
            && std::abs(server.height() - fixed.height() * ratio) < 1)
            return;
        // A window manager may maximize without saying so (weston's for XWayland): its frame
        // then covers the screen.
        const QPlatformScreen* screen = window_->windowHandle()->handle()->screen();
        if (const std::optional<QRect> frame = ServerGeometry(connection_, frame_ ? frame_ : id);
            frame && screen && frame->contains(screen->availableGeometry()))
            return;
        // The window manager's own word, in case Qt has not heard it yet.
        const char* enlarged[] = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                  "_NET_WM_STATE_FULLSCREEN"};
        const std::vector<std::uint32_t> states = X11Cardinals(connection_, id, state_);
        for (const char* name : enlarged)
            if (std::find(states.begin(), states.end(), X11Atom(connection_, name)) != states.end())
                return;
        const QSize device = (QSizeF(fixed) * ratio).toSize();
        const std::uint32_t size[] = {std::uint32_t(device.width()), std::uint32_t(device.height())};
        xcb_configure_window(connection_, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(connection_);
    }

    QPointer<QWidget> window_;
    xcb_connection_t* connection_;
    xcb_atom_t state_;
    xcb_window_t frame_ = 0;
    bool pending_ = false;
};

} // namespace

void KeepToServer(QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || window.findChild<QObject*>(QStringLiteral("ServerWatch"), Qt::FindDirectChildrenOnly))
        return;
    new ServerWatch(window, connection);
}
