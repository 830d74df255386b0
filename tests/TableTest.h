// What every table of test cases shares: rows that name themselves in test names and in
// failure messages. A test file takes them into its own namespace with `using`, where
// GoogleTest's printer finds them beside the row types.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

namespace tabletest {

// A table row: any type with a `name` member.
template <typename T>
concept NamedRow = std::is_member_object_pointer_v<decltype(&T::name)>;

// Failure messages name a table row rather than dump its bytes.
template <NamedRow T>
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
