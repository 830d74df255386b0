// The save dialog's preview pane: a label with the selected picture's size, a button that
// shows the picture in a window of its own, and the picture itself scaled to fit. The file
// is decoded on a worker thread, so that the dialog stays responsive while a large one is
// read; everything else runs on the user-interface thread.
#pragma once

#include "PictureArea.h"

#include "StopRequest.h"

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

class PicturePreview : public QWidget {
    Q_OBJECT
public:
    // What the label says while no picture is selected.
    static inline const QString kNoSelection = QStringLiteral("Picture:");

    // `labelText` is what the label said when the dialog last closed.
    PicturePreview(const QString& labelText, QWidget* parent);
    ~PicturePreview() override;

    QLabel* Label() const { return label_; }
    QToolButton* PreviewButton() const { return button_; }
    PictureArea* Area() const { return area_; }
    QString LabelText() const;
    // From the selection of a file until its picture, or the word that it has none, shows.
    bool Loading() const { return loading_; }
    // Loads of every pane still at work on their worker threads, and how many of them so
    // far were abandoned part way, their selection changed or their dialog closed.
    static int WorkersRunning();
    static int WorkersAbandoned();

public slots:
    // The selection changed. The file is read on a worker thread; a later selection or the
    // pane's end abandons the read at its next chunk.
    void ShowFile(const QString& path);
    // The picture in a modal window of its own, as large as it is, up to three quarters of
    // the screen.
    void OpenPreviewWindow();

private:
    struct Channel;
    struct Loaded;
    // Never throws and never shows an error: a file that cannot be read is no picture.
    static std::shared_ptr<const Loaded> Load(const QString& path, const painting::StopRequest& stop);
    void ShowNothing();
    void Finish(quint64 request, const std::shared_ptr<const Loaded>& loaded);

    QLabel* label_;
    QToolButton* button_;
    PictureArea* area_;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<const Loaded> loaded_;
    bool loading_ = false;
};
