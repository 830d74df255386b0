// The image view: shows its picture unscaled at the top-left corner and reports the pointer
// in picture coordinates. The picture container and its bitmap (with file load and save)
// live here too.
#pragma once

#include "Bitmap.h"
#include "Types.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class TBitmap : public painting::Bitmap {
public:
    using Bitmap::Bitmap;
    // Replaces the pixels with the file's; on failure the picture stays as it was.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;
};

class TPicture {
public:
    // The bitmap; an empty one is installed first when there is none.
    TBitmap* Bitmap();
    TBitmap* Graphic() const { return bitmap_.get(); }

private:
    friend class TImage;
    explicit TPicture(class TImage& view) : view_(view) {}
    void Install(std::unique_ptr<TBitmap> bitmap);

    TImage& view_;
    std::unique_ptr<TBitmap> bitmap_;
};

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);
    ~TImage() override;

    TPicture* Picture() { return &picture_; }
    // The picture's canvas; a white picture of the view's size is made first when there is none.
    painting::Canvas* Canvas();

    // Sizing an aligned view gives it straight back to its container's layout.
    void SetWidth(int width);
    void SetHeight(int height);

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TPicture;
    void PictureChanged(const painting::Rect& changed);
    void CancelCapture();

    TPicture picture_;
    QSize shownSize_;
    QImage scratch_;
    Qt::MouseButtons held_;
};
