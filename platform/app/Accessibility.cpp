#include "Accessibility.h"

#include "Form.h"
#include "ImageView.h"
#include "SpeedButton.h"
#include "StatusBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace {

class AccessibleSpeedButton : public QAccessibleWidget {
public:
    explicit AccessibleSpeedButton(TSpeedButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Button()->Caption;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // A button of a group stays down until another is chosen: a toggle, checked while down.
        state.checkable = Button()->GroupIndex != 0;
        state.checked = Button()->Down();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!widget()->isEnabled())
            return;
        // Run from the event loop, as a click is: an OnClick that opens a modal dialog must not
        // keep the assistive technology waiting for the action's reply.
        QMetaObject::invokeMethod(
            Button(),
            [button = Button()] {
                if (button->isEnabled())
                    button->Click();
            },
            Qt::QueuedConnection);
    }

private:
    TSpeedButton* Button() const { return static_cast<TSpeedButton*>(widget()); }
};

QString PictureDescription(TImage* view)
{
    const TBitmap* bitmap = view->Picture()->Graphic();
    if (!bitmap || bitmap->IsEmpty())
        return QStringLiteral("No picture");
    return QStringLiteral("%1 by %2 pixels").arg(bitmap->Width()).arg(bitmap->Height());
}

class AccessibleImage : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit AccessibleImage(TImage* view) : QAccessibleWidget(view, QAccessible::Graphic) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description)
            return PictureDescription(View());
        return QAccessibleWidget::text(t);
    }

    QString imageDescription() const override { return PictureDescription(View()); }
    QSize imageSize() const override
    {
        const TBitmap* bitmap = View()->Picture()->Graphic();
        return bitmap ? QSize(bitmap->Width(), bitmap->Height()) : QSize(0, 0);
    }
    QPoint imagePosition() const override { return View()->mapToGlobal(QPoint(0, 0)); }

private:
    TImage* View() const { return static_cast<TImage*>(widget()); }
};

// One panel of the status bar: read-only text, like a label.
class AccessibleStatusPanel : public QAccessibleInterface {
public:
    AccessibleStatusPanel(TStatusBar* bar, int index) : bar_(bar), index_(index) {}

    bool isValid() const override { return bar_ && index_ < bar_->PanelCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? bar_->PanelText(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect panel = bar_->PanelRect(index_);
        return {bar_->mapToGlobal(panel.topLeft()), panel.size()};
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !bar_ || !bar_->isVisible();
        return state;
    }

private:
    QPointer<TStatusBar> bar_;
    int index_;
};

class AccessibleStatusBar : public QAccessibleWidget {
public:
    explicit AccessibleStatusBar(TStatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}
    ~AccessibleStatusBar() override
    {
        for (QAccessible::Id id : panels_)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return Bar()->PanelCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Made when first asked for, then kept in Qt's cache until the bar goes.
        if (panels_.size() <= std::size_t(index))
            panels_.resize(std::size_t(index) + 1, 0);
        QAccessible::Id& id = panels_[std::size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new AccessibleStatusPanel(Bar(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < panels_.size(); ++i)
            if (panels_[i] && QAccessible::accessibleInterface(panels_[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = Bar()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (Bar()->PanelRect(i).contains(local))
                return child(i);
        return nullptr;
    }

private:
    TStatusBar* Bar() const { return static_cast<TStatusBar*>(widget()); }
    mutable std::vector<QAccessible::Id> panels_;
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // A form is a window of its own, named by its caption.
    if (className == QLatin1String("TForm"))
        return new QAccessibleWidget(static_cast<TForm*>(object), static_cast<TForm*>(object)->isWindow()
                                                                      ? QAccessible::Window
                                                                      : QAccessible::Client);
    if (className == QLatin1String("TSpeedButton"))
        return new AccessibleSpeedButton(static_cast<TSpeedButton*>(object));
    if (className == QLatin1String("TImage"))
        return new AccessibleImage(static_cast<TImage*>(object));
    if (className == QLatin1String("TStatusBar"))
        return new AccessibleStatusBar(static_cast<TStatusBar*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    QAccessible::installFactory(Factory);
}
