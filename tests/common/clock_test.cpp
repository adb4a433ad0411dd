/*
 * Checks a clock that stands still until a test moves it, and the system clock against the C
 * library. Times are day counts as EncodeDateTime gives them. The hand-moved clock is compared for
 * exact equality, so its steps must not gather rounding error.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace orb {
namespace {

TEST(TestClock, StandsStillUntilMoved) {
  TestClock clock(45000.5);
  EXPECT_EQ(clock.Now(), 45000.5);
  EXPECT_EQ(clock.Now(), 45000.5);
  clock.Set(45001.25);
  EXPECT_EQ(clock.Now(), 45001.25);
}

TEST(TestClock, SetFromFieldsGivesTheEncodedInstant) {
  TestClock clock;
  const auto fields = DateTimeFields{2024, 3, 5, 7, 8, 9, 123};
  clock.Set(fields);
  EXPECT_EQ(clock.Now(), EncodeDateTime(fields));
}

TEST(TestClock, ManySmallStepsLandExactlyOnTheEncodedInstant) {
  TestClock clock;
  clock.Set(DateTimeFields{2024, 2, 28, 23, 59, 0});
  // 24 * 3600 * 5 is 432000 steps of 0.2 s, or 86400 s. 0.2 has no exact binary form, so plainly
  // adding fractions of a day would drift off the exact value expected below.
  for (int i = 0; i < 24 * 3600 * 5; ++i) clock.AdvanceSeconds(0.2);  // one day in poll ticks
  EXPECT_EQ(clock.Now(), EncodeDateTime(DateTimeFields{2024, 2, 29, 23, 59, 0}));
  for (int i = 0; i < 120; ++i) clock.AdvanceSeconds(1);
  EXPECT_EQ(clock.Now(), EncodeDateTime(DateTimeFields{2024, 3, 1, 0, 1, 0}));
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", clock.Now()), "2024/03/01 00:01:00");
}

TEST(TestClock, MovesBackwardsAndInLargeSteps) {
  TestClock clock;
  clock.Set(DateTimeFields{2024, 1, 1, 0, 0, 0});
  clock.AdvanceSeconds(-1.5);
  EXPECT_EQ(clock.Now(), EncodeDateTime(DateTimeFields{2023, 12, 31, 23, 59, 58, 500}));
  // 366 days because 2024 is a leap year; the extra 1.5 s undoes the step back.
  clock.AdvanceSeconds(86400.0 * 366 + 1.5);
  EXPECT_EQ(clock.Now(), EncodeDateTime(DateTimeFields{2025, 1, 1, 0, 0, 0}));
}

DayCount LocalTimeNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  // tm_sec can be 60 in a leap second, which EncodeDateTime refuses, so it is held at 59.
  return EncodeDateTime(DateTimeFields{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec});
}

TEST(SystemClock, ReadsLocalTimeBetweenTwoIndependentReadings) {
  // The C library's local time, read before and after, brackets the clock's reading (whole
  // seconds on both sides, so the bracket is one second wider than the calls take).
  const DayCount before = LocalTimeNow();
  const DayCount now = SystemClock().Now();
  const DayCount after = LocalTimeNow();
  const double oneSecond = 1.0 / 86400.0;
  // 1e-9 of a day is about 0.09 ms, room for rounding in the day counts.
  EXPECT_GE(now, before - 1e-9);
  EXPECT_LT(now, after + oneSecond + 1e-9);
}

}  // namespace
}  // namespace orb
