// The save dialog's preview pane: a label with the selected picture's size, a button that
// shows the picture in a window of its own, and the picture itself scaled to fit.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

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

class PicturePreview : public QWidget {
    Q_OBJECT
public:
    // `labelText` is what the label said when the dialog last closed.
    PicturePreview(const QString& labelText, QWidget* parent);
    ~PicturePreview() override;

    QLabel* Label() const { return label_; }
    QToolButton* PreviewButton() const { return button_; }
    PictureArea* Area() const { return area_; }
    QString LabelText() const;
    // From the selection of a file until its picture, or the word that it has none, shows.
    bool Loading() const { return loading_; }

public slots:
    // The selection changed. The file is read on a worker thread; a result that comes back
    // after a later selection is dropped.
    void ShowFile(const QString& path);
    // The picture in a modal window of its own, as large as it is, up to three quarters of
    // the screen.
    void OpenPreviewWindow();

private:
    struct Channel;
    struct Loaded;
    // Never throws and never shows an error: a file that cannot be read is no picture.
    static std::shared_ptr<const Loaded> Load(const QString& path);
    void ShowNothing();
    void Finish(quint64 request, const std::shared_ptr<const Loaded>& loaded);

    QLabel* label_;
    QToolButton* button_;
    PictureArea* area_;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<const Loaded> loaded_;
    bool loading_ = false;
};
