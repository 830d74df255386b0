// Repaints for what a handler changes, right after it: the areas controls mark while a batch
// is open are repainted when the batch is told to, each widget once; with no batch open an
// area is marked as QWidget::update marks it, for the event loop's next pass.
#pragma once

#include <QPointer>
#include <QRect>
#include <QVarLengthArray>
#include <QWidget>

#include <QImage>
#include <QTransform>

// Marks `area` of `widget`, in its logical pixels, for repainting.
void MarkForRepaint(QWidget* widget, const QRect& area);

// A widget that can draw a marked area straight onto its window's backing store, as its paint
// event would draw it there: a batch then repaints it with no paint event, and the window's
// other widgets' work in Qt's paint of the whole window is skipped.
class TDrawsDirect {
public:
    // Draws `area` (the widget's logical pixels) onto `image`, whose device pixels `toDevice`
    // maps them to, within the device pixels of `area` grown by a logical pixel on each side.
    // False where it cannot; what it drew is then painted over.
    virtual bool DrawDirect(QImage& image, const QTransform& toDevice, const QRect& area) = 0;

protected:
    ~TDrawsDirect() = default;
};

// Open while a handler runs. Repaint draws every area marked since it opened before it
// returns, without a posted update request that would wake the event loop; what it has not
// drawn when it closes (the handler failed) is left to the event loop.
class TRepaintBatch {
public:
    TRepaintBatch();
    ~TRepaintBatch();
    TRepaintBatch(const TRepaintBatch&) = delete;
    TRepaintBatch& operator=(const TRepaintBatch&) = delete;

    void Repaint();

private:
    friend void MarkForRepaint(QWidget* widget, const QRect& area);
    struct Marked {
        QPointer<QWidget> widget;
        QRect area;
    };
    // A move marks two: the readout and the stamp.
    QVarLengthArray<Marked, 4> marked_;
    TRepaintBatch* outer_;
};
