// The main window on screens unlike the design's: text at 144 dpi, where the layout grows
// with the text, and device pixels smaller than Qt's logical ones (ratios 2, 1.5, 1.25),
// where the picture is made, shown and painted in device pixels. Each run stands for one
// screen, named by its first argument ("ratio=1.5", "dpi=144"), which sets up Qt for it.
#include "GuiTest.h"

#include "QtColors.h"

#include "Bitmap.h"
#include "SprayStamp.h"

#include <QBackingStore>
#include <QFile>
#include <QFontInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <qpa/qplatformbackingstore.h>
#include <qpa/qwindowsysteminterface.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

struct Screen {
    qreal ratio = 1; // device pixels per logical pixel
    qreal dpi = 96;  // the fonts' resolution
};
Screen kScreen;

bool Near(qreal actual, qreal expected, qreal slack = 1)
{
    return std::abs(actual - expected) <= slack;
}

#define QVERIFY_NEAR(actual, expected, slack)                                                                          \
    QVERIFY2(Near((actual), (expected), (slack)),                                                                      \
             qPrintable(QStringLiteral("%1 is %2, expected %3").arg(#actual).arg(actual).arg(expected)))

void Click(QWidget* widget)
{
    PressPointer(widget, Qt::LeftButton, widget->rect().center());
    ReleasePointer(widget, Qt::LeftButton, widget->rect().center());
}

// What the window shows, in its device pixels, as the window system gets it.
QImage Shown()
{
    fmMain->repaint();
    return fmMain->backingStore()->handle()->toImage();
}

// The pointer as the window system reports it: at a device pixel of the window.
Qt::MouseButtons held;
void DeviceMouse(QPoint device, QEvent::Type type, Qt::MouseButton button = Qt::NoButton)
{
    if (type == QEvent::MouseButtonPress)
        held |= button;
    if (type == QEvent::MouseButtonRelease)
        held &= ~button;
    QWindow* window = fmMain->windowHandle();
    const QPointF global = QPointF(device) + QPointF(window->position()) * kScreen.ratio;
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(window, QPointF(device),
                                                                                          global, held, button, type);
}

// Every place on `shown` where a one-pixel black frame of `size` encloses white.
QList<QPoint> PlacesOfFrame(const QImage& shown, QSize size)
{
    auto black = [&](int x, int y) { return Rgb(shown, {x, y}) == 0; };
    QList<QPoint> places;
    for (int y = 0; y + size.height() <= shown.height(); ++y) {
        for (int x = 0; x + size.width() <= shown.width(); ++x) {
            if (!black(x, y) || !black(x + size.width() - 1, y) || !black(x, y + size.height() - 1))
                continue;
            bool frame = Rgb(shown, {x + 1, y + 1}) == 0xFFFFFF;
            for (int i = 0; frame && i < size.width(); ++i)
                frame = black(x + i, y) && black(x + i, y + size.height() - 1);
            for (int i = 0; frame && i < size.height(); ++i)
                frame = black(x, y + i) && black(x + size.width() - 1, y + i);
            if (frame)
                places.append(QPoint(x, y));
        }
    }
    return places;
}

// The first of the view's `size` pixels, from `origin` on `shown`, that is not the colour
// `want` gives for it, described; empty when every one is.
QString WrongViewPixel(const QImage& shown, QPoint origin, QSize size, const std::function<QRgb(int x, int y)>& want)
{
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb expected = want(x, y);
            const QRgb got = Rgb(shown, origin + QPoint(x, y));
            if (got != expected)
                return QStringLiteral("view pixel (%1,%2) shows %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(got, 6, 16, QLatin1Char('0'))
                    .arg(expected, 6, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

// The first Clear frames the picture in black: where that frame shows is where the view
// shows the picture's top-left pixel.
QPoint ClearAndFindTheView()
{
    Click(fmMain->bnClear);
    const QList<QPoint> places = PlacesOfFrame(Shown(), QSize(Picture().Width(), Picture().Height()));
    if (places.size() != 1)
        qWarning("the picture's frame shows %d times", int(places.size()));
    return places.value(0, QPoint(-1, -1));
}

void RunNew()
{
    fmMain->activateWindow();
    QTRY_VERIFY(fmMain->isActiveWindow());
    QTest::keyClick(fmMain, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() == fmMain->miFile->DropDown());
    QCoreApplication::processEvents();
    QTest::keyClick(fmMain->miFile->DropDown(), Qt::Key_N);
}

} // namespace

class ScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        OpenMainWindow();
        QCOMPARE(fmMain->devicePixelRatioF(), kScreen.ratio);
        CloseMainWindow();
    }
    void init()
    {
        held = {};
        OpenMainWindow();
    }
    void cleanup() { CloseMainWindow(); }

    // Every control scales by the text's growth, edge by edge; the glyphs keep their size.
    void layoutGrowsWithTheText()
    {
        TfmMain* f = fmMain;
        QFont design = f->font();
        design.setPixelSize(11);
        const qreal s = QFontMetricsF(f->font(), f).height() / QFontMetricsF(design).height();
        QVERIFY_NEAR(s, kScreen.dpi / 96, 0.1);
        if (kScreen.dpi == 96)
            QCOMPARE(s, 1.0);
        QVERIFY_NEAR(QFontInfo(f->font()).pixelSize(), 11 * kScreen.dpi / 96, 1);
        QVERIFY_NEAR(f->ClientWidth(), 671 * s, 1);
        QVERIFY_NEAR(f->ClientHeight(), 475 * s, 1);
        QVERIFY_NEAR(f->PaButtons->width(), 57 * s, 1);
        QCOMPARE(f->PaButtons->height(), f->StatusBar->y());
        QVERIFY_NEAR(f->StatusBar->height(), 18 * s, 1);
        QCOMPARE(f->StatusBar->geometry().bottom(), f->ClientHeight() - 1);
        QCOMPARE(f->PaPaint->geometry(),
                 QRect(f->PaButtons->width(), 0, f->ClientWidth() - f->PaButtons->width(), f->StatusBar->y()));
        QCOMPARE(f->imMain->geometry(), f->PaPaint->rect().adjusted(2, 2, -2, -2));
        // The painting panel grows; its bevels stay a pixel each.
        QVERIFY_NEAR(f->imMain->width(), 614 * s - 4, 2);
        QVERIFY_NEAR(f->imMain->height(), 457 * s - 4, 2);
        QVERIFY_NEAR(f->StatusBar->PanelRect(0).width(), 350 * s, 1);
        QCOMPARE(f->StatusBar->PanelRect(1).right(), f->StatusBar->width() - 1);

        TSpeedButton* const column[] = {f->bnPaint, f->bnSpray,  f->bnDraw,   f->bnLine,
                                        f->bnFill,  f->bnCircle, f->bnSquare, f->bnPal};
        for (std::size_t i = 0; i < std::size(column); ++i) {
            const QRect r = column[i]->geometry();
            QCOMPARE(r.left(), 0);
            QCOMPARE(r.width(), f->PaButtons->width());
            QVERIFY_NEAR(r.top(), 48 * int(i) * s, 1);
            QVERIFY_NEAR(r.height(), 49 * s, 1);
            // Neighbours still overlap, by the design's pixel grown.
            if (i + 1 < std::size(column)) {
                const int overlap = r.bottom() + 1 - column[i + 1]->y();
                QVERIFY2(overlap >= 1 && overlap <= std::ceil(s), qPrintable(QString::number(overlap)));
            }
        }
        QVERIFY_NEAR(f->bnClear->y(), 408 * s, 1);
        QVERIFY_NEAR(f->bnClear->height(), 49 * s, 1);

        // In logical pixels a glyph is found as it is, at the middle of its button.
        if (kScreen.ratio == 1) {
            for (TSpeedButton* button : {f->bnSpray, f->bnFill, f->bnPal}) {
                const QImage glyph = button->Glyph();
                const QList<QPoint> places = PlacesOfGlyph(button->grab().toImage(), glyph, Rgb(glyph, {0, 31}));
                const QPoint middle((button->width() - 32) / 2, (button->height() - 32) / 2);
                QCOMPARE(places, QList<QPoint>{middle + (button->Down() ? QPoint(1, 1) : QPoint())});
            }
        }
    }

    void aNewPictureTakesTheViewsDevicePixels_data()
    {
        QTest::addColumn<bool>("byPress");
        QTest::newRow("first clear") << false;
        QTest::newRow("first press") << true;
    }
    void aNewPictureTakesTheViewsDevicePixels()
    {
        QFETCH(bool, byPress);
        TImage* view = fmMain->imMain;
        QVERIFY_NEAR(view->Width(), view->width() * kScreen.ratio, 1);
        QVERIFY_NEAR(view->Height(), view->height() * kScreen.ratio, 1);
        if (kScreen.ratio == 2)
            QCOMPARE(QSize(view->Width(), view->Height()), QSize(1220, 906));
        if (byPress)
            Click(view);
        else
            Click(fmMain->bnClear);
        QCOMPARE(QSize(Picture().Width(), Picture().Height()), QSize(view->Width(), view->Height()));
    }

    void newTakesTheOuterSizeInDevicePixels()
    {
        RunNew();
        QTRY_VERIFY(fmMain->imMain->Picture()->Graphic() != nullptr);
        QCOMPARE(QSize(Picture().Width(), Picture().Height()), QSize(fmMain->Width(), fmMain->Height()));
        QVERIFY_NEAR(fmMain->Width(), fmMain->frameGeometry().width() * kScreen.ratio, 2);
        QVERIFY_NEAR(fmMain->Height(), fmMain->frameGeometry().height() * kScreen.ratio, 2);
    }

    // The pointer's device pixel is the picture's pixel: the readout names it and the spray's
    // disc, 50 of those pixels in radius, is centred on it.
    void thePointersDevicePixelIsThePictureCoordinate_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("top left") << QPoint(0, 0);
        QTest::newRow("odd") << QPoint(101, 57);
        QTest::newRow("even") << QPoint(300, 222);
        QTest::newRow("bottom right") << QPoint(-1, -1);
    }
    void thePointersDevicePixelIsThePictureCoordinate()
    {
        QFETCH(QPoint, at);
        const QPoint origin = ClearAndFindTheView();
        QVERIFY(origin.x() >= 0);
        const int width = Picture().Width(), height = Picture().Height();
        if (at == QPoint(-1, -1))
            at = QPoint(width - 1, height - 1);

        DeviceMouse(origin + at, QEvent::MouseMove);
        QCOMPARE(fmMain->StatusBar->PanelText(1), QStringLiteral("(%1,%2)").arg(at.x()).arg(at.y()));
        DeviceMouse(origin + at, QEvent::MouseButtonPress, Qt::LeftButton);
        DeviceMouse(origin + at, QEvent::MouseButtonRelease, Qt::LeftButton);
        painting::Bitmap expected(width, height);
        expected.DrawingCanvas().Rectangle(0, 0, width, height);
        painting::SprayStamp(expected.DrawingCanvas(), at.x(), at.y(), painting::clBlack);
        ExpectSamePixels(Picture(), expected.Content());
    }

    // Qt gives the pointer to the widget under its logical position rounded; the view still
    // takes the pointer over exactly its own device pixels.
    void theDevicePixelsJustOutsideTheViewAreNotIts()
    {
        const QPoint origin = ClearAndFindTheView();
        QVERIFY(origin.x() >= 0);
        const int width = Picture().Width(), height = Picture().Height();
        DeviceMouse(origin + QPoint(5, 5), QEvent::MouseMove);
        for (QPoint outside : {QPoint(-1, 6), QPoint(6, -1), QPoint(width, 7), QPoint(8, height)}) {
            DeviceMouse(origin + outside, QEvent::MouseMove);
            QCOMPARE(fmMain->StatusBar->PanelText(1), QStringLiteral("(5,5)"));
            DeviceMouse(origin + outside, QEvent::MouseButtonPress, Qt::LeftButton);
            DeviceMouse(origin + outside, QEvent::MouseButtonRelease, Qt::LeftButton);
            QVERIFY(!Painting);
        }
        painting::Bitmap expected(width, height);
        expected.DrawingCanvas().Rectangle(0, 0, width, height);
        ExpectSamePixels(Picture(), expected.Content());
    }

    void aDragBeyondTheViewReadsOnInDevicePixels()
    {
        const QPoint origin = ClearAndFindTheView();
        QVERIFY(origin.x() >= 0);
        DeviceMouse(origin + QPoint(10, 17), QEvent::MouseButtonPress, Qt::LeftButton);
        DeviceMouse(origin + QPoint(-3, 17), QEvent::MouseMove);
        QCOMPARE(fmMain->StatusBar->PanelText(1), QStringLiteral("(-3,17)"));
        const int right = Picture().Width() + 7;
        DeviceMouse(origin + QPoint(right, -5), QEvent::MouseMove);
        QCOMPARE(fmMain->StatusBar->PanelText(1), QStringLiteral("(%1,-5)").arg(right));
        DeviceMouse(origin + QPoint(right, -5), QEvent::MouseButtonRelease, Qt::LeftButton);
        QVERIFY(!Painting);
    }

    // Each move repaints only what it changed, the readout and the stamp's square: after a
    // stroke the window shows the picture pixel for pixel, and the readout as a window that
    // draws that text for the first time shows it.
    void aStrokeRepaintsEveryPixelItChanged()
    {
        const QPoint origin = ClearAndFindTheView();
        QVERIFY(origin.x() >= 0);
        fmMain->dlgColor->Color = 0xFF8000;
        QPoint at(40, 30);
        DeviceMouse(origin + at, QEvent::MouseButtonPress, Qt::LeftButton);
        for (int i = 0; i < 60; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            at += QPoint(7 + i % 3, i % 5 == 0 ? -4 : 5);
            DeviceMouse(origin + at, QEvent::MouseMove);
        }
        DeviceMouse(origin + at, QEvent::MouseButtonRelease, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const QImage shown = fmMain->backingStore()->handle()->toImage();

        const painting::Image& picture = Picture();
        const QString wrong =
            WrongViewPixel(shown, origin, QSize(picture.Width(), picture.Height()),
                           [&](int x, int y) { return ToQColor(picture.Pixel(x, y)).rgb() & 0xFFFFFF; });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        const QString readout = fmMain->StatusBar->PanelText(1);
        QCOMPARE(readout, QStringLiteral("(%1,%2)").arg(at.x()).arg(at.y()));
        TfmMain fresh;
        fresh.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCOMPARE(fresh.size(), fmMain->size());
        fresh.StatusBar->SetPanelText(1, readout);
        // The whole bar, not only what the change marked.
        fresh.StatusBar->repaint();
        const QImage expected = fresh.backingStore()->handle()->toImage();
        // A device row the bar shares with the controls above shows whichever painted it last.
        const int top = int(std::ceil(fmMain->StatusBar->mapTo(fmMain, QPoint(0, 0)).y() * kScreen.ratio));
        const QRect bar(0, top, shown.width(), shown.height() - top);
        QCOMPARE(shown.copy(bar), expected.copy(bar));
    }

    // A widget laid over the view keeps its pixels while a stroke paints under it: each
    // move's repaint draws only what shows of the view.
    void aStrokeUnderAnotherWidgetLeavesItShown()
    {
        const QPoint origin = ClearAndFindTheView();
        QVERIFY(origin.x() >= 0);
        struct Cover : QWidget {
            using QWidget::QWidget;
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x12, 0x34, 0x56)); }
        } cover(fmMain->PaPaint);
        cover.setGeometry(QRect(fmMain->imMain->geometry().topLeft() + QPoint(40, 30), QSize(60, 40)));
        cover.show();
        cover.repaint();
        // The cover's device pixels on the view, less any its rounded edges share.
        const QRect logical(cover.pos() - fmMain->imMain->pos(), cover.size());
        const QRect under(
            QPoint(int(std::ceil(logical.left() * kScreen.ratio)) + 1,
                   int(std::ceil(logical.top() * kScreen.ratio)) + 1),
            QPoint(int((logical.right() + 1) * kScreen.ratio) - 2, int((logical.bottom() + 1) * kScreen.ratio) - 2));
        const QPoint start = under.topLeft() - QPoint(20, 0);
        DeviceMouse(origin + start, QEvent::MouseButtonPress, Qt::LeftButton);
        for (const QPoint at : {under.center(), under.bottomRight(), start})
            DeviceMouse(origin + at, QEvent::MouseMove);
        DeviceMouse(origin + start, QEvent::MouseButtonRelease, Qt::LeftButton);
        QVERIFY(Picture().Pixel(under.center().x(), under.center().y()) != painting::clWhite);

        const QImage shown = fmMain->backingStore()->handle()->toImage();
        for (int y = under.top(); y <= under.bottom(); ++y)
            for (int x = under.left(); x <= under.right(); ++x)
                if (Rgb(shown, origin + QPoint(x, y)) != 0x123456)
                    QFAIL(qPrintable(QStringLiteral("the cover shows %1 at view pixel (%2,%3)")
                                         .arg(Rgb(shown, origin + QPoint(x, y)), 6, 16, QLatin1Char('0'))
                                         .arg(x)
                                         .arg(y)));
    }

    // One picture pixel on each device pixel: no blur, no pixel drawn wider than another; the
    // panel's face beyond a picture narrower than the view.
    void theViewShowsOnePicturePixelPerDevicePixel()
    {
        const QPoint origin = ClearAndFindTheView();
        QVERIFY(origin.x() >= 0);
        const int width = Picture().Width(), height = Picture().Height();
        const struct {
            QPoint at;
            painting::TColor color;
        } stamps[] = {{{60, 70}, 0x0000FF}, {{61, 140}, 0x00FF00}, {{width - 30, height - 41}, 0xFF8000}};
        for (const auto& stamp : stamps) {
            fmMain->dlgColor->Color = stamp.color;
            DeviceMouse(origin + stamp.at, QEvent::MouseButtonPress, Qt::LeftButton);
            DeviceMouse(origin + stamp.at, QEvent::MouseButtonRelease, Qt::LeftButton);
        }
        const int narrower = width - 37;
        fmMain->imMain->Picture()->Bitmap()->SetWidth(narrower);

        const QImage shown = Shown();
        const painting::Image& picture = Picture();
        const QRgb face = fmMain->PaPaint->palette().color(QPalette::Button).rgb() & 0xFFFFFF;
        const QString wrong = WrongViewPixel(shown, origin, QSize(width, height), [&](int x, int y) {
            return x < narrower ? ToQColor(picture.Pixel(x, y)).rgb() & 0xFFFFFF : face;
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QList<char*> args(argv, argv + argc);
    const QByteArray screen = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (screen.startsWith("ratio=")) {
        kScreen.ratio = screen.mid(6).toDouble();
        qputenv("QT_SCALE_FACTOR", screen.mid(6));
        args.removeAt(1);
    } else if (screen.startsWith("dpi=")) {
        // Fonts at a higher resolution, with Qt's own scaling off, as X11's Xft.dpi gives them
        // to programs that leave the scaling to the fonts.
        const int dpi = screen.mid(4).toInt();
        kScreen.dpi = dpi;
        QFile config(dir.filePath(QStringLiteral("screens.json")));
        if (!config.open(QIODevice::WriteOnly))
            return 1;
        config.write(QStringLiteral(R"({"screens": [{"name": "text", "x": 0, "y": 0, "width": 1920,
            "height": 1200, "logicalDpi": %1, "logicalBaseDpi": 96, "dpr": 1}]})")
                         .arg(dpi)
                         .toUtf8());
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        args.removeAt(1);
    }
    int count = int(args.size());
    TApplication application(count, args.data());
    Application->SetTitle(QStringLiteral("Quillo Paint"));
    ScreenTest test;
    return QTest::qExec(&test, count, args.data());
}

#include "test_screens.moc"
