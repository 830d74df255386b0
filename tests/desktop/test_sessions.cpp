// The program itself under each kind of desktop, nested in a private X server: X11 under
// openbox and mutter, Wayland under weston (Qt draws the frame) and sway (the compositor does),
// and X11 with larger text (Xft.dpi 144) or Qt's scaling (QT_SCALE_FACTOR=2). Each run starts
// the real program and checks it through the screen and the pointer as a user would: where the
// view is and how large (found by the frame the first Clear draws), that a drag paints, that
// maximize grows the view and restore shrinks it, and that dragging the frame changes nothing.
#include "NestedSession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVersionNumber>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace {

struct Screen {
    const char* name;
    Desktop desktop;
    int xftDpi;
    const char* scaleFactor;
    // Device pixels per designed pixel: the view is 610 x 453 designed pixels.
    double layout;
    // How far the view may be from that: font hinting keeps text heights, and so the layout's
    // ratio, near the resolution's but not on it.
    int slack;
    // Room for the window where the form puts it, and for it to grow when maximized.
    QSize screen = {1280, 1024};
    // Sway's output scale, where it is fractional.
    const char* outputScale = nullptr;
};

// At 144 dpi the form's text is about half as tall again, and so is its layout.
const Screen kScreens[] = {
    {"openbox", Desktop::Openbox, 0, nullptr, 1, 0},
    {"mutter", Desktop::Mutter, 0, nullptr, 1, 0},
    {"weston", Desktop::Weston, 0, nullptr, 1, 0},
    {"sway", Desktop::Sway, 0, nullptr, 1, 0},
    {"xwayland", Desktop::XWayland, 0, nullptr, 1, 0},
    {"mutter-wayland", Desktop::MutterWayland, 0, nullptr, 1, 0},
    {"kwin", Desktop::KWin, 0, nullptr, 1, 0},
    {"openbox-dpi144", Desktop::Openbox, 144, nullptr, 1.5, 10, {1920, 1440}},
    {"openbox-scale2", Desktop::Openbox, 0, "2", 2, 0, {2560, 2048}},
    // Qt draws at the output's own fractional scale from Qt 6.5 on, where the compositor offers
    // it. The window grows to a size whole in device pixels, by up to 1 logical pixel at 1.5 and
    // 3 at 1.25, and the view with it.
    {"sway-scale1.5", Desktop::Sway, 0, nullptr, 1.5, 2, {1280, 1024}, "1.5"},
    {"sway-scale1.25", Desktop::Sway, 0, nullptr, 1.25, 4, {1280, 1024}, "1.25"},
};

using Reply = std::unique_ptr<void, decltype(&std::free)>;

constexpr QRgb kBlack = 0x000000, kWhite = 0xFFFFFF;

QRgb At(const QImage& image, int x, int y)
{
    return image.rect().contains(x, y) ? image.pixel(x, y) & 0xFFFFFF : 0x123456;
}

class XServer {
public:
    explicit XServer(const QByteArray& name) : connection_(xcb_connect(name.constData(), nullptr), &xcb_disconnect) {}

    QImage Grab() const
    {
        xcb_screen_t* screen = Screen();
        Reply reply(xcb_get_image_reply(connection_.get(),
                                        xcb_get_image(connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                      screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                        nullptr),
                    &std::free);
        if (!reply)
            return {};
        auto* image = static_cast<xcb_get_image_reply_t*>(reply.get());
        if (xcb_get_image_data_length(image) < screen->width_in_pixels * screen->height_in_pixels * 4)
            return {};
        return QImage(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels,
                      screen->width_in_pixels * 4, QImage::Format_RGB32)
            .copy();
    }

    xcb_atom_t Atom(const char* name) const
    {
        Reply reply(xcb_intern_atom_reply(connection_.get(),
                                          xcb_intern_atom(connection_.get(), 0, std::uint16_t(qstrlen(name)), name),
                                          nullptr),
                    &std::free);
        return reply ? static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::vector<std::uint32_t> Values(xcb_window_t window, const char* name) const
    {
        Reply reply(xcb_get_property_reply(
                        connection_.get(),
                        xcb_get_property(connection_.get(), 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                        nullptr),
                    &std::free);
        auto* property = static_cast<xcb_get_property_reply_t*>(reply.get());
        if (!property || property->format != 32)
            return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
        return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(property) / 4);
    }

    // The X11 window the window manager manages for a process; 0 while there is none. One that
    // keeps no client list (weston's) still marks the windows it manages with WM_STATE.
    xcb_window_t WindowOf(qint64 process) const
    {
        const std::vector<std::uint32_t> pid{std::uint32_t(process)};
        for (std::uint32_t window : Values(Screen()->root, "_NET_CLIENT_LIST"))
            if (Values(window, "_NET_WM_PID") == pid)
                return window;
        for (xcb_window_t frame : Children(Screen()->root))
            for (xcb_window_t window : Children(frame))
                if (Values(window, "_NET_WM_PID") == pid && !Values(window, "WM_STATE").empty())
                    return window;
        return 0;
    }
    std::vector<xcb_window_t> Children(xcb_window_t window) const
    {
        Reply reply(xcb_query_tree_reply(connection_.get(), xcb_query_tree(connection_.get(), window), nullptr),
                    &std::free);
        auto* tree = static_cast<xcb_query_tree_reply_t*>(reply.get());
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree);
        return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree));
    }

    // A window's area on the screen, its frame left out.
    QRect Area(xcb_window_t window) const
    {
        Reply geometry(xcb_get_geometry_reply(connection_.get(), xcb_get_geometry(connection_.get(), window), nullptr),
                       &std::free);
        Reply place(
            xcb_translate_coordinates_reply(
                connection_.get(), xcb_translate_coordinates(connection_.get(), window, Screen()->root, 0, 0), nullptr),
            &std::free);
        if (!geometry || !place)
            return {};
        auto* g = static_cast<xcb_get_geometry_reply_t*>(geometry.get());
        auto* p = static_cast<xcb_translate_coordinates_reply_t*>(place.get());
        return QRect(p->dst_x, p->dst_y, g->width, g->height);
    }

    // Asks the window manager, as a pager or taskbar does.
    void Ask(xcb_window_t window, const char* message, std::initializer_list<std::uint32_t> data) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom(message);
        int i = 0;
        for (std::uint32_t value : data)
            event.data.data32[i++] = value;
        xcb_send_event(connection_.get(), 0, Screen()->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_.get());
    }
    void Maximize(xcb_window_t window, bool on) const
    {
        Ask(window, "_NET_WM_STATE",
            {on ? 1u : 0u, Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), Atom("_NET_WM_STATE_MAXIMIZED_VERT"), 2});
    }

