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

// The fields a date parser read (each checked against its field's range),
// stored in the record.
inline void StoreDate(DateRec& date, uint64_t year, uint64_t month, uint64_t day, uint64_t hour,
                      uint64_t minute, uint64_t second) {
  date.year = static_cast<int32_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(day);
  date.hour = static_cast<uint8_t>(hour);
  date.minute = static_cast<uint8_t>(minute);
  date.second = static_cast<uint8_t>(second);
}
