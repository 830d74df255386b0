// What a Wayland compositor is told of a dialog or message box beyond what Qt tells it. Qt
// names the window's parent (xdg_toplevel.set_parent) but not that the window is modal; a
// compositor that places only modal children over their parent (GNOME's mutter up to version
// 45) puts it where it puts any new window. Where the compositor offers GNOME's gtk_shell1,
// the window is marked modal there before its first frame is drawn. Elsewhere, and off
// Wayland, nothing is done.
#pragma once

class QWidget;

// Call before the window is shown; lasts while it exists.
void TellCompositorModal(QWidget& window);
