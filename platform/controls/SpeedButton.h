// Speed buttons: glyph buttons that fire OnClick on a release over them; buttons with the
// same group index in one parent form an exclusive group that always has one down.
#pragma once

#include "Types.h"

#include <QImage>
#include <QString>
#include <QWidget>

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TSpeedButton : public QWidget {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent);

    int GroupIndex = 0;
    TButtonLayout Layout = TButtonLayout::blGlyphLeft;
    // Every glyph has its bottom-left colour keyed out, and a raised button paints its whole
    // face beneath it, so keyed pixels show the face. An opaque button (not transparent) also
    // keeps its parent from being drawn beneath it first.
    bool Transparent() const { return !testAttribute(Qt::WA_OpaquePaintEvent); }
    void SetTransparent(bool transparent) { setAttribute(Qt::WA_OpaquePaintEvent, !transparent); }
    int Spacing = 4;
    QString Caption;
    TNotifyEvent OnClick;

    bool Down() const { return down_; }
    void SetDown(bool down);
    QImage Glyph() const { return glyph_; }
    void SetGlyph(const QImage& glyph);
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPixmap GlyphForState() const;

    bool down_ = false;
    bool pressed_ = false; // held by the pointer, drawn pushed while it is over the button
    bool pointerInside_ = false;
    QImage glyph_;
    QPixmap normalGlyph_;
    QPixmap disabledGlyph_;
};
