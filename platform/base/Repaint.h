// Repaints for what a handler changes, right after it: the areas controls mark while a batch
// is open are repainted when the batch is told to, each widget once; with no batch open an
// area is marked as QWidget::update marks it, for the event loop's next pass.
#pragma once

#include <QPointer>
#include <QRect>
#include <QVarLengthArray>
#include <QWidget>

// Marks `area` of `widget`, in its logical pixels, for repainting.
void MarkForRepaint(QWidget* widget, const QRect& area);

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
