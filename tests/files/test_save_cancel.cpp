// A save cancelled from the window that waits for it: before the old file has begun to
// change it leaves every file as it was and nothing beside them; once the old file is
// being written over in place, it is too late, and the save ends whole.
#include "BitmapFile.h"
#include "BitmapSave.h"
#include "TableTest.h"

#include "Bitmap.h"
#include "BmpWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace painting;
using painting::bmp::EncodeBmp;

namespace {

using tabletest::PrintTo;
using tabletest::RowName;

using Bytes = std::vector<std::uint8_t>;

// What the save finds there: a file of its own, one with another link (written in
// place), or no file (a new name).
enum class Target { Replaced, ReplacedNamed, InPlace, NewName };

struct CancelCase {
    const char* name;
    Target target;
};

class SaveCancelTest : public testing::TestWithParam<CancelCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam().target != Target::NewName) {
            QFile file(Path("picture.bmp"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(5000, 'o'));
        }
        if (GetParam().target == Target::InPlace) {
            ASSERT_EQ(::link(QFile::encodeName(Path("picture.bmp")).constData(),
                             QFile::encodeName(Path("other.bmp")).constData()),
                      0);
        }
        old_ = Read(Path("picture.bmp"));
        entries_ = Entries();
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    NewFileRoute Route() const
    {
        return GetParam().target == Target::ReplacedNamed ? NewFileRoute::Named : NewFileRoute::Unnamed;
    }
    static Bytes Read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        return Bytes(data.begin(), data.end());
    }
    QStringList Entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // Every file as it was before the save, and nothing else.
    void ExpectUntouched() const
    {
        EXPECT_EQ(Entries(), entries_);
        EXPECT_EQ(Read(Path("picture.bmp")), old_);
        if (GetParam().target == Target::InPlace) {
            EXPECT_EQ(Read(Path("other.bmp")), old_);
        }
    }

    QTemporaryDir dir_;
    Bytes old_;
    QStringList entries_;
};

TEST_P(SaveCancelTest, CancelledBeforeItBeginsLeavesEveryFile)
{
    Bitmap bitmap(40, 30);
    FileWork work;
    work.cancelled = true;
    EXPECT_THROW(SaveBitmapFile(bitmap, Path("picture.bmp"), Route(), kStreamIdleLimit, &work), ReadAbandoned);
    EXPECT_FALSE(work.committed);
    ExpectUntouched();
}

// Cancelled as soon as the first bytes of the new file are out: a new file beside the old
// one, or under a new name, is dropped; in place the old file has not changed yet then
// only where the whole new file is still being made in memory, so there the cancel comes
// once the writing over it has begun, and is too late.
TEST_P(SaveCancelTest, CancelledWhileWritingEndsAsTheFileStood)
{
    // Large enough that the write is far from its end when the cancel is heard.
    Bitmap bitmap(4096, 4096);
    bitmap.DrawingCanvas().SetPixel(5, 5, RGB(1, 2, 3));
    FileWork work;
    const bool inPlace = GetParam().target == Target::InPlace;
    std::atomic<bool> saving{true};
    std::thread canceller([&] {
        while (saving && !(inPlace ? work.committed.load() : work.done.load() > 0))
            std::this_thread::yield();
        work.cancelled = true;
    });
    bool abandoned = false;
    try {
        SaveBitmapFile(bitmap, Path("picture.bmp"), Route(), kStreamIdleLimit, &work);
    } catch (const ReadAbandoned&) {
        abandoned = true;
    }
    saving = false;
    canceller.join();
    if (inPlace) {
        EXPECT_FALSE(abandoned);
        EXPECT_TRUE(work.committed);
        const Bytes saved = EncodeBmp(bitmap.Content());
        EXPECT_EQ(Read(Path("picture.bmp")), saved);
        EXPECT_EQ(Read(Path("other.bmp")), saved);
        EXPECT_EQ(Entries(), entries_);
    } else {
        EXPECT_TRUE(abandoned);
        EXPECT_FALSE(work.committed);
        ExpectUntouched();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveCancelTest,
                         testing::Values(CancelCase{"UnnamedNewFile", Target::Replaced},
                                         CancelCase{"NamedNewFile", Target::ReplacedNamed},
                                         CancelCase{"InPlace", Target::InPlace},
                                         CancelCase{"NewName", Target::NewName}),
                         RowName<CancelCase>);

} // namespace
