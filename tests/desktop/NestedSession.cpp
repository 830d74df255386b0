#include "NestedSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

xcb_window_t RootOf(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Whether a compositor answers on its Wayland socket.
bool Listening(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= int(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    qstrcpy(address.sun_path, name.constData());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answered = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        close(fd);
    return answered;
}

} // namespace

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool HasProperty(xcb_connection_t* connection, xcb_window_t window, const char* name)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, Atom(connection, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    return reply && reply->type != XCB_ATOM_NONE;
}

pid_t SpawnChild(const QString& program, const std::vector<QByteArray>& arguments,
                 const std::vector<QByteArray>& environment, const char* user)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<char*> argv{const_cast<char*>(path.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const QByteArray& variable : environment)
        envp.push_back(const_cast<char*>(variable.constData()));
    for (char** variable = environ; *variable; ++variable)
        envp.push_back(*variable);
    envp.push_back(nullptr);
    const passwd* account = user ? getpwnam(user) : nullptr;
    if (user && !account)
        return 0;
    const uid_t uid = account ? account->pw_uid : 0;
    const gid_t gid = account ? account->pw_gid : 0;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Ended with the test, however it ends, with whatever it starts in turn; its chatter
        // stays out of the test's output, and nothing may wait on the test's input.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null, fd);
        if (account && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child > 0 ? child : 0;
}

NestedSession::NestedSession(Options options) : options_(options)
{
    struct Need {
        Desktop desktop;
        const char* program;
        const char* package;
    };
    const Need needs[] = {{Desktop::Openbox, "openbox", "openbox"},
                          {Desktop::Mutter, "mutter", "mutter"},
                          {Desktop::Mutter, "dbus-run-session", "dbus"},
                          {Desktop::MutterWayland, "mutter", "mutter"},
                          {Desktop::MutterWayland, "dbus-run-session", "dbus"},
                          {Desktop::KWin, "kwin_wayland", "kwin-wayland"},
                          {Desktop::KWin, "dbus-run-session", "dbus"},
                          {Desktop::Weston, "weston", "weston"},
                          {Desktop::XWayland, "weston", "weston"},
                          {Desktop::XWayland, "Xwayland", "xwayland"},
                          {Desktop::Sway, "sway", "sway"}};
    QStringList missing;
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        missing << QStringLiteral("Xvfb (xvfb)");
    for (const Need& need : needs)
        if (need.desktop == options_.desktop && QStandardPaths::findExecutable(QLatin1String(need.program)).isEmpty())
            missing << QStringLiteral("%1 (%2)").arg(QLatin1String(need.program), QLatin1String(need.package));
    if (Wayland()
        && !QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                          + QStringLiteral("/platforms/libqwayland-generic.so")))
        missing << QStringLiteral("Qt's Wayland platform plugin (qt6-wayland)");
    if (!missing.isEmpty()) {
        unavailable_ = QStringLiteral("needs ") + missing.join(QStringLiteral(", "));
        return;
    }
    // Mutter runs as a Wayland compositor in a window of the X server only where it has a
    // nested mode (43 and 48 have; a release may leave it to a separate development kit).
    if (options_.desktop == Desktop::MutterWayland) {
        // Before the test's application exists: no QProcess yet.
        const QByteArray command =
            "'" + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("mutter"))) + "' --help 2>&1";
        QByteArray help;
        if (FILE* pipe = popen(command.constData(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                help.append(buffer, qsizetype(got));
            pclose(pipe);
        }
        if (!help.contains("--nested")) {
            unavailable_ = QStringLiteral("needs a mutter that runs nested (mutter --wayland --nested)");
            return;
        }
    }
    if (!home_.isValid()) {
        failure_ = QStringLiteral("no temporary folder for the session");
        return;
    }
    // With no standard input, the pipe below would take its place in the children.
    int spare;
    while ((spare = open("/dev/null", O_RDWR)) >= 0 && spare <= 2) {
    }
    if (spare > 2)
        close(spare);
    StartServer();
    if (!failure_.isEmpty())
        return;
    switch (options_.desktop) {
    case Desktop::Openbox:
        StartX11Manager(QStringLiteral("openbox"), {"--sm-disable"});
        break;
    case Desktop::Mutter:
        // Mutter needs a session bus; one of its own ends with it.
        StartX11Manager(QStringLiteral("dbus-run-session"), {"--", "mutter", "--x11", "--replace"});
        break;
    case Desktop::Weston:
    case Desktop::Sway:
    case Desktop::XWayland:
    case Desktop::MutterWayland:
    case Desktop::KWin:
        StartCompositor();
        break;
    }
}

NestedSession::~NestedSession()
{
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        kill(-*child, SIGTERM);
        // Sway 1.7 at a fractional scale does not end on SIGTERM.
        QDeadlineTimer deadline(5000);
        while (waitpid(*child, nullptr, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                kill(-*child, SIGKILL);
                waitpid(*child, nullptr, 0);
                break;
            }
            usleep(20000);
        }
    }
}

