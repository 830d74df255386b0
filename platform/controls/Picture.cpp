#include "Picture.h"

#include "BitmapFile.h"
#include "BitmapSave.h"

// Both read and write as the application waits for file work (on a thread of their own,
// while this one shows the progress window); a cancelled one ends as if it had not begun, without an error.
void TBitmap::LoadFromFile(const QString& fileName)
{
    FileWork work;
    painting::Image image;
    try {
        RunFileWork(FileTask::Reading, fileName, work, [&] {
            image = ReadBitmapFile(fileName, kStreamIdleLimit, [&work] { return work.cancelled.load(); }, &work);
        });
    } catch (const painting::ReadAbandoned&) {
        return;
    }
    // Only a whole picture replaces the one there was.
    Assign(std::move(image));
}

void TBitmap::SaveToFile(const QString& fileName) const
{
    FileWork work;
    try {
        RunFileWork(FileTask::Writing, fileName, work,
                    [&] { SaveBitmapFile(*this, fileName, NewFileRoute::Unnamed, kStreamIdleLimit, &work); });
    } catch (const painting::ReadAbandoned&) {
    }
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
