// The wall clock in local time and a steady millisecond clock.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int32_t year = 0;
  int32_t month = 0;         // 1..12
  int32_t day = 0;           // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t milliseconds = 0;
  int32_t bias = 0;          // UTC minus local time in minutes, summer time included
  bool summerTime = false;
};

// The current local time. The time-zone rules are looked up again on each
// call, so a changed TZ or system zone takes effect at once.
LocalTime LocalNow();

// The local time of a moment given as seconds and milliseconds since
// 1970-01-01 00:00:00 UTC; false when the moment cannot be converted.
bool LocalTimeAt(int64_t seconds, int32_t milliseconds, LocalTime& time);

// Milliseconds of a steady clock that never jumps with the wall clock; only
// differences between two readings have a meaning.
uint64_t SteadyMilliseconds();

}  // namespace platform