private:
    xcb_screen_t* Screen() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data; }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
};

// The Clear button's glyph: its sky is a blue no other glyph has.
std::optional<QPoint> ClearGlyph(const QImage& screen)
{
    QRect found;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0x78C0F0)
                found |= QRect(x, y, 1, 1);
    }
    if (found.isEmpty())
        return std::nullopt;
    return found.center();
}

// What Clear draws on the view: a black frame round the white picture, or all black once the
// canvas colours are the spray's. It lies to the right of the Clear button, across its row.
QRect ViewFrame(const QImage& screen, QPoint clear)
{
    const int y = clear.y();
    for (int x = clear.x(); x < screen.width(); ++x) {
        if (At(screen, x, y) != kBlack || At(screen, x - 1, y) == kBlack)
            continue;
        int top = y, right = x, bottom = y;
        while (At(screen, x, top - 1) == kBlack)
            --top;
        while (At(screen, x, bottom + 1) == kBlack)
            ++bottom;
        while (At(screen, right + 1, top) == kBlack)
            ++right;
        // Taller than any button, wider than the tool column, and inside the window: what
        // borders it is on the screen and not black (the empty screen beside it may be).
        const auto bordered = [&](int px, int py) {
            return screen.rect().contains(px, py) && At(screen, px, py) != kBlack;
        };
        if (bottom - top >= 100 && right - x >= 100 && bordered(right + 1, top) && bordered(x, top - 1)
            && bordered(x, bottom + 1))
            return QRect(QPoint(x, top), QPoint(right, bottom));
    }
    return {};
}

// Whether two pixels differ more than a compositor's dithered background does from frame to frame.
bool Unlike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24;
}

