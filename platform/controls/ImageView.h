// The image view: shows its picture unscaled at the top-left corner and reports the pointer
// in picture coordinates. Both are in device pixels, so where the screen's pixels are smaller
// than Qt's logical ones the picture still has one pixel per device pixel.
#pragma once

#include "Picture.h"
#include "Repaint.h"
#include "Types.h"

#include <QImage>
#include <QPointer>
#include <QTransform>
#include <QWidget>
#include <QWindow>

#include <optional>

class TImage : public QWidget, public TDrawsDirect {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);
    ~TImage() override;

    TPicture* Picture() { return &picture_; }
    // The picture's canvas; a white picture of the view's size is made first when there is none.
    painting::Canvas* Canvas();

    // The view's size in device pixels, the picture's pixels.
    int Width() const { return DeviceRect().width(); }
    int Height() const { return DeviceRect().height(); }
    // Sizing an aligned view, in device pixels too, gives it straight back to its container's
    // layout.
    void SetWidth(int width);
    void SetHeight(int height);

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A stroke's square, converted from the picture where all of it is picture.
    bool DrawDirect(QImage& image, const QTransform& toDevice, const QRect& area) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PictureChanged(const painting::Rect& changed);
    void CancelCapture();
    bool TakeHeldMove(QMouseEvent* event);
    QRect DeviceRect() const;
    struct Pointer {
        QPoint at;
        bool over;
        QTransform toDevice; // from the view's logical pixels to its window's device pixels
    };
    // `fromWindow`: the event as the window had it, before Qt handed it to a widget.
    Pointer PointerOf(const QMouseEvent* event, bool fromWindow = false) const;
    void MoveTo(QMouseEvent* event, const Pointer& pointer);

    TPicture picture_;
    QSize shownSize_;
    QImage scratch_;
    Qt::MouseButtons held_;
    bool takenFromParent_ = false;
    // While a move's handler runs, the transform its pointer was placed by.
    std::optional<QTransform> movingToDevice_;
    // The window whose moves a held drag takes.
    QPointer<QWindow> heldWindow_;
};
