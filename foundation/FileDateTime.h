// The date record of text files and the development environment: a file's
// date and time of last change, its text form (StringUtil) and comparison.
#pragma once

#include <cstdint>

#include "foundation/DateRec.h"

namespace FileDateTime {

constexpr uint8_t kNoTime = 0x80;

// -1 when a is later than b, 1 when a is earlier, 0 when they count as
// equal. Dates decide first. Within the same hour only the minutes count;
// times exactly one hour apart with equal minutes and seconds are equal (a
// summer-time shift does not make a file look changed); other times are
// compared in full. A date without a time of day (kNoTime in its hour)
// counts as 0:00:00.
int Compare(const DateRec& a, const DateRec& b);

}  // namespace FileDateTime
