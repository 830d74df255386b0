// The colour, open and save dialogs as the user meets them: where they open and what they
// block, the custom colour lines, the user's shared settings file, the file filters and the
// default extension, and the save dialog's preview pane.
#include "GuiTest.h"

#include "BitmapFile.h"
#include "BitmapSave.h"
#include "BmpBuilder.h"
#include "EmbeddedFixtures.h"
#include "PicturePreview.h"

#include "Bitmap.h"
#include "EmbeddedHeader.h"

#include <QAbstractSpinBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <cstdio>

namespace {

const char* const kSessionOption = "--dialog-session";

QListView* FileList(QFileDialog* dialog)
{
    return dialog->findChild<QListView*>(QStringLiteral("listView"));
}
// The names the dialog lists in its folder, once it has read the folder.
QStringList Listed(QFileDialog* dialog)
{
    QListView* view = FileList(dialog);
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
    names.sort();
    return names;
}
// A click on the file in the dialog's list, once the list shows it.
void ClickFile(QFileDialog* dialog, const QString& path)
{
    auto* model = qobject_cast<QFileSystemModel*>(FileList(dialog)->model());
    QVERIFY(model);
    QTRY_VERIFY(FileList(dialog)->visualRect(model->index(path)).isValid());
    QListView* view = FileList(dialog);
    view->scrollTo(model->index(path));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(path)).center());
}

// Lets every preview decode that is under way finish and show.
void FinishPreviewLoads()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

QStringList FreshSlots()
{
    QStringList lines;
    for (char slot = 'A'; slot <= 'P'; ++slot)
        lines.append(QStringLiteral("Color%1=FFFFFFFF").arg(QLatin1Char(slot)));
    return lines;
}

QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void WritePicture(const QString& path, int width, int height)
{
    painting::Bitmap picture(width, height);
    picture.DrawingCanvas().SetBrushColor(painting::RGB(200, 30, 30));
    picture.DrawingCanvas().Rectangle(0, 0, width / 2 + 1, height / 2 + 1);
    SaveBitmapFile(picture, path);
}

// A header that claims far more pixels than the program takes, with no pixels behind it.
QByteArray HugeHeader()
{
    QByteArray bytes(54, '\0');
    auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 70000);
    put32(22, 70000);
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
public:
    explicit DialogsTest(QString home) : home_(std::move(home)) {}

