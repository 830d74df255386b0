// The main menu and its items over QMenuBar, QMenu and QAction; items fire OnClick
// through base's Dispatch, and access keys are assigned as each level is built.
#pragma once

#include "Types.h"

#include <QObject>
#include <QString>

#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class TMenuItem : public QObject {
    Q_OBJECT
public:
    explicit TMenuItem(QObject* owner);

    QString Caption;
    bool Enabled = true;
    TNotifyEvent OnClick;

    void Add(TMenuItem* item) { items_.push_back(item); }
    bool IsLine() const { return Caption == QLatin1String("-"); }
    void Click();

    // The Qt side, once built: the action of this item (and its drop-down, if it has items).
    QAction* Action() const { return action_; }
    QMenu* DropDown() const { return dropDown_; }

private:
    friend class TMainMenu;
    // Builds `items` into `level`, a QMenuBar or a QMenu.
    template <typename Level>
    static void BuildLevel(Level* level, const std::vector<TMenuItem*>& items);

    std::vector<TMenuItem*> items_;
    QAction* action_ = nullptr;
    QMenu* dropDown_ = nullptr;
};

class TMainMenu : public QObject {
    Q_OBJECT
public:
    explicit TMainMenu(QObject* owner);

    void Add(TMenuItem* item) { items_.push_back(item); }
    QMenuBar* CreateMenuBar(QWidget* form);

private:
    std::vector<TMenuItem*> items_;
};
