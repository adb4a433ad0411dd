#include "monitor/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "monitor/record_files.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using Field = std::variant<float MeasurementRecord::*, std::int32_t MeasurementRecord::*>;

void SetField(MeasurementRecord& r, Field field, double value) {
  std::visit([&](auto member) { r.*member = static_cast<std::remove_reference_t<decltype(r.*member)>>(value); },
             field);
}

double GetField(const MeasurementRecord& r, Field field) {
  return std::visit([&](auto member) { return static_cast<double>(r.*member); }, field);
}

struct Named {
  const char* Name;
  Field Member;
};

// The 21 accumulated quantities, listed here independently of the table under test.
const std::vector<Named> kQuantities = {
    {"AirTemp", &MeasurementRecord::AirTemp},
    {"Humidity", &MeasurementRecord::Humidity},
    {"GlobeTemp", &MeasurementRecord::GlobeTemp},
    {"ShtTemp", &MeasurementRecord::ShtTemp},
    {"ShtHumidity", &MeasurementRecord::ShtHumidity},
    {"WbgtOutdoor", &MeasurementRecord::WbgtOutdoor},
    {"WbgtIndoor", &MeasurementRecord::WbgtIndoor},
    {"AbsHumidity", &MeasurementRecord::AbsHumidity},
    {"DewPoint", &MeasurementRecord::DewPoint},
    {"WetBulbTemp", &MeasurementRecord::WetBulbTemp},
    {"InternalTemp", &MeasurementRecord::InternalTemp},
    {"GlobeTempRaw", &MeasurementRecord::GlobeTempRaw},
    {"AirProbeTemp1", &MeasurementRecord::AirProbeTemp1},
    {"AirProbeTemp2", &MeasurementRecord::AirProbeTemp2},
    {"GlobeProbeTemp1", &MeasurementRecord::GlobeProbeTemp1},
    {"GlobeProbeTemp2", &MeasurementRecord::GlobeProbeTemp2},
    {"GlobeTempDiff", &MeasurementRecord::GlobeTempDiff},
    {"CpuLoad", &MeasurementRecord::CpuLoad},
    {"SupplyVoltage", &MeasurementRecord::SupplyVoltage},
    {"AdRate", &MeasurementRecord::AdRate},
    {"DaOutput", &MeasurementRecord::DaOutput},
};

DateTimeFields At(int hour, int minute, int second) { return DateTimeFields{2024, 3, 5, hour, minute, second}; }

int SecondOfDay(const DateTimeFields& t) { return t.Hour * 3600 + t.Minute * 60 + t.Second; }

std::string Hms(const DateTimeFields& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  return text;
}

// One published minute as the minute-record writer saw it.
struct Published {
  std::string At;  // hh:nn:ss of the tick that wrote the row
  int Samples;
  MeasurementRecord Average, Maximum, Minimum;
};

// The program's recording chain with a settable clock and a temporary program folder; notes
// every minute that the accumulator published.
struct Rig {
  using Live = std::function<void(MeasurementRecord&, const DateTimeFields&)>;

  explicit Rig(const DateTimeFields& start) { clock.Set(start); }

  // One record tick at the clock's reading; `live` first sets what the poll cycle would have
  // left in the live record. Then the clock moves on one second.
  void Tick(const Live& live) {
    const DateTimeFields now = DecodeDateTime(clock.Now());
    live(store.LiveRecord, now);
    const int expectedCount = statistics.SampleCount() + (store.LiveRecord.Measuring != 0 ? 1 : 0);
    recorder.RecordTick();
    // The count falls back to zero only when a row was written.
    if (expectedCount > 0 && statistics.SampleCount() == 0) {
      published.push_back({Hms(now), expectedCount, statistics.AverageRecord(), statistics.MaximumRecord(),
                           statistics.MinimumRecord()});
    }
    clock.AdvanceSeconds(1);
  }

  // Ticks once a second from the clock's reading through `last`.
  void RunThrough(const DateTimeFields& last, const Live& live) {
    const long long ticks = std::llround((EncodeDateTime(last) - clock.Now()) * 86400.0) + 1;
    for (long long i = 0; i < ticks; ++i) Tick(live);
  }

  test::TempFolder folder;
  MeasurementStore store;
  TestClock clock;
  bool maintenance = false;
  StatisticsAccumulator statistics{store, clock};
  Recorder recorder{store, statistics, clock, maintenance, folder.Path()};
  std::vector<Published> published;
};

