// Alignment of child controls to the edges of their parent, as a container lays them out.
#pragma once

#include "Types.h"

#include <QRect>

class QEvent;
class QWidget;

void SetAlign(QWidget* control, TAlign align);
TAlign AlignOf(const QWidget* control);

// Places the aligned children of `parent` inside `client`: top, bottom, left, right,
// then client, each taking its strip from what the earlier ones left.
void AlignChildren(QWidget* parent, QRect client);
// Whether `event`, sent to a container, has it lay out its aligned children again: its size
// changed, or a child's alignment or size did (RealignParent). A container's event() asks
// this and then calls AlignChildren with its client area.
bool RealignsChildren(const QEvent* event);
// Lets the control's container lay out its children again, before returning.
void RealignParent(QWidget* control);