private:
    QString home_;
    QTemporaryDir files_;
    QString Path(const QString& name) const { return files_.filePath(name); }

    // Opens the save dialog and runs `interact` on it and its preview pane.
    void WithSaveDialog(const std::function<void(QFileDialog*, PicturePreview*)>& interact)
    {
        ModalSteps watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            auto* preview = dialog->findChild<PicturePreview*>();
            QVERIFY(preview);
            interact(dialog, preview);
        });
        fmMain->dlgSave->Execute();
        QVERIFY(watch.Seen());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files_.isValid());
        QVERIFY(QDir(files_.path()).mkdir(QStringLiteral("sub")));
        WritePicture(Path(QStringLiteral("a.bmp")), 30, 20);
        WritePicture(Path(QStringLiteral("B.BMP")), 8, 8);
        WriteFile(Path(QStringLiteral("c.txt")), "text");
        WriteFile(Path(QStringLiteral("D.DAT")), "data");
        WriteFile(Path(QStringLiteral("broken.bmp")), "BM this is no picture");
        WriteFile(Path(QStringLiteral("empty.bmp")), QByteArray());
        WriteFile(Path(QStringLiteral("huge.bmp")), HugeHeader());
        QVERIFY(QDir::setCurrent(files_.path()));
    }

    void init() { QVERIFY(OpenActiveMainWindow()->isActiveWindow()); }
    void cleanup() { CloseMainWindow(); }

    void dialogsOpenModallyOnTheActiveWindowsMonitor_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QString>("mainScreen");
        QTest::addColumn<QString>("otherScreen");
        QTest::addColumn<bool>("otherActive");
        QTest::addColumn<bool>("noneActive");
        QTest::addColumn<QString>("expectedScreen");
        const char* names[] = {"colour", "open", "save"};
        for (int dialog = 0; dialog < 3; ++dialog) {
            QTest::addRow("%s, main window active", names[dialog]) << dialog << "Left"
                                                                   << "" << false << false << "Left";
            QTest::addRow("%s, main window active on the right", names[dialog]) << dialog << "Right"
                                                                                << "" << false << false << "Right";
            QTest::addRow("%s, another window active on the right", names[dialog])
                << dialog << "Left"
                << "Right" << true << false << "Right";
            QTest::addRow("%s, no window active", names[dialog]) << dialog << "Right"
                                                                 << "Left" << false << true << "Right";
        }
    }
    void dialogsOpenModallyOnTheActiveWindowsMonitor()
    {
        QFETCH(int, dialog);
        QFETCH(QString, mainScreen);
        QFETCH(QString, otherScreen);
        QFETCH(bool, otherActive);
        QFETCH(bool, noneActive);
        QFETCH(QString, expectedScreen);
        if (QGuiApplication::screens().size() < 2)
            QSKIP("needs the two offscreen monitors");
        auto screenNamed = [](const QString& name) {
            for (QScreen* screen : QGuiApplication::screens())
                if (screen->name() == name)
                    return screen;
            return static_cast<QScreen*>(nullptr);
        };
        fmMain->move(screenNamed(mainScreen)->geometry().topLeft() + QPoint(40, 30));
        QTRY_COMPARE(fmMain->screen()->name(), mainScreen);

        QWidget other;
        other.setWindowTitle(QStringLiteral("Another window"));
        other.resize(200, 100);
        if (!otherScreen.isEmpty()) {
            other.move(screenNamed(otherScreen)->geometry().topLeft() + QPoint(60, 60));
            other.show();
            QVERIFY(QTest::qWaitForWindowExposed(&other));
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            if (noneActive) {
                other.hide();
                QTRY_VERIFY(QApplication::activeWindow() == nullptr);
            }
        }
        QWidget* before = QApplication::activeWindow();

        TCommonDialog* components[] = {fmMain->dlgColor, fmMain->DLGOPEn, fmMain->dlgSave};
        ModalSteps watch([&](QWidget* modal) {
            QVERIFY(qobject_cast<QDialog*>(modal));
            QCOMPARE(modal->screen()->name(), expectedScreen);
            const QRect free = modal->screen()->availableGeometry();
            const QRect frame = modal->frameGeometry();
            QCOMPARE(frame.left(), free.left() + (free.width() - frame.width()) / 2);
            QCOMPARE(frame.top(), free.top() + (free.height() - frame.height()) / 3);
            // The main window takes no input meanwhile: a click on Clear does nothing.
            PressPointer(fmMain->bnClear, Qt::LeftButton, QPoint(20, 20));
            ReleasePointer(fmMain->bnClear, Qt::LeftButton, QPoint(20, 20));
            QVERIFY(fmMain->imMain->Picture()->Graphic() == nullptr);
        });
        QVERIFY(!components[dialog]->Execute());
        QVERIFY(watch.Seen());
        if (before)
            QTRY_COMPARE(QApplication::activeWindow(), before);
        if (otherActive)
            QCOMPARE(before, &other);
    }

    void customColorLinesAreReadAndWrittenBack_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("after");

        QStringList redFirst = FreshSlots();
        redFirst[0] = QStringLiteral("ColorA=0000FF");
        QTest::newRow("a colour added to sixteen unset slots")
            << FreshSlots() << QStringList{"#ffffff", "#ffffff"} << "#ff0000" << true << redFirst;
        QTest::newRow("cancel keeps the lines")
            << FreshSlots() << QStringList{"#ffffff"} << "#ff0000" << false << FreshSlots();
        QTest::newRow("missing lines are added in order")
            << QStringList() << QStringList{"#ffffff"} << "" << true << FreshSlots();

        QStringList unset = FreshSlots();
        QTest::newRow("an empty or unreadable value counts as unset")
            << QStringList{"ColorA=", "ColorB=zz"} << QStringList{"#ffffff", "#ffffff"} << "" << true << unset;

        QStringList kept = FreshSlots();
        kept[0] = QStringLiteral("ColorA=0000FF");
        kept[1] = QStringLiteral("ColorB=00FF00");
        kept[2] = QStringLiteral("ColorC=800000");
        QTest::newRow("values are shown as blue, green, red and written with six digits")
            << QStringList{"ColorA=ff", "ColorB=00ff00", "ColorC=800000"}
            << QStringList{"#ff0000", "#00ff00", "#000080"} << "" << true << kept;

        QStringList othersAfter{"Extra=1", "ColorB=123456", "ColorA=00FF00"};
        for (char slot = 'C'; slot <= 'P'; ++slot)
            othersAfter.append(QStringLiteral("Color%1=FFFFFFFF").arg(QLatin1Char(slot)));
        QTest::newRow("other lines and the order stay")
            << QStringList{"Extra=1", "ColorB=123456", "colora=FF00"} << QStringList{"#00ff00", "#563412"} << "" << true
            << othersAfter;
    }
    void customColorLinesAreReadAndWrittenBack()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, shown);
        QFETCH(QString, added);
        QFETCH(bool, confirm);
        QFETCH(QStringList, after);
        TColorDialog* component = fmMain->dlgColor;
        component->CustomColors = lines;
        ModalSteps watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            QVERIFY(dialog);
            for (int slot = 0; slot < 16; ++slot)
                QCOMPARE(QColorDialog::customColor(slot).name(), slot < shown.size() ? shown[slot] : "#ffffff");
            if (!added.isEmpty()) {
                TypeColor(dialog, added);
                AddToCustomColors(dialog);
            }
            PressButton(dialog, confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        QCOMPARE(component->Execute(), confirm);
        QCOMPARE(component->CustomColors, after);
    }

    void theSharedSettingsFileIsNeitherWrittenNorRead()
    {
        // In this process: colours confirmed, both file dialogs used.
        fmMain->dlgColor->CustomColors = FreshSlots();
        ModalSteps colors([&](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            QVERIFY(dialog);
            TypeColor(dialog, QStringLiteral("#123456"));
            AddToCustomColors(dialog);
            PressButton(dialog, QDialogButtonBox::Ok);
        });
        QVERIFY(fmMain->dlgColor->Execute());
        QCOMPARE(fmMain->dlgColor->CustomColors.first(), QStringLiteral("ColorA=563412"));
        for (TOpenDialog* files : {fmMain->DLGOPEn, static_cast<TOpenDialog*>(fmMain->dlgSave)}) {
            ModalSteps watch([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
            files->Execute();
            QVERIFY(watch.Seen());
        }
        QCOMPARE(FilesUnder(home_ + QStringLiteral("/config")), QStringList());
        QCOMPARE(FilesUnder(home_ + QStringLiteral("/.config")), QStringList());
    }

    void nothingIsLeftInTheSettingsAfterTheProgramEnds_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("no settings file") << QByteArray();
        QTest::newRow("a settings file of another program")
            << QByteArray("[FileDialog]\nlastVisited=file:///\n\n[Qt]\ncustomColors\\0=4278190335\n"
                          "customColors\\1=4278255360\n");
    }
    void nothingIsLeftInTheSettingsAfterTheProgramEnds()
    {
        QFETCH(QByteArray, settings);
        QTemporaryDir home;
        const QString config = home.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        const QString shared = config + QStringLiteral("/QtProject.conf");
        if (!settings.isEmpty())
            WriteFile(shared, settings);

        QProcess session;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        session.setProcessEnvironment(environment);
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kSessionOption)});
        QVERIFY(session.waitForFinished(60000));
        QCOMPARE(session.exitStatus(), QProcess::NormalExit);
        QCOMPARE(session.readAllStandardOutput().trimmed(), QByteArray("sixteen white slots, ColorA=563412"));
        QCOMPARE(session.exitCode(), 0);
        if (settings.isEmpty()) {
            QCOMPARE(FilesUnder(config), QStringList());
            QCOMPARE(FilesUnder(home.filePath(QStringLiteral(".config"))), QStringList());
        } else {
            QCOMPARE(FilesUnder(config), QStringList{shared});
            QCOMPARE(ReadAll(shared), settings);
        }
    }

    void filtersShowTheirNamesAndMatchAnyCase_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("listed");
        const QStringList bitmaps{"B.BMP", "a.bmp", "broken.bmp", "empty.bmp", "huge.bmp", "sub"};
        QTest::newRow("open dialog of the form") << "BMP|*.BMP" << 1 << false << QStringList{"BMP"} << "BMP" << bitmaps;
        QTest::newRow("save dialog of the form")
            << "Bitmaps (*.bmp)|*.bmp" << 1 << true << QStringList{"Bitmaps (*.bmp)"} << "Bitmaps (*.bmp)" << bitmaps;
        QTest::newRow("second of two, patterns split at semicolons")
            << "Bitmaps|*.bmp|Text and data|*.txt;*.dat" << 2 << false << QStringList{"Bitmaps", "Text and data"}
            << "Text and data" << QStringList{"D.DAT", "c.txt", "sub"};
        QTest::newRow("an index out of range takes the first")
            << "Text|*.txt|Bitmaps|*.bmp" << 7 << false << QStringList{"Text", "Bitmaps"} << "Text"
            << QStringList{"c.txt", "sub"};
    }
    void filtersShowTheirNamesAndMatchAnyCase()
    {
        QFETCH(QString, filter);
        QFETCH(int, filterIndex);
        QFETCH(bool, saving);
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        QFETCH(QStringList, listed);
        TOpenDialog open(fmMain);
        TSavePictureDialog save(fmMain);
        TOpenDialog* component = saving ? &save : &open;
        component->Filter = filter;
        component->FilterIndex = filterIndex;
        ModalSteps watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            QStringList shown;
            for (int i = 0; i < types->count(); ++i)
                shown.append(types->itemText(i));
            QCOMPARE(shown, names);
            QCOMPARE(types->currentText(), chosen);
            QTRY_COMPARE(Listed(dialog), listed);
        });
        component->Execute();
        QVERIFY(watch.Seen());
    }

    void typedNamesGetTheDefaultExtension_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        for (bool saving : {false, true}) {
            const char* which = saving ? "save" : "open";
            QTest::addRow("%s, bare name", which) << saving << "picture"
                                                  << "picture.bmp";
            QTest::addRow("%s, own extension", which) << saving << "picture.dib"
                                                      << "picture.dib";
            QTest::addRow("%s, in a subfolder", which) << saving << "sub/inner"
                                                       << "sub/inner.bmp";
            QTest::addRow("%s, existing file", which) << saving << "a.bmp"
                                                      << "a.bmp";
        }
    }
    void typedNamesGetTheDefaultExtension()
    {
        QFETCH(bool, saving);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        TOpenDialog* component = saving ? static_cast<TOpenDialog*>(fmMain->dlgSave) : fmMain->DLGOPEn;
        bool asked = false;
        ModalSteps watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            // Neither a missing file nor replacing one brings up a question.
            ModalSteps question([&](QWidget*) { asked = true; }, dialog);
            TypeName(dialog, typed);
            Confirm(dialog);
        });
        QVERIFY(component->Execute());
        QVERIFY(!asked);
        QCOMPARE(component->FileName, Path(chosen));
    }

    void previewShowsWhatTheSelectionIs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("area");
        QTest::newRow("picture") << "a.bmp"
                                 << " (30x20)" << true << "";
        QTest::newRow("picture of any case") << "B.BMP"
                                             << " (8x8)" << true << "";
        QTest::newRow("folder") << "sub"
                                << "Picture:" << false << "(None)";
        QTest::newRow("broken file") << "broken.bmp"
                                     << "Picture:" << false << "(None)";
        QTest::newRow("header over the size cap") << "huge.bmp"
                                                  << "Picture:" << false << "(None)";
        QTest::newRow("empty picture cannot be drawn") << "empty.bmp"
                                                       << " (0x0)" << true << "Invalid image";
    }
    void previewShowsWhatTheSelectionIs()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(bool, button);
        QFETCH(QString, area);
        fmMain->dlgSave->FileName = Path(QStringLiteral("new.bmp"));
        WithSaveDialog([&](QFileDialog* dialog, PicturePreview* preview) {
            QCOMPARE(preview->Area()->Message(), QStringLiteral("(None)"));
            QVERIFY(!preview->PreviewButton()->isEnabled());
            QCOMPARE(preview->PreviewButton()->toolTip(), QStringLiteral("Preview"));
            QVERIFY(!preview->PreviewButton()->icon().isNull());
            // The pane sits right of the dialog's own widgets.
            QVERIFY(preview->geometry().left()
                    >= FileList(dialog)->mapTo(dialog, QPoint(FileList(dialog)->width(), 0)).x());

            ClickFile(dialog, Path(name));
            FinishPreviewLoads();
            QCOMPARE(preview->Label()->text(), label);
            QCOMPARE(preview->PreviewButton()->isEnabled(), button);
            QCOMPARE(preview->Area()->Message(), area);
            QCOMPARE(QApplication::activeModalWidget(), dialog);
        });
    }

    void previewLabelKeepsItsTextToTheNextOpening()
    {
        fmMain->dlgSave->FileName = Path(QStringLiteral("new.bmp"));
        WithSaveDialog([&](QFileDialog* dialog, PicturePreview* preview) {
            QCOMPARE(preview->Label()->text(), QStringLiteral("Picture:"));
            ClickFile(dialog, Path(QStringLiteral("a.bmp")));
            FinishPreviewLoads();
            QCOMPARE(preview->Label()->text(), QStringLiteral(" (30x20)"));
        });
        WithSaveDialog([&](QFileDialog*, PicturePreview* preview) {
            QCOMPARE(preview->Label()->text(), QStringLiteral(" (30x20)"));
            QCOMPARE(preview->Area()->Message(), QStringLiteral("(None)"));
            QVERIFY(!preview->PreviewButton()->isEnabled());
        });
    }

    void previewWindowShowsThePictureAtItsSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("byDoubleClick");
        QTest::newRow("small, by the button") << "a.bmp" << 30 << 20 << false;
        QTest::newRow("small, by a double-click") << "a.bmp" << 30 << 20 << true;
        QTest::newRow("wider and taller than the screen allows") << "large.bmp" << 2000 << 1500 << false;
    }
    void previewWindowShowsThePictureAtItsSize()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, byDoubleClick);
        if (!QFile::exists(Path(name)))
            WritePicture(Path(name), width, height);
        fmMain->dlgSave->FileName = Path(QStringLiteral("new.bmp"));
        WithSaveDialog([&](QFileDialog* dialog, PicturePreview* preview) {
            ClickFile(dialog, Path(name));
            FinishPreviewLoads();
            bool closedByEscape = false;
            ModalSteps window(
                [&](QWidget* modal) {
                    QCOMPARE(modal->windowTitle(), QStringLiteral("Preview"));
                    QCOMPARE(modal->windowType(), Qt::Tool);
                    auto* panel = modal->findChild<QFrame*>(QStringLiteral("PreviewPanel"));
                    QVERIFY(panel);
                    const QRect screen = modal->screen()->geometry();
                    const int border = 10 + 2 * panel->frameWidth();
                    QCOMPARE(modal->size(), QSize(std::min(width + border, screen.width() * 3 / 4),
                                                  std::min(height + border, screen.height() * 3 / 4)));
                    QCOMPARE(panel->geometry(), modal->rect());
                    const QRect frame = modal->frameGeometry();
                    QCOMPARE(frame.left(), screen.left() + (screen.width() - frame.width()) / 2);
                    QCOMPARE(frame.top(), screen.top() + (screen.height() - frame.height()) / 2);
                    auto* picture = panel->findChild<PictureArea*>();
                    QVERIFY(picture);
                    QCOMPARE(picture->geometry(), panel->contentsRect().marginsRemoved(QMargins(5, 5, 5, 5)));
                    QCOMPARE(picture->Message(), QString());
                    QTest::keyClick(modal, Qt::Key_Escape);
                    closedByEscape = !modal->isVisible();
                },
                dialog);
            if (byDoubleClick)
                QTest::mouseDClick(preview->Area(), Qt::LeftButton);
            else
                QTest::mouseClick(preview->PreviewButton(), Qt::LeftButton);
            QVERIFY(window.Seen());
            QVERIFY(closedByEscape);
            QCOMPARE(QApplication::activeModalWidget(), dialog);
        });
    }

    void previewNeverWaitsForALargeFile()
    {
        const QString large = Path(QStringLiteral("poster.bmp"));
        if (!QFile::exists(large))
            WritePicture(large, 4000, 3000);
        fmMain->dlgSave->FileName = Path(QStringLiteral("new.bmp"));

        // The selection returns before the picture is read; a result that comes after a
        // later selection is dropped.
        WithSaveDialog([&](QFileDialog* dialog, PicturePreview* preview) {
            ClickFile(dialog, large);
            QVERIFY(preview->Loading());
            QCOMPARE(preview->Label()->text(), QStringLiteral("Picture:"));
            ClickFile(dialog, Path(QStringLiteral("a.bmp")));
            FinishPreviewLoads();
            QVERIFY(!preview->Loading());
            QCOMPARE(preview->Label()->text(), QStringLiteral(" (30x20)"));
            ClickFile(dialog, large);
            FinishPreviewLoads();
            QCOMPARE(preview->Label()->text(), QStringLiteral(" (4000x3000)"));
            QCOMPARE(preview->Area()->Message(), QString());
        });

        // Cancel, and closing the window, while the picture is still being read.
        WithSaveDialog([&](QFileDialog* dialog, PicturePreview* preview) {
            ClickFile(dialog, large);
            QVERIFY(preview->Loading());
            PressButton(dialog, QDialogButtonBox::Cancel);
        });
        WithSaveDialog([&](QFileDialog* dialog, PicturePreview* preview) {
            ClickFile(dialog, large);
            QVERIFY(preview->Loading());
            dialog->close();
        });
        FinishPreviewLoads();
        QCOMPARE(fmMain->dlgSave->FileName, Path(QStringLiteral("new.bmp")));
    }

    // A picture still being decoded when the selection moves on or the dialog closes is
    // abandoned part way, not decoded to its end in the background: nothing is left at
    // work to hold up the next preview, or the program's end.
    void previewWorkIsAbandonedOnceNotWanted()
    {
        QVERIFY(QDir(files_.path()).mkpath(QStringLiteral("slow")));
        const QString slow = Path(QStringLiteral("slow/scans.bmp"));
        const bmptest::Bytes file = bmptest::EmbeddingFile(
            bmptest::kJpeg, bmptest::JpegScans(4096, 4096, painting::bmp::kMaxJpegScans - 1), 4096, 4096);
        WriteFile(slow, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())));
        const QString small = Path(QStringLiteral("slow/small.bmp"));
        WritePicture(small, 12, 9);
        fmMain->dlgSave->FileName = Path(QStringLiteral("slow/new.bmp"));
        FinishPreviewLoads();
        const int abandoned = PicturePreview::WorkersAbandoned();

        WithSaveDialog([&](QFileDialog* dialog, PicturePreview* preview) {
            ClickFile(dialog, slow);
            QCOMPARE(PicturePreview::WorkersRunning(), 1);
            // Into its scans, which take a second or two, before the next selection.
            QTest::qWait(50);
            ClickFile(dialog, small);
            QTRY_COMPARE(preview->Label()->text(), QStringLiteral(" (12x9)"));
            QTRY_COMPARE(PicturePreview::WorkersRunning(), 0);
            QCOMPARE(PicturePreview::WorkersAbandoned(), abandoned + 1);

            ClickFile(dialog, slow);
            QCOMPARE(PicturePreview::WorkersRunning(), 1);
            QTest::qWait(50);
            dialog->close();
        });
        QTRY_COMPARE(PicturePreview::WorkersRunning(), 0);
        QCOMPARE(PicturePreview::WorkersAbandoned(), abandoned + 2);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(0));
    }
};

