#include "ColorDialog.h"

#include "DialogStateShield.h"
#include "QtColors.h"

#include <QColorDialog>

#include <array>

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

QString SlotText(quint32 value)
{
    return QString::number(value, 16).toUpper().rightJustified(6, u'0');
}

} // namespace

bool TColorDialog::Execute()
{
    DialogStateShield shield;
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
