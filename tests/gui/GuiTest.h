// Helpers for tests that drive the real main window under the offscreen platform.
#pragma once

#include "Application.h"
#include "QPaint.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <type_traits>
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

// While it lives, runs each step on the next modal window other than `under` as it opens
// (for example while a handler waits in it), one window per step, and closes whatever a
// step leaves open, so that a failed check never leaves a dialog waiting.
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
    // One step: the next modal window.
    template <typename Interact>
        requires std::is_invocable_v<Interact, QWidget*>
    explicit ModalSteps(Interact step, QWidget* under = nullptr)
        : ModalSteps(std::vector<Step>{Step(std::move(step))}, under)
    {
    }
    ModalSteps(const ModalSteps&) = delete;
    ModalSteps& operator=(const ModalSteps&) = delete;

    // How many windows came; whether one did.
    std::size_t Done() const { return next_; }
    bool Seen() const { return next_ > 0; }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

// What a user does in the dialogs: a button of the dialog's button box pressed; in the
// file dialog, a name typed into its name box and the dialog confirmed; in the colour
// dialog, a colour typed into its HTML field and the current colour added to the custom ones.
inline void PressButton(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
    QVERIFY(dialog);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(box && box->button(which));
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}
inline QLineEdit* NameBox(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}
inline void TypeName(QFileDialog* dialog, const QString& name)
{
    QLineEdit* edit = NameBox(dialog);
    QVERIFY(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, name);
    if (edit->completer() && edit->completer()->popup())
        edit->completer()->popup()->hide();
}
inline void Confirm(QFileDialog* dialog)
{
    PressButton(dialog,
                dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
}
inline void TypeColor(QColorDialog* dialog, const QString& html)
{
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
            continue;
        edit->selectAll();
        QTest::keyClicks(edit, html);
        return;
    }
    QFAIL("no colour field");
}
inline void AddToCustomColors(QColorDialog* dialog)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().remove(u'&').contains(QLatin1String("Custom Colors"))) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    QFAIL("no custom colour button");
}

// Runs the action, answers the error box it raises with OK, and returns the box's text;
// an empty string when no box opened.
inline QString ErrorBoxOf(const std::function<void()>& action, QString* caption = nullptr,
                          QMessageBox::Icon* icon = nullptr)
{
    QString text;
    ModalSteps watch([&](QWidget* modal) {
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