void NestedSession::StartServer()
{
    // The server picks a free display and writes its number down the pipe once it is ready.
    int ready[2];
    if (pipe(ready) != 0) {
        failure_ = QStringLiteral("no pipe for Xvfb");
        return;
    }
    const QByteArray fd = QByteArray::number(ready[1]);
    // Below a compositor's output a strip of bare X screen, where the pointer can go out of it
    // and come back in, as the compositor needs to hear before it follows the pointer.
    const int height = options_.height + (Compositor() ? kOutsideStrip : 0);
    const QByteArray screen = QByteArray::number(options_.width) + 'x' + QByteArray::number(height) + "x24";
    // Without -noreset the server starts afresh, its resources gone, whenever its last client leaves.
    const pid_t server = SpawnChild(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                                    {"-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {});
    close(ready[1]);
    QByteArray number;
    char c;
    while (server > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (server > 0)
        children_.push_back(server);
    if (number.isEmpty()) {
        failure_ = QStringLiteral("Xvfb did not start");
        return;
    }
    display_ = ':' + number;
    if (options_.xftDpi > 0) {
        // What xrdb writes: the resources live in a property of the root window.
        Connection connection(xcb_connect(display_.constData(), nullptr), &xcb_disconnect);
        const QByteArray resources = "Xft.dpi:\t" + QByteArray::number(options_.xftDpi) + '\n';
        xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, RootOf(connection.get()),
                            Atom(connection.get(), "RESOURCE_MANAGER"), XCB_ATOM_STRING, 8,
                            std::uint32_t(resources.size()), resources.constData());
        // A round trip, so that the property is there before anyone looks.
        std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    }
}

bool NestedSession::WaitFor(pid_t child, const QString& what, const std::function<bool()>& ready)
{
    QDeadlineTimer deadline(60000);
    while (!ready()) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            children_.erase(std::find(children_.begin(), children_.end(), child));
            failure_ = what + QStringLiteral(" ended before it took charge of the display");
            return false;
        }
        if (deadline.hasExpired()) {
            failure_ = what + QStringLiteral(" did not take charge of the display");
            return false;
        }
        usleep(20000);
    }
    return true;
}

