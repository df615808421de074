// Dates and times of the server: clock readings, texts of dates and times
// for the log and the status dump, the elapsed time of day, sums and
// differences of date records, the date-time parser and the packed DOS
// date-time.
//
// Text results are written into a caller's buffer of a given size: at most
// size - 1 characters and always a terminating 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/DateRec.h"

// A clock reading in local time.
struct DateTimeRec {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t milliseconds = 0;
  int32_t bias = 0;  // UTC minus local time in minutes, summer time included
  bool summerTime = false;
};

namespace DateTime {

constexpr uint8_t kNoTimeOfDay = 0x80;

// The date format that writes year, month, day; every other format writes
// day, month, year.
constexpr int32_t kYearFirst = 2;

void Now(DateTimeRec& time);

// The date in the given format with the separator between the numbers (none
// when separator is 0): month and day with two digits, the year with its own.
void DateText(char* text, size_t size, char separator, int32_t format, const DateTimeRec& time);
// "hh", separator, "mm", separator, "ss" (no separators when separator is 0).
void TimeText(char* text, size_t size, char separator, const DateTimeRec& time);
void TodayText(char* text, size_t size, char separator, int32_t format);
void NowText(char* text, size_t size, char separator);
// The date with "-", "; ", the time with ":" (20 characters for a
// four-digit year).
void StampText(char* text, size_t size, int32_t format);
void StampTextOf(char* text, size_t size, char timeSeparator, char dateSeparator, int32_t format,
                 const DateTimeRec& time);

// The time of day from since to now as hours, minutes, seconds and
// milliseconds (the other fields 0); days are not counted, so the result
// lies between 0:00:00.000 and 23:59:59.999.
void Elapsed(DateTimeRec& difference, const DateTimeRec& since);
void Elapsed(DateTimeRec& difference, const DateTimeRec& since, const DateTimeRec& now);
// hours * 3600 + minutes * 60 + seconds of Elapsed; sets and returns seconds.
int32_t SecondsSince(int32_t& seconds, const DateTimeRec& since);
int32_t SecondsSince(int32_t& seconds, const DateTimeRec& since, const DateTimeRec& now);

bool IsLeapYear(int64_t year);
// Days in a month 1..12 of a year.
int32_t MonthLength(int64_t year, int32_t month);

// Sum and difference of two date records: a date and a span give a date,
// two spans a span, two dates the span between them.
void Add(const DateRec& a, const DateRec& b, DateRec& sum);
void Subtract(const DateRec& a, const DateRec& b, DateRec& difference);

// Reads "day-month-year" optionally followed by " hour:minute:second" (the
// hour may also end with a blank; missing time parts are 0). Every part must
// be a decimal number that fits its field; a year is taken as written, so
// "24" is the year 24. False for anything else, with date unchanged.
bool Parse(DateRec& date, std::string_view text);

// The DOS date-time of a date: (year - 1980) * 512 + month * 32 + day in the
// low 16 bits, hour * 2048 + minute * 32 + second / 2 above them.
void ToDosDate(uint32_t& packed, const DateRec& date);

}  // namespace DateTime