void Measure(MeasurementRecord& r, const DateTimeFields&) { r.Measuring = 1; }

TEST(Statistics, SixtyConstantSamplesGiveThatValueForAverageMaximumAndMinimum) {
  Rig rig(At(10, 0, 0));
  rig.RunThrough(At(10, 1, 10), [](MeasurementRecord& r, const DateTimeFields& t) {
    // Collection starts just after the 10:00:06 tick, which therefore publishes nothing.
    r.Measuring = SecondOfDay(t) >= SecondOfDay(At(10, 0, 7)) ? 1 : 0;
    for (const Named& q : kQuantities) SetField(r, q.Member, 25.5);
  });
  ASSERT_EQ(rig.published.size(), 1u);
  const Published& minute = rig.published[0];
  EXPECT_EQ(minute.At, "10:01:06");
  EXPECT_EQ(minute.Samples, 60);
  for (const Named& q : kQuantities) {
    SCOPED_TRACE(q.Name);
    // AdRate is a whole number: 25.5 is stored as 25.
    const double expected = std::holds_alternative<float MeasurementRecord::*>(q.Member) ? 25.5 : 25.0;
    EXPECT_EQ(GetField(minute.Average, q.Member), expected);
    EXPECT_EQ(GetField(minute.Maximum, q.Member), expected);
    EXPECT_EQ(GetField(minute.Minimum, q.Member), expected);
  }
}

struct ResetCase {
  Named Quantity;
  double Sample;  // the value of every sample of the minute
  double Average, Maximum, Minimum;
};

// The accumulators' reset values (999, -999, 0) are never published as if a sample had had
// them: the extremes are those of the samples, whatever their values.
TEST(Statistics, ExtremesAreTheSamplesOwnNeverTheResetValues) {
  const std::vector<ResetCase> cases = {
      {{"AirTemp above 999", &MeasurementRecord::AirTemp}, 1500, 1500, 1500, 1500},
      {{"Humidity below -999", &MeasurementRecord::Humidity}, -1500, -1500, -1500, -1500},
      {{"GlobeTemp negative", &MeasurementRecord::GlobeTemp}, -10, -10, -10, -10},
      {{"GlobeTempDiff at 999", &MeasurementRecord::GlobeTempDiff}, 999, 999, 999, 999},
      {{"CpuLoad negative", &MeasurementRecord::CpuLoad}, -5, -5, -5, -5},
      {{"SupplyVoltage negative", &MeasurementRecord::SupplyVoltage}, -0.5, -0.5, -0.5, -0.5},
      {{"SupplyVoltage above 999", &MeasurementRecord::SupplyVoltage}, 1200, 1200, 1200, 1200},
      {{"AdRate negative", &MeasurementRecord::AdRate}, -7, -7, -7, -7},
      {{"AdRate above 999", &MeasurementRecord::AdRate}, 2000, 2000, 2000, 2000},
      {{"DaOutput negative", &MeasurementRecord::DaOutput}, -2, -2, -2, -2},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.Quantity.Name);
    Rig rig(At(10, 0, 9));
    rig.RunThrough(At(10, 1, 10), [&](MeasurementRecord& r, const DateTimeFields&) {
      r.Measuring = 1;
      SetField(r, c.Quantity.Member, c.Sample);
    });
    ASSERT_EQ(rig.published.size(), 1u);
    EXPECT_EQ(rig.published[0].Samples, 58);
    EXPECT_EQ(GetField(rig.published[0].Average, c.Quantity.Member), c.Average);
    EXPECT_EQ(GetField(rig.published[0].Maximum, c.Quantity.Member), c.Maximum);
    EXPECT_EQ(GetField(rig.published[0].Minimum, c.Quantity.Member), c.Minimum);
  }
}

TEST(Statistics, EachMinuteReportsTheExtremesOfItsOwnSamplesOnly) {
  Rig rig(At(10, 0, 9));
  rig.RunThrough(At(10, 2, 10), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = 1;
    // A swing in the first row's minute, a steady value in the second's.
    r.AirTemp = t.Minute == 0 || (t.Minute == 1 && t.Second <= 6) ? static_cast<float>(t.Second) : 30.0f;
  });
  ASSERT_EQ(rig.published.size(), 2u);
  EXPECT_EQ(rig.published[0].Minimum.AirTemp, 0.0f);
  EXPECT_EQ(rig.published[0].Maximum.AirTemp, 59.0f);
  EXPECT_EQ(rig.published[1].At, "10:02:06");
  EXPECT_EQ(rig.published[1].Samples, 60);
  EXPECT_EQ(rig.published[1].Average.AirTemp, 30.0f);
  EXPECT_EQ(rig.published[1].Maximum.AirTemp, 30.0f);
  EXPECT_EQ(rig.published[1].Minimum.AirTemp, 30.0f);
}

