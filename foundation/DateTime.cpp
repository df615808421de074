#include "foundation/DateTime.h"

#include <charconv>
#include <limits>

#include "foundation/Text.h"
#include "platform/Clock.h"

namespace DateTime {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
// (month 1..12; the day may run past the month's end).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = FloorDiv(year, 400);
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
  days += 719468;
  int64_t era = FloorDiv(days, 146097);
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Date arithmetic goes through a count of days wherever a calendar date is
// involved. Carrying one field into the next with fixed rules ("a day 32
// gives a month", "a day 0 borrows a month") is right only for a single step
// past the end of a month: 30 April + 2 days would give 1 May, 28 February +
// 5 days 2 March, 1 March - 1 day a day 0. Counting days gives the calendar
// answer in every case and the same answer as those rules where they are
// right (31 January + 1 day, the end of February in 1900 and 2000).
void Normalise(int64_t& year, int64_t& month, int64_t& day) {
  int64_t yearsOver = FloorDiv(month - 1, 12);
  year += yearsOver;
  month -= yearsOver * 12;
  if (day < 1 || day > MonthLength(year, static_cast<int32_t>(month))) {
    CivilFromDays(DaysFromCivil(year, month, 1) + day - 1, year, month, day);
  }
}

int64_t HourOf(const DateRec& r) { return (r.hour & kNoTimeOfDay) != 0 ? 0 : r.hour; }

bool IsCalendarDate(const DateRec& r) {
  return r.year != 0 && r.month >= 1 && r.month <= 12 && r.day >= 1;
}

void Store(DateRec& out, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
           int64_t second, bool noTimeOfDay) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  out.year = static_cast<int32_t>(year < kMin ? kMin : year > kMax ? kMax : year);
  out.month = static_cast<uint8_t>(month);
  out.day = static_cast<uint8_t>(day);
  out.hour = static_cast<uint8_t>(noTimeOfDay ? kNoTimeOfDay : hour);
  out.minute = static_cast<uint8_t>(minute);
  out.second = static_cast<uint8_t>(second);
}

// Writes characters into a caller's buffer, always terminated.
class Writer {
 public:
  Writer(char* text, size_t size) : text_(text), size_(size) {
    if (size_ > 0) text_[0] = '\0';
  }
  void Put(char c) {
    if (c == '\0' || n_ + 1 >= size_) return;
    text_[n_++] = c;
    text_[n_] = '\0';
  }
  // A number with at least `digits` digits (leading zeros).
  void Number(int64_t value, int digits) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    int length = static_cast<int>(end - buffer);
    if (value >= 0) {
      for (int i = length; i < digits; ++i) Put('0');
    }
    for (char* p = buffer; p < end; ++p) Put(*p);
  }

 private:
  char* text_;
  size_t size_;
  size_t n_ = 0;
};

void WriteDate(Writer& out, char separator, int32_t format, const DateTimeRec& time) {
  if (format == kYearFirst) {
    out.Number(time.year, 1);
    out.Put(separator);
    out.Number(time.month, 2);
    out.Put(separator);
    out.Number(time.day, 2);
  } else {
    out.Number(time.day, 2);
    out.Put(separator);
    out.Number(time.month, 2);
    out.Put(separator);
    out.Number(time.year, 1);
  }
}

void WriteTime(Writer& out, char separator, const DateTimeRec& time) {
  out.Number(time.hour, 2);
  out.Put(separator);
  out.Number(time.minute, 2);
  out.Put(separator);
  out.Number(time.second, 2);
}

bool ReadNumber(std::string_view token, uint64_t max, uint64_t& value) {
  if (token.empty()) return false;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  return ec == std::errc() && end == token.data() + token.size() && value <= max;
}

}  // namespace

