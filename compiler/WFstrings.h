// The literal pool: the texts of the string and number literals of one
// compile. A literal's handle is its operand in the code table (kinds 1006
// and 1013); handles start above 0xFFFF, which stands for the empty string,
// so no handle can be mistaken for it however many literals a compile makes.
#pragma once

#include <cstdint>
#include <string_view>

namespace WFstrings {

constexpr int32_t kEmpty = 0xFFFF;
constexpr int32_t kFirstHandle = 0x10000;

// A new literal holding text; answers its handle.
int32_t Add(std::string_view text);
// The literal's text; empty for kEmpty and for a handle the pool lacks.
std::string_view Get(int32_t handle);
// Disposes all literals (the end of every compile).
void Clear();

}  // namespace WFstrings
