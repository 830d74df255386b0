// Colour values of the picture and of the form description mapped to Qt colours; the
// system colours (clBtnFace, ...) come from the application's palette.
#pragma once

#include "Color.h"

#include <QColor>
#include <QString>

QColor ToQColor(painting::TColor color);
painting::TColor FromQColor(const QColor& color);
// A colour of the form description: a system colour name such as "clBtnFace", a named
// colour such as "clWhite", or a number 0x00BBGGRR.
QColor ColorFromName(const QString& name);
