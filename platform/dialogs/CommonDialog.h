// The common dialogs' base: the window a dialog opens over, and how it is run modally and
// placed on the screen (FramePlacement.h).
#pragma once

#include <QObject>

class QDialog;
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
