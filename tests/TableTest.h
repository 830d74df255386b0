// What every table of test cases shares: rows that name themselves in test names and in
// failure messages. A test file takes them into its own namespace with `using`, where
// GoogleTest's printer finds them beside the row types.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tabletest {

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

} // namespace tabletest
