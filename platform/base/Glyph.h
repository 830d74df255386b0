// Glyphs and icons: BMP resources read with our own reader, and the colour that shows
// through them.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

// Reads a BMP resource such as ":/glyphs/bnSpray.bmp".
QImage LoadGlyph(const QString& resource);

// A glyph's transparent colour, as 0xRRGGBB: the colour of its bottom-left pixel.
QRgb GlyphKey(const QImage& glyph);

// The glyph with every pixel of its transparent colour cut out; null for a null glyph.
QPixmap TransparentGlyph(const QImage& glyph);
