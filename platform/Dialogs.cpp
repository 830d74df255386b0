#include "Dialogs.h"

#include "Application.h"
#include "Form.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>

namespace {

// A popup, or a window already hidden, is not the one the user works in.
QWidget* ActiveWindow()
{
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() && active->windowType() != Qt::Popup ? active : nullptr;
}

} // namespace

QWidget* TCommonDialog::OwnerWindow() const
{
    if (QWidget* active = ActiveWindow())
        return active;
    if (auto* owner = qobject_cast<QWidget*>(parent()))
        return owner->window();
    return Application ? Application->MainForm() : nullptr;
}

QSize FramedSize(const QWidget& window, const QWidget* shown)
{
    if (!shown || !shown->isVisible())
        return window.size();
    const QRect inner = shown->geometry(), outer = shown->frameGeometry();
    return window.size().grownBy(QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                          outer.right() - inner.right(), outer.bottom() - inner.bottom()));
}

int ExecuteDialog(QDialog& dialog)
{
    QWidget* anchor = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QPointer<QWidget> previous = ActiveWindow() ? ActiveWindow() : anchor;
    if (!dialog.testAttribute(Qt::WA_Resized))
        dialog.adjustSize();

    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect free = screen->availableGeometry();
        const QSize size = FramedSize(dialog, anchor);
        const int x = free.left() + (free.width() - size.width()) / 2;
        const int y = free.top() + (free.height() - size.height()) / 3;
        // A dialog taller or wider than the monitor keeps its caption on it.
        dialog.move(std::max(x, free.left()), std::max(y, free.top()));
    }

    dialog.setWindowModality(Qt::ApplicationModal);
    const int result = dialog.exec();
    if (previous && previous->isVisible())
        previous->activateWindow();
    return result;
}

namespace {
int shieldDepth = 0;
}

QtDialogStateShield::QtDialogStateShield()
{
    if (shieldDepth++ > 0)
        return;
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillopaint-dialogs-XXXXXX"));
    // Without a private folder, a path that can never become a folder keeps every write away.
    const QString path = folder_->isValid() ? folder_->path() : QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
}

QtDialogStateShield::~QtDialogStateShield()
{
    if (--shieldDepth > 0)
        return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

namespace {

constexpr int kCustomSlots = 16;
constexpr quint32 kUnsetSlot = 0xFFFFFFFF;

QString SlotName(int slot)
{
    return QStringLiteral("Color") + QChar(u'A' + slot);
}

int LineOfSlot(const QStringList& lines, int slot)
{
    const QString name = SlotName(slot);
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

quint32 SlotValue(const QStringList& lines, int slot)
{
    const int line = LineOfSlot(lines, slot);
    if (line < 0)
        return kUnsetSlot;
    const QString text = lines[line].section(u'=', 1).trimmed();
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    return ok ? value : kUnsetSlot;
}

QColor ToQColor(painting::TColor colour)
{
    return QColor(painting::RedOf(colour), painting::GreenOf(colour), painting::BlueOf(colour));
}

painting::TColor FromQColor(const QColor& colour)
{
    return painting::RGB(std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue()));
}

QString SlotText(quint32 value)
{
    return QString::number(value, 16).toUpper().rightJustified(6, u'0');
}

} // namespace

bool TColorDialog::Execute()
{
    QtDialogStateShield shield;
    QColorDialog dialog(OwnerWindow());
    dialog.setOptions(QColorDialog::DontUseNativeDialog);

    std::array<quint32, kCustomSlots> values;
    for (int slot = 0; slot < kCustomSlots; ++slot) {
        values[slot] = SlotValue(CustomColors, slot);
        QColorDialog::setCustomColor(slot, ToQColor(painting::TColor(values[slot] & 0xFFFFFF)));
    }
    dialog.setCurrentColor(ToQColor(Color));

    if (ExecuteDialog(dialog) != QDialog::Accepted)
        return false;

    Color = FromQColor(dialog.selectedColor());
    for (int slot = 0; slot < kCustomSlots; ++slot) {
        const painting::TColor now = FromQColor(QColorDialog::customColor(slot));
        // An untouched slot keeps its value as written, high byte and all.
        if (now != painting::TColor(values[slot] & 0xFFFFFF))
            values[slot] = quint32(now);
        const QString line = SlotName(slot) + u'=' + SlotText(values[slot]);
        const int index = LineOfSlot(CustomColors, slot);
        if (index >= 0)
            CustomColors[index] = line;
        else
            CustomColors.append(line);
    }
    return true;
}
