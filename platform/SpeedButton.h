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
    bool Transparent = true;
    int Spacing = 4;
    QString Caption;
    TNotifyEvent OnClick;

    bool Down() const { return down_; }
    void SetDown(bool down);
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
    bool pressed_ = false;   // held by the pointer, drawn pushed while it is over the button
    bool pointerInside_ = false;
    QImage glyph_;
    QPixmap normalGlyph_;
    QPixmap disabledGlyph_;
};
