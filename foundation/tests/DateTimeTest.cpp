/*
 * Checks adding and subtracting dates and spans, the time elapsed between two clock times, the
 * date texts written and read, and the packed DOS date. A DateRec stands for a calendar date or
 * for a span of years down to seconds, and results are compared as text through Show so that a
 * failure is readable. Besides fixed tables, one test computes pseudo-random cases and has Python
 * work out the same sums and differences.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "platform/tests/ScratchFolder.h"

namespace {


// Everything but the year is narrowed to a byte, so spans can reach 255; 256 would silently become
// 0.
DateRec D(int32_t year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return DateRec{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                 static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                 static_cast<uint8_t>(second)};
}

// The top bit of the hour marks a date without time of day. It is shown as a word and masked out
// of the number, so an hour of 0x80 prints as "(no time) 00".
std::string Show(const DateRec& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %s%02d:%02d:%02d", d.year, d.month, d.day,
                (d.hour & DateTime::kNoTimeOfDay) ? "(no time) " : "", d.hour & 0x7F, d.minute,
                d.second);
  return text;
}

// The date is the same for every clock time, since the elapsed-time cases differ only in their
// time of day.
DateTimeRec Clock(int hour, int minute, int second, int milliseconds = 0) {
  DateTimeRec t;
  t.year = 2024;
  t.month = 3;
  t.day = 7;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.milliseconds = milliseconds;
  return t;
}

struct ArithmeticCase {
  const char* what;
  DateRec a, b, expected;
};

// Either operand may be the span. Two spans add up without a calendar, a month counting as 31
// days: 20 days 20 hours and 20 days 5 hours make 41 days 1 hour, which is 1 month, 10 days and 1
// hour.
TEST(DateTime, AddGivesCalendarDates) {
  const DateRec day = D(0, 0, 1);
  // In the case that carries through every field, 59 + 255 seconds are 5 minutes 14, then 59 + 200
  // + 5 minutes are 4 hours 24, and 23 + 100 + 4 hours are 5 days 7. The 36th of December is 5
  // January. A day the month lacks runs on: 31 February 2023 becomes 3 March.
  const ArithmeticCase cases[] = {
      {"31 January + 1 day", D(2024, 1, 31), day, D(2024, 2, 1)},
      {"28 February 1900 + 1 day", D(1900, 2, 28), day, D(1900, 3, 1)},
      {"28 February 2000 + 1 day", D(2000, 2, 28), day, D(2000, 2, 29)},
      {"28 February 2023 + 1 day", D(2023, 2, 28), day, D(2023, 3, 1)},
      {"30 April + 2 days", D(2024, 4, 30), D(0, 0, 2), D(2024, 5, 2)},
      {"28 February 2023 + 5 days", D(2023, 2, 28), D(0, 0, 5), D(2023, 3, 5)},
      {"7 March + 200 days", D(2024, 3, 7), D(0, 0, 200), D(2024, 9, 23)},
      {"31 December + 1 second", D(2024, 12, 31, 23, 59, 59), D(0, 0, 0, 0, 0, 1),
       D(2025, 1, 1, 0, 0, 0)},
      {"carries through every field", D(2024, 12, 31, 23, 59, 59), D(0, 0, 0, 100, 200, 255),
       D(2025, 1, 5, 7, 24, 14)},
      {"15 November + 3 months", D(2024, 11, 15), D(0, 3, 0), D(2025, 2, 15)},
      {"31 January + 1 month runs on", D(2023, 1, 31), D(0, 1, 0), D(2023, 3, 3)},
      {"span + date", D(0, 0, 1), D(2024, 2, 29), D(2024, 3, 1)},
      {"zero + date", D(0, 0, 0), D(2024, 3, 7, 9, 5), D(2024, 3, 7, 9, 5)},
      {"two spans: 31-day months", D(0, 0, 20, 20), D(0, 0, 20, 5), D(0, 1, 10, 1)},
      {"two spans: months make years", D(1, 11, 0), D(0, 2, 0), D(2, 1, 0)},
      {"no time of day on both sides", D(2024, 3, 7, 0x80), D(0, 0, 1, 0x80),
       D(2024, 3, 8, 0x80)},
      {"no time of day counts as midnight", D(2024, 3, 7, 0x80), D(0, 0, 0, 5), D(2024, 3, 7, 5)},
  };
  for (const ArithmeticCase& c : cases) {
    DateRec sum;
    DateTime::Add(c.a, c.b, sum);
    EXPECT_EQ(Show(sum), Show(c.expected)) << c.what;
  }
}

TEST(DateTime, SubtractGivesDatesAndSpans) {
  const DateRec day = D(0, 0, 1);
  // A date minus a span gives a date, a date minus a date gives a span. The real month lengths
  // count: from 7 to 29 February 2024 are 22 days, and 5 more make 27. From 20 December 12:00 to 5
  // January 10:00 are 15 days and 22 hours.
  const ArithmeticCase cases[] = {
      {"1 March 2024 - 1 day", D(2024, 3, 1), day, D(2024, 2, 29)},
      {"1 March 2023 - 1 day", D(2023, 3, 1), day, D(2023, 2, 28)},
      {"1 January - 1 second", D(2024, 1, 1), D(0, 0, 0, 0, 0, 1), D(2023, 12, 31, 23, 59, 59)},
      {"7 March - 3 months", D(2024, 3, 7), D(0, 3, 0), D(2023, 12, 7)},
      {"7 March - 200 days", D(2024, 3, 7), D(0, 0, 200), D(2023, 8, 20)},
      {"same date", D(2024, 3, 7, 9, 5), D(2024, 3, 7, 9, 5), D(0, 0, 0)},
      {"two months apart", D(2024, 5, 7), D(2024, 3, 7), D(0, 2, 0)},
      {"over the end of February", D(2024, 3, 5), D(2024, 2, 7), D(0, 0, 27)},
      {"over the end of the year", D(2025, 1, 5, 10), D(2024, 12, 20, 12), D(0, 0, 15, 22)},
      {"a year and a day", D(2025, 3, 8), D(2024, 3, 7), D(1, 0, 1)},
  };
  for (const ArithmeticCase& c : cases) {
    DateRec difference;
    DateTime::Subtract(c.a, c.b, difference);
    EXPECT_EQ(Show(difference), Show(c.expected)) << c.what;
  }
}

// Python's datetime arithmetic checks dates plus and minus spans of days,
// hours, minutes and seconds over four centuries.
TEST(DateTime, ArithmeticAgreesWithPython) {
  testing_support::ScratchFolder folder;
  ASSERT_TRUE(folder.Ok());
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    // The fixed seed gives the same cases on every run, and unsigned overflow is well defined. The
    // shift drops the low bits, which repeat after short periods in this kind of generator.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::ostringstream input, ours;
  for (int i = 0; i < 400; ++i) {
    // The range 1700 to 2199 includes 1700, 1800, 1900 and 2100, which divide by 4 but are not
    // leap years.
    int32_t year = 1700 + static_cast<int32_t>(next(500));
    int month = 1 + static_cast<int>(next(12));
    // The day stays within its month, because strptime refuses a date such as 31 April.
    int day = 1 + static_cast<int>(next(static_cast<uint32_t>(DateTime::MonthLength(year, month))));
    DateRec date = D(year, month, day, static_cast<int>(next(24)), static_cast<int>(next(60)),
                     static_cast<int>(next(60)));
    // Hours stop at 127, since the next bit would mean "no time of day". The other fields use the
    // whole byte.
    DateRec span = D(0, 0, static_cast<int>(next(256)), static_cast<int>(next(128)),
                     static_cast<int>(next(256)), static_cast<int>(next(256)));
    // The braces turn the bytes into int; a stream would write a uint8_t as a character. Show adds
    // the blank between date and time, which makes the six words the script splits.
    input << Show(date) << ' ' << int{span.day} << ' ' << int{span.hour} << ' '
          << int{span.minute} << ' ' << int{span.second} << '\n';
    DateRec sum, difference;
    DateTime::Add(date, span, sum);
    DateTime::Subtract(date, span, difference);
    ours << Show(sum) << '|' << Show(difference) << '\n';
  }
  {
    std::FILE* f = std::fopen((folder / "cases").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(input.str().c_str(), f);
    // Closing writes out the buffer, so the file is complete before Python opens it.
    std::fclose(f);
  }
  // The script prints the year without padding and the other fields with two digits, exactly as
  // Show does, because the outputs are compared as whole texts.
  std::string script =
      "import sys, datetime as d\n"
      "for line in open(sys.argv[1]):\n"
      "    day, time, n, h, m, s = line.split()\n"
      "    t = d.datetime.strptime(day + ' ' + time, '%Y-%m-%d %H:%M:%S')\n"
      "    span = d.timedelta(days=int(n), hours=int(h), minutes=int(m), seconds=int(s))\n"
      "    f = lambda x: f'{x.year}-{x.month:02}-{x.day:02} {x:%H:%M:%S}'\n"
      "    print(f(t + span) + '|' + f(t - span))\n";
  {
    std::FILE* f = std::fopen((folder / "check.py").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::string command =
      std::string(VARN_PYTHON3) + " " + (folder / "check.py") + " " + (folder / "cases");
  std::string theirs;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) theirs.append(buffer, n);
    ::pclose(pipe);
  }
  // No output means that Python did not start or failed at once, which is clearer to report here
  // than as a long difference.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours.str(), theirs);
}

TEST(DateTime, ElapsedTimeOfDay) {
  struct Case {
    DateTimeRec since, now;
    int hours, minutes, seconds, milliseconds;
  };
  // A now earlier in the day than since counts as the next day: from 10:30:00.500 to 10:15:00.250
  // is 24 hours less 15 minutes and 250 milliseconds, so 23:44:59.750.
  const Case cases[] = {
      {Clock(23, 59, 59), Clock(0, 0, 1), 0, 0, 2, 0},
      {Clock(10, 0, 0), Clock(12, 30, 15), 2, 30, 15, 0},
      {Clock(10, 0, 0, 900), Clock(10, 0, 1, 100), 0, 0, 0, 200},
      {Clock(10, 30, 0, 500), Clock(10, 15, 0, 250), 23, 44, 59, 750},
      {Clock(9, 5, 0), Clock(9, 5, 0), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DateTimeRec difference;
    DateTime::Elapsed(difference, c.since, c.now);
    EXPECT_EQ(difference.hour, c.hours);
    EXPECT_EQ(difference.minute, c.minutes);
    EXPECT_EQ(difference.second, c.seconds);
    EXPECT_EQ(difference.milliseconds, c.milliseconds);
    // SecondsSince both returns and stores the whole seconds and drops the milliseconds:
    // 23:44:59.750 gives 85499. The -1 shows that the value was stored.
    int32_t seconds = -1;
    EXPECT_EQ(DateTime::SecondsSince(seconds, c.since, c.now),
              c.hours * 3600 + c.minutes * 60 + c.seconds);
    EXPECT_EQ(seconds, c.hours * 3600 + c.minutes * 60 + c.seconds);
  }
}

TEST(DateTime, Texts) {
  DateTimeRec t = Clock(9, 5, 0);
  char text[40];
  DateTime::StampTextOf(text, sizeof text, ':', '-', DateTime::kYearFirst, t);
  EXPECT_STREQ(text, "2024-03-07; 09:05:00");
  // The time separator comes before the date separator in the arguments. The form 1 puts the day
  // first.
  DateTime::StampTextOf(text, sizeof text, '.', '/', 1, t);
  EXPECT_STREQ(text, "07/03/2024; 09.05.00");
  // A separator of 0 is left out, so the digits run together and do not end the text.
  DateTime::DateText(text, sizeof text, 0, DateTime::kYearFirst, t);
  EXPECT_STREQ(text, "20240307");
  DateTime::DateText(text, sizeof text, '-', 0, t);
  EXPECT_STREQ(text, "07-03-2024");
  DateTime::TimeText(text, sizeof text, 0, t);
  EXPECT_STREQ(text, "090500");
  // A year below 1000 is not padded, so the text is a character shorter.
  t.year = 812;
  t.hour = 23;
  DateTime::StampTextOf(text, sizeof text, ':', '-', DateTime::kYearFirst, t);
  EXPECT_STREQ(text, "812-03-07; 23:05:00");
  char small[5];
  // Five characters hold the year and the terminator; the rest is cut off.
  DateTime::StampTextOf(small, sizeof small, ':', '-', DateTime::kYearFirst, Clock(9, 5, 0));
  EXPECT_STREQ(small, "2024");

  DateTime::StampText(text, sizeof text, DateTime::kYearFirst);
  // The current time cannot be compared with a fixed text, so only its shape is checked: 10
  // characters of date, 2 of "; " and 8 of time.
  EXPECT_EQ(std::strlen(text), 20u) << text;
  EXPECT_EQ(std::string(text).substr(10, 2), "; ");
  DateTimeRec now;
  DateTime::Now(now);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

TEST(DateTime, Parse) {
  struct Case {
    const char* text;
    bool ok;
    DateRec expected;
  };
  // Every field has its own value, so a refused text that changed any part of the date would show.
  const DateRec untouched = D(1, 2, 3, 4, 5, 6);
  // The order is day, month, year, and a missing time or seconds count as 0. Only the range of a
  // field is checked, not the calendar, so "1-0-0" passes. 256 does not fit a byte, 2147483648 is
  // one above the largest int32_t, and 128 hours would set the bit for "no time of day".
  const Case cases[] = {
      {"7-3-2024", true, D(2024, 3, 7)},
      {"7-3-2024 9:05:30", true, D(2024, 3, 7, 9, 5, 30)},
      {"07-03-2024 09 05:30", true, D(2024, 3, 7, 9, 5, 30)},
      {"7-3-2024 9:05", true, D(2024, 3, 7, 9, 5)},
      {"7-3-2024 23:59:59 ", true, D(2024, 3, 7, 23, 59, 59)},
      {"7-3-2024   ", true, D(2024, 3, 7)},
      {"7-3-24", true, D(24, 3, 7)},
      {"1-0-0", true, D(0, 0, 1)},
      {"", false, untouched},
      {"7-3", false, untouched},
      {"7--2024", false, untouched},
      {"x-3-2024", false, untouched},
      {"7-3-2024 9:x:00", false, untouched},
      {"7-3-2024 9:05:00 PM", false, untouched},
      {"7-3-2024;", false, untouched},
      {"2024-03-07; 09:05:00", false, untouched},
      {"256-1-2024", false, untouched},
      {"1-1-2147483648", false, untouched},
      {"1-1-2024 128:00:00", false, untouched},
      {"+7-3-2024", false, untouched},
  };
  for (const Case& c : cases) {
    DateRec date = untouched;
    EXPECT_EQ(DateTime::Parse(date, c.text), c.ok) << c.text;
    EXPECT_EQ(Show(date), Show(c.expected)) << c.text;
  }
}

TEST(DateTime, DosDate) {
  struct Case {
    DateRec date;
    uint32_t packed;
  };
  // The low half is the date: (2024 - 1980) * 512 + 3 * 32 + 7 = 0x5867. The high half is the
  // time: 9 * 2048 + 5 * 32 = 0x48A0, plus half the seconds, so 59 is stored as 29. With "no time
  // of day" the hour packs as 0, but minutes and seconds still count: 5 * 32 + 1 = 0x00A1.
  const Case cases[] = {
      {D(2024, 3, 7, 9, 5, 0), 0x48A05867u},
      {D(1980, 1, 1), 0x00000021u},
      {D(2107, 12, 31, 23, 59, 59), 0xBF7DFF9Fu},
      {D(1979, 12, 31), 0x0000FF9Fu},  // before 1980 the date word wraps
      {D(2024, 3, 7, 0x80, 5, 3), 0x00A15867u},
  };
  for (const Case& c : cases) {
    uint32_t packed = 0;
    DateTime::ToDosDate(packed, c.date);
    EXPECT_EQ(packed, c.packed) << Show(c.date);
  }
}

}  // namespace
