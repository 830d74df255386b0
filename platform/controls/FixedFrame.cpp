#include "FixedFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A step wider than any screen: no drag reaches the next size. Window managers leave steps
// out of a maximized window's size.
constexpr int kNoSizeStep = 16384;

xcb_connection_t* X11Connection()
{
    // The offscreen platform answers as X11 too, with no connection.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11)
        return nullptr;
    return x11->connection();
}

} // namespace

FrameRule FrameRuleOfPlatform()
{
    return X11Connection() ? FrameRule::SizeSteps : FrameRule::EqualLimits;
}

void ApplyFrameRule(QWidget& window, QSize outer, bool enlarged)
{
    const bool steps = FrameRuleOfPlatform() == FrameRule::SizeSteps;
    if (enlarged || steps) {
        window.setMinimumSize(enlarged ? QSize(0, 0) : outer);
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
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    if (!atom)
        return;
    // Flags: functions and decorations given. Functions: resize, move, minimize, maximize,
    // close (window managers maximize only what they may resize). Decorations: border,
    // title, menu, minimize and maximize buttons; no resize handles.
    const std::uint32_t hints[5] = {0x3, 0x2 | 0x4 | 0x8 | 0x10 | 0x20, 0x2 | 0x8 | 0x10 | 0x20 | 0x40, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.internalWinId()), atom->atom, atom->atom,
                        32, 5, hints);
    xcb_flush(connection);
    std::free(atom);
}
