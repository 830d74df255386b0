// The colour dialog as a component: the colour and the sixteen custom colours stay in it
// between runs; Execute runs the dialog modally and tells whether it was confirmed.
#pragma once

#include "CommonDialog.h"

#include "Color.h"

#include <QStringList>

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
