// A picture scaled to fit its box, as the save dialog's preview and its window show it.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QString>

// A picture scaled to fit, centred and keeping its proportions; a word in its place when
// there is none or it cannot be drawn.
class PictureArea : public QFrame {
    Q_OBJECT
public:
    explicit PictureArea(QWidget* parent);

    void ShowNothing();
    // A null image is a picture that cannot be drawn.
    void ShowPicture(const QImage& picture);
    bool HasPicture() const { return state_ != State::Nothing; }
    // What stands where the picture would be: "(None)", "Invalid image", or empty while a
    // picture shows.
    QString Message() const;

signals:
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class State { Nothing, Picture, Invalid };
    State state_ = State::Nothing;
    bool drawFailed_ = false;
    QImage picture_;
    QPixmap scaled_;
};
