// The main window as a user meets it: layout, tool buttons, painting with the mouse,
// the position readout, the menu's access keys, the error box and the desktop entry.
#include "GuiTest.h"

#include "AccessKeys.h"
#include "Dispatch.h"
#include "FormLoader.h"
#include "QtColors.h"
#include "QtImage.h"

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

// Presses and releases the left button at the widget's centre, with no move between them. Speed
// buttons act only on a release over themselves, so this is the shortest input that works as a
// click.
void Click(QWidget* widget)
{
    PressPointer(widget, Qt::LeftButton, widget->rect().center());
    ReleasePointer(widget, Qt::LeftButton, widget->rect().center());
}

// These are the four states a button is put in before its face is grabbed. Up leaves it alone,
// Held keeps the pointer pressed on it, Down clicks it into its group's down state, and Disabled
// turns it off.
enum class ButtonState { Up, Held, Down, Disabled };

} // namespace
// Registers ButtonState so a QTest data column can carry it. The macro stands at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(ButtonState)

class TfmMissing;
// CreateForm writes the new form into this global. The test seeds it with a non-null value so it
// can tell when CreateForm overwrites it.
TfmMissing* fmMissing = nullptr;
// Set by the constructor to whether fmMissing already pointed at the form before loading began.
bool fmMissingWasSetWhileBuilt = false;

// A form whose loading the test expects to fail with "Resource TFMMISSING not found.". Its
// constructor notes whether CreateForm stored the object in fmMissing before any loading.
class TfmMissing : public TForm {
    Q_OBJECT
public:
    TfmMissing()
    {
        // Recorded before LoadForm, so the flag holds even when LoadForm throws out of the
        // constructor.
        fmMissingWasSetWhileBuilt = fmMissing == this;
        LoadForm(*this);
    }
};

// Notes, for every event delivered while it is installed, its receiver and where fmMain
// pointed at that moment.
class GlobalAtEachEvent : public QObject {
public:
    struct Seen {
        QObject* receiver;
        void* global;
    };
    QList<Seen> seen;

    bool eventFilter(QObject* receiver, QEvent*) override
    {
        // fmMain is kept as a plain pointer so it can be compared afterwards with the form that
        // CreateForm returns.
        seen.append({receiver, fmMain});
        // Returning false lets every event still reach its receiver, so the filter only observes.
        return false;
    }
};