void NestedSession::StartX11Manager(const QString& program, const std::vector<QByteArray>& arguments)
{
    // The window manager's own defaults, not the settings of whoever runs the tests.
    const QByteArray home = QFile::encodeName(home_.path());
    QDir(home_.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const pid_t manager = SpawnChild(QStandardPaths::findExecutable(program), arguments,
                                     {"DISPLAY=" + display_, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                      "XDG_RUNTIME_DIR=" + home + "/run"});
    Connection connection(xcb_connect(display_.constData(), nullptr), &xcb_disconnect);
    const QString name = arguments.size() > 1 ? QString::fromLatin1(arguments[1]) : program;
    if (manager <= 0 || xcb_connection_has_error(connection.get())) {
        failure_ = name + QStringLiteral(" did not start");
        return;
    }
    children_.push_back(manager);
    const xcb_window_t root = RootOf(connection.get());
    WaitFor(manager, name, [&] {
        return HasProperty(connection.get(), root, "_NET_SUPPORTING_WM_CHECK")
            && HasProperty(connection.get(), root, "_NET_WORKAREA");
    });
}

void NestedSession::StartCompositor()
{
    // Sway will not run as root: it runs as nobody, in folders of its own.
    const bool sway = options_.desktop == Desktop::Sway;
    const QString home = home_.filePath(QStringLiteral("compositor"));
    const QString run = home + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(home + QStringLiteral("/config"));
    if (!config.open(QIODevice::WriteOnly)) {
        failure_ = QStringLiteral("no configuration file for the compositor");
        return;
    }
    // The compositor's output covers the whole X screen. Floating windows keep their size;
    // sway's frame is drawn by sway. Sway starts no X server of its own, which would take the
    // lowest free display of the machine, one another session may be about to use.
    const QByteArray size = QByteArray::number(options_.width) + 'x' + QByteArray::number(options_.height);
    // Weston shows its screen and each new window through animations, which a look at the
    // screen could catch half done; its background is grey, nothing like a picture; it has no
    // panel, whose launcher a click at the pointer's first place would hit.
    config.write(
        sway ? "output * resolution " + size
                   + (options_.outputScale ? QByteArray("\noutput * scale ") + options_.outputScale : QByteArray())
                   + "\ndefault_border normal\nfloating_modifier Mod4 normal\nxwayland disable\n"
             : "[shell]\nbackground-color=0xff808080\npanel-position=none\nanimation=none\nclose-animation=none\n"
               "startup-animation=none\nfocus-animation=none\n");
    config.close();
    if (sway) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            failure_ = QStringLiteral("no user nobody to run sway as");
            return;
        }
        for (const QString& path : {home_.path(), home, run, config.fileName()})
            if (chown(QFile::encodeName(path).constData(), path == home_.path() ? 0 : nobody->pw_uid,
                      path == home_.path() ? 0 : nobody->pw_gid)
                != 0) {
                failure_ = QStringLiteral("cannot hand sway its folders");
                return;
            }
        // nobody passes through the session's own folder to reach its part.
        QFile::setPermissions(home_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
    }
    const QByteArray homeName = QFile::encodeName(home), runName = QFile::encodeName(run);
    const std::vector<QByteArray> environment{
        "DISPLAY=" + display_,        "HOME=" + homeName, "XDG_CONFIG_HOME=" + homeName,
        "XDG_RUNTIME_DIR=" + runName, "WLR_BACKENDS=x11", "WLR_RENDERER=pixman"};
    // Weston starts its X server on the lowest free display and names it in its log.
    const QString log = home + QStringLiteral("/weston.log");
    std::vector<QByteArray> westonArguments{"--backend=x11-backend.so",
                                            "--use-pixman",
                                            "--width=" + QByteArray::number(options_.width),
                                            "--height=" + QByteArray::number(options_.height),
                                            "--socket=wayland-quillo",
                                            "--idle-time=0",
                                            "--config=" + QFile::encodeName(config.fileName())};
    if (options_.desktop == Desktop::XWayland)
        westonArguments.insert(westonArguments.end(), {"--xwayland", "--log=" + QFile::encodeName(log)});
    // Mutter needs a session bus, one of its own; its output is as large as the dummy monitor
    // it is told of. It starts no X server for X11 programs, which would take the lowest free
    // display of the machine.
    const bool mutter = options_.desktop == Desktop::MutterWayland;
    std::vector<QByteArray> mutterEnvironment = environment;
    mutterEnvironment.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=" + size);
    // KWin's binary carries a file capability, which a container may refuse to run: a copy
    // has none. It draws into a window of the X server; it says on the session bus it starts
    // with where that bus is, for scripts.
    const bool kwin = options_.desktop == Desktop::KWin;
    const QString kwinCopy = home + QStringLiteral("/bin/kwin_wayland"), busFile = home + QStringLiteral("/bus");
    if (kwin
        && (!QDir().mkpath(home + QStringLiteral("/bin"))
            || !QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), kwinCopy))) {
        failure_ = QStringLiteral("cannot copy kwin_wayland");
        return;
    }
    std::vector<QByteArray> kwinEnvironment = environment;
    kwinEnvironment.push_back("QT_QPA_PLATFORM=");
    const QByteArray kwinCommand = "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + QFile::encodeName(busFile) + "'; exec '"
                                 + QFile::encodeName(kwinCopy) + "' --x11-display " + display_ + " --width "
                                 + QByteArray::number(options_.width) + " --height "
                                 + QByteArray::number(options_.height) + " --socket wayland-quillo";
    const pid_t compositor =
        kwin     ? SpawnChild(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")),
                              {"--", "sh", "-c", kwinCommand}, kwinEnvironment)
        : sway   ? SpawnChild(QStandardPaths::findExecutable(QStringLiteral("sway")),
                              {"-c", QFile::encodeName(config.fileName())}, environment, "nobody")
        : mutter ? SpawnChild(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")),
                              {"--", "mutter", "--wayland", "--nested", "--no-x11", "--wayland-display=wayland-quillo"},
                              mutterEnvironment)
                 : SpawnChild(QStandardPaths::findExecutable(QStringLiteral("weston")), westonArguments, environment);
    const QString name = kwin   ? QStringLiteral("KWin")
                       : sway   ? QStringLiteral("sway")
                       : mutter ? QStringLiteral("mutter")
                                : QStringLiteral("weston");
    if (compositor > 0)
        children_.push_back(compositor);
    if (compositor <= 0) {
        failure_ = name + QStringLiteral(" did not start");
        return;
    }
    // Sway names its socket itself.
    WaitFor(compositor, name, [&] {
        for (const QString& socket : QDir(run).entryList({QStringLiteral("wayland-*")}, QDir::System))
            if (!socket.endsWith(QLatin1String(".lock")) && Listening(run + u'/' + socket)) {
                wayland_ = QFile::encodeName(run + u'/' + socket);
                return true;
            }
        return false;
    });
    if (kwin && failure_.isEmpty())
        WaitFor(compositor, name, [&] {
            QFile file(busFile);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            bus_ = file.readAll().trimmed();
            return !bus_.isEmpty();
        });
    if (options_.desktop == Desktop::XWayland && failure_.isEmpty())
        WaitFor(compositor, name, [&] {
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = file.readAll();
            static const QByteArray kListening = "xserver listening on display ";
            const qsizetype at = text.indexOf(kListening);
            const qsizetype end = at < 0 ? -1 : text.indexOf('\n', at);
            if (end < 0)
                return false;
            clientDisplay_ = text.mid(at + kListening.size(), end - at - kListening.size()).trimmed();
            return true;
        });
}

QProcessEnvironment NestedSession::ClientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = home_.filePath(QStringLiteral("client"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    // An address that names no bus: with none set, the D-Bus library tries to start a session
    // bus for the X display, and what it reads on that failed way is never freed.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    if (Wayland()) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QFile::decodeName(wayland_));
    } else {
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(ClientXDisplay()));
    }
    return environment;
}
