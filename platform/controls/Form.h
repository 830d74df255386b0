// The form: a top-level window with a menu bar above a client area whose controls are
// aligned to its edges; single-border forms keep their size.
#pragma once

#include "Types.h"

#include <QWidget>

class QMenuBar;
class TMainMenu;

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // Where the form's controls live: the part of the window below the menu bar.
    QWidget* ClientArea() const { return client_; }
    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    // The outer size, frame, caption and menu bar included, as the window system reports it:
    // in device pixels, as pictures are.
    int Width() const { return OuterSize().width(); }
    int Height() const { return OuterSize().height(); }

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    void SetMenu(TMainMenu* menu);
    QMenuBar* MenuBar() const { return menuBar_; }
    // A single border cannot be dragged to another size; the window can still be maximized.
    void SetSingleBorder(bool single);

    void Show() { show(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize OuterSize() const;
    // The window's designed size, menu bar included, in logical pixels; on Wayland whole in
    // device pixels at the output's scale.
    QSize DesignedSize() const;
    int MenuHeight(int width) const;
    void ApplySizeRule();
    void ApplySizeRule(Qt::WindowStates states);
    void WindowStateAsked(Qt::WindowState state);
    void KeepDesignedSize();
    // The menu bar across the top, the client below it.
    void LayOut(QSize size);

    QWidget* client_;
    QMenuBar* menuBar_ = nullptr;
    QSize designClient_{0, 0};
    bool singleBorder_ = false;
    // Whether the window system has shown the window's first frame.
    bool shown_ = false;
};
