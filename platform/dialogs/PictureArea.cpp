#include "PictureArea.h"

#include <QPainter>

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
