// The main window as a user meets it: layout, tool buttons, painting with the mouse,
// the position readout, the menu's access keys, the error box and the desktop entry.
#include "GuiTest.h"

#include "AccessKeys.h"
#include "Colors.h"
#include "FormLoader.h"

#include "Bitmap.h"
#include "FloodFill.h"
#include "PaintError.h"
#include "SprayStamp.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QMenuBar>

using painting::TColor;

namespace {

void Click(QWidget* widget)
{
    PressPointer(widget, Qt::LeftButton, widget->rect().center());
    ReleasePointer(widget, Qt::LeftButton, widget->rect().center());
}

} // namespace

class TfmMissing : public TForm {
    Q_OBJECT
public:
    TfmMissing() { LoadForm(*this); }
};

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { OpenMainWindow(); }
    void cleanup() { CloseMainWindow(); }

    void layoutAtStart()
    {
        TfmMain* f = fmMain;
        QCOMPARE(f->windowTitle(), QStringLiteral("Zorvex Paint [94] Tavik Orle"));
        QCOMPARE(f->ClientWidth(), 671);
        QCOMPARE(f->ClientHeight(), 475);
        QCOMPARE(f->ClientArea()->y(), f->MenuBar()->height());
        QVERIFY(f->minimumSize() == f->maximumSize());
        QCOMPARE(f->PaButtons->geometry(), QRect(0, 0, 57, 457));
        QCOMPARE(f->StatusBar->geometry(), QRect(0, 457, 671, 18));
        QCOMPARE(f->PaPaint->geometry(), QRect(57, 0, 614, 457));
        QCOMPARE(f->imMain->geometry(), QRect(2, 2, 610, 453));
        QVERIFY(!f->shpGrid->isVisible());
        QCOMPARE(f->StatusBar->PanelRect(0), QRect(0, 0, 350, 18));
        QCOMPARE(f->StatusBar->PanelRect(1), QRect(350, 0, 321, 18));
        QVERIFY(f->StatusBar->PanelText(0).isEmpty());
        QVERIFY(f->imMain->Picture()->Graphic() == nullptr);

        struct Expected {
            TSpeedButton* button;
            int top;
            bool enabled;
            bool down;
        };
        const Expected buttons[] = {
            {f->bnPaint, 0, false, false},   {f->bnSpray, 48, true, true},   {f->bnDraw, 96, false, false},
            {f->bnLine, 144, false, false},  {f->bnFill, 192, true, false},  {f->bnCircle, 240, false, false},
            {f->bnSquare, 288, false, false}, {f->bnPal, 336, true, false},  {f->bnClear, 408, true, false},
        };
        for (const Expected& e : buttons) {
            QCOMPARE(e.button->geometry(), QRect(0, e.top, 57, 49));
            QCOMPARE(e.button->isEnabled(), e.enabled);
            QCOMPARE(e.button->Down(), e.down);
        }
        QCOMPARE(f->bnClear->Caption, QStringLiteral("Clear"));

        struct Item {
            TMenuItem* item;
            const char* text;
            bool enabled;
        };
        const Item items[] = {
            {f->miFile, "&File", true},     {f->miNew, "&New", true},         {f->miOpen, "&Open", true},
            {f->miSave, "&Save", false},    {f->miSaveAs, "S&ave As...", true}, {f->miExit, "&Exit", false},
            {f->miHelp, "&Help", false},    {f->miAbout, "&About", true},
        };
        for (const Item& i : items) {
            QCOMPARE(i.item->Action()->text(), QString::fromLatin1(i.text));
            QCOMPARE(i.item->Action()->isEnabled(), i.enabled);
        }
        QVERIFY(f->muSeperator->Action()->isSeparator());
    }

    void toolButtonsFormOneGroup()
    {
        TfmMain* f = fmMain;
        Click(f->bnFill);
        QVERIFY(f->bnFill->Down());
        QVERIFY(!f->bnSpray->Down());
        Click(f->bnFill);
        QVERIFY(f->bnFill->Down());
        Click(f->bnLine);
        QVERIFY(!f->bnLine->Down());
        QVERIFY(f->bnFill->Down());
        // Pressed on the spray, released outside it: nothing changes.
        PressPointer(f->bnSpray, Qt::LeftButton, QPoint(10, 10));
        MovePointer(f->bnSpray, QPoint(10, 200));
        ReleasePointer(f->bnSpray, Qt::LeftButton, QPoint(10, 200));
        QVERIFY(f->bnFill->Down());
        QVERIFY(!f->bnSpray->Down());
    }

    void commandButtonsFireOnlyOnReleaseOverThem()
    {
        TfmMain* f = fmMain;
        PressPointer(f->bnClear, Qt::LeftButton, QPoint(10, 10));
        MovePointer(f->bnClear, QPoint(10, -30));
        ReleasePointer(f->bnClear, Qt::LeftButton, QPoint(10, -30));
        QVERIFY(f->imMain->Picture()->Graphic() == nullptr);
        Click(f->bnClear);
        QVERIFY(f->imMain->Picture()->Graphic() != nullptr);
    }

    void sprayFollowsEveryMoveOfAStroke()
    {
        // With this on, the X11 connection merges queued moves and strokes lose stamps.
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
        painting::Bitmap expected(610, 453);
        const QPoint path[] = {{100, 100}, {101, 100}, {103, 101}, {110, 104}, {300, 200}, {-20, 460}};
        PressPointer(fmMain->imMain, Qt::LeftButton, path[0]);
        painting::SprayStamp(expected.Canvas(), path[0].x(), path[0].y(), painting::clBlack);
        for (std::size_t i = 1; i < std::size(path); ++i) {
            MovePointer(fmMain->imMain, path[i]);
            painting::SprayStamp(expected.Canvas(), path[i].x(), path[i].y(), painting::clBlack);
        }
        ReleasePointer(fmMain->imMain, Qt::LeftButton, path[std::size(path) - 1]);
        QVERIFY(!Painting);
        ExpectSamePixels(Picture(), expected.Content());

        // Moves with no button held paint nothing.
        MovePointer(fmMain->imMain, QPoint(400, 300));
        ExpectSamePixels(Picture(), expected.Content());
    }

    void everyButtonPressSpraysAndADoubleClickSpraysTwice_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void everyButtonPressSpraysAndADoubleClickSpraysTwice()
    {
        QFETCH(Qt::MouseButton, button);
        painting::Bitmap expected(610, 453);
        DoubleClickPointer(fmMain->imMain, button, QPoint(50, 60));
        painting::SprayStamp(expected.Canvas(), 50, 60, painting::clBlack);
        painting::SprayStamp(expected.Canvas(), 50, 60, painting::clBlack);
        ExpectSamePixels(Picture(), expected.Content());
        QVERIFY(!Painting);
    }

    void aStrokeOfAnyButtonEndsWhenItsButtonIsReleasedOutsideTheView()
    {
        PressPointer(fmMain->imMain, Qt::RightButton, QPoint(30, 30));
        MovePointer(fmMain->imMain, QPoint(700, 30));
        ReleasePointer(fmMain->imMain, Qt::RightButton, QPoint(700, 30));
        QVERIFY(!Painting);
        painting::Bitmap expected(610, 453);
        painting::SprayStamp(expected.Canvas(), 30, 30, painting::clBlack);
        painting::SprayStamp(expected.Canvas(), 700, 30, painting::clBlack);
        MovePointer(fmMain->imMain, QPoint(200, 200));
        ExpectSamePixels(Picture(), expected.Content());
    }

    void fillFloodsTheRegionUnderThePress()
    {
        // A sprayed disc, then a fill of the white around it.
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        Click(fmMain->bnFill);
        painting::Bitmap expected(610, 453);
        painting::SprayStamp(expected.Canvas(), 300, 200, painting::clBlack);
        painting::Image& image = expected.Content();
        painting::FloodFillSurface(image, 5, 5, image.Pixel(5, 5), painting::clBlack);

        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(5, 5));
        MovePointer(fmMain->imMain, QPoint(20, 20));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(20, 20));
        ExpectSamePixels(Picture(), image);
    }

    void viewShowsThePictureUnscaledAndTheFaceBeyondIt()
    {
        QImage before = fmMain->imMain->grab().toImage();
        const QColor face = fmMain->PaPaint->palette().color(QPalette::Button);
        QCOMPARE(before.pixelColor(300, 200), face);

        fmMain->dlgColor->Color = 0x0000FF;
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        fmMain->imMain->Picture()->Bitmap()->SetWidth(200);
        QImage shown = fmMain->imMain->grab().toImage();
        const painting::Image& picture = Picture();
        for (QPoint p : {QPoint(0, 0), QPoint(199, 200), QPoint(190, 210), QPoint(150, 452)})
            QCOMPARE(shown.pixelColor(p), ToQColor(picture.Pixel(p.x(), p.y())));
        QCOMPARE(shown.pixelColor(200, 200), face);
        QCOMPARE(shown.pixelColor(300, 200), face);
    }

    void readoutShowsThePointer()
    {
        MovePointer(fmMain->imMain, QPoint(120, 45));
        QCOMPARE(fmMain->StatusBar->PanelText(1), QStringLiteral("(120,45)"));
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(10, 17));
        MovePointer(fmMain->imMain, QPoint(-3, 17));
        QCOMPARE(fmMain->StatusBar->PanelText(1), QStringLiteral("(-3,17)"));
        MovePointer(fmMain->imMain, QPoint(640, -20));
        QCOMPARE(fmMain->StatusBar->PanelText(1), QStringLiteral("(640,-20)"));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(640, -20));
        QVERIFY(fmMain->StatusBar->PanelText(0).isEmpty());
    }

    void accessKeysTakeTheFirstFreeCharacter_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("file menu") << QStringList{"New", "Open", "Save", "Save As...", "-", "Exit"}
                                   << QList<int>{0, 0, 0, 1, -1, 0};
        QTest::newRow("menu bar") << QStringList{"File", "Help"} << QList<int>{0, 0};
        QTest::newRow("digits, and nothing free") << QStringList{"1st", "11", "...", "21"} << QList<int>{0, -1, -1, 0};
        QTest::newRow("lower case counts as upper") << QStringList{"abc", "ABC"} << QList<int>{0, 1};
    }
    void accessKeysTakeTheFirstFreeCharacter()
    {
        QFETCH(QStringList, captions);
        QFETCH(QList<int>, keys);
        QCOMPARE(AssignAccessKeys(captions), keys);
    }

    void altFOpensFileAndNRunsNew()
    {
        fmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fmMain));
        QTest::keyClick(fmMain, Qt::Key_H, Qt::AltModifier);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QTest::keyClick(fmMain, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() == fmMain->miFile->DropDown());
        QTest::keyClick(fmMain->miFile->DropDown(), Qt::Key_N);
        QTRY_VERIFY(fmMain->imMain->Picture()->Graphic() != nullptr);
        QCOMPARE(fmMain->imMain->Picture()->Graphic()->Width(), fmMain->Width());
        QCOMPARE(fmMain->imMain->Picture()->Graphic()->Height(), fmMain->Height());
    }

    void aFailureIsShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter gets a full stop") << "Stream read error" << "Stream read error.";
        QTest::newRow("full stop stays single") << "Done." << "Done.";
        QTest::newRow("question mark sorts after the stop") << "Why?" << "Why?.";
        QTest::newRow("bracket sorts before it") << "(none)" << "(none)";
        QTest::newRow("empty stays empty") << "" << "";
    }
    void aFailureIsShownAndTheProgramGoesOn()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool later = false;
        QString text = ErrorBoxOf([&] {
            Application->Dispatch([&] { throw painting::PaintError(message.toStdString()); });
            later = true;
        }, &caption, &icon);
        QCOMPARE(text, shown);
        QCOMPARE(caption, QStringLiteral("Quillo Paint"));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(later);
    }

    void aFailureDuringALeftDragEndsTheStroke()
    {
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(10, 10));
        QVERIFY(Painting);
        ErrorBoxOf([] { Application->Dispatch([] { throw painting::PaintError("Boom"); }); });
        QVERIFY(!Painting);
    }

    void aMissingFormDescriptionIsReported()
    {
        TfmMissing* form = reinterpret_cast<TfmMissing*>(1);
        QString text = ErrorBoxOf([&] { Application->CreateForm(form); });
        QCOMPARE(text, QStringLiteral("Resource TFMMISSING not found."));
        QVERIFY(form == nullptr);
    }

    void closingTheMainWindowEndsTheRunAtOnce()
    {
        CloseMainWindow();
        Application->CreateForm(fmMain);
        QVERIFY(Application->MainForm() == fmMain);
        QTimer::singleShot(0, [] {
            PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(100, 100));
            ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(100, 100));
            fmMain->close();
        });
        bool askedSomething = false;
        ModalWatch watch([&](QWidget* modal) {
            askedSomething = true;
            modal->close();
        });
        Application->Run();
        QVERIFY(!askedSomething);
        QVERIFY(!fmMain->isVisible());
        // The application keeps its main form to the end; the next test makes its own.
        fmMain = nullptr;
        OpenMainWindow();
    }

    void maximizedLayoutStretchesToTheNewSize()
    {
        fmMain->showMaximized();
        QTRY_VERIFY(fmMain->ClientWidth() > 671);
        TStatusBar* bar = fmMain->StatusBar;
        QCOMPARE(bar->width(), fmMain->ClientWidth());
        QCOMPARE(bar->PanelRect(1).right(), bar->width() - 1);
        QCOMPARE(fmMain->PaButtons->width(), 57);
        QCOMPARE(fmMain->bnSpray->geometry(), QRect(0, 48, 57, 49));
        QCOMPARE(fmMain->imMain->width(), fmMain->ClientWidth() - 57 - 4);
    }

    // Docks find a window's entry by its class: on X11 the application name (what Qt puts in
    // WM_CLASS), on Wayland the desktop file name; the entry's icon goes by the same name.
    void theWindowBelongsToItsDesktopEntry()
    {
        QFile file(QStringLiteral(QUILLO_DESKTOP_ENTRY));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QMap<QString, QString> entry;
        QString group;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(u'['))
                group = line;
            else if (group == QLatin1String("[Desktop Entry]") && line.contains(u'='))
                entry.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        }
        QCOMPARE(QFileInfo(file).completeBaseName(), QGuiApplication::desktopFileName());
        QCOMPARE(entry.value(QStringLiteral("Icon")), QGuiApplication::desktopFileName());
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QCoreApplication::applicationName());
        QCOMPARE(fmMain->windowHandle()->title(), QStringLiteral("Zorvex Paint [94] Tavik Orle"));
    }
};

QUILLO_GUI_TEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
