// Helpers for tests that drive the real main window under the offscreen platform.
#pragma once

#include "Application.h"
#include "QPaint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

// A fresh main window for each test, built from the real form description.
inline TfmMain* OpenMainWindow()
{
    Painting = false;
    fmMain = new TfmMain;
    fmMain->Show();
    if (!QTest::qWaitForWindowExposed(fmMain))
        qWarning("main window not exposed");
    return fmMain;
}

// The main window, shown and active, as a user finds it before typing.
inline TfmMain* OpenActiveMainWindow()
{
    OpenMainWindow();
    fmMain->activateWindow();
    if (!QTest::qWaitForWindowActive(fmMain))
        qWarning("main window not active");
    return fmMain;
}

inline void CloseMainWindow()
{
    delete fmMain;
    fmMain = nullptr;
}

// Moves the pointer through the window, as the window system does, so that a move with no
// button held reaches the control under the pointer and a held button's grab is honoured.
inline void MovePointer(QWidget* widget, QPoint position)
{
    QWidget* window = widget->window();
    QTest::mouseMove(window->windowHandle(), widget->mapTo(window, position));
}
inline void PressPointer(QWidget* widget, Qt::MouseButton button, QPoint position)
{
    QWidget* window = widget->window();
    QTest::mousePress(window->windowHandle(), button, {}, widget->mapTo(window, position));
}
inline void ReleasePointer(QWidget* widget, Qt::MouseButton button, QPoint position)
{
    QWidget* window = widget->window();
    QTest::mouseRelease(window->windowHandle(), button, {}, widget->mapTo(window, position));
}
// Two clicks in quick succession, as the window system reports a double-click.
inline void DoubleClickPointer(QWidget* widget, Qt::MouseButton button, QPoint position)
{
    QWidget* window = widget->window();
    QTest::mouseDClick(window->windowHandle(), button, {}, widget->mapTo(window, position));
}

inline const painting::Image& Picture()
{
    return fmMain->imMain->Picture()->Graphic()->Content();
}

// Every pixel of the picture in the window, row by row, to compare before and after.
inline std::vector<painting::TColor> AllPixels()
{
    std::vector<painting::TColor> all;
    for (int y = 0; y < Picture().Height(); ++y)
        all.insert(all.end(), Picture().Row(y), Picture().Row(y) + Picture().Width());
    return all;
}

inline QRgb Rgb(const QImage& image, QPoint at)
{
    return image.pixel(at) & 0xFFFFFF;
}

// Every place on `shown` where all the glyph's pixels but its keyed ones are drawn as they are.
inline QList<QPoint> PlacesOfGlyph(const QImage& shown, const QImage& glyph, QRgb key)
{
    QList<QPoint> places;
    for (int oy = 0; oy + glyph.height() <= shown.height(); ++oy) {
        for (int ox = 0; ox + glyph.width() <= shown.width(); ++ox) {
            bool matches = true;
            for (int y = 0; matches && y < glyph.height(); ++y)
                for (int x = 0; matches && x < glyph.width(); ++x)
                    if (Rgb(glyph, {x, y}) != key)
                        matches = Rgb(shown, {ox + x, oy + y}) == Rgb(glyph, {x, y});
            if (matches)
                places.append(QPoint(ox, oy));
        }
    }
    return places;
}

// Pixel-exact comparison, naming the first pixel that differs.
inline void ExpectSamePixels(const painting::Image& actual, const painting::Image& expected)
{
    QCOMPARE(actual.Width(), expected.Width());
    QCOMPARE(actual.Height(), expected.Height());
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if (actual.Pixel(x, y) != expected.Pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel (%1,%2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(actual.Pixel(x, y), 6, 16, QLatin1Char('0'))
                                     .arg(expected.Pixel(x, y), 6, 16, QLatin1Char('0'))));
}

// While it lives, runs `interact` once on the next modal window as soon as it opens (for
// example while a handler waits in it).
class ModalWatch {
public:
    explicit ModalWatch(std::function<void(QWidget*)> interact) : interact_(std::move(interact))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer_.stop();
                interact_(modal);
            }
        });
        timer_.start(5);
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

private:
    std::function<void(QWidget*)> interact_;
    QTimer timer_;
};

// Runs each step on the next modal window other than `under` as it opens, one window per
// step, and closes whatever a step leaves open, so that a failed check never leaves a dialog
// waiting.
class ModalSteps {
public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalSteps(std::vector<Step> steps, QWidget* under = nullptr) : steps_(std::move(steps)), last_(under)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == last_.data() || next_ >= steps_.size())
                return;
            last_ = modal;
            steps_[next_++](modal);
            if (last_ && last_->isVisible()) {
                if (auto* dialog = qobject_cast<QDialog*>(last_.data()))
                    dialog->reject();
                else
                    last_->close();
            }
        });
        timer_.start(5);
    }
    // How many windows came.
    std::size_t Done() const { return next_; }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

// One step of ModalSteps.
class NextModal : public ModalSteps {
public:
    explicit NextModal(Step interact, QWidget* under = nullptr) : ModalSteps({std::move(interact)}, under) {}
    bool Seen() const { return Done() > 0; }
};

// Runs the action, answers the error box it raises with OK, and returns the box's text;
// an empty string when no box opened.
inline QString ErrorBoxOf(const std::function<void()>& action, QString* caption = nullptr,
                          QMessageBox::Icon* icon = nullptr)
{
    QString text;
    ModalWatch watch([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        text = box->text();
        if (caption)
            *caption = box->windowTitle();
        if (icon)
            *icon = box->icon();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    action();
    return text;
}

#define QUILLO_GUI_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        TApplication application(argc, argv);                                                                          \
        Application->SetTitle(QStringLiteral("Quillo Paint"));                                                         \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
