// The main window as assistive technology meets it through Qt's accessibility interfaces:
// the tree of controls with their roles, names and states, the buttons' press action, the
// picture's description, and the position readout with the events that announce changes.
#include "GuiTest.h"

#include <QAccessible>
#include <QColorDialog>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <vector>

namespace {

struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    QObject* object;
    bool checkedChanged;
};
std::vector<Heard> heard;

// Switches the platform's accessibility on or off, as a screen reader starting or quitting does.
// Only while it is on does Qt hand events on, here to the update handler.
void SetListening(bool listening)
{
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(listening);
}

// Stands in for the platform's bridge: every event the program sends ends up here.
void Listen(QAccessibleEvent* event)
{
    QAccessibleInterface* iface = event->accessibleInterface();
    const bool checked = event->type() == QAccessible::StateChanged
                      && static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked;
    heard.push_back({event->type(), iface ? iface->role() : QAccessible::NoRole,
                     iface ? iface->text(QAccessible::Name) : QString(), event->object(), checked});
}

std::vector<Heard> HeardOf(QAccessible::Event type)
{
    std::vector<Heard> found;
    for (const Heard& h : heard)
        if (h.type == type)
            found.push_back(h);
    return found;
}

QAccessibleInterface* Accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Whether the interface is in the tree below `root`, found the way a screen reader walks it.
bool InTree(QAccessibleInterface* root, QAccessibleInterface* wanted)
{
    if (root == wanted)
        return true;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i); child && InTree(child, wanted))
            return true;
    return false;
}

void Click(QWidget* widget)
{
    PressPointer(widget, Qt::LeftButton, widget->rect().center());
    ReleasePointer(widget, Qt::LeftButton, widget->rect().center());
}

