// The open and save dialogs as components: the file name, filter and default extension stay
// in them between runs; the save dialog shows a preview of the selected picture.
#pragma once

#include "CommonDialog.h"
#include "PicturePreview.h"

#include <QString>

class QFileDialog;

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

protected:
    // Hands the Qt dialog to a subclass before it opens and after it closes.
    virtual void Extend(QFileDialog& dialog) { (void)dialog; }
    virtual void Closing(QFileDialog& dialog) { (void)dialog; }
    bool Run(bool saving);
};

class TSavePictureDialog : public TOpenDialog {
    Q_OBJECT
public:
    explicit TSavePictureDialog(QObject* owner) : TOpenDialog(owner) {}

    bool Execute() override;

protected:
    void Extend(QFileDialog& dialog) override;
    void Closing(QFileDialog& dialog) override;

private:
    // The preview's label keeps what it last said from one opening to the next.
    QString pictureLabel_ = PicturePreview::kNoSelection;
};
