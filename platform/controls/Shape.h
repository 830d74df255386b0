// A shape control: a rectangle outline with a pen and brush of its own, drawn only when visible.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent);

    bool BrushClear = false;
    QColor PenColor = Qt::black;
    bool PenDotted = false;
    bool PenModeNot = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};