void Press(QWidget* button)
{
    Accessible(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QGuiApplicationPrivate::platformIntegration()->accessibility());
        QAccessible::installUpdateHandler(Listen);
    }
    void init()
    {
        OpenMainWindow();
        heard.clear();
    }
    void cleanup()
    {
        SetListening(false);
        CloseMainWindow();
    }

    void theWindowsTreeHoldsEveryControlWithItsRoleNameAndState()
    {
        TfmMain* f = fmMain;
        QAccessibleInterface* window = Accessible(f);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Zorvex Paint [94] Tavik Orle"));

        struct Expected {
            QWidget* control;
            QAccessible::Role role;
            const char* name;
            bool disabled;
            bool checkable;
            bool checked;
        };
        const Expected controls[] = {
            {f->bnPaint, QAccessible::PushButton, "Brush", true, true, false},
            {f->bnSpray, QAccessible::PushButton, "Spray", false, true, true},
            {f->bnDraw, QAccessible::PushButton, "Pencil", true, true, false},
            {f->bnLine, QAccessible::PushButton, "Line", true, true, false},
            {f->bnFill, QAccessible::PushButton, "Fill", false, true, false},
            {f->bnCircle, QAccessible::PushButton, "Circle", true, true, false},
            {f->bnSquare, QAccessible::PushButton, "Square", true, true, false},
            {f->bnPal, QAccessible::PushButton, "Colour", false, false, false},
            {f->bnClear, QAccessible::PushButton, "Clear", false, false, false},
            {f->imMain, QAccessible::Graphic, "Picture", false, false, false},
            {f->StatusBar, QAccessible::StatusBar, "", false, false, false},
        };
        for (const Expected& e : controls) {
            const QString which = e.control->objectName();
            QAccessibleInterface* iface = Accessible(e.control);
            QVERIFY2(iface && iface->isValid(), qPrintable(which));
            QVERIFY2(InTree(window, iface), qPrintable(which));
            QCOMPARE(iface->role(), e.role);
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(e.name));
            const QAccessible::State state = iface->state();
            QVERIFY2(bool(state.disabled) == e.disabled, qPrintable(which));
            QVERIFY2(bool(state.checkable) == e.checkable, qPrintable(which));
            QVERIFY2(bool(state.checked) == e.checked, qPrintable(which));
            QVERIFY2(!state.invisible, qPrintable(which));
        }

        // The status bar's two panels are read-only text, the readout empty until the pointer moves.
        QAccessibleInterface* bar = Accessible(f->StatusBar);
        QCOMPARE(bar->childCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* panel = bar->child(i);
            QVERIFY(panel && panel->isValid());
            QCOMPARE(panel->role(), QAccessible::StaticText);
            QVERIFY(panel->state().readOnly);
            QVERIFY(panel->text(QAccessible::Name).isEmpty());
            QCOMPARE(panel->parent(), bar);
            QCOMPARE(bar->indexOfChild(panel), i);
            const QRect r = f->StatusBar->PanelRect(i);
            QCOMPARE(panel->rect(), QRect(f->StatusBar->mapToGlobal(r.topLeft()), r.size()));
            QCOMPARE(bar->childAt(panel->rect().center().x(), panel->rect().center().y()), panel);
        }

        // Nothing of this shows: no control has a tooltip or a What's This text.
        for (QWidget* w : f->findChildren<QWidget*>()) {
            QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(w->whatsThis().isEmpty(), qPrintable(w->objectName()));
        }
    }

    void pressActionDoesWhatAClickDoes()
    {
        TfmMain* f = fmMain;
        // Disabled buttons offer nothing to press, and pressing them anyway changes nothing.
        for (QWidget* b : {static_cast<QWidget*>(f->bnPaint), static_cast<QWidget*>(f->bnLine)}) {
            QVERIFY(
                !Accessible(b)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            Press(b);
        }
        for (QWidget* b : {static_cast<QWidget*>(f->bnSpray), static_cast<QWidget*>(f->bnFill),
                           static_cast<QWidget*>(f->bnPal), static_cast<QWidget*>(f->bnClear)})
            QVERIFY(
                Accessible(b)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // The group: pressing the fill selects it and releases the spray; pressing it again keeps it.
        Press(f->bnFill);
        QCoreApplication::processEvents();
        QVERIFY(f->bnFill->Down());
        QVERIFY(!f->bnSpray->Down());
        QVERIFY(Accessible(f->bnFill)->state().checked);
        QVERIFY(!Accessible(f->bnSpray)->state().checked);
        Press(f->bnFill);
        QCoreApplication::processEvents();
        QVERIFY(f->bnFill->Down());
        QVERIFY(!f->bnPaint->Down() && !f->bnLine->Down());

        // Clear runs its handler: the first Clear makes the white picture.
        Press(f->bnClear);
        QCoreApplication::processEvents();
        QVERIFY(f->imMain->Picture()->Graphic() != nullptr);

        // The colour button opens the colour dialog, after the action has returned.
        bool dialogOpened = false;
        ModalSteps watch([&](QWidget* modal) {
            dialogOpened = qobject_cast<QColorDialog*>(modal) != nullptr;
            modal->close();
        });
        Press(f->bnPal);
        QVERIFY(!dialogOpened);
        QTRY_VERIFY(dialogOpened);
    }

    void aChosenToolIsAnnouncedAsCheckedToListeners()
    {
        SetListening(true);
        Click(fmMain->bnFill);
        std::vector<Heard> changes;
        for (const Heard& h : HeardOf(QAccessible::StateChanged))
            if (h.checkedChanged)
                changes.push_back(h);
        QCOMPARE(changes.size(), std::size_t(2));
        QCOMPARE(changes[0].object, fmMain->bnSpray);
        QCOMPARE(changes[1].object, fmMain->bnFill);
    }

    void pictureIsDescribedByItsSize()
    {
        SetListening(true);
        QAccessibleInterface* view = Accessible(fmMain->imMain);
        QAccessibleImageInterface* image = view->imageInterface();
        QVERIFY(image);
        QCOMPARE(view->text(QAccessible::Description), QStringLiteral("No picture"));

        Click(fmMain->bnClear);
        QCOMPARE(view->text(QAccessible::Description), QStringLiteral("610 by 453 pixels"));
        QCOMPARE(image->imageDescription(), QStringLiteral("610 by 453 pixels"));
        QCOMPARE(image->imageSize(), QSize(610, 453));
        QCOMPARE(image->imagePosition(), fmMain->imMain->mapToGlobal(QPoint(0, 0)));
        const std::vector<Heard> described = HeardOf(QAccessible::DescriptionChanged);
        QCOMPARE(described.size(), std::size_t(1));
        QCOMPARE(described[0].object, fmMain->imMain);

        // Painting keeps the size, so nothing more is announced.
        heard.clear();
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(100, 100));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(100, 100));
        QVERIFY(HeardOf(QAccessible::DescriptionChanged).empty());
    }

    void readoutIsTextAnnouncedAsItChanges()
    {
        SetListening(true);
        QAccessibleInterface* readout = Accessible(fmMain->StatusBar)->child(1);

        MovePointer(fmMain->imMain, QPoint(120, 45));
        QCOMPARE(readout->text(QAccessible::Name), QStringLiteral("(120,45)"));
        MovePointer(fmMain->imMain, QPoint(10, 17));
        PressPointer(fmMain->imMain, Qt::LeftButton, QPoint(10, 17));
        MovePointer(fmMain->imMain, QPoint(-3, 17));
        // A move to where the pointer already is changes no text and announces nothing.
        MovePointer(fmMain->imMain, QPoint(-3, 17));
        ReleasePointer(fmMain->imMain, Qt::LeftButton, QPoint(-3, 17));
        QCOMPARE(readout->text(QAccessible::Name), QStringLiteral("(-3,17)"));
        QVERIFY(Accessible(fmMain->StatusBar)->child(0)->text(QAccessible::Name).isEmpty());

        QStringList announced;
        for (const Heard& h : HeardOf(QAccessible::NameChanged))
            if (h.role == QAccessible::StaticText)
                announced << h.name;
        QCOMPARE(announced, (QStringList{"(120,45)", "(10,17)", "(-3,17)"}));
    }
};

QUILLO_GUI_TEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