TEST(Statistics, TheAverageOfAdRateIsTruncatedTowardZero) {
  struct Case {
    std::vector<std::int32_t> Samples;
    std::int32_t Average, Maximum, Minimum;
  };
  const std::vector<Case> cases = {
      {{100, 101}, 100, 101, 100},
      {{-100, -101}, -100, -100, -101},
      {{249, 251, 250}, 250, 251, 249},
      {{1, 1, 2}, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Samples));
    // The samples fill the seconds just before the due tick at 10:00:06, which takes the last.
    Rig rig(At(10, 0, 7 - static_cast<int>(c.Samples.size())));
    std::size_t next = 0;
    rig.RunThrough(At(10, 0, 6), [&](MeasurementRecord& r, const DateTimeFields&) {
      r.Measuring = 1;
      r.AdRate = c.Samples[next++];
    });
    ASSERT_EQ(rig.published.size(), 1u);
    EXPECT_EQ(rig.published[0].Samples, static_cast<int>(c.Samples.size()));
    EXPECT_EQ(rig.published[0].Average.AdRate, c.Average);
    EXPECT_EQ(rig.published[0].Maximum.AdRate, c.Maximum);
    EXPECT_EQ(rig.published[0].Minimum.AdRate, c.Minimum);
  }
}

TEST(Statistics, OnlyTheFirstTickInSecondsSixToEightOfAMinuteIsDue) {
  struct Case {
    const char* Name;
    std::vector<DateTimeFields> Ticks;
    std::vector<std::string> DueAt;
  };
  const std::vector<Case> cases = {
      {"seconds 5 to 9", {At(10, 0, 5), At(10, 0, 6), At(10, 0, 7), At(10, 0, 8), At(10, 0, 9)}, {"10:00:06"}},
      {"second 9 clears the latch", {At(10, 0, 6), At(10, 0, 9), At(10, 1, 6)}, {"10:00:06", "10:01:06"}},
      {"the latch outlives the minute when no tick clears it", {At(10, 0, 6), At(10, 1, 7)}, {"10:00:06"}},
      {"a late first tick in the window", {At(10, 0, 4), At(10, 0, 8), At(10, 0, 10), At(10, 1, 7)},
       {"10:00:08", "10:01:07"}},
      {"seconds 0 and 59 are not due", {At(10, 0, 0), At(10, 0, 59), At(10, 1, 0)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rig rig(c.Ticks.front());
    for (const DateTimeFields& t : c.Ticks) {
      rig.clock.Set(t);
      rig.Tick(Measure);
    }
    std::vector<std::string> dueAt;
    for (const Published& p : rig.published) dueAt.push_back(p.At);
    EXPECT_EQ(dueAt, c.DueAt);
  }
}

TEST(Statistics, AHeldUpMinuteIsNotDueAndTheNextRowCoversBothMinutes) {
  Rig rig(At(9, 59, 0));
  const auto live = [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = 1;
    r.AdRate = SecondOfDay(t) - SecondOfDay(At(9, 59, 0));  // seconds since 09:59:00
  };
  rig.RunThrough(At(10, 0, 5), live);
  rig.clock.Set(At(10, 0, 9));  // no tick at 10:00:06 to 10:00:08
  rig.RunThrough(At(10, 1, 10), live);

  ASSERT_EQ(rig.published.size(), 2u);
  EXPECT_EQ(rig.published[0].At, "09:59:06");
  const Published& late = rig.published[1];
  EXPECT_EQ(late.At, "10:01:06");
  // 09:59:07 to 10:01:06 without the three skipped seconds: samples 7 to 126 but 66, 67, 68.
  EXPECT_EQ(late.Samples, 117);
  EXPECT_EQ(late.Minimum.AdRate, 7);
  EXPECT_EQ(late.Maximum.AdRate, 126);
  EXPECT_EQ(late.Average.AdRate, 66);  // 7779 / 117 = 66.49
}

TEST(Statistics, AMinuteWithSamplesIsPublishedAtItsDueTickWhateverTheSensorDoesThen) {
  Rig rig(At(10, 0, 9));
  rig.RunThrough(At(10, 1, 10), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = 1;
    r.Humidity = static_cast<float>(t.Second);
  });
  ASSERT_EQ(rig.published.size(), 1u);

  // Samples until 10:01:15, then the sensor falls silent, the due tick included: the 10:02 row
  // still comes at 10:02:06 with the nine samples it had, and none is carried into later rows.
  rig.RunThrough(At(10, 3, 30), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = t.Minute == 1 && t.Second <= 15 ? 1 : 0;
    r.Humidity = 70.0f;
  });
  ASSERT_EQ(rig.published.size(), 2u);
  EXPECT_EQ(rig.published[1].At, "10:02:06");
  EXPECT_EQ(rig.published[1].Samples, 9) << "10:01:07 to 10:01:15";
  EXPECT_EQ(rig.published[1].Minimum.Humidity, 7.0f);
  EXPECT_EQ(rig.published[1].Maximum.Humidity, 70.0f);
  EXPECT_EQ(rig.statistics.SampleCount(), 0);

  // No sample at all: nothing to publish, and the published statistics stay.
  const MeasurementRecord average = rig.statistics.AverageRecord();
  rig.store.LiveRecord.Measuring = 1;
  EXPECT_FALSE(rig.statistics.ComputeMinuteStatistics());
  EXPECT_EQ(rig.statistics.AverageRecord(), average);
}

