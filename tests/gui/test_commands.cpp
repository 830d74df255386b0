// The window's commands through their real dialogs: the palette, Clear, New, Open and
// Save As, and a short session from a new picture to the file and back.
#include "BmpBuilder.h"
#include "EmbeddedFixtures.h"
#include "FifoFixtures.h"
#include "GuiTest.h"
#include "HeldFileWork.h"

#include "BitmapFile.h"
#include "BitmapSave.h"
#include "PicturePreview.h"
#include "ProgressWindow.h"

#include "Bitmap.h"
#include "BmpWriter.h"
#include "EmbeddedHeader.h"
#include "FillTool.h"
#include "PaintError.h"
#include "SprayStamp.h"

#include <QAbstractSpinBox>
#include <QColorDialog>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QElapsedTimer>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

using fifotest::MakeFifo;
using fifotest::SilentFifo;
using painting::TColor;

namespace {

constexpr TColor kRed = painting::RGB(255, 0, 0);
constexpr TColor kBlue = painting::RGB(0, 0, 255);

const QString kTooLateToCancel = QStringLiteral("The old file is being overwritten; this can no longer be cancelled.");

// Colour dialog step: the colour typed, added to the custom colours if asked, then OK or Cancel.
ModalSteps::Step PickColor(const QString& html, bool confirm, bool addToCustom = false)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        QVERIFY(dialog);
        TypeColor(dialog, html);
        if (addToCustom)
            AddToCustomColors(dialog);
        PressButton(dialog, confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    };
}

// File dialog step: the name typed into the name box, then Open or Save.
ModalSteps::Step TypeFileName(const QString& name)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        TypeName(dialog, name);
        Confirm(dialog);
    };
}

