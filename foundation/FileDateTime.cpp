/*
 * Ranks two date records, the later one first, after filling in a missing time of day as midnight.
 */
#include "foundation/FileDateTime.h"

#include <tuple>

namespace FileDateTime {
namespace {

// The sign runs against the usual order: the greater value gives -1.
int Order(auto a, auto b) { return a > b ? -1 : (a < b ? 1 : 0); }

// A date without a time of day counts as 0:00:00.
DateRec Timed(const DateRec& d) {
  if ((d.hour & kNoTime) == 0) return d;
  DateRec midnight = d;
  midnight.hour = midnight.minute = midnight.second = 0;
  return midnight;
}

}  // namespace

int Compare(const DateRec& at, const DateRec& bt) {
  const DateRec a = Timed(at), b = Timed(bt);
  if (int r = Order(std::tie(a.year, a.month, a.day), std::tie(b.year, b.month, b.day)); r != 0) {
    return r;
  }
  if (a.hour == b.hour) return Order(a.minute, b.minute);
  const int apart = a.hour > b.hour ? a.hour - b.hour : b.hour - a.hour;
  // 14:30:10 equals 13:30:10, but 0:10 and 23:10 of the day before already differed by date.
  if (apart == 1 && a.minute == b.minute && a.second == b.second) return 0;
  return Order(std::tie(a.hour, a.minute, a.second), std::tie(b.hour, b.minute, b.second));
}

}  // namespace FileDateTime