void Now(DateTimeRec& time) {
  platform::LocalTime local = platform::LocalNow();
  time.year = local.year;
  time.month = local.month;
  time.day = local.day;
  time.hour = local.hour;
  time.minute = local.minute;
  time.second = local.second;
  time.milliseconds = local.milliseconds;
  time.bias = local.bias;
  time.summerTime = local.summerTime;
}

void DateText(char* text, size_t size, char separator, int32_t format, const DateTimeRec& time) {
  Writer out(text, size);
  WriteDate(out, separator, format, time);
}

void TimeText(char* text, size_t size, char separator, const DateTimeRec& time) {
  Writer out(text, size);
  WriteTime(out, separator, time);
}

void TodayText(char* text, size_t size, char separator, int32_t format) {
  DateTimeRec now;
  Now(now);
  DateText(text, size, separator, format, now);
}

void NowText(char* text, size_t size, char separator) {
  DateTimeRec now;
  Now(now);
  TimeText(text, size, separator, now);
}

void StampText(char* text, size_t size, int32_t format) {
  DateTimeRec now;
  Now(now);
  StampTextOf(text, size, ':', '-', format, now);
}

void StampTextOf(char* text, size_t size, char timeSeparator, char dateSeparator, int32_t format,
                 const DateTimeRec& time) {
  Writer out(text, size);
  WriteDate(out, dateSeparator, format, time);
  out.Put(';');
  out.Put(' ');
  WriteTime(out, timeSeparator, time);
}

void Elapsed(DateTimeRec& difference, const DateTimeRec& since) {
  DateTimeRec now;
  Now(now);
  Elapsed(difference, since, now);
}

void Elapsed(DateTimeRec& difference, const DateTimeRec& since, const DateTimeRec& now) {
  int64_t milliseconds = int64_t{now.milliseconds} - since.milliseconds;
  int64_t borrow = FloorDiv(milliseconds, 1000);
  milliseconds -= borrow * 1000;
  int64_t seconds = int64_t{now.second} - since.second + borrow;
  borrow = FloorDiv(seconds, 60);
  seconds -= borrow * 60;
  int64_t minutes = int64_t{now.minute} - since.minute + borrow;
  borrow = FloorDiv(minutes, 60);
  minutes -= borrow * 60;
  // A negative hour means midnight lies between the two readings (also when
  // both fall in the same hour and now is the earlier minute): a day later.
  int64_t hours = int64_t{now.hour} - since.hour + borrow;
  hours -= FloorDiv(hours, 24) * 24;
  difference = DateTimeRec{};
  difference.hour = static_cast<int32_t>(hours);
  difference.minute = static_cast<int32_t>(minutes);
  difference.second = static_cast<int32_t>(seconds);
  difference.milliseconds = static_cast<int32_t>(milliseconds);
}

int32_t SecondsSince(int32_t& seconds, const DateTimeRec& since) {
  DateTimeRec now;
  Now(now);
  return SecondsSince(seconds, since, now);
}

