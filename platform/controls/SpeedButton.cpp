#include "SpeedButton.h"

#include "AccessibleNotice.h"
#include "Dispatch.h"
#include "Glyph.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace {

// A disabled glyph: the pure black pixels embossed, a highlight offset under a shadow.
// Keyed pixels are transparent, so a glyph keyed on black has no silhouette.
QPixmap EmbossedGlyph(const QImage& glyph, const QPalette& palette)
{
    const QRgb key = GlyphKey(glyph);
    QImage silhouette(glyph.size(), QImage::Format_ARGB32);
    silhouette.fill(Qt::transparent);
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QRgb color = glyph.pixel(x, y) & 0xFFFFFF;
            if (color == 0 && color != key)
                silhouette.setPixel(x, y, 0xFF000000);
        }
    auto tinted = [&](const QColor& color) {
        QImage image = silhouette;
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
        return image;
    };
    QImage result(glyph.width() + 1, glyph.height() + 1, QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.drawImage(1, 1, tinted(palette.color(QPalette::Light)));
    p.drawImage(0, 0, tinted(palette.color(QPalette::Dark)));
    return QPixmap::fromImage(result);
}

} // namespace

TSpeedButton::TSpeedButton(QWidget* parent) : QWidget(parent) {}

void TSpeedButton::SetGlyph(const QImage& glyph)
{
    glyph_ = glyph;
    normalGlyph_ = glyph.isNull() ? QPixmap() : TransparentGlyph(glyph);
    disabledGlyph_ = glyph.isNull() ? QPixmap() : EmbossedGlyph(glyph, palette());
    update();
}

void TSpeedButton::SetDown(bool down)
{
    if (GroupIndex == 0 || down == down_)
        return;
    // The group always keeps one button down.
    if (!down)
        return;
    down_ = true;
    for (auto* sibling : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly)) {
        if (sibling != this && sibling->GroupIndex == GroupIndex && sibling->down_) {
            sibling->down_ = false;
            sibling->update();
            AccessibleCheckedChanged(sibling);
        }
    }
    update();
    AccessibleCheckedChanged(this);
}

void TSpeedButton::Click()
{
    if (GroupIndex != 0)
        SetDown(true);
    if (OnClick)
        Dispatch([this] { OnClick(this); });
}

void TSpeedButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || pressed_)
        return;
    pressed_ = true;
    pointerInside_ = true;
    update();
}

void TSpeedButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    bool inside = rect().contains(event->position().toPoint());
    if (inside != pointerInside_) {
        pointerInside_ = inside;
        update();
    }
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint()))
        Click();
}

void TSpeedButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        pressed_ = false;
    QWidget::changeEvent(event);
}

QPixmap TSpeedButton::GlyphForState() const
{
    return isEnabled() ? normalGlyph_ : disabledGlyph_;
}

void TSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool pushed = down_ || (pressed_ && pointerInside_);
    const QPalette& pal = palette();
    QBrush face = pal.brush(QPalette::Button);
    qDrawWinButton(&painter, rect(), pal, pushed, &face);
    QRect inner = rect().adjusted(2, 2, -2, -2);
    if (down_ && !(pressed_ && pointerInside_)) {
        // A button held down shows a checkerboard of face and highlight.
        painter.fillRect(inner, pal.color(QPalette::Light));
        painter.fillRect(inner, QBrush(pal.color(QPalette::Button), Qt::Dense4Pattern));
    }

    const QPixmap glyph = GlyphForState();
    // A missing glyph or caption takes no room; QSize() would count as -1 by -1.
    const QSize glyphSize = glyph_.isNull() ? QSize(0, 0) : glyph_.size();
    const QSize textSize = Caption.isEmpty() ? QSize(0, 0) : fontMetrics().size(Qt::TextSingleLine, Caption);
    const bool vertical = Layout == TButtonLayout::blGlyphTop || Layout == TButtonLayout::blGlyphBottom;
    const int gap = (glyph_.isNull() || Caption.isEmpty()) ? 0 : Spacing;
    const QSize total =
        vertical ? QSize(std::max(glyphSize.width(), textSize.width()), glyphSize.height() + gap + textSize.height())
                 : QSize(glyphSize.width() + gap + textSize.width(), std::max(glyphSize.height(), textSize.height()));
    QPoint origin((width() - total.width()) / 2, (height() - total.height()) / 2);
    if (pushed)
        origin += QPoint(1, 1);

    QPoint glyphAt, textAt;
    switch (Layout) {
    case TButtonLayout::blGlyphLeft:
        glyphAt = origin + QPoint(0, (total.height() - glyphSize.height()) / 2);
        textAt = origin + QPoint(glyphSize.width() + gap, (total.height() - textSize.height()) / 2);
        break;
    case TButtonLayout::blGlyphRight:
        textAt = origin + QPoint(0, (total.height() - textSize.height()) / 2);
        glyphAt = origin + QPoint(textSize.width() + gap, (total.height() - glyphSize.height()) / 2);
        break;
    case TButtonLayout::blGlyphTop:
        glyphAt = origin + QPoint((total.width() - glyphSize.width()) / 2, 0);
        textAt = origin + QPoint((total.width() - textSize.width()) / 2, glyphSize.height() + gap);
        break;
    case TButtonLayout::blGlyphBottom:
        textAt = origin + QPoint((total.width() - textSize.width()) / 2, 0);
        glyphAt = origin + QPoint((total.width() - glyphSize.width()) / 2, textSize.height() + gap);
        break;
    }
    if (!glyph.isNull())
        painter.drawPixmap(glyphAt, glyph);
    if (!Caption.isEmpty()) {
        QRect textRect(textAt, textSize);
        if (!isEnabled()) {
            painter.setPen(pal.color(QPalette::Light));
            painter.drawText(textRect.translated(1, 1), Qt::AlignCenter, Caption);
            painter.setPen(pal.color(QPalette::Dark));
        } else {
            painter.setPen(pal.color(QPalette::ButtonText));
        }
        painter.drawText(textRect, Qt::AlignCenter, Caption);
    }
}
