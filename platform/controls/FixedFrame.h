// How a window whose frame cannot be dragged to another size, but which can be maximized, is
// told to the window system.
#pragma once

#include <QSize>

class QWidget;

enum class FrameRule {
    // X11 window managers offer maximize only to windows they may resize: the window takes the
    // one size its size steps allow, and its frame shows no resize handles.
    SizeSteps,
    // Elsewhere (Wayland, offscreen) a minimum size equal to the maximum fixes the frame.
    EqualLimits,
};

FrameRule FrameRuleOfPlatform();

// Limits the window to its outer size, frame excluded, while it is neither maximized nor full
// screen; lifts every limit while it is.
void ApplyFrameRule(QWidget& window, QSize outer, bool enlarged);

// Takes the resize handles off the frame an X11 window manager draws; elsewhere does nothing.
void DropResizeHandles(QWidget& window);
