// A private desktop session for tests: an X server (Xvfb) with an X11 window manager on it, or
// a Wayland compositor drawing into a window of that server. Everything it starts ends with it.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>
#include <xcb/xcb.h>

#include <functional>
#include <vector>

// The X server's name for an atom, and whether a window has a property of that name.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name);
bool HasProperty(xcb_connection_t* connection, xcb_window_t window, const char* name);

// XWayland: X11 programs under weston, through the X server weston starts for them.
// MutterWayland: GNOME's mutter as a Wayland compositor, nested in the X server; KWin: KDE
// Plasma's compositor, the same way.
enum class Desktop { Openbox, Mutter, Weston, Sway, XWayland, MutterWayland, KWin };

class NestedSession {
public:
    struct Options {
        Desktop desktop = Desktop::Openbox;
        // The X resources' font resolution, as X11 desktops set a larger text size; 0 leaves it unset.
        int xftDpi = 0;
        // The screen's size in device pixels.
        int width = 1280, height = 1024;
        // Sway's output scale, as a desktop with fractional scales sets it; 0 leaves it unset.
        const char* outputScale = nullptr;
    };

    explicit NestedSession(Options options);
    ~NestedSession();
    NestedSession(const NestedSession&) = delete;
    NestedSession& operator=(const NestedSession&) = delete;

    // Why there is no session: what is missing, or what went wrong with what is there.
    QString Unavailable() const { return unavailable_; }
    QString Failure() const { return failure_; }
    bool Ready() const { return unavailable_.isEmpty() && failure_.isEmpty(); }

    Desktop Kind() const { return options_.desktop; }
    // How far the X screen reaches below a compositor's output.
    static constexpr int kOutsideStrip = 32;
    // Whether a compositor runs in the X server, drawing its output into a window of it.
    bool Compositor() const
    {
        return options_.desktop == Desktop::Weston || options_.desktop == Desktop::Sway
            || options_.desktop == Desktop::XWayland || options_.desktop == Desktop::MutterWayland
            || options_.desktop == Desktop::KWin;
    }
    // Whether the program is a Wayland client.
    bool Wayland() const { return Compositor() && options_.desktop != Desktop::XWayland; }
    // The X server the program is a client of: the session's own, or the compositor's XWayland.
    QByteArray ClientXDisplay() const { return clientDisplay_.isEmpty() ? display_ : clientDisplay_; }
    // The X server everything is drawn on, for grabbing its screen and sending input to it.
    QByteArray XDisplay() const { return display_; }
    // The test's environment as a client of the session sees it: its platform plugin, its
    // display, a home and runtime folder of its own, no session bus.
    QProcessEnvironment ClientEnvironment() const;
    // The compositor's session bus (KWin's, which takes scripts there); empty for the others.
    QByteArray SessionBus() const { return bus_; }

private:
    void StartServer();
    void StartX11Manager(const QString& program, const std::vector<QByteArray>& arguments);
    void StartCompositor();
    bool WaitFor(pid_t child, const QString& what, const std::function<bool()>& ready);

    Options options_;
    QTemporaryDir home_;
    QString unavailable_;
    QString failure_;
    QByteArray display_;
    QByteArray wayland_;
    QByteArray clientDisplay_;
    QByteArray bus_;
    std::vector<pid_t> children_;
};

// Starts a program with the test's environment and the given additions, its output to
// /dev/null, ended with the test; if `user` is not empty, as that user. 0 if it did not start.
pid_t SpawnChild(const QString& program, const std::vector<QByteArray>& arguments,
                 const std::vector<QByteArray>& environment, const char* user = nullptr);