namespace {

// One run of a program, for what it leaves behind after it ends: the colour dialog
// confirmed with a custom colour added, both file dialogs opened and cancelled.
int DialogSession(int argc, char** argv)
{
    TApplication application(argc, argv);
    TColorDialog colors(nullptr);
    colors.CustomColors = FreshSlots();
    bool white = true;
    {
        ModalSteps watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            if (!dialog)
                return;
            for (int slot = 0; slot < 16; ++slot)
                white = white && QColorDialog::customColor(slot) == QColor(Qt::white);
            TypeColor(dialog, QStringLiteral("#123456"));
            AddToCustomColors(dialog);
            PressButton(dialog, QDialogButtonBox::Ok);
        });
        if (!colors.Execute())
            return 2;
    }
    TOpenDialog open(nullptr);
    TSavePictureDialog save(nullptr);
    for (TOpenDialog* files : {&open, static_cast<TOpenDialog*>(&save)}) {
        ModalSteps watch([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        files->Execute();
    }
    std::printf("%s, %s\n", white ? "sixteen white slots" : "slots not white",
                qPrintable(colors.CustomColors.value(0)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kSessionOption) == 0)
        return DialogSession(argc, argv);

    // A home of its own, so that whatever lands in the user's settings shows up here.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // Two monitors side by side.
    const QString screens = home.filePath(QStringLiteral("screens.json"));
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile file(screens);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "Left", "x": 0, "y": 0, "width": 1024, "height": 768},
                                       {"name": "Right", "x": 1024, "y": 0, "width": 1280, "height": 1024}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
        }
    }

    TApplication application(argc, argv);
    Application->SetTitle(QStringLiteral("Quillo Paint"));
    DialogsTest test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "test_dialogs.moc"
