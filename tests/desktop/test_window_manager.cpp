// The program under a real window manager, on a private X server (Xvfb) with openbox: where
// each dialog lands, openbox framing each kind of window its own way, with each outer
// rectangle read from the server; and the program itself started and closed as a user does.
#include "BmpBuilder.h"
#include "EmbeddedFixtures.h"
#include "FifoFixtures.h"
#include "GuiTest.h"
#include "HeldFileWork.h"
#include "NestedSession.h"

#include "PicturePreview.h"

#include "Bitmap.h"
#include "BitmapFile.h"
#include "BitmapSave.h"
#include "EmbeddedHeader.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using fifotest::MakeFifo;
using fifotest::SilentFifo;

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

// Pings a window as the window manager does (_NET_WM_PING), from a connection and a thread
// of its own, and sees the answer come to the root window: the window's own thread must be
// handling its events to answer.
class Pinger {
public:
    explicit Pinger(xcb_window_t window) : window_(window)
    {
        thread_ = std::thread([this] {
            xcb_connection_t* connection = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
            if (xcb_connection_has_error(connection)) {
                xcb_disconnect(connection);
                return;
            }
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            // Answers go to the root window for those that watch its structure.
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
            const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
            const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
            // A time of our own, to know our answer from others.
            constexpr std::uint32_t kStamp = 0x5157;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window_;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = kStamp;
            message.data.data32[2] = window_;
            xcb_send_event(connection, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
            while (!stop_ && !answered_) {
                std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(connection),
                                                                                 &std::free);
                if (!event) {
                    if (xcb_connection_has_error(connection))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                    continue;
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
                if (answer->window == root && answer->data.data32[0] == ping && answer->data.data32[1] == kStamp
                    && answer->data.data32[2] == window_)
                    answered_ = true;
            }
            xcb_disconnect(connection);
        });
    }
    ~Pinger()
    {
        stop_ = true;
        thread_.join();
    }
    bool Answered() const { return answered_; }

private:
    xcb_window_t window_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

// Whether `done` comes to hold within 9 seconds, events handled meanwhile: asked far more
// often than QTRY_VERIFY asks, since the decode it races ends in a fraction of a second.
bool Soon(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 9000)
        QTest::qWait(1);
    return done();
}

bool IsModal(const QWidget* window)
{
    const std::vector<std::uint32_t> state = Values(xcb_window_t(window->winId()), "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), Atom(Connection(), "_NET_WM_STATE_MODAL")) != state.end();
}

// File dialog step: the name typed, then Open or Save.
void TypeFileName(QWidget* modal, const QString& name)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
    static_cast<QDialog*>(dialog)->accept();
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

    // While a file is read from a stream that sends nothing, or written to one that takes
    // nothing, the window answers the window manager (a ping) both before and after the
    // progress window comes; that window is modal and placed a third down like every
    // dialog, and Cancel leaves the picture as it was. So too while a file read whole takes
    // long to decode (a JPEG whose hundreds of scans each pass over its blocks, which would
    // end refused as not valid): the work is held until its window is up, and the second
    // ping is sent once the decoder has the file. The Cancel after its answer still finds
    // the decoder at work, or the refusal would follow, so the answer came while it decoded.
    void theWindowAnswersWhileAFileIsReadOrWritten_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("decoding");
        QTest::newRow("Open") << false << false;
        QTest::newRow("Save") << true << false;
        QTest::newRow("OpenALongDecode") << false << true;
    }
    void theWindowAnswersWhileAFileIsReadOrWritten()
    {
        QFETCH(bool, saving);
        QFETCH(bool, decoding);
        fmMain->miNewClick(fmMain->miNew);
        const std::vector<painting::TColor> before = AllPixels();
        QString path = files_.filePath(saving ? QStringLiteral("taker.fifo") : QStringLiteral("sender.fifo"));
        std::optional<SilentFifo> stream;
        std::optional<HeldFileWork> held;
        if (decoding) {
            path = files_.filePath(QStringLiteral("scans.bmp"));
            const bmptest::Bytes bytes = bmptest::EmbeddingFile(
                bmptest::kJpeg, bmptest::JpegScans(4096, 4096, painting::bmp::kMaxJpegScans - 1), 4096, 4096);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
                     qint64(bytes.size()));
            held.emplace();
        } else {
            stream.emplace(path, saving);
            QVERIFY(stream->Ready());
        }
        const xcb_window_t main = xcb_window_t(fmMain->winId());
        std::unique_ptr<Pinger> early;
        bool earlyAnswered = false, lateAnswered = false, modal = false;
        QString how;
        ModalSteps steps({[&](QWidget* dialog) {
                              // Once the work has begun, before its window can show.
                              QTimer::singleShot(100, fmMain, [&] { early = std::make_unique<Pinger>(main); });
                              TypeFileName(dialog, path);
                          },
                          [&](QWidget* progress) {
                              const auto release = qScopeGuard([&] {
                                  if (held)
                                      held->Release();
                              });
                              QCOMPARE(progress->objectName(), QStringLiteral("ProgressWindow"));
                              QTRY_VERIFY_WITH_TIMEOUT(early && early->Answered(), 9000);
                              earlyAnswered = progress->isVisible();
                              CheckPlacedByItsOwnFrame(progress, Rule::ThirdDown);
                              QTRY_VERIFY(IsModal(progress));
                              modal = true;
                              auto* label = progress->findChild<QLabel*>(QStringLiteral("how"));
                              if (held) {
                                  held->Start();
                                  qWarning() << "START" << QTime::currentTime();
                                  // The whole file read ("51 KB of 51 KB"): the decoder has it.
                                  QVERIFY(Soon([&] {
                                      return label->text().contains(QStringLiteral(" of "))
                                          && label->text().section(QStringLiteral(" of "), 0, 0)
                                                 == label->text().section(QStringLiteral(" of "), 1);
                                  }));
                              }
                              qWarning() << "FULL" << label->text() << QTime::currentTime();
                              Pinger late(main);
                              QVERIFY(Soon([&] { return late.Answered(); }));
                              lateAnswered = progress->isVisible();
                              how = label->text();
                              qWarning() << "ANSWERED" << QTime::currentTime();
                              QTest::keyClick(progress, Qt::Key_Escape);
                          },
                          // No error box follows.
                          [](QWidget*) {}});
        saving ? fmMain->miSaveAsClick(fmMain->miSaveAs) : fmMain->miOpenClick(fmMain->miOpen);
        if (stream)
            stream->CloseReader();
        QCOMPARE(steps.Done(), std::size_t(2));
        QVERIFY(earlyAnswered);
        QVERIFY(modal);
        QVERIFY(lateAnswered);
        QCOMPARE(how, decoding ? QStringLiteral("51 KB of 51 KB") : QStringLiteral("Waiting for data"));
        QVERIFY(AllPixels() == before);
    }

    // The window manager's close (its close button, Alt+F4) while a stream is read: the
    // read is cancelled, the picture stays as it was, and the window closes once the read
    // has ended, not before.
    void closedByTheWindowManagerWhileReadingItClosesAfterTheRead()
    {
        fmMain->miNewClick(fmMain->miNew);
        const std::vector<painting::TColor> before = AllPixels();
        const QString fifo = files_.filePath(QStringLiteral("closing.fifo"));
        QVERIFY(MakeFifo(fifo));
        const xcb_window_t main = xcb_window_t(fmMain->winId());
        bool asked = false;
        // Once the file dialog has gone and the read has begun: a close while a dialog is
        // open is not the window's to take.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() || !fmMain->isActiveWindow())
                return;
            closer.stop();
            RequestClose(main);
            asked = true;
        });
        ModalSteps steps({[&](QWidget* dialog) {
                              closer.start(20);
                              TypeFileName(dialog, fifo);
                          },
                          // Qt holds the close back while the window takes no input, so
                          // the progress window may come first; it goes by itself.
                          [&](QWidget* progress) {
                              QCOMPARE(progress->objectName(), QStringLiteral("ProgressWindow"));
                              QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 9000);
                          },
                          // No error box follows.
                          [](QWidget*) {}});
        fmMain->miOpenClick(fmMain->miOpen);
        QVERIFY(asked);
        QVERIFY(fmMain->isVisible());
        QVERIFY(AllPixels() == before);
        QTRY_VERIFY_WITH_TIMEOUT(!fmMain->isVisible(), 20000);
        QVERIFY(steps.Done() <= 2);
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
