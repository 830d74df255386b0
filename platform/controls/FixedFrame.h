// How a window whose frame cannot be dragged to another size, but which can be maximized, is
// told to the window system.
#pragma once

#include <QSize>

#include <optional>

class QWidget;

enum class FrameRule {
    // X11 window managers offer maximize only to windows they may resize: the window takes the
    // one size its size steps allow, and its frame shows no resize handles.
    SizeSteps,
    // Wayland: equal limits until the compositor has shown the window (sway floats a window
    // whose limits are equal when it first shows it, and tiles any other), then at least the
    // outer size and no maximum, since compositors offer maximize only to windows whose limits
    // differ (KWin, mutter's own keys) and hold a maximized one to its maximum. A compositor
    // that asks the floating window for another size is answered with its own
    // (`TForm::KeepDesignedSize`).
    ShownLimits,
    // Elsewhere (offscreen) a minimum size equal to the maximum fixes the frame.
    EqualLimits,
};

FrameRule FrameRuleOfPlatform();

// Limits the window to its outer size, frame excluded, while it is neither maximized nor full
// screen; lifts the maximum while it is, and the minimum too but on Wayland. `shown`: the window
// system has shown the window.
void ApplyFrameRule(QWidget& window, QSize outer, bool enlarged, bool shown);

// Takes the resize handles off the frame an X11 window manager draws; elsewhere does nothing.
void DropResizeHandles(QWidget& window);

// The window's outer size as the X server has it now, in device pixels: the window with the
// frame its window manager reports; a frame it does not report (XWayland's under weston, whose
// frame window also holds a shadow) is left out. None off X11 or before the window exists.
std::optional<QSize> X11OuterSize(const QWidget& window);

// Keeps Qt's idea of the window to what the X server has: where it is, when the window manager
// moves its frame without telling the window (XWayland's under weston), and, while the frame
// is fixed, its size, when the window manager resizes it past its size steps. Elsewhere does
// nothing. Lives as long as the window.
void KeepToServer(QWidget& window);
