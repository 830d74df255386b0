// Alignment of child controls to the edges of their parent, as a container lays them out.
#pragma once

#include "Types.h"

#include <QRect>

class QWidget;

void SetAlign(QWidget* control, TAlign align);
TAlign AlignOf(const QWidget* control);

// Places the aligned children of `parent` inside `client`: top, bottom, left, right,
// then client, each taking its strip from what the earlier ones left.
void AlignChildren(QWidget* parent, QRect client);
// Lets the control's container lay out its children again, before returning.
void RealignParent(QWidget* control);
