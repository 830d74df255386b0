#include "ProgressWindow.h"

#include "CommonDialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>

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

class ProgressDialog : public QDialog {
public:
    ProgressDialog(FileTask task, const QString& fileName, FileWork& work, const std::atomic<bool>& finished)
        : QDialog(QApplication::activeWindow()), work_(work), finished_(finished)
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
        ExecuteDialog(dialog);
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
