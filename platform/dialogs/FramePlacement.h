// Where a window lands on the screen with its frame: placed by the frame of a window already
// shown, then again by its own once the X11 window manager reports it.
#pragma once

#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>

class QWidget;

// Places `window`, not yet shown, so that its outer rectangle, frame included, lands where
// `place` puts a rectangle of that size. Until the window manager has framed the window and
// reported its frame (X11), the frame of `shown`, a window already on the screen, stands in
// for it; the first report places the window again by its own frame. Lives while the window
// is shown.
class FramePlacement {
public:
    using Place = std::function<QPoint(QSize outer)>;
    FramePlacement(QWidget& window, const QWidget* shown, Place place);
    ~FramePlacement();
    FramePlacement(const FramePlacement&) = delete;
    FramePlacement& operator=(const FramePlacement&) = delete;

private:
    class ReportWatch;
    std::unique_ptr<ReportWatch> watch_;
};
