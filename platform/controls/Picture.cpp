#include "Picture.h"

#include "BitmapFile.h"

void TBitmap::LoadFromFile(const QString& fileName)
{
    LoadBitmapFile(*this, fileName);
}

void TBitmap::SaveToFile(const QString& fileName) const
{
    SaveBitmapFile(*this, fileName);
}

TBitmap* TPicture::Bitmap()
{
    if (!bitmap_)
        Install(std::make_unique<TBitmap>());
    return bitmap_.get();
}

void TPicture::Install(std::unique_ptr<TBitmap> bitmap)
{
    bitmap_ = std::move(bitmap);
    bitmap_->SetChangeListener(changed_);
    changed_({0, 0, bitmap_->Width(), bitmap_->Height()});
}
