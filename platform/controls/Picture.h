// The picture container of the image view, and its bitmap with file load and save.
#pragma once

#include "Bitmap.h"

#include <QString>

#include <memory>
#include <utility>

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
    using ChangeListener = painting::Bitmap::ChangeListener;
    // `changed` hears of every change of the bitmap's pixels or size, and of a new bitmap.
    explicit TPicture(ChangeListener changed) : changed_(std::move(changed)) {}
    void Install(std::unique_ptr<TBitmap> bitmap);

    ChangeListener changed_;
    std::unique_ptr<TBitmap> bitmap_;
};
