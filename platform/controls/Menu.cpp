#include "Menu.h"

#include "AccessKeys.h"
#include "Dispatch.h"

#include <QMenu>
#include <QMenuBar>

#include <type_traits>

namespace {

QStringList CaptionsOf(const std::vector<TMenuItem*>& items)
{
    QStringList captions;
    for (const TMenuItem* item : items)
        captions.append(item->Caption);
    return captions;
}

} // namespace

TMenuItem::TMenuItem(QObject* owner) : QObject(owner) {}

void TMenuItem::Click()
{
    if (Enabled && OnClick)
        Dispatch([this] { OnClick(this); });
}

// One level of the menu, in the bar or in a drop-down: the access keys shared out among the
// level's captions, then for each item a line, a drop-down of its own items (every item of
// the bar is one), or an action. The bar's drop-downs carry their items' names, and so do
// the actions within them.
template <typename Level>
void TMenuItem::BuildLevel(Level* level, const std::vector<TMenuItem*>& items)
{
    constexpr bool bar = std::is_same_v<Level, QMenuBar>;
    const QList<int> keys = AssignAccessKeys(CaptionsOf(items));
    for (std::size_t i = 0; i < items.size(); ++i) {
        TMenuItem* item = items[i];
        if (!bar && item->IsLine()) {
            item->action_ = level->addSeparator();
            continue;
        }
        const QString text = WithAccessKey(item->Caption, keys[int(i)]);
        if (bar || !item->items_.empty()) {
            item->dropDown_ = level->addMenu(text);
            item->action_ = item->dropDown_->menuAction();
            BuildLevel(item->dropDown_, item->items_);
        } else {
            item->action_ = level->addAction(text);
            connect(item->action_, &QAction::triggered, item, &TMenuItem::Click);
        }
        if constexpr (bar)
            item->dropDown_->setObjectName(item->objectName());
        else
            item->action_->setObjectName(item->objectName());
        item->action_->setEnabled(item->Enabled);
    }
}

TMainMenu::TMainMenu(QObject* owner) : QObject(owner) {}

QMenuBar* TMainMenu::CreateMenuBar(QWidget* form)
{
    auto* bar = new QMenuBar(form);
    bar->setObjectName(objectName());
    // The bar belongs to the window itself: no global menu bar takes it away.
    bar->setNativeMenuBar(false);
    TMenuItem::BuildLevel(bar, items_);
    return bar;
}
