/*
 * Checks the conversion between calendar fields and a day count, a double that counts days from
 * 1899-12-30 with the time of day as its fraction, and the formatting of such counts as text.
 * Known dates fix the scale, and a walk over two centuries then checks that days follow one
 * another and that fields survive both directions. The rest covers rounding to the millisecond,
 * the refusal of impossible fields, and the patterns, which are applied to the rounded value.
 */
#include "common/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <tuple>

namespace orb {
namespace {

// Turns the fields into a tuple, which has the equality that EXPECT_EQ needs, so all seven are
// compared at once.
auto AsTuple(const DateTimeFields& f) {
  return std::make_tuple(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.Millisecond);
}

// One millisecond as a fraction of a day.
constexpr double OneMs = 1.0 / 86400000.0;

struct KnownDay {
  DateTimeFields Date;
  // The fraction runs straight through zero: 18:00 on 1899-12-29 is a quarter of a day before day
  // 0, so it is -0.25.
  double Expected;
};

// GoogleTest finds this function by its name and the parameter's type and uses it to show the case
// in its output, so it must stay in the type's namespace.
void PrintTo(const KnownDay& c, std::ostream* os) {
  *os << c.Date.Year << "-" << c.Date.Month << "-" << c.Date.Day << " " << c.Date.Hour << ":"
      << c.Date.Minute;
}

class KnownDayCountTest : public testing::TestWithParam<KnownDay> {};

TEST_P(KnownDayCountTest, EncodesAndDecodes) {
  const auto& c = GetParam();
  // Encoding may differ by a few units in the last place, but decoding has to give the exact
  // fields.
  EXPECT_DOUBLE_EQ(EncodeDateTime(c.Date), c.Expected);
  EXPECT_EQ(AsTuple(DecodeDateTime(c.Expected)), AsTuple(c.Date));
}

// Day numbers counted independently from the calendar (days since 1899-12-30).
INSTANTIATE_TEST_SUITE_P(
    Calendar, KnownDayCountTest,
    testing::Values(KnownDay{DateTimeFields{1899, 12, 30}, 0}, KnownDay{DateTimeFields{1899, 12, 31}, 1},
                    KnownDay{DateTimeFields{1900, 1, 1}, 2},
                    KnownDay{DateTimeFields{1900, 3, 1}, 61},  // 1900 has no 29 February
                    KnownDay{DateTimeFields{1970, 1, 1}, 25569}, KnownDay{DateTimeFields{2000, 1, 1}, 36526},
                    KnownDay{DateTimeFields{2024, 2, 29}, 45351}, KnownDay{DateTimeFields{9999, 12, 31}, 2958465},
                    KnownDay{DateTimeFields{2000, 1, 1, 12}, 36526.5},
                    KnownDay{DateTimeFields{2000, 1, 1, 6}, 36526.25},
                    KnownDay{DateTimeFields{2000, 1, 1, 18}, 36526.75},
                    KnownDay{DateTimeFields{1899, 12, 29, 18}, -0.25}));

// Encoded while the program's globals are being initialised, in whatever order the linker put
// them: a test's "now" or a program's fixed date is the same day count as one encoded later.
const DayCount kEncodedAtStart = EncodeDateTime({1970, 1, 1, 0, 0, 0, 0});

// Would fail if EncodeDateTime relied on a global of another source file that might not be
// initialised yet when the constant above is computed.
TEST(DateTime, EncodesTheSameWhileGlobalsAreInitialised) {
  EXPECT_EQ(kEncodedAtStart, 25569);
  EXPECT_EQ(kEncodedAtStart, EncodeDateTime({1970, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTime, EveryDayAndManyTimesRoundTrip) {
  // Walks every day from 1900 to 2100 and checks the day numbers are consecutive and that
  // fields survive encode and decode, with a time of day that moves through the whole day.
  double previousDay = EncodeDateTime(DateTimeFields{1899, 12, 31});
  int step = 0;
  for (int year = 1900; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        DateTimeFields date = DateTimeFields{year, month, day};
        double encoded = 0;
        // The loop tries 31 days in each month and leaves the month's length to EncodeDateTime. A
        // day refused by mistake does not slip through: the next accepted day would then be
        // previousDay + 2 and fail the check below.
        try {
          encoded = EncodeDateTime(date);
        } catch (const std::invalid_argument&) {
          continue;  // past the end of the month
        }
        ASSERT_EQ(encoded, previousDay + 1) << year << "-" << month << "-" << day;
        previousDay = encoded;
        ++step;
        // The time is derived from the step count: step 1 gives 01:07:13.037 and step 25 gives
        // 01:55:25.925. The factors share no divisor with 60 or 1000, so the minutes, seconds and
        // milliseconds run through all their values.
        const DateTimeFields timed = DateTimeFields{year, month, day, step % 24, (step * 7) % 60,
                                            (step * 13) % 60, (step * 37) % 1000};
        ASSERT_EQ(AsTuple(DecodeDateTime(EncodeDateTime(timed))), AsTuple(timed));
      }
    }
  }
  // The last day has no following day to expose a gap, so it is checked here.
  EXPECT_EQ(previousDay, EncodeDateTime(DateTimeFields{2100, 12, 31}));
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecond) {
  const double base = EncodeDateTime(DateTimeFields{2024, 3, 5, 7, 8, 9, 123});
  // 0.4 ms past .123 rounds back to .123, while 0.6 ms past it rounds up to .124.
  EXPECT_EQ(AsTuple(DecodeDateTime(base + 0.4 * OneMs)), AsTuple(DateTimeFields{2024, 3, 5, 7, 8, 9, 123}));
  EXPECT_EQ(AsTuple(DecodeDateTime(base + 0.6 * OneMs)), AsTuple(DateTimeFields{2024, 3, 5, 7, 8, 9, 124}));
  // The last half millisecond of a day belongs to the next day.
  const double nextDay = EncodeDateTime(DateTimeFields{2024, 3, 6});
  // Rounding up here has to carry through seconds, minutes and hours into the date; a carry that
  // stopped short would give an hour of 24 or the wrong day.
  EXPECT_EQ(AsTuple(DecodeDateTime(nextDay - 0.4 * OneMs)), AsTuple(DateTimeFields{2024, 3, 6}));
  EXPECT_EQ(AsTuple(DecodeDateTime(nextDay - 0.6 * OneMs)),
            AsTuple(DateTimeFields{2024, 3, 5, 23, 59, 59, 999}));
}

TEST(DateTime, RefusesFieldsOutsideTheCalendar) {
  // Most entries lie one step outside a field's range. 1900 is divisible by 100 but not by 400, so
  // it has no 29 February. Years 0 and 10000 lie on either side of the accepted years.
  const DateTimeFields invalid[] = {
      DateTimeFields{1900, 2, 29}, DateTimeFields{2023, 2, 29}, DateTimeFields{2024, 2, 30}, DateTimeFields{2024, 4, 31},
      DateTimeFields{2024, 0, 1},  DateTimeFields{2024, 13, 1}, DateTimeFields{2024, 1, 0},  DateTimeFields{2024, 1, 1, 24},
      DateTimeFields{2024, 1, 1, -1}, DateTimeFields{2024, 1, 1, 0, 60}, DateTimeFields{2024, 1, 1, 0, 0, 60},
      DateTimeFields{2024, 1, 1, 0, 0, 0, 1000}, DateTimeFields{0, 1, 1}, DateTimeFields{10000, 1, 1}};
  for (const auto& f : invalid) {
    EXPECT_THROW(EncodeDateTime(f), std::invalid_argument)
        << f.Year << "-" << f.Month << "-" << f.Day << " " << f.Hour << ":" << f.Minute << ":"
        << f.Second << "." << f.Millisecond;
  }
  // 2000 is divisible by 400 and so is a leap year, and the time fields stand at their highest
  // allowed values.
  EXPECT_NO_THROW(EncodeDateTime(DateTimeFields{2000, 2, 29, 23, 59, 59, 999}));
}

struct FormatCase {
  const char* Pattern;
  const char* Expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Pattern; }

class FormatDateTimeTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatDateTimeTest, WritesThePattern) {
  // Month, day, hour, minute and second are five different one-digit numbers, so a swapped field
  // or a missing leading zero shows in the text.
  const double value = EncodeDateTime(DateTimeFields{2024, 3, 5, 7, 8, 9, 123});
  EXPECT_EQ(FormatDateTime(GetParam().Pattern, value), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatDateTimeTest,
    testing::Values(FormatCase{"yyyy/mm/dd hh:nn:ss", "2024/03/05 07:08:09"},
                    FormatCase{"yyyy/mm/dd hh:nn", "2024/03/05 07:08"},
                    FormatCase{"yyyy/mm/dd hh:nn.ss", "2024/03/05 07:08.09"},
                    FormatCase{"yyyymmdd", "20240305"}, FormatCase{"hh:nn", "07:08"},
                    FormatCase{"RT_yyyymmdd.RCD", "RT_20240305.RCD"},  // "mm" is always the month
                    FormatCase{"YYYY-MM-DD", "2024-03-05"}, FormatCase{"", ""}));

TEST(FormatDateTime, UsesTheValueRoundedToTheMillisecond) {
  // 0.3 ms before midnight rounds up to midnight, so even the year changes. Cutting the value off
  // instead would print 2023/12/31 23:59:59.
  const double almostMidnight = EncodeDateTime(DateTimeFields{2023, 12, 31}) + 1.0 - 0.3 * OneMs;
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", almostMidnight), "2024/01/01 00:00:00");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", 0.0), "1899/12/30 00:00:00");
  // The last whole second of a year must print as it is, without being carried into the next day
  // by an inexact fraction.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", EncodeDateTime(DateTimeFields{2024, 12, 31, 23, 59, 59})),
            "2024/12/31 23:59:59");
}

}  // namespace
}  // namespace orb
