#include "Repaint.h"

#include <QRegion>

namespace {

TRepaintBatch* openBatch = nullptr;

} // namespace

void MarkForRepaint(QWidget* widget, const QRect& area)
{
    if (!openBatch) {
        widget->update(area);
        return;
    }
    openBatch->marked_.push_back({widget, area});
}

TRepaintBatch::TRepaintBatch() : outer_(openBatch)
{
    openBatch = this;
}

TRepaintBatch::~TRepaintBatch()
{
    openBatch = outer_;
    for (const Marked& marked : marked_)
        if (marked.widget)
            marked.widget->update(marked.area);
}

void TRepaintBatch::Repaint()
{
    std::vector<Marked> marked;
    marked.swap(marked_);
    // Qt repaints a widget's own area, not its children's: each widget repaints its areas.
    for (std::size_t first = 0; first < marked.size(); ++first) {
        QWidget* widget = marked[first].widget;
        if (!widget)
            continue;
        QRegion region;
        for (std::size_t i = first; i < marked.size(); ++i) {
            if (marked[i].widget != widget)
                continue;
            region += marked[i].area & widget->rect();
            marked[i].widget = nullptr;
        }
        if (!region.isEmpty())
            widget->repaint(region);
    }
}
