// What the BMP tests share: a picture's pixels as rows to compare, and table rows that
// name themselves in test names and failure messages.
#pragma once

#include "BmpFixtures.h"

#include "Image.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace bmptest {

inline Rows PixelRows(const painting::Image& image)
{
    Rows rows;
    for (int y = 0; y < image.Height(); ++y)
        rows.emplace_back(image.Row(y), image.Row(y) + image.Width());
    return rows;
}

// Failure messages name a table row rather than dump its bytes.
template <typename T>
requires requires(const T& row)
{
    row.name;
}
void PrintTo(const T& row, std::ostream* os)
{
    *os << row.name;
}

template <typename T>
std::string RowName(const testing::TestParamInfo<T>& info)
{
    return info.param.name;
}

} // namespace bmptest