int32_t SecondsSince(int32_t& seconds, const DateTimeRec& since, const DateTimeRec& now) {
  DateTimeRec difference;
  Elapsed(difference, since, now);
  seconds = difference.hour * 3600 + difference.minute * 60 + difference.second;
  return seconds;
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t MonthLength(int64_t year, int32_t month) {
  switch (month) {
    case 2: return IsLeapYear(year) ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;
  }
}

void Add(const DateRec& a, const DateRec& b, DateRec& sum) {
  int64_t second = int64_t{a.second} + b.second;
  int64_t minute = int64_t{a.minute} + b.minute + second / 60;
  second %= 60;
  int64_t hour = HourOf(a) + HourOf(b) + minute / 60;
  minute %= 60;
  int64_t day = int64_t{a.day} + b.day + hour / 24;
  hour %= 24;
  int64_t month = int64_t{a.month} + b.month;
  int64_t year = int64_t{a.year} + b.year;
  if (IsCalendarDate(a) || IsCalendarDate(b)) {
    Normalise(year, month, day);
  } else {
    // Two spans: no calendar month to measure by, so whole months of 31
    // days carry, and months above 12 give years.
    if (day >= 32) {
      month += (day - 1) / 31;
      day = (day - 1) % 31 + 1;
    }
    if (month > 12) {
      year += (month - 1) / 12;
      month = (month - 1) % 12 + 1;
    }
  }
  bool noTime = (a.hour & kNoTimeOfDay) != 0 && (b.hour & kNoTimeOfDay) != 0;
  Store(sum, year, month, day, hour, minute, second, noTime);
}

void Subtract(const DateRec& a, const DateRec& b, DateRec& difference) {
  int64_t second = int64_t{a.second} - b.second;
  int64_t borrow = FloorDiv(second, 60);
  second -= borrow * 60;
  int64_t minute = int64_t{a.minute} - b.minute + borrow;
  borrow = FloorDiv(minute, 60);
  minute -= borrow * 60;
  int64_t hour = HourOf(a) - HourOf(b) + borrow;
  borrow = FloorDiv(hour, 24);
  hour -= borrow * 24;
  int64_t day = int64_t{a.day} - b.day + borrow;
  int64_t month = int64_t{a.month} - b.month;
  int64_t year = int64_t{a.year} - b.year;
  if (IsCalendarDate(a) && !IsCalendarDate(b)) {
    // A date minus a span is a date.
    Normalise(year, month, day);
  } else {
    // The span between two dates (or between spans): a negative day borrows
    // the length of the month before a's month, then of the one before that.
    bool calendarMonths = a.month >= 1 && a.month <= 12;
    int64_t cursorYear = a.year;
    int64_t cursorMonth = a.month;
    while (day < 0) {
      if (calendarMonths) {
        if (--cursorMonth < 1) {
          cursorMonth = 12;
          --cursorYear;
        }
        day += MonthLength(cursorYear, static_cast<int32_t>(cursorMonth));
      } else {
        day += 31;
      }
      --month;
    }
    if (month < 0) {
      int64_t years = FloorDiv(month, 12);
      year += years;
      month -= years * 12;
    }
  }
  bool noTime = (a.hour & kNoTimeOfDay) != 0 && (b.hour & kNoTimeOfDay) != 0;
  Store(difference, year, month, day, hour, minute, second, noTime);
}

bool Parse(DateRec& date, std::string_view text) {
  text = Text::Chars(text);
  size_t at = 0;
  auto token = [&](std::string_view stops) {
    size_t end = text.find_first_of(stops, at);
    std::string_view part = text.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    return part;
  };
  uint64_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(token("-"), 255, day) || !ReadNumber(token("-"), 255, month) ||
      !ReadNumber(token(" "), std::numeric_limits<int32_t>::max(), year)) {
    return false;
  }
  if (text.find_first_not_of(' ', at) == std::string_view::npos) at = text.size();  // no time
  if (at < text.size() && !ReadNumber(token(" :"), kNoTimeOfDay - 1, hour)) return false;
  if (at < text.size() && !ReadNumber(token(":"), 255, minute)) return false;
  if (at < text.size() && !ReadNumber(token(" "), 255, second)) return false;
  if (text.find_first_not_of(' ', at) != std::string_view::npos) return false;
  StoreDate(date, year, month, day, hour, minute, second);
  return true;
}

void ToDosDate(uint32_t& packed, const DateRec& date) {
  // Unsigned arithmetic: a year before 1980 wraps as the 16-bit word does.
  uint32_t dateWord =
      (static_cast<uint32_t>(date.year) - 1980u) * 512u + uint32_t{date.month} * 32u + date.day;
  uint32_t timeWord =
      static_cast<uint32_t>(HourOf(date)) * 2048u + uint32_t{date.minute} * 32u + date.second / 2u;
  packed = timeWord * 65536u + (dateWord & 0xFFFFu);
}

}  // namespace DateTime
