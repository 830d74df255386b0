#include "PicturePreview.h"

#include "Dialogs.h"
#include "QtImage.h"

#include "BitmapFile.h"
#include "Image.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

namespace {

const QString kNoPicture = QStringLiteral("Picture:");

// Past this a file is not read for a preview: the largest picture the program takes is
// far smaller at any depth but 32 bits.
constexpr qint64 kLargestFile = qint64(256) << 20;
// Previews never need more pixels than a screen has; larger pictures are shrunk on the
// worker so that the dialog only ever scales a small image.
constexpr int kLargestShownSide = 2048;

QIcon PreviewGlyph()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(2, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 16), QPoint(2, 16)}));
    p.drawPolyline(QPolygon({QPoint(10, 1), QPoint(10, 4), QPoint(13, 4)}));
    p.setPen(Qt::gray);
    for (int y : {6, 8, 10, 12})
        p.drawLine(4, y, 7, y);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(190, 225, 255));
    p.drawEllipse(QPointF(10.5, 10.5), 3.5, 3.5);
    p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13.2, 13.2), QPointF(16.5, 16.5));
    return QIcon(pixmap);
}

// A header that claims more pixels than the program takes is refused before anything is
// decoded. Anything that is no BMP header is left to the decoder to refuse.
bool WithinPixelCap(const QByteArray& head)
{
    if (head.size() < 26 || head[0] != 'B' || head[1] != 'M')
        return true;
    const auto byte = [&](int at) { return std::uint32_t(std::uint8_t(head[at])); };
    const auto u16 = [&](int at) { return byte(at) | byte(at + 1) << 8; };
    const auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    std::int64_t width, height;
    if (u32(14) == 12) {
        width = u16(18);
        height = u16(20);
    } else {
        width = std::int32_t(u32(18));
        height = std::int32_t(u32(22));
    }
    return std::abs(width) * std::abs(height) <= painting::Image::kMaxPixels;
}

// The picture as a Qt image no larger than kLargestShownSide either way, each pixel of a
// shrunk one the average of the block it stands for.
QImage ShownImage(const painting::Image& image)
{
    const int width = image.Width(), height = image.Height();
    if (image.IsEmpty())
        return QImage();
    if (width <= kLargestShownSide && height <= kLargestShownSide)
        return ToQImage(image);
    const int block = std::max((width + kLargestShownSide - 1) / kLargestShownSide,
                               (height + kLargestShownSide - 1) / kLargestShownSide);
    const int shownWidth = (width + block - 1) / block, shownHeight = (height + block - 1) / block;
    QImage shown(shownWidth, shownHeight, QImage::Format_RGB32);
    if (shown.isNull())
        return QImage();
    std::vector<std::uint64_t> sums(std::size_t(shownWidth) * 3);
    for (int sy = 0; sy < shownHeight; ++sy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = sy * block, bottom = std::min(height, top + block);
        for (int y = top; y < bottom; ++y) {
            const painting::TColor* row = image.Row(y);
            for (int x = 0; x < width; ++x) {
                std::uint64_t* sum = &sums[std::size_t(x / block) * 3];
                sum[0] += painting::RedOf(row[x]);
                sum[1] += painting::GreenOf(row[x]);
                sum[2] += painting::BlueOf(row[x]);
            }
        }
        auto* target = reinterpret_cast<QRgb*>(shown.scanLine(sy));
        for (int sx = 0; sx < shownWidth; ++sx) {
            const std::uint64_t count =
                std::uint64_t(bottom - top) * std::uint64_t(std::min(width, sx * block + block) - sx * block);
            const std::uint64_t* sum = &sums[std::size_t(sx) * 3];
            target[sx] = qRgb(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
        }
    }
    return shown;
}

} // namespace

struct PicturePreview::Loaded {
    bool ok = false;
    QSize size;
    QImage shown;
};

// What a worker shares with the pane: it posts to the pane only while holding the lock and
// only while the pane still lives.
struct PicturePreview::Channel {
    std::mutex mutex;
    PicturePreview* receiver = nullptr;
    std::atomic<quint64> latest{0};
};

PictureArea::PictureArea(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PictureArea"));
}

void PictureArea::ShowNothing()
{
    state_ = State::Nothing;
    picture_ = QImage();
    scaled_ = QPixmap();
    update();
}

void PictureArea::ShowPicture(const QImage& picture)
{
    state_ = picture.isNull() ? State::Invalid : State::Picture;
    picture_ = picture;
    scaled_ = QPixmap();
    update();
}

QString PictureArea::Message() const
{
    if (state_ == State::Nothing)
        return QStringLiteral("(None)");
    if (state_ == State::Invalid || drawFailed_)
        return QStringLiteral("Invalid image");
    return QString();
}

void PictureArea::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect box = contentsRect();
    drawFailed_ = false;
    if (state_ == State::Picture) {
        const QSize fitted = picture_.size().scaled(box.size(), Qt::KeepAspectRatio);
        if (!fitted.isEmpty() && scaled_.size() != fitted)
            scaled_ = QPixmap::fromImage(picture_.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        if (!fitted.isEmpty() && !scaled_.isNull()) {
            painter.drawPixmap(box.x() + (box.width() - fitted.width()) / 2,
                               box.y() + (box.height() - fitted.height()) / 2, scaled_);
            return;
        }
        // Too little room, or no memory for the scaled copy.
        drawFailed_ = true;
    }
    painter.drawText(box, Qt::AlignCenter, Message());
}

void PictureArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    QFrame::mouseDoubleClickEvent(event);
    if (HasPicture())
        emit DoubleClicked();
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
    label_->setText(kNoPicture);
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
    QThreadPool::globalInstance()->start([channel = channel_, request, path] {
        // A later selection made this one stale before it began.
        if (channel->latest.load() != request)
            return;
        std::shared_ptr<const Loaded> loaded = Load(path);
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

std::shared_ptr<const PicturePreview::Loaded> PicturePreview::Load(const QString& path)
{
    auto loaded = std::make_shared<Loaded>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile || !WithinPixelCap(file.peek(26)))
        return loaded;
    file.close();
    painting::Image image;
    try {
        image = ReadBitmapFile(path);
    } catch (const std::exception&) {
        return loaded;
    }
    loaded->ok = true;
    loaded->size = QSize(image.Width(), image.Height());
    try {
        loaded->shown = ShownImage(image);
    } catch (const std::exception&) {
        loaded->shown = QImage();
    }
    return loaded;
}
