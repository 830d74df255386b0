#include "Repaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QRegion>

namespace {

TRepaintBatch* openBatch = nullptr;

// Qt paints a window's dirty widgets together when its window hears an update request, and
// a widget marked while another is already waiting asks for no request of its own. Watching
// the request that the first widget's repaint sends, the others are marked just before it is
// answered: every widget of the window is painted and the window flushed once.
class TJoiner : public QObject {
public:
    using QObject::QObject;
    const QVarLengthArray<std::pair<QPointer<QWidget>, QRect>, 4>* waiting = nullptr;

    void MarkWaiting()
    {
        if (!waiting)
            return;
        for (const auto& [widget, area] : *waiting)
            if (widget)
                widget->update(area);
        waiting = nullptr;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            MarkWaiting();
        return false;
    }
};

TJoiner& Joiner()
{
    // Destroyed with the application, which no window outlives.
    static TJoiner* joiner = new TJoiner(QCoreApplication::instance());
    return *joiner;
}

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
    QVarLengthArray<Marked, 4> marked = std::move(marked_);
    marked_.clear();
    for (qsizetype first = 0; first < marked.size(); ++first) {
        QWidget* widget = marked[first].widget;
        if (!widget)
            continue;
        // The first widget of a window repaints now; the window's others join it.
        QWidget* window = widget->window();
        const QRect area = marked[first].area & widget->rect();
        QVarLengthArray<std::pair<QPointer<QWidget>, QRect>, 4> others;
        for (qsizetype i = first + 1; i < marked.size(); ++i) {
            if (marked[i].widget && marked[i].widget->window() == window) {
                others.emplace_back(marked[i].widget, marked[i].area);
                marked[i].widget = nullptr;
            }
        }
        if (others.empty()) {
            if (!area.isEmpty())
                widget->repaint(area);
            continue;
        }
        TJoiner& joiner = Joiner();
        joiner.waiting = &others;
        window->installEventFilter(&joiner);
        if (!area.isEmpty())
            widget->repaint(area);
        window->removeEventFilter(&joiner);
        // No request came (nothing to paint now, or Qt put the repaint off): the others wait
        // for the event loop's next pass.
        joiner.MarkWaiting();
    }
}
