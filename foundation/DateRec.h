// A date record: year, month, day, hour, minute, second. It holds a file's
// date and time, a date with a time of day, or a span of years, months,
// days, hours, minutes and seconds (a span has 0 in its year, month or day).
#pragma once

#include <cstdint>

struct DateRec {
  int32_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;  // with the top bit set: no time of day (counts as 0:00:00)
  uint8_t minute = 0;
  uint8_t second = 0;
  friend bool operator==(const DateRec&, const DateRec&) = default;
};
