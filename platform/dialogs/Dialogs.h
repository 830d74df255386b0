// The colour, open and save dialogs as components: settings and results stay in the
// component between runs; Execute runs the dialog modally and tells whether it was confirmed.
#pragma once

#include "Color.h"
#include "Types.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;
class QPoint;
class QSize;
class QFileDialog;
class QTemporaryDir;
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
    QString pictureLabel_ = QStringLiteral("Picture:");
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

// While one lives, Qt's own dialogs keep what they remember (custom colours, recent
// folders, view settings) in a private folder that is removed afterwards, instead of the
// settings file that every Qt program of the user shares.
class QtDialogStateShield {
public:
    QtDialogStateShield();
    ~QtDialogStateShield();
    QtDialogStateShield(const QtDialogStateShield&) = delete;
    QtDialogStateShield& operator=(const QtDialogStateShield&) = delete;

private:
    std::unique_ptr<QTemporaryDir> folder_;
};
