#include "QtColors.h"

#include <QApplication>
#include <QHash>
#include <QPalette>

QColor ToQColor(painting::TColor color)
{
    return QColor(painting::RedOf(color), painting::GreenOf(color), painting::BlueOf(color));
}

painting::TColor FromQColor(const QColor& color)
{
    QColor rgb = color.toRgb();
    return painting::RGB(std::uint8_t(rgb.red()), std::uint8_t(rgb.green()), std::uint8_t(rgb.blue()));
}

QColor ColorFromName(const QString& name)
{
    static const QHash<QString, QPalette::ColorRole> system = {
        {QStringLiteral("clBtnFace"), QPalette::Button},     {QStringLiteral("clWindowText"), QPalette::WindowText},
        {QStringLiteral("clBtnHighlight"), QPalette::Light}, {QStringLiteral("clBtnShadow"), QPalette::Dark},
        {QStringLiteral("clWindow"), QPalette::Base},
    };
    static const QHash<QString, painting::TColor> named = {
        {QStringLiteral("clBlack"), 0x000000}, {QStringLiteral("clWhite"), 0xFFFFFF},
        {QStringLiteral("clRed"), 0x0000FF},   {QStringLiteral("clLime"), 0x00FF00},
        {QStringLiteral("clBlue"), 0xFF0000},  {QStringLiteral("clSilver"), 0xC0C0C0},
        {QStringLiteral("clGray"), 0x808080},  {QStringLiteral("clFuchsia"), 0xFF00FF},
        {QStringLiteral("clTeal"), 0x808000},
    };
    if (auto role = system.find(name); role != system.end())
        return QApplication::palette().color(*role);
    if (auto color = named.find(name); color != named.end())
        return ToQColor(*color);
    bool ok = false;
    uint value = name.toUInt(&ok, 0);
    return ok ? ToQColor(painting::TColor(value & 0xFFFFFF)) : QColor();
}
