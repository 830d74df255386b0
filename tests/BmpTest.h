// What the BMP tests share: a picture's pixels as rows to compare, and table rows that
// name themselves in test names and failure messages (TableTest.h).
#pragma once

#include "BmpFixtures.h"
#include "TableTest.h"

#include "Image.h"

#include <gtest/gtest.h>

namespace bmptest {

inline Rows PixelRows(const painting::Image& image)
{
    Rows rows;
    for (int y = 0; y < image.Height(); ++y)
        rows.emplace_back(image.Row(y), image.Row(y) + image.Width());
    return rows;
}

using tabletest::PrintTo;
using tabletest::RowName;

} // namespace bmptest