// Each slot runs against a fresh main window, opened by init and closed by cleanup. The slots
// reach that window only through the global fmMain.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { OpenMainWindow(); }
    void cleanup() { CloseMainWindow(); }

    // The numbers fit together as follows. The status bar at y 457 is 18 high, which gives 475.
    // The paint panel at x 57 is 614 wide, which gives 671. The view is inset 2 pixels on each
    // side, giving 610 by 453. The status panels are 350 plus 321, which is 671.
    void layoutAtStart()
    {
        TfmMain* f = fmMain;
        QCOMPARE(f->windowTitle(), QStringLiteral("Zorvex Paint [94] Tavik Orle"));
        QCOMPARE(f->ClientWidth(), 671);
        QCOMPARE(f->ClientHeight(), 475);
        QCOMPARE(f->ClientArea()->y(), f->MenuBar()->height());
        // Equal minimum and maximum sizes mean the window starts at a fixed size.
        QVERIFY(f->minimumSize() == f->maximumSize());
        QCOMPARE(f->PaButtons->geometry(), QRect(0, 0, 57, 457));
        QCOMPARE(f->StatusBar->geometry(), QRect(0, 457, 671, 18));
        QCOMPARE(f->PaPaint->geometry(), QRect(57, 0, 614, 457));
        QCOMPARE(f->imMain->geometry(), QRect(2, 2, 610, 453));
        QVERIFY(!f->shpGrid->isVisible());
        QCOMPARE(f->StatusBar->PanelRect(0), QRect(0, 0, 350, 18));
        QCOMPARE(f->StatusBar->PanelRect(1), QRect(350, 0, 321, 18));
        QVERIFY(f->StatusBar->PanelText(0).isEmpty());
        // No picture exists yet. A Clear, a press on the view or New creates one.
        QVERIFY(f->imMain->Picture()->Graphic() == nullptr);

        struct Expected {
            TSpeedButton* button;
            int top;
            bool enabled;
            bool down;
            bool transparent;
        };
        // Buttons are 49 high and placed every 48 pixels, so neighbours share one row: bnPaint
        // covers rows 0 to 48 and bnSpray starts at 48. bnPal ends at 384, and bnClear at 408
        // leaves a gap. Only bnSpray starts down, and only the spray and fill tools start enabled.
        const Expected buttons[] = {
            {f->bnPaint, 0, false, false, true},    {f->bnSpray, 48, true, true, true},
            {f->bnDraw, 96, false, false, true},    {f->bnLine, 144, false, false, true},
            {f->bnFill, 192, true, false, true},    {f->bnCircle, 240, false, false, true},
            {f->bnSquare, 288, false, false, true}, {f->bnPal, 336, true, false, false},
            {f->bnClear, 408, true, false, false},
        };
        for (const Expected& e : buttons) {
            QCOMPARE(e.button->geometry(), QRect(0, e.top, 57, 49));
            QCOMPARE(e.button->isEnabled(), e.enabled);
            QCOMPARE(e.button->Down(), e.down);
            QCOMPARE(e.button->Transparent(), e.transparent);
        }
        QCOMPARE(f->bnClear->Caption, QStringLiteral("Clear"));

        struct Item {
            TMenuItem* item;
            const char* text;
            bool enabled;
        };
        // The & marks each item's access key. Save, Exit, Help and About start disabled, which is
        // why the Alt+H check further down opens nothing.
        const Item items[] = {
            {f->miFile, "&File", true},  {f->miNew, "&New", true},           {f->miOpen, "&Open", true},
            {f->miSave, "&Save", false}, {f->miSaveAs, "S&ave As...", true}, {f->miExit, "&Exit", false},
            {f->miHelp, "&Help", false}, {f->miAbout, "&About", false},
        };
        for (const Item& i : items) {
            QCOMPARE(i.item->Action()->text(), QString::fromLatin1(i.text));
            QCOMPARE(i.item->Action()->isEnabled(), i.enabled);
        }
        QVERIFY(f->muSeperator->Action()->isSeparator());
    }

    // There are 30 rows. All 9 buttons get an up row and a held row, giving 18. The 7 grouped
    // tools also get a down row, since only they stay down. The 5 tools disabled at start also get
    // a disabled row.
    void keyedGlyphPixelsShowTheButtonFace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ButtonState>("state");
        const struct {
            const char* name;
            bool grouped;
            bool enabled;
        } buttons[] = {
            {"bnPaint", true, false},  {"bnSpray", true, true}, {"bnDraw", true, false},
            {"bnLine", true, false},   {"bnFill", true, true},  {"bnCircle", true, false},
            {"bnSquare", true, false}, {"bnPal", false, true},  {"bnClear", false, true},
        };
        for (const auto& b : buttons) {
            QTest::addRow("%s up", b.name) << b.name << ButtonState::Up;
            QTest::addRow("%s held", b.name) << b.name << ButtonState::Held;
            if (b.grouped)
                QTest::addRow("%s down", b.name) << b.name << ButtonState::Down;
            if (!b.enabled)
                QTest::addRow("%s disabled", b.name) << b.name << ButtonState::Disabled;
        }
    }
    void keyedGlyphPixelsShowTheButtonFace()
    {
        QFETCH(QString, name);
        QFETCH(ButtonState, state);
        auto* button = fmMain->findChild<TSpeedButton*>(name);
        QVERIFY(button);
        const QImage glyph = button->Glyph();
        QVERIFY(!glyph.isNull());
        // The key colour is read from the glyph's bottom-left pixel. Pixels of that colour are
        // meant to show the face instead.
        const QRgb key = Rgb(glyph, {0, glyph.height() - 1});

        // Where the glyph lies on the button drawn up; the tools disabled at start are drawn
        // the same way once enabled.
        button->setEnabled(true);
        // Only bnSpray starts down. A down button is raised by clicking another tool of its group,
        // bnFill when the button is bnSpray and bnSpray otherwise.
        if (button->Down())
            Click(button == fmMain->bnSpray ? fmMain->bnFill : fmMain->bnSpray);
        QVERIFY(!button->Down());
        const QList<QPoint> upPlaces = PlacesOfGlyph(button->grab().toImage(), glyph, key);
        // Exactly one match is required, so the glyph's place on the face is known without doubt.
        QCOMPARE(upPlaces.size(), 1);

        switch (state) {
        case ButtonState::Up:
            break;
        case ButtonState::Held:
            PressPointer(button, Qt::LeftButton, button->rect().center());
            break;
        case ButtonState::Down:
            Click(button);
            break;
        case ButtonState::Disabled:
            button->setEnabled(false);
            break;
        }
        QCOMPARE(button->Down(), state == ButtonState::Down);
        const bool pushed = state == ButtonState::Held || state == ButtonState::Down;
        // A pushed face draws the glyph one pixel right and down. For example, a glyph found up at
        // (12,8) is expected at (13,9).
        const QPoint at = upPlaces.first() + (pushed ? QPoint(1, 1) : QPoint(0, 0));
        const QImage shown = button->grab().toImage();
        // An enabled glyph is drawn whole but for its keyed pixels; a disabled one embossed.
        if (state != ButtonState::Disabled)
            QCOMPARE(PlacesOfGlyph(shown, glyph, key), QList<QPoint>{at});
        // The same button in the same state with nothing on its face.
        button->SetGlyph(QImage());
        // bnClear has the caption "Clear". It is cleared too, so the reference face has no text
        // over the glyph's area.
        button->Caption.clear();
        const QImage face = button->grab().toImage();

        int keyed = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                if (Rgb(glyph, {x, y}) != key)
                    continue;
                ++keyed;
                const QPoint p = at + QPoint(x, y);
                // Whatever the state, no keyed pixel may show the key colour itself.
                if (Rgb(shown, p) == key)
                    QFAIL(qPrintable(QStringLiteral("glyph pixel (%1,%2) shows its key colour %3")
                                         .arg(x)
                                         .arg(y)
                                         .arg(key, 6, 16, QLatin1Char('0'))));
                // An enabled button must show the bare face exactly under keyed pixels. A disabled
                // one is checked only against the key colour, since embossing repaints those
                // places.
                if (state != ButtonState::Disabled && Rgb(shown, p) != Rgb(face, p))
                    QFAIL(qPrintable(QStringLiteral("glyph pixel (%1,%2) shows %3, not the face's %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(Rgb(shown, p), 6, 16, QLatin1Char('0'))
                                         .arg(Rgb(face, p), 6, 16, QLatin1Char('0'))));
            }
        }
        // Without at least one keyed pixel the loop above would check nothing.
        QVERIFY(keyed > 0);
        // Releasing at (-30,-30), outside the button, ends the held press without firing it. The
        // window is left with no button held.
        if (state == ButtonState::Held)
            ReleasePointer(button, Qt::LeftButton, QPoint(-30, -30));
    }

    // A disabled glyph is the silhouette of its pure black pixels that are not keyed out,
    // a shadow over a highlight one pixel down and right; everything else shows the face.
    void disabledGlyphsEmbossTheirUnkeyedBlackPixels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("keyIsBlack");
        for (const char* name : {"bnPaint", "bnDraw", "bnLine", "bnSquare"})
            QTest::addRow("%s", name) << name << false;
        QTest::addRow("bnCircle") << "bnCircle" << true;
    }
    void disabledGlyphsEmbossTheirUnkeyedBlackPixels()
    {
        QFETCH(QString, name);
        QFETCH(bool, keyIsBlack);
        auto* button = fmMain->findChild<TSpeedButton*>(name);
        QVERIFY(button);
        // All five rows name tools that start disabled.
        QVERIFY(!button->isEnabled());
        const QImage glyph = button->Glyph();
        const QRgb key = Rgb(glyph, {0, glyph.height() - 1});
        QCOMPARE(key == 0, keyIsBlack);
        button->setEnabled(true);
        // The glyph's place is found with the button enabled and up. The disabled drawing is
        // checked at that same unshifted place.
        const QList<QPoint> places = PlacesOfGlyph(button->grab().toImage(), glyph, key);
        QCOMPARE(places.size(), 1);
        const QPoint at = places.first();
        button->setEnabled(false);
        const QImage shown = button->grab().toImage();
        button->SetGlyph(QImage());
        const QImage face = button->grab().toImage();

        // A pixel counts only when it is inside the glyph, pure black and not the key. With a
        // black key nothing counts, so the silhouette stays 0.
        const auto black = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < glyph.width() && y < glyph.height() && Rgb(glyph, {x, y}) == 0 && key != 0;
        };
        // Alpha is dropped from both colours so they compare with the RGB-only values read from
        // the grabs.
        const QRgb shadow = button->palette().color(QPalette::Dark).rgb() & 0xFFFFFF;
        const QRgb highlight = button->palette().color(QPalette::Light).rgb() & 0xFFFFFF;
        int silhouette = 0;
        // The loops run one column and one row past the glyph to cover the highlight, which lies
        // one pixel down and right.
        for (int y = 0; y <= glyph.height(); ++y) {
            for (int x = 0; x <= glyph.width(); ++x) {
                const QPoint p = at + QPoint(x, y);
                // Shadow wins over highlight. For a glyph whose only black pixel is (3,3), (3,3)
                // must show the shadow, (4,4) the highlight, and every other place the face.
                const QRgb expected = black(x, y) ? shadow : black(x - 1, y - 1) ? highlight : Rgb(face, p);
                silhouette += black(x, y);
                if (Rgb(shown, p) != expected)
                    QFAIL(qPrintable(QStringLiteral("glyph pixel (%1,%2) shows %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(Rgb(shown, p), 6, 16, QLatin1Char('0'))
                                         .arg(expected, 6, 16, QLatin1Char('0'))));
            }
        }
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += Rgb(shown, {x, y}) != Rgb(face, {x, y});
        // With a black key there is nothing to emboss, so at most 4 pixels may differ from the
        // bare face. Otherwise at least 20 black pixels must exist, and at least as many pixels
        // must differ.
        if (keyIsBlack)
            QVERIFY2(differing <= 4, qPrintable(QStringLiteral("%1 pixels differ from the bare face").arg(differing)));
        else
            QVERIFY(silhouette >= 20 && differing >= silhouette);
    }

    void toolButtonsFormOneGroup()
    {
        TfmMain* f = fmMain;
        // Clicking fill takes the down state from spray. Clicking a down button again keeps it
        // down, and a click on the disabled bnLine changes nothing.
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
        // The release happens 30 pixels above the button, so Clear must not run and no picture may
        // be created.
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
        // The expected picture matches the view's 610 by 453 pixels. Stamping at (-20,460),
        // outside it, must give the same clipped result as the window.
        painting::Bitmap expected(610, 453);
        const QPoint path[] = {{100, 100}, {101, 100}, {103, 101}, {110, 104}, {300, 200}, {-20, 460}};
        PressPointer(fmMain->imMain, Qt::LeftButton, path[0]);
        painting::SprayStamp(expected.DrawingCanvas(), path[0].x(), path[0].y(), painting::clBlack);
        for (std::size_t i = 1; i < std::size(path); ++i) {
            MovePointer(fmMain->imMain, path[i]);
            painting::SprayStamp(expected.DrawingCanvas(), path[i].x(), path[i].y(), painting::clBlack);
        }
        ReleasePointer(fmMain->imMain, Qt::LeftButton, path[std::size(path) - 1]);
        // Painting is the global stroke flag, and a release must clear it.
        QVERIFY(!Painting);
        ExpectSamePixels(Picture(), expected.Content());

        // Moves with no button held paint nothing.
        MovePointer(fmMain->imMain, QPoint(400, 300));
        // The move without a held button must leave the expected picture unchanged.
        ExpectSamePixels(Picture(), expected.Content());
    }

    void everyButtonPressSpraysAndADoubleClickSpraysTwice_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    // Two stamps at the same point are expected, so each press of the double click sprays once,
    // whichever button is used.
    void everyButtonPressSpraysAndADoubleClickSpraysTwice()
    {
        QFETCH(Qt::MouseButton, button);
        painting::Bitmap expected(610, 453);
        DoubleClickPointer(fmMain->imMain, button, QPoint(50, 60));
        painting::SprayStamp(expected.DrawingCanvas(), 50, 60, painting::clBlack);
        painting::SprayStamp(expected.DrawingCanvas(), 50, 60, painting::clBlack);
        ExpectSamePixels(Picture(), expected.Content());
        QVERIFY(!Painting);
    }

    // The right-button stroke stamps at its press and at the move to (700,30) beyond the view.
    // After the release, the move to (200,200) must add nothing.
    void aStrokeOfAnyButtonEndsWhenItsButtonIsReleasedOutsideTheView()
    {
        PressPointer(fmMain->imMain, Qt::RightButton, QPoint(30, 30));
        MovePointer(fmMain->imMain, QPoint(700, 30));
        ReleasePointer(fmMain->imMain, Qt::RightButton, QPoint(700, 30));
        QVERIFY(!Painting);
        painting::Bitmap expected(610, 453);
        painting::SprayStamp(expected.DrawingCanvas(), 30, 30, painting::clBlack);
        painting::SprayStamp(expected.DrawingCanvas(), 700, 30, painting::clBlack);
        MovePointer(fmMain->imMain, QPoint(200, 200));
        ExpectSamePixels(Picture(), expected.Content());
    }

    // A window that takes the pointer in the middle of a drag, a modal dialog or a menu, gets
    // the moves over the main window meanwhile: the view paints nothing under it.
    void aDragPaintsNothingWhileAnotherWindowHasThePointer_data()
    {
        QTest::addColumn<bool>("modal");
        QTest::newRow("modal dialog") << true;
        QTest::newRow("menu") << false;
    }
    // ModalSteps runs its step once when the colour dialog becomes modal, and Done reports 1. The
    // move is sent while the dialog or the File menu holds the pointer, so only the stamps at x
    // 100 and 120 may appear.
    void aDragPaintsNothingWhileAnotherWindowHasThePointer()
    {
        QFETCH(bool, modal);
        fmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fmMain));
        painting::Bitmap expected(610, 453);
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(100, 100));
        MovePointer(fmMain->imMain, QPoint(120, 100));
        for (int x : {100, 120})
            painting::SprayStamp(expected.DrawingCanvas(), x, 100, painting::clBlack);
        if (modal) {
            ModalSteps steps([](QWidget*) { MovePointer(fmMain->imMain, QPoint(200, 150)); });
            fmMain->dlgColor->Execute();
            QCOMPARE(steps.Done(), std::size_t(1));
        } else {
            QTest::keyClick(fmMain, Qt::Key_F, Qt::AltModifier);
            QTRY_VERIFY(QApplication::activePopupWidget() == fmMain->miFile->DropDown());
            MovePointer(fmMain->imMain, QPoint(200, 150));
            QTest::keyClick(fmMain->miFile->DropDown(), Qt::Key_Escape);
            QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        }
        ExpectSamePixels(Picture(), expected.Content());
        // The release ends the stroke so cleanup starts from no drag.
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(200, 150));
    }

    // Spray is the default tool, so the first press sprays a disc. After bnFill is chosen, the
    // press at (5,5) floods the colour found there with black. The drag to (20,20) adds nothing,
    // since only the press fills.
    void fillFloodsTheRegionUnderThePress()
    {
        // A sprayed disc, then a fill of the white around it.
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        Click(fmMain->bnFill);
        painting::Bitmap expected(610, 453);
        painting::SprayStamp(expected.DrawingCanvas(), 300, 200, painting::clBlack);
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
        // Before any picture exists, the view shows the panel's button face colour.
        QCOMPARE(before.pixelColor(300, 200), face);

        fmMain->dlgColor->Color = 0x0000FF;
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(300, 200));
        // Narrowing the bitmap to 200 columns shows pixels drawn unscaled. (199,200) shows the
        // picture's pixel, while (200,200) and (300,200) show the face.
        fmMain->imMain->Picture()->Bitmap()->SetWidth(200);
        QImage shown = fmMain->imMain->grab().toImage();
        const painting::Image& picture = Picture();
        for (QPoint p : {QPoint(0, 0), QPoint(199, 200), QPoint(190, 210), QPoint(150, 452)})
            QCOMPARE(shown.pixelColor(p), ToQColor(picture.Pixel(p.x(), p.y())));
        QCOMPARE(shown.pixelColor(200, 200), face);
        QCOMPARE(shown.pixelColor(300, 200), face);
    }

    // Rows of every width, from the first column and from further in: the rows converted
    // eight or sixteen pixels at a time and their last few alike.
    void picturePixelsReachQtAsTheirColors()
    {
        painting::Image image(41, 2, painting::DisplayFormat());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 41; ++x)
                image.Row(y)[x] = painting::TColor((x * 0x0A1B2C + y * 0x332211) & 0xFFFFFF);
        // Starting at columns 0 and 3 with every width that fits gives 41 plus 38, or 79,
        // conversions. Each is checked pixel by pixel with alpha forced opaque.
        for (int left : {0, 3}) {
            for (int width = 1; left + width <= 41; ++width) {
                const QImage converted = ToQImage(image, QRect(left, 0, width, 2));
                QCOMPARE(converted.size(), QSize(width, 2));
                for (int y = 0; y < 2; ++y) {
                    const auto* row = reinterpret_cast<const QRgb*>(converted.constScanLine(y));
                    for (int x = 0; x < width; ++x)
                        QCOMPARE(row[x], 0xFF000000u | ToQColor(image.Pixel(left + x, y)).rgb());
                }
            }
        }
    }

    // Panel 1 shows the pointer as "(x,y)". During a drag it keeps reading beyond the view,
    // negative values included, while panel 0 stays empty.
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
        // Each number is the index of the character taken as the access key, or -1 for none. "Save
        // As..." gets 1 because S is taken and 'a' is free. In the digits row, "11" and "..." get
        // -1. "ABC" gets 1 because 'a' already took A.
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
        // Help is disabled, so Alt+H opens no menu.
        QTest::keyClick(fmMain, Qt::Key_H, Qt::AltModifier);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QTest::keyClick(fmMain, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() == fmMain->miFile->DropDown());
        // N in the File menu runs New, which makes a picture the size of the window's Width and
        // Height.
        QTest::keyClick(fmMain->miFile->DropDown(), Qt::Key_N);
        QTRY_VERIFY(fmMain->imMain->Picture()->Graphic() != nullptr);
        QCOMPARE(fmMain->imMain->Picture()->Graphic()->Width(), fmMain->Width());
        QCOMPARE(fmMain->imMain->Picture()->Graphic()->Height(), fmMain->Height());
    }

    void aFailureIsShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The expected rule is that a full stop is added when the last character sorts after '.'.
        // "Why?" becomes "Why?." because '?' comes after '.'. "(none)" stays as it is because ')'
        // comes before '.'. "Done." and the empty message are left unchanged.
        QTest::newRow("letter gets a full stop") << "Stream read error"
                                                 << "Stream read error.";
        QTest::newRow("full stop stays single") << "Done."
                                                << "Done.";
        QTest::newRow("question mark sorts after the stop") << "Why?"
                                                            << "Why?.";
        QTest::newRow("bracket sorts before it") << "(none)"
                                                 << "(none)";
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void aFailureIsShownAndTheProgramGoesOn()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool later = false;
        // ErrorBoxOf runs the lambda and hands back the error box's text, caption and icon.
        QString text = ErrorBoxOf(
            [&] {
                Dispatch([&] { throw painting::PaintError(message.toStdString()); });
                // Reaching this line shows that Dispatch returned after reporting the error, so
                // the program goes on.
                later = true;
            },
            &caption, &icon);
        QCOMPARE(text, shown);
        QCOMPARE(caption, QStringLiteral("Quillo Paint"));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(later);
    }

    void aFailureDuringALeftDragEndsTheStroke()
    {
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(10, 10));
        // The left press starts a stroke.
        QVERIFY(Painting);
        ErrorBoxOf([] { Dispatch([] { throw painting::PaintError("Boom"); }); });
        // The error thrown mid-drag must clear the stroke flag.
        QVERIFY(!Painting);
    }

    void aMissingFormDescriptionIsReported()
    {
        fmMissing = reinterpret_cast<TfmMissing*>(1);
        QString text = ErrorBoxOf([&] { Application->CreateForm(fmMissing); });
        QCOMPARE(text, QStringLiteral("Resource TFMMISSING not found."));
        QVERIFY(fmMissingWasSetWhileBuilt);
        QVERIFY(fmMissing == nullptr);
    }

    void closingTheMainWindowEndsTheRunAtOnce()
    {
        CloseMainWindow();
        Application->CreateForm(fmMain);
        QVERIFY(Application->MainForm() == fmMain);
        // The timer fires once Run's event loop starts: it paints one stamp and closes the main
        // window.
        QTimer::singleShot(0, [] {
            PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(100, 100));
            ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(100, 100));
            fmMain->close();
        });
        bool askedSomething = false;
        // Any modal window that appears, such as a question on closing, is noted and closed so Run
        // can still return.
        ModalSteps watch([&](QWidget* modal) {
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

    // After the run above, which leaves the application its main form: this one is a second.
    void theMainWindowIsFoundInItsGlobalWhileItIsBuilt()
    {
        CloseMainWindow();
        GlobalAtEachEvent watch;
        // The filter is installed only around CreateForm. It records where fmMain pointed at each
        // event delivered while the form was being built.
        qApp->installEventFilter(&watch);
        Application->CreateForm(fmMain);
        qApp->removeEventFilter(&watch);
        QVERIFY(fmMain != nullptr);
        QVERIFY(fmMain->imMain != nullptr);
        int atTheForm = 0;
        for (const GlobalAtEachEvent::Seen& seen : watch.seen) {
            if (seen.receiver != static_cast<QObject*>(fmMain))
                continue;
            ++atTheForm;
            // Every event the form received must already find fmMain pointing at it, so CreateForm
            // sets the global before the constructor causes any events.
            QCOMPARE(seen.global, static_cast<void*>(fmMain));
        }
        // Without at least one event at the form, the loop would prove nothing.
        QVERIFY(atTheForm > 0);
    }

    void maximizedLayoutStretchesToTheNewSize()
    {
        fmMain->showMaximized();
        QTRY_VERIFY(fmMain->ClientWidth() > 671);
        TStatusBar* bar = fmMain->StatusBar;
        // The status bar and its last panel stretch to the new client width. The button column
        // keeps its design sizes.
        QCOMPARE(bar->width(), fmMain->ClientWidth());
        QCOMPARE(bar->PanelRect(1).right(), bar->width() - 1);
        QCOMPARE(fmMain->PaButtons->width(), 57);
        QCOMPARE(fmMain->bnSpray->geometry(), QRect(0, 48, 57, 49));
        // The view keeps its 2-pixel inset on each side, so it is the client width less 57 and 4.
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
        // Keys are read only inside the [Desktop Entry] group. section keeps everything after the
        // first '=', so a value that contains '=' stays whole.
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(u'['))
                group = line;
            else if (group == QLatin1String("[Desktop Entry]") && line.contains(u'='))
                entry.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        }
        // The file's base name must match the desktop file name, and the Icon key must use that
        // same name.
        QCOMPARE(QFileInfo(file).completeBaseName(), QGuiApplication::desktopFileName());
        QCOMPARE(entry.value(QStringLiteral("Icon")), QGuiApplication::desktopFileName());
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QCoreApplication::applicationName());
        // The title is checked on the native window, which is what a dock reads.
        QCOMPARE(fmMain->windowHandle()->title(), QStringLiteral("Zorvex Paint [94] Tavik Orle"));
    }
};

// Expands to the main function that runs MainWindowTest.
QUILLO_GUI_TEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
