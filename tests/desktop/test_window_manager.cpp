// The program under a real window manager, on a private X server (Xvfb) with openbox: where
// each dialog lands, openbox framing each kind of window its own way, with each outer
// rectangle read from the server; and the program itself started and closed as a user does.
#include "GuiTest.h"
#include "NestedSession.h"

#include "PicturePreview.h"

#include "Bitmap.h"
#include "BitmapFile.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

xcb_connection_t* Connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The window's outer rectangle on the screen: the window manager's frame around it.
QRect OuterRectangle(const QWidget* window)
{
    xcb_connection_t* connection = Connection();
    xcb_window_t outer = xcb_window_t(window->winId());
    for (;;) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, outer), nullptr), &std::free);
        if (!tree || tree->parent == tree->root)
            break;
        outer = tree->parent;
    }
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, outer), nullptr), &std::free);
    if (!geometry)
        return {};
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
}

std::vector<std::uint32_t> Values(xcb_window_t window, const char* name)
{
    xcb_connection_t* connection = Connection();
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, Atom(connection, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

QString Text(xcb_window_t window, const char* name)
{
    xcb_connection_t* connection = Connection();
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, Atom(connection, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

xcb_window_t Root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
}

// The window the window manager manages for another process; none while there is none.
xcb_window_t ManagedWindowOf(qint64 process)
{
    for (std::uint32_t window : Values(Root(), "_NET_CLIENT_LIST"))
        if (Values(window, "_NET_WM_PID") == std::vector<std::uint32_t>{std::uint32_t(process)})
            return window;
    return 0;
}

// Asks the window manager to close the window, as its close button does.
void RequestClose(xcb_window_t window)
{
    xcb_connection_t* connection = Connection();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager, which the window manager obeys at once
    xcb_send_event(connection, 0, Root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

bool Framed(const QWidget* window)
{
    return HasProperty(Connection(), xcb_window_t(window->winId()), "_NET_FRAME_EXTENTS");
}

enum class Rule { ThirdDown, Centred };

// How far the window's outer rectangle lies from where the rule puts one of its size.
QPoint Misplacement(const QWidget* window, Rule rule)
{
    const QRect outer = OuterRectangle(window);
    const QRect area = rule == Rule::ThirdDown ? window->screen()->availableGeometry() : window->screen()->geometry();
    const int x = area.left() + (area.width() - outer.width()) / 2;
    const int y = area.top() + (area.height() - outer.height()) / (rule == Rule::ThirdDown ? 3 : 2);
    return outer.topLeft() - QPoint(x, y);
}

void CheckPlacedByItsOwnFrame(QWidget* modal, Rule rule)
{
    QTRY_VERIFY(Framed(modal));
    QTRY_COMPARE(Misplacement(modal, rule), QPoint(0, 0));
}

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT
public:
    explicit WindowManagerTest(const NestedSession& display) : display_(display) {}

private:
    const NestedSession& display_;
    QTemporaryDir files_;

private slots:
    void initTestCase()
    {
        if (!display_.Unavailable().isEmpty())
            QSKIP(qPrintable(display_.Unavailable()));
        if (!display_.Failure().isEmpty())
            QFAIL(qPrintable(display_.Failure()));
        QVERIFY(files_.isValid());
        painting::Bitmap picture(30, 20);
        SaveBitmapFile(picture, files_.filePath(QStringLiteral("a.bmp")));
    }
    void init() { QVERIFY(OpenActiveMainWindow()->isActiveWindow()); }
    void cleanup() { CloseMainWindow(); }

    void eachDialogIsPlacedByItsOwnFrame_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::newRow("colour") << 0;
        QTest::newRow("open") << 1;
        QTest::newRow("save") << 2;
    }
    void eachDialogIsPlacedByItsOwnFrame()
    {
        QFETCH(int, dialog);
        TCommonDialog* components[] = {fmMain->dlgColor, fmMain->DLGOPEn, fmMain->dlgSave};
        ModalSteps watch([](QWidget* modal) { CheckPlacedByItsOwnFrame(modal, Rule::ThirdDown); });
        components[dialog]->Execute();
        QVERIFY(watch.Seen());
    }

    // The frame cannot be dragged to another size, yet the window manager offers maximize; the
    // layout then takes the larger client area, and restoring gives back the designed one.
    void maximizedTheLayoutTakesTheLargerClientArea()
    {
        TfmMain* f = fmMain;
        const QRect normal = OuterRectangle(f);
        const std::vector<std::uint32_t> actions = Values(xcb_window_t(f->winId()), "_NET_WM_ALLOWED_ACTIONS");
        for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            QVERIFY2(std::find(actions.begin(), actions.end(), Atom(Connection(), action)) != actions.end(), action);

        f->showMaximized();
        QTRY_VERIFY(f->ClientWidth() > 671 + 300 && f->ClientHeight() > 475 + 300);
        const int width = f->ClientWidth(), height = f->ClientHeight();
        QCOMPARE(f->StatusBar->geometry(), QRect(0, height - 18, width, 18));
        QCOMPARE(f->StatusBar->PanelRect(1).right(), width - 1);
        QCOMPARE(f->PaButtons->geometry(), QRect(0, 0, 57, height - 18));
        QCOMPARE(f->bnClear->geometry(), QRect(0, 408, 57, 49));
        QCOMPARE(f->imMain->geometry(), QRect(2, 2, width - 57 - 4, height - 18 - 4));
        QTest::mouseClick(f->bnClear, Qt::LeftButton);
        QCOMPARE(Picture().Width(), width - 57 - 4);
        QCOMPARE(Picture().Height(), height - 18 - 4);
        // File > New takes the outer size the window has now, the window manager's frame
        // included, once the window manager has framed the larger window. Qt's own idea of
        // the frame is no guide: it keeps the frame told with the window's last resize, which
        // the window manager may change after that.
        QTRY_COMPARE(QSize(f->Width(), f->Height()), OuterRectangle(f).size());
        f->miNewClick(f->miNew);
        QCOMPARE(QSize(Picture().Width(), Picture().Height()), OuterRectangle(f).size());

        f->showNormal();
        QTRY_COMPARE(QSize(f->ClientWidth(), f->ClientHeight()), QSize(671, 475));
        QTRY_COMPARE(OuterRectangle(f).size(), normal.size());
        QCOMPARE(f->imMain->size(), QSize(610, 453));
    }

    void theProgramClosedFromItsFrameEndsCleanly()
    {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(QUILLO_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        xcb_window_t window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = ManagedWindowOf(program.processId())) != 0, 60000);
        QCOMPARE(Text(window, "_NET_WM_NAME"), QStringLiteral("Zorvex Paint [94] Tavik Orle"));
        RequestClose(window);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void thePreviewWindowIsCentredByItsOwnFrame()
    {
        const QString picture = files_.filePath(QStringLiteral("a.bmp"));
        fmMain->dlgSave->FileName = files_.filePath(QStringLiteral("new.bmp"));
        bool previewSeen = false;
        ModalSteps watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            QTRY_VERIFY(view->visualRect(model->index(picture)).isValid());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(picture)).center());
            QThreadPool::globalInstance()->waitForDone();
            auto* preview = dialog->findChild<PicturePreview*>();
            QTRY_VERIFY(preview->PreviewButton()->isEnabled());
            ModalSteps window([](QWidget* modal) { CheckPlacedByItsOwnFrame(modal, Rule::Centred); }, dialog);
            QTest::mouseClick(preview->PreviewButton(), Qt::LeftButton);
            previewSeen = window.Seen();
        });
        fmMain->dlgSave->Execute();
        QVERIFY(watch.Seen());
        QVERIFY(previewSeen);
    }
};

int main(int argc, char** argv)
{
    NestedSession display({Desktop::Openbox});
    if (display.Ready()) {
        qputenv("DISPLAY", display.XDisplay());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // An address that names no bus: with none set, the D-Bus library tries to start a
        // session bus for the X display, and what it reads on that failed way is never freed.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    int result = 0;
    {
        TApplication application(argc, argv);
        Application->SetTitle(QStringLiteral("Quillo Paint"));
        WindowManagerTest test(display);
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_window_manager.moc"
