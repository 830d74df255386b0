// A save killed at any moment leaves the old file or the new one, and nothing else.
#include "FileTest.h"

#include "BitmapFile.h"
#include "BitmapSave.h"
#include "BmpTest.h"
#include "BmpWriter.h"
#include "Messages.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

// A save killed at any moment, even halfway through the new file, leaves under the name
// the old file or the new one. The new file has a name of its own only between the two
// calls that name it and rename it over the old one: a kill there leaves it whole beside
// the old file, and nothing else is ever left.
TEST_F(BitmapFileTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOneAndNothingElse)
{
    const QString path = Path("picture.bmp");
    const Bytes old = SampleFiles().front().bytes;
    WriteFile(path, old);
    Bitmap bitmap(1200, 900);
    Paint(bitmap);
    const Bytes saved = EncodeBmp(bitmap.Content());

    // A save in a child, under way once the child says it starts.
    const auto startSave = [&](pid_t& child) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            const char go = 1;
            if (::write(ready[1], &go, 1) != 1)
                ::_exit(2);
            try {
                SaveBitmapFile(bitmap, path);
            } catch (const PaintError&) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
    };

    // The kills spread over the time one save takes here, and a little beyond.
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    startSave(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
    ASSERT_EQ(ReadFile(path), saved);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, once.count() * 11 / 10);
    int keptOld = 0, replaced = 0, killedBetweenNameAndRename = 0;
    for (int round = 0; round < 40; ++round) {
        WriteFile(path, old);
        startSave(child);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "the save failed";

        const std::string where = "round " + std::to_string(round) + ", seed " + std::to_string(seed);
        const Bytes now = ReadFile(path);
        ASSERT_TRUE(now == old || now == saved) << where << ": " << now.size() << " bytes under the name";
        ++(now == old ? keptOld : replaced);
        QStringList others = Entries(dir_.path());
        ASSERT_TRUE(others.removeOne("picture.bmp")) << where;
        if (others.isEmpty())
            continue;
        ASSERT_EQ(others.size(), 1) << where << ": " << others.join(' ').toStdString();
        ASSERT_TRUE(others.front().startsWith(".quillopaint-")) << where;
        ASSERT_EQ(ReadFile(Path(others.front())), saved) << where << ": a part of the new file was left";
        ++killedBetweenNameAndRename;
        ASSERT_TRUE(QFile::remove(Path(others.front())));
    }
    std::cout << "40 kills over a save of " << once.count() << " us: " << keptOld << " kept the old file, " << replaced
              << " left the new one, " << killedBetweenNameAndRename << " fell between naming and renaming it\n";
}

} // namespace
