// The common dialogs' base: the window a dialog opens over, how it is run modally, and where
// it is placed on the screen, frame included.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QDialog;
class QPoint;
class QSize;
class QWidget;

class TCommonDialog : public QObject {
    Q_OBJECT
public:
    explicit TCommonDialog(QObject* owner) : QObject(owner) {}
    virtual bool Execute() = 0;

protected:
    // The window a dialog opens over: the active one, else the owner's.
    QWidget* OwnerWindow() const;
};

// Runs a Qt dialog modally, its outer rectangle placed centred across and a third of the way
// down the free area of its parent's monitor, with its size kept; the window that was active
// before is active again afterwards. Returns the dialog's result.
int ExecuteDialog(QDialog& dialog);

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
