#include "PicturePreview.h"

#include "CommonDialog.h"
#include "FramePlacement.h"
#include "Glyph.h"
#include "QtImage.h"

#include "BitmapFile.h"
#include "Image.h"
#include "ShrunkImage.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace {

// Past this a file is not read for a preview: the largest picture the program takes is
// far smaller at any depth but 32 bits.
constexpr qint64 kLargestFile = qint64(256) << 20;
// Previews never need more pixels than a screen has; larger pictures are shrunk on the
// worker so that the dialog only ever scales a small image.
constexpr int kLargestShownSide = 2048;

// The button's glyph, cut out as a speed button's is.
QIcon PreviewGlyph()
{
    return QIcon(TransparentGlyph(LoadGlyph(QStringLiteral(":/glyphs/preview.bmp"))));
}

} // namespace

struct PicturePreview::Loaded {
    bool ok = false;
    bool abandoned = false;
    QSize size;
    QImage shown;
};

// What a worker shares with the pane: it posts to the pane only while holding the lock and
// only while the pane still lives.
struct PicturePreview::Channel {
    std::mutex mutex;
    PicturePreview* receiver = nullptr;
    std::atomic<quint64> latest{0};
    // Set when the pane goes: every load of it is abandoned.
    std::atomic<bool> closed{false};
};

namespace {
std::atomic<int> workersRunning{0};
std::atomic<int> workersAbandoned{0};
} // namespace

int PicturePreview::WorkersRunning()
{
    return workersRunning.load();
}

int PicturePreview::WorkersAbandoned()
{
    return workersAbandoned.load();
}

PicturePreview::PicturePreview(const QString& labelText, QWidget* parent)
    : QWidget(parent), label_(new QLabel(labelText, this)), button_(new QToolButton(this)),
      area_(new PictureArea(this)), channel_(std::make_shared<Channel>())
{
    setObjectName(QStringLiteral("PicturePreview"));
    channel_->receiver = this;

    label_->setObjectName(QStringLiteral("PictureLabel"));
    button_->setObjectName(QStringLiteral("PreviewButton"));
    button_->setIcon(PreviewGlyph());
    button_->setToolTip(QStringLiteral("Preview"));
    button_->setEnabled(false);
    area_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    area_->setMinimumSize(160, 160);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(label_, 1);
    top->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(area_, 1);

    connect(button_, &QToolButton::clicked, this, &PicturePreview::OpenPreviewWindow);
    connect(area_, &PictureArea::DoubleClicked, this, &PicturePreview::OpenPreviewWindow);
}

PicturePreview::~PicturePreview()
{
    channel_->closed = true;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver = nullptr;
}

QString PicturePreview::LabelText() const
{
    return label_->text();
}

void PicturePreview::ShowNothing()
{
    loaded_.reset();
    label_->setText(kNoSelection);
    button_->setEnabled(false);
    area_->ShowNothing();
}

void PicturePreview::ShowFile(const QString& path)
{
    const quint64 request = ++channel_->latest;
    ShowNothing();
    loading_ = !path.isEmpty() && QFileInfo(path).isFile();
    if (!loading_)
        return;
    ++workersRunning;
    QThreadPool::globalInstance()->start([channel = channel_, request, path] {
        struct Running {
            ~Running() { --workersRunning; }
        } running;
        // A later selection or the dialog's closing makes this load stale, and it stops at
        // the next chunk it would read or decode.
        const painting::StopRequest stale = [&] { return channel->closed.load() || channel->latest.load() != request; };
        if (stale()) {
            ++workersAbandoned;
            return;
        }
        std::shared_ptr<const Loaded> loaded = Load(path, stale);
        if (loaded->abandoned)
            ++workersAbandoned;
        std::lock_guard lock(channel->mutex);
        PicturePreview* receiver = channel->receiver;
        if (!receiver || channel->latest.load() != request)
            return;
        QMetaObject::invokeMethod(
            receiver, [receiver, request, loaded] { receiver->Finish(request, loaded); }, Qt::QueuedConnection);
    });
}

void PicturePreview::Finish(quint64 request, const std::shared_ptr<const Loaded>& loaded)
{
    if (request != channel_->latest.load())
        return;
    loading_ = false;
    if (!loaded->ok)
        return;
    loaded_ = loaded;
    label_->setText(QStringLiteral(" (%1x%2)").arg(loaded->size.width()).arg(loaded->size.height()));
    button_->setEnabled(true);
    area_->ShowPicture(loaded->shown);
}

void PicturePreview::OpenPreviewWindow()
{
    const std::shared_ptr<const Loaded> loaded = loaded_;
    if (!loaded)
        return;
    QDialog window(this->window(), Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setObjectName(QStringLiteral("PreviewWindow"));
    window.setWindowTitle(QStringLiteral("Preview"));
    auto* panel = new QFrame(&window);
    panel->setObjectName(QStringLiteral("PreviewPanel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    auto* picture = new PictureArea(panel);
    picture->setFrameStyle(QFrame::NoFrame);
    picture->ShowPicture(loaded->shown);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(5, 5, 5, 5);
    inner->addWidget(picture);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    QScreen* screen = this->screen();
    const QRect whole = screen->geometry();
    const int border = 2 * (5 + panel->frameWidth());
    const QSize client(std::min(loaded->size.width() + border, whole.width() * 3 / 4),
                       std::min(loaded->size.height() + border, whole.height() * 3 / 4));
    window.resize(client);
    FramePlacement placement(window, this->window(), [whole](QSize outer) {
        return QPoint(whole.left() + (whole.width() - outer.width()) / 2,
                      whole.top() + (whole.height() - outer.height()) / 2);
    });
    window.exec();
}

std::shared_ptr<const PicturePreview::Loaded> PicturePreview::Load(const QString& path,
                                                                   const painting::StopRequest& stop)
{
    auto loaded = std::make_shared<Loaded>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile)
        return loaded;
    file.close();
    painting::Image image;
    try {
        image = ReadBitmapFile(path, kStreamIdleLimit, stop);
        loaded->ok = true;
        loaded->size = QSize(image.Width(), image.Height());
        loaded->shown = ToQImage(painting::ShrunkImage(std::move(image), kLargestShownSide, stop));
    } catch (const painting::ReadAbandoned&) {
        loaded->abandoned = true;
    } catch (const std::exception&) {
        // Shown as no picture, or as one that cannot be drawn.
    }
    return loaded;
}