TEST(Statistics, AQuantityWithoutAValidSampleIsMissingInTheMinuteTheRestIsNot) {
  Rig rig(At(10, 0, 9));
  rig.RunThrough(At(10, 1, 10), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = 1;
    r.Missing = 0;
    r.AirTemp = 25;
    // Humidity never valid; globe temperature valid in the even seconds only (31, once 30 and
    // once 32), and absurd in the others.
    r.Humidity = 999;
    r.SetMissing(&MeasurementRecord::Humidity, true);
    const bool even = t.Second % 2 == 0;
    r.GlobeTemp = !even ? -999.0f : t.Minute == 0 && t.Second == 20 ? 30.0f : t.Minute == 0 && t.Second == 40 ? 32.0f : 31.0f;
    r.SetMissing(&MeasurementRecord::GlobeTemp, !even);
  });
  ASSERT_EQ(rig.published.size(), 1u);
  const Published& minute = rig.published[0];
  for (const MeasurementRecord* record : {&minute.Average, &minute.Maximum, &minute.Minimum}) {
    EXPECT_FALSE(record->Has(&MeasurementRecord::Humidity));
    EXPECT_TRUE(record->Has(&MeasurementRecord::AirTemp));
    EXPECT_TRUE(record->Has(&MeasurementRecord::GlobeTemp));
  }
  EXPECT_EQ(minute.Average.AirTemp, 25.0f);
  EXPECT_EQ(minute.Average.GlobeTemp, 31.0f) << "the mean of the valid samples only";
  EXPECT_EQ(minute.Maximum.GlobeTemp, 32.0f);
  EXPECT_EQ(minute.Minimum.GlobeTemp, 30.0f);
}

TEST(Statistics, AWholeDayHasOneRowPerMinuteEachCoveringSixtySamples) {
  Rig rig(At(0, 0, 0));
  rig.RunThrough(At(23, 59, 59), [](MeasurementRecord& r, const DateTimeFields& t) {
    r.Measuring = 1;
    r.AirTemp = static_cast<float>(SecondOfDay(t));
  });
  ASSERT_EQ(rig.published.size(), 1440u);
  for (std::size_t i = 0; i < rig.published.size(); ++i) {
    const Published& p = rig.published[i];
    ASSERT_EQ(p.At, Hms(At(static_cast<int>(i / 60), static_cast<int>(i % 60), 6)));
    // The first row of the day covers 00:00:00 to 00:00:06; every other one the sixty seconds
    // after the previous row.
    ASSERT_EQ(p.Samples, i == 0 ? 7 : 60) << p.At;
    // AirTemp counts the seconds of the day, so the samples are consecutive whole numbers.
    const double last = static_cast<double>(i * 60 + 6);
    ASSERT_EQ(p.Maximum.AirTemp, static_cast<float>(last)) << p.At;
    ASSERT_EQ(p.Average.AirTemp, static_cast<float>(last - (p.Samples - 1) / 2.0)) << p.At;
  }
  const std::string day = rig.folder.Read("Record/RT_20240305.RCD");
  std::size_t lines = 0;
  for (std::size_t at = day.find("\r\n"); at != std::string::npos; at = day.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 2u + 1440u);
}

}  // namespace
}  // namespace orb
