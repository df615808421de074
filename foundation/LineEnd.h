// The line end of every text file the programs write: carriage return and
// line feed.
#pragma once

#include <string_view>

namespace LineEnd {

inline constexpr std::string_view kChars = "\r\n";

}  // namespace LineEnd
