#include "Repaint.h"

#include "QtImage.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QRegion>
#include <QWindow>
#include <QtMath>
#include <private/qhighdpiscaling_p.h>
#include <qpa/qplatformbackingstore.h>

namespace {

TRepaintBatch* openBatch = nullptr;

using Areas = QVarLengthArray<std::pair<QPointer<QWidget>, QRect>, 4>;

// Qt paints a window's dirty widgets together when its window hears an update request, and
// a widget marked while another is already waiting asks for no request of its own. Watching
// the request that the first widget's repaint sends, the others are marked just before it is
// answered: every widget of the window is painted and the window flushed once.
class TJoiner : public QObject {
public:
    using QObject::QObject;
    const Areas* waiting = nullptr;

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

// Whether all of `area` of the widget shows in its window: within each of its parents, and
// under no child of its own nor any widget stacked above it or above one of its parents.
bool ShowsWhole(const QWidget* widget, QRect area)
{
    auto over = [](const QObject* object, const QRect& area) {
        if (!object->isWidgetType())
            return false;
        const auto* other = static_cast<const QWidget*>(object);
        return !other->isWindow() && other->isVisible() && other->geometry().intersects(area);
    };
    for (const QObject* child : widget->children())
        if (over(child, area))
            return false;
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        area.translate(w->pos());
        if (!parent->rect().contains(area))
            return false;
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i)
            if (over(siblings[i], area))
                return false;
    }
    return true;
}

// A window's store open for drawing, in the device pixels of its image. Where Qt scales the
// window itself (X11 at a ratio above 1), QBackingStore works out that scale anew in each call,
// several times a move. The X11 and offscreen platforms' stores are in device pixels, are not
// cleared before a paint and have no scale of their own: there the platform's store is drawn
// on and flushed directly, in rectangles rounded out, while it has the size QBackingStore gave
// it for this scale.
class TOpenStore {
public:
    TOpenStore(QBackingStore* store, QWindow* window, const QRegion& region) : store_(store), window_(window)
    {
        static const bool plainStores = QGuiApplication::platformName() == QLatin1String("xcb")
                                     || QGuiApplication::platformName() == QLatin1String("offscreen");
        QPlatformBackingStore* platform = store->handle();
        if (plainStores && QHighDpiScaling::isActive() && platform->paintDevice()->devType() == QInternal::Image) {
            const qreal factor = QHighDpiScaling::factor(window);
            const auto* native = static_cast<const QImage*>(platform->paintDevice());
            if (native->devicePixelRatio() == 1 && native->size() == store->size() * factor) {
                platform_ = platform;
                factor_ = factor;
            }
        }
        if (platform_)
            platform_->beginPaint(Native(region));
        else
            store_->beginPaint(region);
        image_ = RedirectedImage(platform_ ? platform_->paintDevice() : store_->paintDevice(), QPoint(0, 0), toDevice_);
        toDevice_.scale(factor_, factor_);
    }
    // Null where the store is not an image that can be written straight.
    QImage* Image() const { return image_; }
    // From the window's logical pixels to the image's.
    const QTransform& ToDevice() const { return toDevice_; }
    void Close()
    {
        if (platform_)
            platform_->endPaint();
        else
            store_->endPaint();
    }
    void Flush(const QRegion& region)
    {
        if (platform_)
            platform_->flush(window_, Native(region), QPoint());
        else
            store_->flush(region, window_);
    }

private:
    QRegion Native(const QRegion& logical) const
    {
        QRegion native;
        for (const QRect& r : logical)
            native += QRect(QPoint(qFloor(r.left() * factor_), qFloor(r.top() * factor_)),
                            QPoint(qCeil((r.right() + 1) * factor_) - 1, qCeil((r.bottom() + 1) * factor_) - 1));
        return native;
    }

    QBackingStore* store_;
    QWindow* window_;
    QPlatformBackingStore* platform_ = nullptr; // drawn on directly
    qreal factor_ = 1;
    QImage* image_ = nullptr;
    QTransform toDevice_;
};

// One window's marked areas drawn by their widgets straight onto its backing store and
// flushed, with no paint event and none of Qt's work for the whole window. False where Qt's
// paint must draw them: a widget that cannot, one that something covers, a window Qt has not
// yet given a store of its size, or one whose store Qt clears to transparent first.
bool DrawDirect(QWidget* window, const Areas& areas)
{
    QBackingStore* store = window->backingStore();
    QWindow* handle = window->windowHandle();
    if (!store || !handle || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface
        || handle->format().hasAlpha() || store->size() != handle->size())
        return false;
    struct Drawer {
        TDrawsDirect* widget;
        QPoint at; // in the window
        QRect area;
    };
    QVarLengthArray<Drawer, 4> drawers;
    QRegion region;
    for (const auto& [widget, area] : areas) {
        auto* direct = dynamic_cast<TDrawsDirect*>(widget.data());
        if (!direct || !widget->isVisible() || !widget->updatesEnabled() || widget->nativeParentWidget() != window)
            return false;
        if (!ShowsWhole(widget, area))
            return false;
        const QPoint at = widget->mapTo(window, QPoint(0, 0));
        drawers.push_back({direct, at, area});
        region += area.translated(at);
    }
    TOpenStore open(store, handle, region);
    bool drawn = open.Image() != nullptr;
    for (qsizetype i = 0; drawn && i < drawers.size(); ++i) {
        const Drawer& drawer = drawers[i];
        drawn = drawer.widget->DrawDirect(
            *open.Image(), QTransform::fromTranslate(drawer.at.x(), drawer.at.y()) * open.ToDevice(), drawer.area);
    }
    open.Close();
    if (!drawn)
        return false;
    // At a fractional ratio Qt rounds a flushed rectangle's sides apart from its edges: a
    // logical pixel more on each side takes in every device pixel drawn.
    QRegion flushed;
    for (const Drawer& drawer : drawers)
        flushed += drawer.area.translated(drawer.at).adjusted(-1, -1, 1, 1);
    open.Flush(flushed & window->rect());
    return true;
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
        Areas others;
        for (qsizetype i = first + 1; i < marked.size(); ++i) {
            if (marked[i].widget && marked[i].widget->window() == window) {
                others.emplace_back(marked[i].widget, marked[i].area & marked[i].widget->rect());
                marked[i].widget = nullptr;
            }
        }
        Areas all{{widget, area}};
        for (const auto& other : others)
            all.push_back(other);
        all.removeIf([](const auto& marked) { return marked.second.isEmpty(); });
        if (!all.empty() && DrawDirect(window, all))
            continue;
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
