// A panel: a button-face area with outer and inner bevels that aligns its children inside them.
#pragma once

#include "Bevel.h"
#include "Types.h"

#include <QWidget>

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);

    TBevelCut BevelOuter = TBevelCut::bvRaised;
    TBevelCut BevelInner = TBevelCut::bvNone;
    int BevelWidth = 1;

    // The inside of the bevels, where aligned children go.
    QRect ClientRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
