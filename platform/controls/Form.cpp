#include "Form.h"

#include "Align.h"
#include "FixedFrame.h"
#include "Menu.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <cmath>

namespace {

// The client area lays out its aligned controls whenever its size changes.
class ClientPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    bool event(QEvent* event) override
    {
        if (RealignsChildren(event))
            AlignChildren(this, rect());
        return QWidget::event(event);
    }
};

} // namespace

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window), client_(new ClientPane(this))
{
    client_->setObjectName(QStringLiteral("ClientArea"));
}

TForm::~TForm() = default;

void TForm::SetClientSize(int width, int height)
{
    designClient_ = QSize(width, height);
    ApplySizeRule();
}

int TForm::ClientWidth() const
{
    return client_->width();
}

int TForm::ClientHeight() const
{
    return client_->height();
}

void TForm::SetMenu(TMainMenu* menu)
{
    delete menuBar_;
    menuBar_ = menu ? menu->CreateMenuBar(this) : nullptr;
    ApplySizeRule();
}

void TForm::SetSingleBorder(bool single)
{
    singleBorder_ = single;
    if (single)
        setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    ApplySizeRule();
    // Qt writes the frame's hints afresh whenever the flags change.
    if (single)
        DropResizeHandles(*this);
}

QSize TForm::OuterSize() const
{
    // The window system's own count: logical sizes rounded back to device pixels can be a
    // pixel or two off, the frame and the client being rounded apart. A screen's own ratio
    // (Wayland's output scale) is not in that count. On X11 the server's count as it stands:
    // Qt keeps the frame it heard of with the last change of the window's own size, and the
    // window manager may tell its new frame only after that.
    if (const std::optional<QSize> outer = X11OuterSize(*this))
        return *outer;
    if (const QWindow* window = windowHandle(); window && window->handle()) {
        const QPlatformWindow* native = window->handle();
        return native->geometry().marginsAdded(native->frameMargins()).size() * native->devicePixelRatio();
    }
    return frameGeometry().size() * devicePixelRatioF();
}

QSize TForm::DesignedSize() const
{
    const QSize designed(designClient_.width(), designClient_.height() + MenuHeight(designClient_.width()));
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return designed;
    // A Wayland window's size is counted in logical pixels and its picture drawn at the
    // output's scale; at a fractional scale a size that is no whole number of device pixels
    // (671 at 1.5 is 1006.5) makes the compositor resample the whole window, so that no pixel
    // of the picture lands on one of the screen. The window takes the next size that is whole
    // there, a logical pixel or three more, which the client area takes.
    const qreal ratio = devicePixelRatioF();
    const auto whole = [ratio](int length) {
        for (int more = 0; more < 8; ++more) {
            const qreal device = (length + more) * ratio;
            if (std::abs(device - std::round(device)) < 1e-6)
                return length + more;
        }
        return length;
    };
    return QSize(whole(designed.width()), whole(designed.height()));
}

int TForm::MenuHeight(int width) const
{
    if (!menuBar_)
        return 0;
    const int height = menuBar_->heightForWidth(width);
    return height >= 0 ? height : menuBar_->sizeHint().height();
}

void TForm::ApplySizeRule()
{
    ApplySizeRule(windowState());
}

void TForm::ApplySizeRule(Qt::WindowStates states)
{
    const QSize outer = DesignedSize();
    const bool enlarged = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (singleBorder_) {
        ApplyFrameRule(*this, outer, enlarged, shown_);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (!isVisible() && !enlarged)
        resize(outer);
}

void TForm::LayOut(QSize size)
{
    const int menuHeight = MenuHeight(size.width());
    if (menuBar_)
        menuBar_->setGeometry(0, 0, size.width(), menuHeight);
    client_->setGeometry(0, menuHeight, size.width(), size.height() - menuHeight);
}

void TForm::resizeEvent(QResizeEvent* event)
{
    LayOut(event->size());
    // A Wayland compositor may ask a floating window for any size, and Qt 6.8 takes it whatever
    // the limits (Qt 6.4 clipped it to them): the window answers with its own. Once the state
    // that came with the size is known.
    if (singleBorder_ && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        && event->size() != event->oldSize())
        QMetaObject::invokeMethod(this, &TForm::KeepDesignedSize, Qt::QueuedConnection);
}

void TForm::KeepDesignedSize()
{
    const Qt::WindowStates enlarged = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!isVisible())
        return;
    if ((windowState() & enlarged) || (windowHandle() && (windowHandle()->windowStates() & enlarged))) {
        // Where a size of ours crossed the compositor's maximized one, Qt can take the larger
        // size without a resize event (seen on a loaded machine): the layout follows it here.
        if (client_->geometry().bottomRight() != rect().bottomRight())
            LayOut(size());
        return;
    }
    const QSize outer = DesignedSize();
    if (size() != outer)
        resize(outer);
}

bool TForm::event(QEvent* event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // Qt 6.6 and later draw at the scale a Wayland compositor offers for the output, which it
    // tells once the window is on that output: the designed size in device pixels follows.
    if (event->type() == QEvent::DevicePixelRatioChange && singleBorder_) {
        ApplySizeRule();
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QMetaObject::invokeMethod(this, &TForm::KeepDesignedSize, Qt::QueuedConnection);
    }
#endif
    if (event->type() == QEvent::WinIdChange && windowHandle()) {
        ApplySizeRule();
        if (singleBorder_)
            DropResizeHandles(*this);
        KeepToServer(*this);
        // A maximize asked of the window (its own frame's button on Wayland) lifts the limits
        // before the window system answers with the larger size, which they would clip; the
        // widget hears of the new state only after that answer.
        connect(windowHandle(), &QWindow::windowStateChanged, this, &TForm::WindowStateAsked, Qt::UniqueConnection);
        // The window's own size, as the compositor last set it, is checked too: a change of it
        // does not always reach the widget as a resize event.
        if (singleBorder_ && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            for (auto changed : {&QWindow::widthChanged, &QWindow::heightChanged})
                connect(windowHandle(), changed, this, &TForm::KeepDesignedSize,
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        windowHandle()->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    // The first frame goes out while the expose is handled; the limits change after it.
    if (!shown_ && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        QMetaObject::invokeMethod(
            this,
            [this] {
                shown_ = true;
                ApplySizeRule();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void TForm::WindowStateAsked(Qt::WindowState state)
{
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        ApplySizeRule(state);
}

void TForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        ApplySizeRule();
    QWidget::changeEvent(event);
}