// Error box step: its text, answered with OK.
ModalSteps::Step ReadErrorBox(QString& text)
{
    return [&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        text = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

void Click(QWidget* widget)
{
    PressPointer(widget, Qt::LeftButton, widget->rect().center());
    ReleasePointer(widget, Qt::LeftButton, widget->rect().center());
}

void PressOnView(QPoint at)
{
    PressPointer(fmMain->imMain, Qt::LeftButton, at);
    ReleasePointer(fmMain->imMain, Qt::LeftButton, at);
}

// Through the keyboard, as the user opens the File menu and picks an item by its key.
void RunFileMenu(Qt::Key key)
{
    // The window that was active before a dialog is active again after it.
    QTRY_VERIFY(fmMain->isActiveWindow());
    QTest::keyClick(fmMain, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() == fmMain->miFile->DropDown());
    // The offscreen platform activates the menu late: let it, before the menu goes.
    QCoreApplication::processEvents();
    QTest::keyClick(fmMain->miFile->DropDown(), key);
}
void New()
{
    RunFileMenu(Qt::Key_N);
}
void Open()
{
    RunFileMenu(Qt::Key_O);
}
void SaveAs()
{
    RunFileMenu(Qt::Key_A);
}

// Every pixel of the area in one colour.
void ExpectFilled(const painting::Image& image, QRect area, TColor color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.Pixel(x, y) != color)
                QFAIL(qPrintable(QStringLiteral("pixel (%1,%2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(image.Pixel(x, y), 6, 16, QLatin1Char('0'))
                                     .arg(color, 6, 16, QLatin1Char('0'))));
}

void ExpectFileHolds(const QString& path, const painting::Image& expected)
{
    painting::Bitmap saved;
    try {
        LoadBitmapFile(saved, path);
    } catch (const painting::PaintError& error) {
        QFAIL(error.what());
    }
    ExpectSamePixels(saved.Content(), expected);
}

// A picture with something in every corner, so that a crop or a shift shows.
void WritePattern(const QString& path, int width, int height)
{
    painting::Bitmap picture(width, height);
    picture.DrawingCanvas().SetBrushColor(painting::RGB(0, 160, 0));
    picture.DrawingCanvas().Rectangle(0, 0, width, height);
    for (int y = 0; y < height; y += 7)
        for (int x = y % 5; x < width; x += 11)
            picture.DrawingCanvas().SetPixel(x, y, painting::RGB(std::uint8_t(x), std::uint8_t(y), 200));
    SaveBitmapFile(picture, path);
}

// The far end of a FIFO for the program to read, sending the bytes one at a time with a
// pause between them, until all are sent or the test ends.
class TricklingWriter {
public:
    TricklingWriter(const QString& fifo, QByteArray bytes) : bytes_(std::move(bytes))
    {
        thread_ = std::thread([this, path = QFile::encodeName(fifo)] {
            // A reader that has gone fails the write here, as it does in the program.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            int fd = -1;
            // Without a reader a FIFO cannot be opened to write; it is waited for.
            while (!stop_ && fd < 0) {
                fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            while (!stop_ && sent_ < bytes_.size()) {
                const ssize_t n = ::write(fd, bytes_.constData() + sent_.load(), 1);
                if (n == 1)
                    ++sent_;
                else if (n < 0 && errno == EPIPE)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~TricklingWriter()
    {
        stop_ = true;
        thread_.join();
    }
    qsizetype Sent() const { return sent_; }
    qsizetype Size() const { return bytes_.size(); }

private:
    QByteArray bytes_;
    std::atomic<bool> stop_{false};
    std::atomic<qsizetype> sent_{0};
    std::thread thread_;
};

// The far end of a FIFO for the program to write: it takes nothing until told to read,
// then reads all until the writer closes.
class HeldReader {
public:
    explicit HeldReader(const QString& fifo)
        : fd_(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        thread_ = std::thread([this] {
            while (!stop_ && !reading_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bool writerSeen = false;
            while (!stop_) {
                char piece[65536];
                const ssize_t n = ::read(fd_, piece, sizeof piece);
                if (n > 0) {
                    writerSeen = true;
                    const std::lock_guard lock(mutex_);
                    got_.append(piece, n);
                } else if (n == 0 && writerSeen) {
                    break;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            ended_ = true;
        });
    }
    ~HeldReader()
    {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    void Read() { reading_ = true; }
    bool Ended() const { return ended_; }
    QByteArray Got() const
    {
        const std::lock_guard lock(mutex_);
        return got_;
    }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{false};
    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;
    QByteArray got_;
    std::thread thread_;
};

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return count_; }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count_;
        return false;
    }

private:
    int count_ = 0;
};

QByteArray Encoded(const painting::Image& image)
{
    const std::vector<std::uint8_t> bytes = painting::bmp::EncodeBmp(image);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray BmpBytes(int width, int height)
{
    painting::Bitmap picture(width, height);
    picture.DrawingCanvas().SetBrushColor(painting::RGB(10, 200, 30));
    picture.DrawingCanvas().Rectangle(0, 0, width, height);
    return Encoded(picture.Content());
}

} // namespace

class CommandsTest : public QObject {
    Q_OBJECT

    QTemporaryDir files_;
    QString Path(const QString& name) const { return files_.filePath(name); }

    void ChooseColor(const QString& html)
    {
        ModalSteps steps(PickColor(html, true));
        Click(fmMain->bnPal);
        QCOMPARE(steps.Done(), std::size_t(1));
    }
    void OpenFile(const QString& name)
    {
        ModalSteps steps(TypeFileName(name));
        Open();
        QCOMPARE(steps.Done(), std::size_t(1));
    }
    void SaveFile(const QString& name)
    {
        ModalSteps steps(TypeFileName(name));
        SaveAs();
        QCOMPARE(steps.Done(), std::size_t(1));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files_.isValid());
        QVERIFY(QDir::setCurrent(files_.path()));
    }

    void init() { QVERIFY(OpenActiveMainWindow()->isActiveWindow()); }
    void cleanup() { CloseMainWindow(); }

    void paletteChoosesTheColorOfTheNextPress_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<TColor>("painted");
        QTest::newRow("OK") << true << kRed;
        QTest::newRow("Cancel") << false << painting::clBlack;
    }
    void paletteChoosesTheColorOfTheNextPress()
    {
        QFETCH(bool, confirm);
        QFETCH(TColor, painted);
        QColor shownAtOpening;
        ModalSteps steps([&](QWidget* modal) {
            shownAtOpening = qobject_cast<QColorDialog*>(modal)->currentColor();
            PickColor(QStringLiteral("#ff0000"), confirm)(modal);
        });
        Click(fmMain->bnPal);
        QCOMPARE(steps.Done(), std::size_t(1));
        QCOMPARE(shownAtOpening, QColor(Qt::black));
        QCOMPARE(fmMain->dlgColor->Color, painted);

        PressOnView(QPoint(200, 150));
        painting::Bitmap expected(610, 453);
        painting::SprayStamp(expected.DrawingCanvas(), 200, 150, painted);
        ExpectSamePixels(Picture(), expected.Content());

        // The next opening starts on the colour in use.
        ModalSteps again([&](QWidget* modal) { shownAtOpening = qobject_cast<QColorDialog*>(modal)->currentColor(); });
        Click(fmMain->bnPal);
        QCOMPARE(shownAtOpening.rgb(), confirm ? QColor(Qt::red).rgb() : QColor(Qt::black).rgb());
    }

    void aCustomColorIsOfferedAgainAtTheNextOpening()
    {
        ModalSteps steps(PickColor(QStringLiteral("#0000ff"), true, true));
        Click(fmMain->bnPal);
        QCOMPARE(fmMain->dlgColor->CustomColors.first(), QStringLiteral("ColorA=FF0000"));
        // Whatever another colour dialog of the program leaves in Qt's own slots.
        QColorDialog::setCustomColor(0, Qt::green);
        QColor slot;
        ModalSteps again([&](QWidget*) { slot = QColorDialog::customColor(0); });
        Click(fmMain->bnPal);
        QCOMPARE(again.Done(), std::size_t(1));
        QCOMPARE(slot, QColor(Qt::blue));
    }

    void clearFirstMakesAFramedWhitePictureOfTheViewsSize()
    {
        Click(fmMain->bnClear);
        painting::Bitmap expected(610, 453);
        expected.DrawingCanvas().Rectangle(0, 0, 610, 453);
        ExpectSamePixels(Picture(), expected.Content());
        ExpectFilled(Picture(), QRect(0, 0, 610, 1), painting::clBlack);
        ExpectFilled(Picture(), QRect(609, 0, 1, 453), painting::clBlack);
        ExpectFilled(Picture(), QRect(1, 1, 608, 451), painting::clWhite);
    }

    void clearPaintsInTheColorOfThePreviousPress()
    {
        ChooseColor(QStringLiteral("#ff0000"));
        PressOnView(QPoint(100, 100));
        ChooseColor(QStringLiteral("#0000ff"));
        QCOMPARE(fmMain->dlgColor->Color, kBlue);
        Click(fmMain->bnClear);
        ExpectFilled(Picture(), QRect(0, 0, 610, 453), kRed);
    }

    void newFirstMakesAWhitePictureOfTheWindowsOuterSize()
    {
        New();
        QCOMPARE(Picture().Width(), fmMain->Width());
        QCOMPARE(Picture().Height(), fmMain->Height());
        QVERIFY(fmMain->Width() > 610 && fmMain->Height() > 453);
        ExpectFilled(Picture(), QRect(0, 0, fmMain->Width(), fmMain->Height()), painting::clWhite);
        QCOMPARE(fmMain->imMain->size(), QSize(610, 453));
    }

    void newAfterPaintingRedLeavesRedStripsBeyondTheView()
    {
        ChooseColor(QStringLiteral("#ff0000"));
        PressOnView(QPoint(300, 200));
        New();
        const int width = fmMain->Width(), height = fmMain->Height();
        QCOMPARE(Picture().Width(), width);
        QCOMPARE(Picture().Height(), height);
        ExpectFilled(Picture(), QRect(0, 0, 610, 453), painting::clWhite);
        ExpectFilled(Picture(), QRect(610, 0, width - 610, height), kRed);
        ExpectFilled(Picture(), QRect(0, 453, width, height - 453), kRed);

        SaveFile(Path(QStringLiteral("strips.bmp")));
        ExpectFileHolds(Path(QStringLiteral("strips.bmp")), Picture());
    }

    void openTakesTheWholeFileAndSaveAsWritesItWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("smaller than the view") << 100 << 80;
        QTest::newRow("larger than the view") << 800 << 600;
    }
    void openTakesTheWholeFileAndSaveAsWritesItWhole()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const QString source = Path(QStringLiteral("pattern-%1.bmp").arg(width));
        WritePattern(source, width, height);
        OpenFile(source);
        painting::Bitmap file;
        LoadBitmapFile(file, source);
        ExpectSamePixels(Picture(), file.Content());
        QCOMPARE(fmMain->imMain->size(), QSize(610, 453));

        const QString copy = Path(QStringLiteral("copy-%1.bmp").arg(width));
        SaveFile(copy);
        ExpectFileHolds(copy, file.Content());
    }

    void saveAsFirstWritesAnEmptyFileAndPressesPaintNothing()
    {
        const QString path = Path(QStringLiteral("first.bmp"));
        SaveFile(path);
        QCOMPARE(QFileInfo(path).size(), qint64(0));
        QVERIFY(Picture().IsEmpty());
        PressOnView(QPoint(100, 100));
        Click(fmMain->bnFill);
        PressOnView(QPoint(100, 100));
        QVERIFY(Picture().IsEmpty());
    }

    void openOfAMissingFileSaysSoAndKeepsThePicture()
    {
        Click(fmMain->bnClear);
        QString message;
        ModalSteps steps({TypeFileName(QStringLiteral("missing")), ReadErrorBox(message)});
        Open();
        QCOMPARE(steps.Done(), std::size_t(2));
        QCOMPARE(message, QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                              .arg(Path(QStringLiteral("missing.bmp"))));
        QCOMPARE(fmMain->DLGOPEn->FileName, Path(QStringLiteral("missing.bmp")));
        painting::Bitmap expected(610, 453);
        expected.DrawingCanvas().Rectangle(0, 0, 610, 453);
        ExpectSamePixels(Picture(), expected.Content());
    }

    void saveAsPastTheFileSizeLimitSaysSoAndKeepsThePicture()
    {
        Click(fmMain->bnClear);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limit = old;
        limit.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        QString message;
        ModalSteps steps({TypeFileName(QStringLiteral("limited")), ReadErrorBox(message)});
        SaveAs();
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(steps.Done(), std::size_t(2));
        QCOMPARE(message, QStringLiteral("Stream write error."));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("limited.bmp"))));
        painting::Bitmap expected(610, 453);
        expected.DrawingCanvas().Rectangle(0, 0, 610, 453);
        ExpectSamePixels(Picture(), expected.Content());
    }

    // A read or a write that takes long is waited for in a progress window that comes after
    // half a second, says what it waits for, and cancels: the picture and the files stay as
    // they were, and no error box comes. The stream here never sends, or never takes, a byte.
    void longOpenAndSaveAreCancelledInTheirProgressWindow_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::newRow("OpenOfASilentStream") << false;
        QTest::newRow("SaveToAStreamNobodyReads") << true;
    }
    void longOpenAndSaveAreCancelledInTheirProgressWindow()
    {
        QFETCH(bool, saving);
        New();
        const std::vector<TColor> before = AllPixels();
        const QString fifo = Path(saving ? QStringLiteral("taker.fifo") : QStringLiteral("sender.fifo"));
        SilentFifo stream(fifo, saving);
        QVERIFY(stream.Ready());
        QElapsedTimer elapsed;
        qint64 shownAfter = 0;
        QString what;
        QString how;
        bool repainted = false;
        ModalSteps steps({TypeFileName(fifo),
                          [&](QWidget* progress) {
                              shownAfter = elapsed.elapsed();
                              QCOMPARE(progress->objectName(), QStringLiteral("ProgressWindow"));
                              what = progress->findChild<QLabel*>(QStringLiteral("what"))->text();
                              how = progress->findChild<QLabel*>(QStringLiteral("how"))->text();
                              // The main window still paints meanwhile.
                              fmMain->imMain->update();
                              repainted = QTest::qWaitForWindowExposed(fmMain);
                              QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("cancel")),
                                                Qt::LeftButton);
                          },
                          // No error box follows.
                          [](QWidget*) {}});
        elapsed.start();
        saving ? SaveAs() : Open();
        stream.CloseReader();
        QCOMPARE(steps.Done(), std::size_t(2));
        QVERIFY2(shownAfter >= 450, qPrintable(QString::number(shownAfter)));
        const QString path = QFileInfo(fifo).absoluteFilePath();
        QCOMPARE(what, (saving ? QStringLiteral("Writing \"%1\"") : QStringLiteral("Reading \"%1\"")).arg(path));
        QCOMPARE(how, QStringLiteral("Waiting for data"));
        QVERIFY(repainted);
        QVERIFY(AllPixels() == before);
        QVERIFY(QFileInfo(fifo).exists());
    }

    // A save written in place (the file has a second link) can be cancelled until the old
    // file begins to change; from then on its progress window says so, Cancel is off, Esc
    // asks nothing of the work, and the save ends whole with no error box.
    void aSaveInPlaceSaysOnceItCanNoLongerBeCancelled()
    {
        const QString path = Path(QStringLiteral("linked.bmp"));
        WritePattern(path, 40, 30);
        const QString secondLink = Path(QStringLiteral("second-link.bmp"));
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(secondLink).constData()), 0);
        Click(fmMain->bnClear);
        HeldFileWork held;
        bool cancellableAtFirst = false;
        QString atFirst;
        bool cancellableLater = true;
        QString afterEscape;
        ModalSteps steps({TypeFileName(QStringLiteral("linked.bmp")),
                          [&](QWidget* progress) {
                              // The work ends once this step does, whatever its checks found.
                              const auto release = qScopeGuard([&] { held.Release(); });
                              QCOMPARE(progress->objectName(), QStringLiteral("ProgressWindow"));
                              auto* how = progress->findChild<QLabel*>(QStringLiteral("how"));
                              auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("cancel"));
                              cancellableAtFirst = cancel->isEnabled();
                              atFirst = how->text();
                              held.Start();
                              QTRY_COMPARE(how->text(), kTooLateToCancel);
                              cancellableLater = cancel->isEnabled();
                              QTest::keyClick(progress, Qt::Key_Escape);
                              QTest::qWait(100);
                              afterEscape = how->text();
                          },
                          // No error box follows.
                          [](QWidget*) {}});
        SaveAs();
        QCOMPARE(steps.Done(), std::size_t(2));
        QVERIFY(cancellableAtFirst);
        QCOMPARE(atFirst, QStringLiteral("0 bytes"));
        QVERIFY(!cancellableLater);
        QCOMPARE(afterEscape, kTooLateToCancel);
        QVERIFY(!held.CancelAsked());
        ExpectFileHolds(path, Picture());
        ExpectFileHolds(secondLink, Picture());
    }

    // A stream that sends a byte at a time never waits long enough to count as silent, and
    // would take minutes to send its picture: the window shows its progress meanwhile and
    // keeps painting, and Cancel ends the read long before the stream does, with the
    // picture as it was and no error box.
    void aTricklingStreamIsCancelledWhileTheWindowPaints()
    {
        New();
        const std::vector<TColor> before = AllPixels();
        const QString fifo = Path(QStringLiteral("trickle.fifo"));
        QVERIFY(MakeFifo(fifo));
        TricklingWriter writer(fifo, BmpBytes(200, 100));
        PaintCounter paints(fmMain->imMain);
        QString how;
        int paintsBefore = 0;
        int paintsAfter = 0;
        qsizetype sentAtCancel = 0;
        ModalSteps steps({TypeFileName(fifo),
                          [&](QWidget* progress) {
                              QCOMPARE(progress->objectName(), QStringLiteral("ProgressWindow"));
                              auto* label = progress->findChild<QLabel*>(QStringLiteral("how"));
                              // Bytes keep coming, so it counts them as they come rather
                              // than waiting.
                              QTRY_VERIFY(label->text().endsWith(QStringLiteral(" bytes"))
                                          && !label->text().startsWith(QStringLiteral("0 ")));
                              how = label->text();
                              paintsBefore = paints.Count();
                              fmMain->imMain->update();
                              QTRY_VERIFY(paints.Count() > paintsBefore);
                              paintsAfter = paints.Count();
                              sentAtCancel = writer.Sent();
                              QTest::keyClick(progress, Qt::Key_Escape);
                          },
                          [](QWidget*) {}});
        Open();
        const qsizetype sentAtEnd = writer.Sent();
        QCOMPARE(steps.Done(), std::size_t(2));
        QVERIFY2(how.endsWith(QStringLiteral(" bytes")), qPrintable(how));
        QVERIFY(paintsAfter > paintsBefore);
        QVERIFY(sentAtCancel > 0);
        // Ended by the Cancel, not by the stream's end nor its silence.
        QVERIFY2(sentAtEnd < writer.Size(), qPrintable(QStringLiteral("%1 of %2").arg(sentAtEnd).arg(writer.Size())));
        QVERIFY(AllPixels() == before);
    }

    // A file read whole whose picture takes long to decode (a JPEG whose hundreds of scans
    // each pass over its blocks, which would end refused as not valid) is cancelled in its
    // progress window while the decoder is at work: the decoder stops, the picture stays as
    // it was, and no error box comes.
    void aLongDecodeIsCancelledInItsProgressWindow()
    {
        New();
        const std::vector<TColor> before = AllPixels();
        const QString path = Path(QStringLiteral("scans.bmp"));
        {
            const bmptest::Bytes bytes = bmptest::EmbeddingFile(
                bmptest::kJpeg, bmptest::JpegScans(4096, 4096, painting::bmp::kMaxJpegScans - 1), 4096, 4096);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
                     qint64(bytes.size()));
        }
        HeldFileWork held;
        QString read;
        ModalSteps steps({TypeFileName(path),
                          [&](QWidget* progress) {
                              const auto release = qScopeGuard([&] { held.Release(); });
                              QCOMPARE(progress->objectName(), QStringLiteral("ProgressWindow"));
                              auto* how = progress->findChild<QLabel*>(QStringLiteral("how"));
                              held.Start();
                              // The whole file read ("51 KB of 51 KB"): the decoder has it.
                              QTRY_VERIFY(how->text().contains(QStringLiteral(" of "))
                                          && how->text().section(QStringLiteral(" of "), 0, 0)
                                                 == how->text().section(QStringLiteral(" of "), 1));
                              read = how->text();
                              QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("cancel")),
                                                Qt::LeftButton);
                          },
                          // No error box follows.
                          [](QWidget*) {}});
        Open();
        // Decoded to its end, it would have shown an error box; stopped, nothing.
        QCOMPARE(steps.Done(), std::size_t(2));
        QCOMPARE(read, QStringLiteral("51 KB of 51 KB"));
        QVERIFY(AllPixels() == before);
    }

    // Closing the window (its frame, the window manager) while a file is read or written:
    // the window stays until the work has ended, so nothing it uses goes first, and then
    // closes. A read is cancelled for it, leaving the picture as it was; a write is
    // finished, whole, since it is what keeps the picture.
    void closingTheWindowWaitsForTheFileWork_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("inProgressWindow");
        QTest::newRow("OpenAtOnce") << false << false;
        QTest::newRow("OpenInItsProgressWindow") << false << true;
        QTest::newRow("SaveAtOnce") << true << false;
        QTest::newRow("SaveInItsProgressWindow") << true << true;
    }
    void closingTheWindowWaitsForTheFileWork()
    {
        QFETCH(bool, saving);
        QFETCH(bool, inProgressWindow);
        New();
        const std::vector<TColor> before = AllPixels();
        const QString fifo =
            Path(saving ? QStringLiteral("closing-taker.fifo") : QStringLiteral("closing-sender.fifo"));
        QVERIFY(MakeFifo(fifo));
        // A picture that never ends coming, or a reader that takes nothing until the close
        // has been asked, so that the close always meets the work still running.
        std::optional<TricklingWriter> writer;
        std::optional<HeldReader> reader;
        if (saving) {
            reader.emplace(fifo);
            QVERIFY(reader->IsOpen());
        } else {
            writer.emplace(fifo, BmpBytes(200, 100));
        }
        bool closeAsked = false;
        auto askClose = [&] {
            closeAsked = true;
            fmMain->windowHandle()->close();
            if (reader)
                reader->Read();
        };
        bool progressShown = false;
        std::vector<ModalSteps::Step> all{[&](QWidget* dialog) {
            if (!inProgressWindow)
                QTimer::singleShot(100, fmMain, askClose);
            TypeFileName(fifo)(dialog);
        }};
        if (inProgressWindow)
            all.push_back([&](QWidget* progress) {
                progressShown = progress->objectName() == QStringLiteral("ProgressWindow");
                askClose();
                // The progress window goes with the work, by itself.
                QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
            });
        all.push_back([](QWidget*) {});
        ModalSteps steps(all);
        saving ? SaveAs() : Open();
        QVERIFY(closeAsked);
        QCOMPARE(progressShown, inProgressWindow);
        // The handler has returned with the window still there; no error box came.
        QVERIFY(fmMain->isVisible());
        QCOMPARE(steps.Done(), all.size() - 1);
        if (saving) {
            QTRY_VERIFY(reader->Ended());
            QCOMPARE(reader->Got(), Encoded(Picture()));
        } else {
            QVERIFY(writer->Sent() < writer->Size());
            QVERIFY(AllPixels() == before);
        }
        QTRY_VERIFY(!fmMain->isVisible());
    }

    void saveAsReplacesAnExistingFileWithoutAsking()
    {
        const QString path = Path(QStringLiteral("replaced.bmp"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(5000, 'x'));
        }
        Click(fmMain->bnClear);
        // A question would be a second window.
        ModalSteps steps({TypeFileName(QStringLiteral("replaced.bmp")), [](QWidget*) {}});
        SaveAs();
        QCOMPARE(steps.Done(), std::size_t(1));
        ExpectFileHolds(path, Picture());
    }

    void eachDialogReopensOnItsOwnLastName()
    {
        QDir(files_.path()).mkdir(QStringLiteral("inner"));
        WritePattern(Path(QStringLiteral("inner/opened.bmp")), 20, 10);
        Click(fmMain->bnClear);

        struct Seen {
            QString folder;
            QString name;
            QStringList selected;
        };
        auto look = [](Seen& seen) {
            return [&seen](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                seen = {dialog->directory().absolutePath(), NameBox(dialog)->text(), dialog->selectedFiles()};
            };
        };
        Seen firstSave, firstOpen, secondSave, secondOpen, thirdSave;
        {
            ModalSteps steps([&](QWidget* m) {
                look(firstSave)(m);
                TypeFileName(QStringLiteral("saved"))(m);
            });
            SaveAs();
        }
        {
            ModalSteps steps([&](QWidget* m) {
                look(firstOpen)(m);
                TypeFileName(QStringLiteral("inner/opened.bmp"))(m);
            });
            Open();
        }
        {
            ModalSteps steps([&](QWidget* m) { look(secondSave)(m); });
            SaveAs();
        }
        {
            ModalSteps steps([&](QWidget* m) { look(secondOpen)(m); });
            Open();
        }
        {
            ModalSteps steps([&](QWidget* m) { look(thirdSave)(m); });
            SaveAs();
        }
        QCOMPARE(firstSave.folder, files_.path());
        QCOMPARE(firstSave.name, QString());
        QCOMPARE(firstOpen.folder, files_.path());
        QCOMPARE(firstOpen.name, QString());
        QCOMPARE(secondSave.folder, files_.path());
        QCOMPARE(secondSave.name, QStringLiteral("saved.bmp"));
        QCOMPARE(secondSave.selected, QStringList{Path(QStringLiteral("saved.bmp"))});
        QCOMPARE(secondOpen.folder, Path(QStringLiteral("inner")));
        QCOMPARE(secondOpen.name, QStringLiteral("opened.bmp"));
        QCOMPARE(secondOpen.selected, QStringList{Path(QStringLiteral("inner/opened.bmp"))});
        // A cancelled opening leaves the name as it was.
        QCOMPARE(thirdSave.selected, QStringList{Path(QStringLiteral("saved.bmp"))});
        QCOMPARE(fmMain->dlgSave->FileName, Path(QStringLiteral("saved.bmp")));
        QCOMPARE(fmMain->DLGOPEn->FileName, Path(QStringLiteral("inner/opened.bmp")));
    }

    void aSessionFromNewToTheFileAndBack()
    {
        New();
        const int width = fmMain->Width(), height = fmMain->Height();
        painting::Bitmap expected(width, height);

        const QPoint strokes[] = {{120, 90}, {125, 95}, {140, 100}, {400, 300}};
        PressPointer(fmMain->imMain, Qt::LeftButton, strokes[0]);
        for (const QPoint& at : strokes) {
            if (at != strokes[0])
                MovePointer(fmMain->imMain, at);
            painting::SprayStamp(expected.DrawingCanvas(), at.x(), at.y(), painting::clBlack);
        }
        ReleasePointer(fmMain->imMain, Qt::LeftButton, strokes[3]);
        ChooseColor(QStringLiteral("#0000ff"));
        Click(fmMain->bnFill);
        PressOnView(QPoint(590, 20));
        painting::FillAt(expected.DrawingCanvas(), 590, 20, kBlue);
        ExpectSamePixels(Picture(), expected.Content());

        const QString path = Path(QStringLiteral("session.bmp"));
        SaveFile(path);
        Click(fmMain->bnClear);
        OpenFile(path);
        ExpectSamePixels(Picture(), expected.Content());
        QCOMPARE(fmMain->DLGOPEn->FileName, path);
        QCOMPARE(fmMain->dlgSave->FileName, path);
    }

    // Not a check: with QUILLO_SCREENSHOTS naming a folder, under a real X server, takes the
    // pictures of the window, at start and painted, and of the save dialog that the README shows.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("QUILLO_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("QUILLO_SCREENSHOTS names no folder");
        auto grab = [](QWidget* window, const QString& path) {
            QTest::qWait(300);
            const QRect frame = window->frameGeometry();
            QVERIFY(window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path));
        };

        const struct {
            const char* color;
            QPoint path[4];
        } strokes[] = {
            {"#1e64c8", {{90, 330}, {150, 300}, {230, 290}, {310, 310}}},
            {"#e63c28", {{380, 120}, {420, 150}, {450, 200}, {470, 260}}},
            {"#f0b414", {{200, 120}, {230, 110}, {260, 120}, {290, 140}}},
        };
        grab(fmMain, folder + QStringLiteral("/main-window.png"));
        Click(fmMain->bnClear);
        for (const auto& stroke : strokes) {
            ChooseColor(QString::fromLatin1(stroke.color));
            PressPointer(fmMain->imMain, Qt::LeftButton, stroke.path[0]);
            for (int step = 1; step < 40; ++step) {
                const int from = step * 3 / 40;
                const QPoint a = stroke.path[from], b = stroke.path[from + 1];
                const int part = step * 3 % 40;
                MovePointer(fmMain->imMain, a + (b - a) * part / 40);
            }
            ReleasePointer(fmMain->imMain, Qt::LeftButton, stroke.path[3]);
        }
        ChooseColor(QStringLiteral("#c8f0c8"));
        Click(fmMain->bnFill);
        PressOnView(QPoint(560, 420));
        Click(fmMain->bnSpray);
        MovePointer(fmMain->imMain, QPoint(450, 200));
        grab(fmMain, folder + QStringLiteral("/painted.png"));

        QVERIFY(QDir(files_.path()).mkpath(QStringLiteral("Pictures/Holiday")));
        WritePattern(Path(QStringLiteral("Pictures/sketch.bmp")), 120, 90);
        const QString picture = Path(QStringLiteral("Pictures/garden.bmp"));
        SaveFile(picture);
        ModalSteps steps([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            QTRY_VERIFY(view->visualRect(model->index(picture)).isValid());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(picture)).center());
            QThreadPool::globalInstance()->waitForDone();
            QTRY_VERIFY(!dialog->findChild<PicturePreview*>()->Loading());
            grab(dialog, folder + QStringLiteral("/save-dialog.png"));
        });
        SaveAs();
    }
};

QUILLO_GUI_TEST_MAIN(CommandsTest)

#include "test_commands.moc"
