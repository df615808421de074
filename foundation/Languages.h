// The languages that node texts may be written in, numbered from 1 in the
// table's order: two-letter code and English name.
#pragma once

#include <cstdint>
#include <string_view>

namespace Languages {

constexpr int32_t kCount = 15;  // the languages texts are kept in

// Code and name of language number 1..kCount; empty for other numbers.
std::string_view Code(int32_t number);
std::string_view Name(int32_t number);
// The number of a language code (compared case-insensitively); 0 when the
// code is not in the table.
int32_t Find(std::string_view code);

}  // namespace Languages
