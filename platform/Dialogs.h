// The colour, open and save dialogs as components: settings and results stay in the
// component between runs; Execute runs the dialog modally and tells whether it was confirmed.
#pragma once

#include "Color.h"
#include "Types.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TCommonDialog : public QObject {
    Q_OBJECT
public:
    explicit TCommonDialog(QObject* owner) : QObject(owner) {}
    virtual bool Execute() = 0;
};

class TColorDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TColorDialog(QObject* owner) : TCommonDialog(owner) {}

    painting::TColor Color = painting::clBlack;
    // "ColorA=FFFFFFFF" .. "ColorP=FFFFFFFF": the sixteen custom colours.
    QStringList CustomColors;
    bool FullOpen = false;
    bool PreventFullOpen = false;

    bool Execute() override;
};

class TOpenDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* owner) : TCommonDialog(owner) {}

    QString DefaultExt;
    // "Name|pattern" pairs separated by "|".
    QString Filter;
    int FilterIndex = 1;
    QString FileName;

    bool Execute() override;
};

class TSavePictureDialog : public TOpenDialog {
    Q_OBJECT
public:
    explicit TSavePictureDialog(QObject* owner) : TOpenDialog(owner) {}

    bool Execute() override;
};