// What a window that opened covers: the rows and the columns of which many pixels changed
// (a window that only turns inactive changes few in each, its caption's letters).
QRect Opened(const QImage& before, const QImage& after)
{
    if (before.size() != after.size())
        return {};
    std::vector<int> rows(std::size_t(after.height())), columns(std::size_t(after.width()));
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (Unlike(At(before, x, y), At(after, x, y))) {
                ++rows[std::size_t(y)];
                ++columns[std::size_t(x)];
            }
    const auto span = [](const std::vector<int>& counts, int& first, int& last) {
        first = -1;
        for (int i = 0; i < int(counts.size()); ++i)
            if (counts[std::size_t(i)] >= 80) {
                if (first < 0)
                    first = i;
                last = i;
            }
        return first >= 0;
    };
    int left, right, top, bottom;
    if (!span(columns, left, right) || !span(rows, top, bottom))
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool Eventually(const std::function<bool()>& ready, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class SessionTest : public QObject {
    Q_OBJECT
public:
    SessionTest(const Screen& screen, const NestedSession& session)
        : screen_(screen), session_(session), display_(session.XDisplay()), client_(session.ClientXDisplay())
    {
    }

private:
    const Screen& screen_;
    const NestedSession& session_;
    // The screen and the input, and the X server the program is a client of (the same one
    // but under XWayland), where its window manager keeps its windows.
    XServer display_;
    XServer client_;
    QProcess program_;
    QTemporaryDir folder_;
    QString xdotool_;

    double Scale() const { return screen_.scaleFactor ? std::atof(screen_.scaleFactor) : 1.0; }

    void Pointer(const QStringList& actions)
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(session_.XDisplay()));
        tool.setProcessEnvironment(environment);
        tool.start(xdotool_, actions);
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
    }
    void Drag(QPoint from, QPoint to)
    {
        QStringList actions{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                            QStringLiteral("sleep"),     QStringLiteral("0.2"),     QStringLiteral("mousedown"),
                            QStringLiteral("1"),         QStringLiteral("sleep"),   QStringLiteral("0.3")};
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = from + (to - from) * step / 8;
            actions << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
                    << QStringLiteral("sleep") << QStringLiteral("0.05");
        }
        actions << QStringLiteral("mouseup") << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.5");
        Pointer(actions);
    }
    void Click(QPoint at)
    {
        // A compositor nested in X follows the pointer only once it has seen it come in.
        if (session_.Compositor())
            Pointer({QStringLiteral("mousemove"), QString::number(at.x()),
                     QString::number(screen_.screen.height() + NestedSession::kOutsideStrip / 2),
                     QStringLiteral("sleep"), QStringLiteral("0.1")});
        // Two moves: a compositor nested in X may take the first only as the pointer coming in.
        Pointer({QStringLiteral("mousemove"), QString::number(at.x() - 1), QString::number(at.y()),
                 QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousemove"), QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"),
                 QStringLiteral("1")});
    }

    // Clear, and where its frame shows the view; none if it shows nowhere.
    QRect ClearAndFindView()
    {
        QRect view;
        // A click that only brings the window forward is not a click on Clear: again, then.
        Eventually(
            [&] {
                const std::optional<QPoint> clear = ClearGlyph(display_.Grab());
                if (!clear)
                    return false;
                Click(*clear);
                QTest::qWait(300);
                view = ViewFrame(display_.Grab(), *clear);
                return view.isValid();
            },
            30000);
        return view;
    }
    // With File > New first (from the keyboard) if asked: a spray press on the view, which
    // makes the canvas colours the spray's, then Clear, which paints the view black from edge
    // to edge whatever the picture's size; none if the view keeps the size it had.
    QRect PaintAndFindView(bool renew, QSize notThisSize)
    {
        if (renew) {
            Pointer({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("alt+f"),
                     QStringLiteral("n")});
            QTest::qWait(500);
        }
        QRect view;
        const bool changed = Eventually(
            [&] {
                const std::optional<QPoint> clear = ClearGlyph(display_.Grab());
                if (!clear)
                    return false;
                Click(*clear + QPoint(int(70 * screen_.layout), 0));
                Click(*clear);
                QTest::qWait(300);
                view = ViewFrame(display_.Grab(), *clear);
                return view.isValid() && view.size() != notThisSize;
            },
            20000);
        return changed ? view : QRect();
    }

    void CheckDesignedSize(const QRect& view)
    {
        const QSize designed = QSize(610, 453) * screen_.layout;
        QVERIFY2(std::abs(view.width() - designed.width()) <= screen_.slack
                     && std::abs(view.height() - designed.height()) <= screen_.slack,
                 qPrintable(QStringLiteral("view %1 x %2, designed %3 x %4 give or take %5")
                                .arg(view.width())
                                .arg(view.height())
                                .arg(designed.width())
                                .arg(designed.height())
                                .arg(screen_.slack)));
    }

    xcb_window_t X11Window() const { return session_.Wayland() ? 0 : client_.WindowOf(program_.processId()); }

    // Asks the window manager, as a pager does; weston's window manager for X11 programs
    // hears only its frame's button, 44 pixels left of the client's right edge, 14 above it.
    void Maximize(xcb_window_t window, bool on)
    {
        if (session_.Kind() != Desktop::XWayland) {
            client_.Maximize(window, on);
            return;
        }
        const QRect area = client_.Area(window);
        ByTheFrame(
            window, [&] { Click(QPoint(area.right() - 44, area.top() - 14)); },
            [&](const QRect& now) { return now.size() != area.size(); });
    }
    // Weston's window manager for X11 programs hears a press on its frame through XWayland; a
    // busy one may start the move or resize only after the release, and that grab then eats
    // the next click. So: the same again until the window has changed.
    void ByTheFrame(xcb_window_t window, const std::function<void()>& act,
                    const std::function<bool(const QRect&)>& changed)
    {
        if (session_.Kind() != Desktop::XWayland) {
            act();
            return;
        }
        for (int attempt = 0; attempt < 4; ++attempt) {
            act();
            if (Eventually([&] { return changed(client_.Area(window)); }, 5000))
                return;
            const QRect now = client_.Area(window);
            qWarning("the frame took no notice of attempt %d; the client is at %d,%d %dx%d", attempt + 1, now.x(),
                     now.y(), now.width(), now.height());
        }
    }

    // Where weston's Qt-drawn frame has its maximize button, from the view inside that frame.
    QPoint MaximizeButton(const QRect& view)
    {
        const int s = int(Scale());
        const QImage screen = display_.Grab();
        // The frame's right margin, 3 pixels wide, just past the painting panel's 2-pixel bevel.
        const int column = view.right() + 2 * s + 2 * s;
        const QRgb frame = At(screen, column, view.top());
        int top = view.top();
        while (top > 0 && At(screen, column, top - 1) == frame)
            --top;
        return QPoint(view.right() + 5 * s + 1 - 40 * s, top + 15 * s);
    }

    // Opens the File menu from the keyboard and checks that it opens just below the menu bar,
    // which ends where the painting panel starts, 2 designed pixels above the view.
    void CheckFileMenuBelowTheBar(const QRect& view)
    {
        const QImage before = display_.Grab();
        // Closed, and the menu bar left, by a click on the status bar.
        const auto close = [&] {
            Pointer({QStringLiteral("key"), QStringLiteral("Escape")});
            QTest::qWait(300);
            Click(QPoint(view.center().x(), view.bottom() + int(12 * screen_.layout)));
            QTest::qWait(300);
        };
        // Until two looks agree: a busy desktop may take its time to show the drop-down, and
        // a nested one may lose the keys (then they are pressed again).
        int top = -1;
        for (int attempt = 0; attempt < 3 && top < 0; ++attempt) {
            Pointer({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("alt+f")});
            QTest::qWait(700);
            int last = -2;
            Eventually(
                [&] {
                    last = top;
                    top = DropDownTop(view, before, display_.Grab());
                    return top >= 0 && top == last;
                },
                5000);
            close();
        }
        const int expected = view.top() - int(2 * screen_.layout);
        QVERIFY2(
            std::abs(top - expected) <= 1 + screen_.slack,
            qPrintable(QStringLiteral("the File menu opens at y %1, the menu bar ends at %2").arg(top).arg(expected)));
    }
    // The drop-down's top: the longest run of rows changed across more than the File item's
    // width (the bar itself may change too, its access keys underlined, its item lit); -1 if none.
    int DropDownTop(const QRect& view, const QImage& before, const QImage& after) const
    {
        const int left = std::max(0, view.left() - int(80 * screen_.layout)),
                  right = view.left() + int(120 * screen_.layout);
        int top = -1, longest = 0, runTop = -1;
        for (int y = std::max(0, view.top() - int(120 * screen_.layout)); y < view.bottom(); ++y) {
            int changed = 0;
            for (int x = left; x < right && x < before.width(); ++x)
                changed += At(before, x, y) != At(after, x, y);
            if (changed <= 60 * screen_.layout) {
                runTop = -1;
                continue;
            }
            if (runTop < 0)
                runTop = y;
            if (y - runTop + 1 > longest) {
                longest = y - runTop + 1;
                top = runTop;
            }
        }
        return top;
    }

    // Opens a window by `open` and waits for it to stand still; what it covers, or none.
    QRect OpenAndFind(const QImage& before, const std::function<void()>& open)
    {
        open();
        QRect found, last;
        Eventually(
            [&] {
                last = found;
                found = Opened(before, display_.Grab());
                return found.width() >= 150 && found.height() >= 80 && found == last;
            },
            15000);
        return found.width() >= 150 && found.height() >= 80 ? found : QRect();
    }

    // A window that opened over the main window, whose view is `view`: centred across it, as
    // GNOME, KDE and weston centre a child over its parent, and reaching into it.
    void CheckOverTheMainWindow(const char* what, const QRect& opened, const QRect& view)
    {
        QVERIFY2(opened.isValid(), qPrintable(QStringLiteral("the %1 did not show").arg(QLatin1String(what))));
        // Weston places a child where it places any new window, by the pointer; sway places a
        // floating child on its own terms (1.7 centres it on the screen, 1.10 elsewhere).
        if (session_.Kind() == Desktop::Weston || session_.Kind() == Desktop::Sway)
            return;
        // The view ends 2 designed pixels short of the client's right edge and begins 59 in;
        // the frame Qt draws, or the compositor's, is as wide on the left as on the right.
        const double middle = view.center().x() - 28.5 * screen_.layout;
        QVERIFY2(std::abs(opened.center().x() - middle) <= 20 + screen_.slack
                     && opened.intersects(view.adjusted(0, -int(60 * screen_.layout), 0, 0)),
                 qPrintable(QStringLiteral("the %1 shows at %2,%3 %4 x %5, the main window's middle is at x %6, its "
                                           "view at %7,%8 %9 x %10")
                                .arg(QLatin1String(what))
                                .arg(opened.x())
                                .arg(opened.y())
                                .arg(opened.width())
                                .arg(opened.height())
                                .arg(middle)
                                .arg(view.x())
                                .arg(view.y())
                                .arg(view.width())
                                .arg(view.height())));
    }

    // Runs a script in KWin, as its window menu and its rules do what they do.
    void KWinScript(const QByteArray& body)
    {
        static int count = 0;
        const QString name = QStringLiteral("quillo%1").arg(++count);
        QFile file(folder_.filePath(name + QStringLiteral(".js")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(body) == body.size());
        file.close();
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
        QVERIFY2(!dbus.isEmpty(), "needs dbus-send (dbus)");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(session_.SessionBus()));
        const QStringList base{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                               QStringLiteral("--dest=org.kde.KWin"), QStringLiteral("/Scripting")};
        for (const QStringList& call :
             {QStringList{QStringLiteral("org.kde.kwin.Scripting.loadScript"),
                          QStringLiteral("string:") + file.fileName(), QStringLiteral("string:") + name},
              QStringList{QStringLiteral("org.kde.kwin.Scripting.start")}}) {
            QProcess tool;
            tool.setProcessEnvironment(environment);
            tool.start(dbus, base + call);
            QVERIFY(tool.waitForFinished(30000));
            QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        }
    }

    // A key of the desktop's own that maximizes or restores; the view afterwards (New first: the
    // picture keeps its size when the view grows), none if it kept `from`.
    QRect MaximizeByKey(const QString& key, QSize from)
    {
        Keys({key});
        return PaintAndFindView(true, from);
    }

    void Keys(const QStringList& keys)
    {
        Pointer(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200")} + keys);
    }

    // Closes what `close` closes and waits for the screen to show the main window alone again.
    void CloseAndWait(const QImage& before, const std::function<void()>& close)
    {
        close();
        QVERIFY2(Eventually([&] { return !Opened(before, display_.Grab()).isValid(); }, 15000),
                 "the window did not close");
    }

private slots:
    void initTestCase()
    {
        if (!session_.Unavailable().isEmpty())
            QSKIP(qPrintable(session_.Unavailable()));
        if (!session_.Failure().isEmpty())
            QFAIL(qPrintable(session_.Failure()));
        if (screen_.outputScale && QLibraryInfo::version() < QVersionNumber(6, 5))
            QSKIP("Qt before 6.5 knows no fractional scale on Wayland: it draws at the next whole scale");
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool_.isEmpty())
            QSKIP("needs xdotool (xdotool) for the pointer and the keyboard");
        QProcessEnvironment environment = session_.ClientEnvironment();
        if (screen_.scaleFactor)
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(screen_.scaleFactor));
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        // Where the file dialogs open, with a pipe no one writes to: reading it waits.
        QVERIFY(folder_.isValid());
        QVERIFY(mkfifo(QFile::encodeName(folder_.filePath(QStringLiteral("wait.bmp"))).constData(), 0600) == 0);
        program_.setWorkingDirectory(folder_.path());
        program_.start(QStringLiteral(QUILLO_PROGRAM), {});
        QVERIFY(program_.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(ClearGlyph(display_.Grab()).has_value(), "the window never showed", 60000);
        if (!session_.Wayland())
            QTRY_VERIFY_WITH_TIMEOUT(X11Window() != 0, 30000);
    }

    void cleanupTestCase()
    {
        if (program_.state() == QProcess::NotRunning)
            return;
        program_.terminate();
        QVERIFY(program_.waitForFinished(30000));
    }

    void theViewIsWhereAndAsLargeAsItShouldBe()
    {
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        CheckDesignedSize(view);
        // One picture pixel to one device pixel: the frame is one pixel wide, however Qt scales.
        const QImage screen = display_.Grab();
        QCOMPARE(At(screen, view.left() + 1, view.center().y()), kWhite);
        QCOMPARE(At(screen, view.center().x(), view.bottom() - 1), kWhite);
        if (const xcb_window_t window = X11Window()) {
            // The view fills the painting panel, right of the tool column, above the status bar.
            const QRect client = client_.Area(window);
            const double ratio = view.width() / 610.0;
            const auto near = [this](int actual, double expected) {
                return std::abs(actual - expected) <= 1 + screen_.slack;
            };
            QVERIFY2(near(view.left() - client.left(), 59 * ratio), "the view is not beside the tool column");
            QVERIFY2(near(client.right() - view.right(), 2 * ratio), "the view does not reach the right edge");
            QVERIFY2(view.top() > client.top(), "the view reaches into the menu bar");
            QVERIFY2(near(client.width(), 671 * ratio),
                     qPrintable(QStringLiteral("client width %1").arg(client.width())));
        }
    }

    // Before any painting: the white picture in its frame stands out from the empty screen.
    void minimizeAndRestoreKeepThePicture()
    {
        const xcb_window_t window = X11Window();
        if (!window)
            QSKIP("a Wayland client cannot ask to be shown again once minimized");
        if (session_.Kind() == Desktop::XWayland)
            QSKIP("weston's window manager for X11 programs has no minimize");
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        const QImage before = display_.Grab().copy(view);
        client_.Ask(window, "WM_CHANGE_STATE", {3});
        QTRY_VERIFY_WITH_TIMEOUT(display_.Grab().copy(view) != before, 10000);
        client_.Ask(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
        QTRY_COMPARE_WITH_TIMEOUT(display_.Grab().copy(view), before, 10000);
    }
    // On the white picture the first Clear made.
    void aDragPaints()
    {
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        const QPoint centre = view.center();
        Drag(centre - QPoint(60, 0), centre + QPoint(60, 0));
        QTRY_VERIFY_WITH_TIMEOUT(At(display_.Grab(), centre.x(), centre.y()) != kWhite, 10000);
        const QImage screen = display_.Grab();
        int painted = 0;
        for (int y = centre.y() - 30; y <= centre.y() + 30; ++y)
            for (int x = centre.x() - 100; x <= centre.x() + 100; ++x)
                painted += At(screen, x, y) != kWhite;
        QVERIFY2(painted > 201 * 61 / 2, qPrintable(QStringLiteral("%1 pixels painted").arg(painted)));
    }

    void aDragOnTheFrameChangesNothing()
    {
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        // From just outside the window's bottom right corner, where frames start a resize.
        const int s = int(Scale());
        QPoint corner = view.bottomRight() + QPoint(2 * s, (2 + 18) * s) + QPoint(1, 1);
        if (const xcb_window_t window = X11Window())
            corner = client_.Area(window).bottomRight() + QPoint(1, 1);
        Drag(corner, corner + QPoint(150, 100));
        QTest::qWait(1000);
        // A window manager may take the drag as a move (sway does): the window may go
        // elsewhere, but keeps its size. Clear again shows the view as large as it is now.
        QCOMPARE(ClearAndFindView().size(), view.size());
    }

    void maximizeGrowsTheViewAndRestoreShrinksIt()
    {
        if (session_.Kind() == Desktop::Sway)
            QSKIP("sway offers no maximize");
        const QRect normal = ClearAndFindView();
        CheckDesignedSize(normal);
        const xcb_window_t window = X11Window();
        if (window) {
            // Weston's window manager for X11 programs tells no allowed actions.
            const std::vector<std::uint32_t> actions = client_.Values(window, "_NET_WM_ALLOWED_ACTIONS");
            for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
                QVERIFY2(session_.Kind() == Desktop::XWayland
                             || std::find(actions.begin(), actions.end(), client_.Atom(action)) != actions.end(),
                         action);
            Maximize(window, true);
        } else if (session_.Kind() == Desktop::KWin) {
            // KWin draws the frame; its key toggles maximize.
            Keys({QStringLiteral("super+Page_Up")});
        } else {
            Click(MaximizeButton(normal));
        }
        const QRect maximized = PaintAndFindView(true, normal.size());
        QVERIFY2(maximized.isValid(), "the view kept its size");
        // The screen less the tool column, the frame, the menu and status bars and a panel.
        QVERIFY2(maximized.width() >= screen_.screen.width() - 100 * screen_.layout
                     && maximized.height() >= screen_.screen.height() - 150 * screen_.layout,
                 qPrintable(QStringLiteral("maximized view %1x%2").arg(maximized.width()).arg(maximized.height())));
        if (window)
            Maximize(window, false);
        else if (session_.Kind() == Desktop::KWin)
            Keys({QStringLiteral("super+Page_Up")});
        else
            Click(MaximizeButton(maximized));
        const QRect restored = PaintAndFindView(false, maximized.size());
        QVERIFY2(restored.isValid(), "the view kept its maximized size");
        QCOMPARE(restored.size(), normal.size());
    }

    // One press of the spray stamps a disc of radius 50 picture pixels: 99 device pixels
    // across on the screen wherever one picture pixel is one device pixel, at every ratio.
    void aPressSpraysADisc99DevicePixelsAcross()
    {
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        const QPoint centre = view.center();
        // A white picture again: Clear paints in the canvas colours, which earlier strokes set.
        Keys({QStringLiteral("alt+f"), QStringLiteral("n")});
        QTRY_COMPARE_WITH_TIMEOUT(At(display_.Grab(), centre.x(), centre.y()), kWhite, 10000);
        Click(centre);
        QTRY_VERIFY_WITH_TIMEOUT(At(display_.Grab(), centre.x(), centre.y()) != kWhite, 10000);
        // The pointer out of the way: a compositor draws it into its output.
        Pointer({QStringLiteral("mousemove"), QStringLiteral("0"),
                 QString::number(screen_.screen.height() + NestedSession::kOutsideStrip / 2), QStringLiteral("sleep"),
                 QStringLiteral("0.3")});
        const QImage screen = display_.Grab();
        QRect disc;
        for (int y = centre.y() - 70; y <= centre.y() + 70; ++y)
            for (int x = centre.x() - 70; x <= centre.x() + 70; ++x)
                if (At(screen, x, y) != kWhite)
                    disc |= QRect(x, y, 1, 1);
        QCOMPARE(disc.size(), QSize(99, 99));
    }

    // The program's idea of where its window is matches the X server's, whatever the window
    // manager reports: the menu opens below its bar, also after a move and when maximized.
    void theFileMenuOpensBelowItsMenuBar()
    {
        const xcb_window_t window = X11Window();
        if (!window)
            QSKIP("a Wayland compositor places a popup against its parent itself");
        if (session_.Kind() == Desktop::Mutter)
            QSKIP("mutter draws a shadow round the drop-down, which a look at the screen takes for it");
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        CheckFileMenuBelowTheBar(view);
        if (QTest::currentTestFailed())
            return;
        // Moved by its title bar, just above the menu bar.
        const QRect before = client_.Area(window);
        const QPoint title(view.center().x(), before.top() - 8);
        ByTheFrame(
            window, [&] { Drag(title, title + QPoint(80, 60)); },
            [&](const QRect& now) { return now.topLeft() != before.topLeft(); });
        const QRect moved = ClearAndFindView();
        QVERIFY2(moved.isValid() && moved.topLeft() != view.topLeft(), "the window did not move");
        CheckFileMenuBelowTheBar(moved);
        // Weston's window manager for X11 programs takes no click on its frame's buttons once
        // a drop-down has been open.
        if (session_.Kind() == Desktop::XWayland)
            return;
        Maximize(window, true);
        const QRect maximized = PaintAndFindView(false, view.size());
        QVERIFY2(maximized.isValid(), "the window did not maximize");
        CheckFileMenuBelowTheBar(maximized);
        Maximize(window, false);
        QVERIFY2(PaintAndFindView(false, maximized.size()).isValid(), "the window kept its maximized size");
    }

    // On Wayland the compositor places every window: each dialog is the main window's child
    // there, and modal, so that it shows over it. On X11 the program places them itself.
    void dialogsOpenOverTheMainWindow()
    {
        if (!session_.Wayland())
            QSKIP("on X11 the program places its dialogs itself, centred on the monitor");
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        const std::optional<QPoint> clear = ClearGlyph(display_.Grab());
        QVERIFY(clear.has_value());
        // Clear's glyph is 81 designed pixels below the palette button's middle.
        const QPoint palette = *clear - QPoint(0, int(81 * screen_.layout));
        const QImage before = display_.Grab();
        const auto escape = [this] { Keys({QStringLiteral("Escape")}); };
        CheckOverTheMainWindow("colour dialog", OpenAndFind(before, [&] { Click(palette); }), view);
        CloseAndWait(before, escape);
        CheckOverTheMainWindow(
            "open dialog", OpenAndFind(before, [&] { Keys({QStringLiteral("alt+f"), QStringLiteral("o")}); }), view);
        CloseAndWait(before, escape);
        CheckOverTheMainWindow(
            "save dialog", OpenAndFind(before, [&] { Keys({QStringLiteral("alt+f"), QStringLiteral("a")}); }), view);
        CloseAndWait(before, escape);
        // Opening the pipe waits for data in the progress window; Esc cancels it.
        Keys({QStringLiteral("alt+f"), QStringLiteral("o")});
        QTest::qWait(1500);
        Pointer({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("wait.bmp")});
        QTest::qWait(300);
        CheckOverTheMainWindow("progress window", OpenAndFind(before, [&] { Keys({QStringLiteral("Return")}); }), view);
        CloseAndWait(before, escape);
        if (session_.Kind() == Desktop::Weston || session_.Kind() == Desktop::Sway)
            QSKIP("weston and sway place a dialog on their own terms, not over its parent");
    }

    // The desktop's own ways to maximize and to go full screen, and back: each ends at the
    // designed size, whatever size the compositor asks for on the way.
    void theDesktopsOwnMaximizeAndFullScreenEndAtTheDesignedSize()
    {
        // KWin's key toggles maximize; mutter's defaults (org.gnome.desktop.wm.keybindings)
        // toggle it by Alt+F10, maximize by Super+Up and restore by Super+Down.
        const Desktop kind = session_.Kind();
        std::vector<std::pair<QString, QString>> keys;
        if (kind == Desktop::KWin)
            keys = {{QStringLiteral("super+Page_Up"), QStringLiteral("super+Page_Up")}};
        else if (kind == Desktop::Mutter || kind == Desktop::MutterWayland)
            keys = {{QStringLiteral("alt+F10"), QStringLiteral("alt+F10")},
                    {QStringLiteral("super+Up"), QStringLiteral("super+Down")}};
        else
            QSKIP("the desktop's own maximize is tried under KWin and mutter, its full screen under KWin");
        const QRect normal = ClearAndFindView();
        CheckDesignedSize(normal);
        for (const auto& [maximize, restore] : keys) {
            const QRect maximized = MaximizeByKey(maximize, normal.size());
            QVERIFY2(maximized.isValid(), qPrintable(maximize + QStringLiteral(" did nothing")));
            QVERIFY2(maximized.width() >= screen_.screen.width() - 100
                         && maximized.height() >= screen_.screen.height() - 150,
                     qPrintable(QStringLiteral("maximized view %1x%2").arg(maximized.width()).arg(maximized.height())));
            const QRect restored = MaximizeByKey(restore, maximized.size());
            QVERIFY2(restored.isValid(), qPrintable(restore + QStringLiteral(": the view kept its maximized size")));
            QCOMPARE(restored.size(), normal.size());
        }
        if (kind != Desktop::KWin)
            return;
        // A floating window asked for another size answers with its own.
        KWinScript("var w = workspace.activeWindow || workspace.activeClient; w.frameGeometry = {x: w.x, y: w.y, "
                   "width: w.width + 200, "
                   "height: w.height + 150};");
        QTest::qWait(1000);
        QCOMPARE(PaintAndFindView(true, QSize()).size(), normal.size());
        KWinScript("(workspace.activeWindow || workspace.activeClient).fullScreen = true;");
        const QRect full = PaintAndFindView(true, normal.size());
        QVERIFY2(full.isValid(), "the window did not go full screen");
        QVERIFY2(full.width() >= screen_.screen.width() - 80 && full.height() >= screen_.screen.height() - 60,
                 qPrintable(QStringLiteral("full screen view %1x%2").arg(full.width()).arg(full.height())));
        KWinScript("(workspace.activeWindow || workspace.activeClient).fullScreen = false;");
        const QRect back = PaintAndFindView(true, full.size());
        QVERIFY2(back.isValid(), "the view kept its full screen size");
        QCOMPARE(back.size(), normal.size());
    }

    // At a fractional output scale the readout counts device pixels: each step of one device
    // pixel along a row names another pixel. Counted in logical pixels, or in the pixels of a
    // drawing at the next whole scale, some steps would name the pixel the step before named.
    void theReadoutCountsDevicePixelsAtAFractionalScale()
    {
        if (!screen_.outputScale)
            QSKIP("tried at a fractional output scale");
        const QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        // Panel 1 of the status bar, below the painting panel.
        const double r = screen_.layout;
        const QRect readout(view.left() + int((350 - 59) * r), view.bottom() + int(3 * r), int(200 * r), int(16 * r));
        const QPoint start = view.topLeft() + QPoint(300, 200);
        // A compositor nested in X follows the pointer only once it has seen it come in.
        Pointer({QStringLiteral("mousemove"), QString::number(start.x()),
                 QString::number(screen_.screen.height() + NestedSession::kOutsideStrip / 2), QStringLiteral("sleep"),
                 QStringLiteral("0.1")});
        std::vector<QImage> seen;
        for (int step = -1; step < 6; ++step) {
            Pointer({QStringLiteral("mousemove"), QString::number(start.x() + step), QString::number(start.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.3")});
            if (step >= 0)
                seen.push_back(display_.Grab().copy(readout));
        }
        for (std::size_t i = 1; i < seen.size(); ++i)
            QVERIFY2(seen[i] != seen[i - 1],
                     qPrintable(QStringLiteral("device pixels %1 and %2 of the row read the same")
                                    .arg(300 + int(i) - 1)
                                    .arg(300 + int(i))));
    }

    // The readout names the device pixel under the pointer however the pointer came there: from
    // the status bar, or from beside the view onto its last device pixel, it reads as after a
    // move inside the view. Qt rounds to whole logical pixels on the way; at a ratio of 2 that
    // shows where the window lies at an odd device pixel.
    void theReadoutNamesThePixelUnderThePointerHoweverItCame()
    {
        const xcb_window_t window = X11Window();
        if (!window || Scale() == 1)
            QSKIP("tried on X11 at a ratio above 1, where a logical pixel spans device pixels");
        QRect view = ClearAndFindView();
        QVERIFY2(view.isValid(), "Clear drew no frame");
        if (view.left() % 2 == 0) {
            Pointer({QStringLiteral("windowmove"), QStringLiteral("--relative"), QString::number(window),
                     QStringLiteral("1"), QStringLiteral("0")});
            QTest::qWait(500);
            view = ClearAndFindView();
        }
        QVERIFY2(view.left() % 2 == 1, qPrintable(QStringLiteral("the view starts at x %1").arg(view.left())));
        // Panel 1 of the status bar, below the painting panel.
        const int s = int(Scale());
        const QRect readout(view.left() + (350 - 59) * s, view.bottom() + 3 * s, 200 * s, 16 * s);
        const auto move = [this](QPoint to) {
            Pointer({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.4")});
        };
        const auto read = [&] { return display_.Grab().copy(readout); };
        // A busy program may show a move's readout late: the same in two looks apart, then.
        const auto settled = [&] {
            QImage last = read(), now;
            Eventually(
                [&] {
                    QTest::qWait(300);
                    now = std::exchange(last, read());
                    return now == last;
                },
                5000);
            return last;
        };
        const auto becomes = [&](const QImage& image) { return Eventually([&] { return read() == image; }, 5000); };
        const QPoint inside = view.topLeft() + QPoint(301, 203);
        move(inside - QPoint(9, 0));
        move(inside);
        const QImage expected = settled();
        move(inside + QPoint(11, 7));
        QVERIFY2(Eventually([&] { return read() != expected; }, 5000), "the readout did not change");
        move(QPoint(inside.x(), readout.center().y()));
        move(inside);
        QVERIFY2(becomes(expected), "coming from the status bar, the readout names another pixel");
        const QPoint last(view.right(), view.top() + 203);
        move(last - QPoint(9, 0));
        move(last);
        const QImage fromInside = settled();
        move(last - QPoint(40, 20));
        move(last + QPoint(3 * s, 0));
        move(last);
        QVERIFY2(becomes(fromInside), "the view's last device pixel reads differently from outside");
    }
};

int main(int argc, char** argv)
{
    const Screen* screen = nullptr;
    for (const Screen& candidate : kScreens)
        if (argc > 1 && qstrcmp(argv[1], candidate.name) == 0)
            screen = &candidate;
    if (!screen) {
        std::fprintf(
            stderr,
            "usage: %s openbox|mutter|weston|sway|xwayland|mutter-wayland|kwin|openbox-dpi144|openbox-scale2 [Qt "
            "Test options]\n",
            argv[0]);
        return 2;
    }
    NestedSession session(
        {screen->desktop, screen->xftDpi, screen->screen.width(), screen->screen.height(), screen->outputScale});
    // The test itself looks at the screen through its own X connection.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    SessionTest test(*screen, session);
    std::vector<char*> arguments{argv[0]};
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    return QTest::qExec(&test, int(arguments.size()), arguments.data());
}

#include "test_sessions.moc"
