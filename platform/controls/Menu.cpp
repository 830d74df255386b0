#include "Menu.h"

#include "AccessKeys.h"
#include "Dispatch.h"

#include <QMenu>
#include <QMenuBar>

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

void TMenuItem::BuildItems(QMenu* menu)
{
    const QList<int> keys = AssignAccessKeys(CaptionsOf(items_));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        TMenuItem* item = items_[i];
        if (item->IsLine()) {
            item->action_ = menu->addSeparator();
            continue;
        }
        QString text = WithAccessKey(item->Caption, keys[int(i)]);
        if (item->items_.empty()) {
            item->action_ = menu->addAction(text);
            connect(item->action_, &QAction::triggered, item, &TMenuItem::Click);
        } else {
            item->dropDown_ = menu->addMenu(text);
            item->action_ = item->dropDown_->menuAction();
            item->BuildItems(item->dropDown_);
        }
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
    const QList<int> keys = AssignAccessKeys(CaptionsOf(items_));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        TMenuItem* item = items_[i];
        QString text = WithAccessKey(item->Caption, keys[int(i)]);
        item->dropDown_ = bar->addMenu(text);
        item->dropDown_->setObjectName(item->objectName());
        item->action_ = item->dropDown_->menuAction();
        item->action_->setEnabled(item->Enabled);
        item->BuildItems(item->dropDown_);
    }
    return bar;
}
