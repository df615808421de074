/*
 * Converts the real-time clock into local calendar fields and the monotonic clock into a count of
 * milliseconds.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform {

// tzset runs first because localtime_r need not read the time zone itself. On failure time is left
// untouched.
bool LocalTimeAt(int64_t seconds, int32_t milliseconds, LocalTime& time) {
  ::tzset();
  time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  if (::localtime_r(&t, &parts) == nullptr) return false;
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  time.milliseconds = milliseconds;
  // tm_gmtoff is local minus UTC in seconds; the bias counts the other way.
  time.bias = static_cast<int32_t>(-parts.tm_gmtoff / 60);
  time.summerTime = parts.tm_isdst > 0;
  return true;
}

LocalTime LocalNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  LocalTime time;
  LocalTimeAt(now.tv_sec, static_cast<int32_t>(now.tv_nsec / 1000000), time);
  return time;
}

uint64_t SteadyMilliseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace platform
