/*
 * Checks local times worked out from UTC seconds, and the current local time, under zones given as
 * POSIX TZ strings. Both tests set TZ through ScopedEnvironment before they call the clock,
 * because the zone in force at the call decides the result.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using testing_support::ScopedEnvironment;

TEST(Clock, LocalTimeAndBiasInSeveralZones) {
  struct Case {
    const char* zone;
    int64_t seconds;
    int32_t year, month, day, hour, minute, second;
    // Minutes to add to local time to reach UTC, summer time included: the CET zone gives -60 in
    // March and -120 in July, the EST zone 300 and then 240.
    int32_t bias;
    bool summer;
  };
  const Case cases[] = {
      {"UTC0", 1709802300, 2024, 3, 7, 9, 5, 0, 0, false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1709802300, 2024, 3, 7, 10, 5, 0, -60, false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1720000000, 2024, 7, 3, 11, 46, 40, -120, true},
      {"EST5EDT,M3.2.0,M11.1.0", 1709802300, 2024, 3, 7, 4, 5, 0, 300, false},
      {"EST5EDT,M3.2.0,M11.1.0", 1720000000, 2024, 7, 3, 5, 46, 40, 240, true},
      {"IST-5:30", 1709802300, 2024, 3, 7, 14, 35, 0, -330, false},
      {"UTC0", -1, 1969, 12, 31, 23, 59, 59, 0, false},
  };
  for (const Case& c : cases) {
    ScopedEnvironment zone("TZ", c.zone);
    platform::LocalTime t;
    ASSERT_TRUE(platform::LocalTimeAt(c.seconds, 123, t)) << c.zone;
    EXPECT_EQ(t.year, c.year) << c.zone;
    EXPECT_EQ(t.month, c.month) << c.zone;
    EXPECT_EQ(t.day, c.day) << c.zone;
    EXPECT_EQ(t.hour, c.hour) << c.zone << " " << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.zone;
    EXPECT_EQ(t.second, c.second) << c.zone;
    EXPECT_EQ(t.milliseconds, 123);
    EXPECT_EQ(t.bias, c.bias) << c.zone << " " << c.seconds;
    EXPECT_EQ(t.summerTime, c.summer) << c.zone << " " << c.seconds;
  }
  ::tzset();
}

TEST(Clock, NowFollowsTheZone) {
  ScopedEnvironment zone("TZ", "IST-5:30");
  platform::LocalTime now = platform::LocalNow();
  EXPECT_EQ(now.bias, -330);
  EXPECT_FALSE(now.summerTime);
  EXPECT_GE(now.milliseconds, 0);
  EXPECT_LT(now.milliseconds, 1000);
  uint64_t a = platform::SteadyMilliseconds();
  // Equal values must pass, since both calls can fall within the same millisecond.
  EXPECT_GE(platform::SteadyMilliseconds(), a);
}

}  // namespace
