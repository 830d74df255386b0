#include "ProgressWindow.h"

#include "CommonDialog.h"
#include "OwnerWindow.h"
#include "X11.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace {

// How often the window looks at the work.
constexpr std::chrono::milliseconds kTick{25};

QString Amount(std::uint64_t bytes)
{
    if (bytes < 10 * 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 10 * 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

// The window the work was started from; on Wayland, where a window is made active only once
// the compositor says so, none may be active yet just after a file dialog has closed.
QWidget* Owner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return DefaultOwnerWindow();
}

class ProgressDialog : public QDialog {
public:
    ProgressDialog(FileTask task, const QString& fileName, FileWork& work, const std::atomic<bool>& finished)
        : QDialog(Owner()), work_(work), finished_(finished)
    {
        setWindowTitle(QApplication::applicationName());
        setObjectName(QStringLiteral("ProgressWindow"));
        auto* layout = new QVBoxLayout(this);
        const QString path = QFileInfo(fileName).absoluteFilePath();
        what_ = new QLabel(
            (task == FileTask::Reading ? QStringLiteral("Reading \"%1\"") : QStringLiteral("Writing \"%1\"")).arg(path),
            this);
        what_->setObjectName(QStringLiteral("what"));
        how_ = new QLabel(this);
        how_->setObjectName(QStringLiteral("how"));
        bar_ = new QProgressBar(this);
        bar_->setTextVisible(false);
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        cancel_->setObjectName(QStringLiteral("cancel"));
        layout->addWidget(what_);
        layout->addWidget(how_);
        layout->addWidget(bar_);
        layout->addWidget(cancel_, 0, Qt::AlignRight);
        connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
        connect(&tick_, &QTimer::timeout, this, [this] { Look(); });
        Look();
        tick_.start(kTick);
    }

    // Esc and the frame's close button cancel too; the window closes only with the work.
    void reject() override { Cancel(); }

private:
    void Cancel()
    {
        if (work_.committed)
            return;
        work_.cancelled = true;
        cancel_->setEnabled(false);
        how_->setText(QStringLiteral("Cancelling..."));
    }

    void Look()
    {
        if (finished_) {
            tick_.stop();
            accept();
            return;
        }
        const std::uint64_t done = work_.done, total = work_.total;
        if (total > 0) {
            bar_->setRange(0, 1000);
            bar_->setValue(int(std::min<std::uint64_t>(done, total) * 1000 / total));
        } else {
            bar_->setRange(0, 0);
        }
        if (work_.committed) {
            cancel_->setEnabled(false);
            how_->setText(QStringLiteral("The old file is being overwritten; this can no longer be cancelled."));
        } else if (work_.cancelled) {
            how_->setText(QStringLiteral("Cancelling..."));
        } else if (work_.waiting) {
            how_->setText(QStringLiteral("Waiting for data"));
        } else {
            how_->setText(total > 0 ? QStringLiteral("%1 of %2").arg(Amount(done), Amount(total)) : Amount(done));
        }
    }

    FileWork& work_;
    const std::atomic<bool>& finished_;
    QLabel* what_;
    QLabel* how_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QTimer tick_;
};

// A window asked to close while the work runs (by its frame, the window manager's close
// key, or the program) stays until the work has ended, so that nothing the work uses goes
// before it. A read is cancelled first: its picture would go with the window. A write
// goes on to its end, since it is what keeps the picture; the progress window's Cancel
// still stops it. The window then closes once no dialog is open, an error box about the
// work included, so that what the work ended with is seen first.
//
// On X11 the window manager's close comes as a message that Qt holds back while the window
// takes no input, and drops for a window under a modal one: it is taken here, from the
// window system's events, before Qt sees it.
class CloseAfterWork : public QObject, public QAbstractNativeEventFilter {
public:
    CloseAfterWork(FileTask task, FileWork& work) : task_(task), work_(work)
    {
        qApp->installEventFilter(this);
        if (xcb_connection_t* connection = X11Connection()) {
            protocols_ = X11Atom(connection, "WM_PROTOCOLS");
            deleteWindow_ = X11Atom(connection, "WM_DELETE_WINDOW");
            qApp->installNativeEventFilter(this);
        }
    }
    ~CloseAfterWork() override
    {
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget>& window : asked_)
            if (window)
                CloseWhenNoDialog(window);
    }
    void SetProgressWindow(QWidget* progress) { progress_ = progress; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        // Only the program's own windows, not menus and tips; the progress window's own
        // close is its Cancel.
        if (window->windowType() != Qt::Window || window == progress_)
            return false;
        event->ignore();
        Asked(window);
        return true;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || deleteWindow_ == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != deleteWindow_)
            return false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowType() == Qt::Window && window != progress_
                && window->internalWinId() == request->window) {
                Asked(window);
                return true;
            }
        }
        return false;
    }

private:
    void Asked(QWidget* window)
    {
        asked_.emplace_back(window);
        if (task_ == FileTask::Reading)
            work_.cancelled = true;
    }

    static void CloseWhenNoDialog(QWidget* window)
    {
        auto* wait = new QTimer(window);
        QObject::connect(wait, &QTimer::timeout, window, [window, wait] {
            if (QApplication::activeModalWidget())
                return;
            wait->deleteLater();
            window->close();
        });
        wait->start(kTick);
    }

    FileTask task_;
    FileWork& work_;
    QPointer<QWidget> progress_;
    std::vector<QPointer<QWidget>> asked_;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
};

} // namespace

void WaitForFileWork(FileTask task, const QString& fileName, FileWork& work, const std::function<void()>& job)
{
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    });

    CloseAfterWork closes(task, work);
    // The first moments: the window repaints but takes no input, which waits for later.
    {
        QEventLoop loop;
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (finished || elapsed.elapsed() >= kProgressDelay.count())
                loop.quit();
        });
        tick.start(kTick);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!finished) {
        ProgressDialog dialog(task, fileName, work, finished);
        closes.SetProgressWindow(&dialog);
        ExecuteDialog(dialog);
        closes.SetProgressWindow(nullptr);
    }
    // The waits end early only when the program is asked to quit: then nothing can be
    // shown any more, and the work is cancelled rather than waited for unseen.
    if (!finished)
        work.cancelled = true;
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
