/*
 * Checks the sample history that PushHistory fills from the live record and the clock: its size,
 * its newest-first order, the loss of the oldest sample once it is full, and what one push copies
 * and stamps. The order tests write a push number into both the live air temperature and the
 * clock, so an entry's contents tell which push made it. Each test builds its own store, since
 * entries from earlier pushes would shift the expected positions.
 */
#include "polling/measurement.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "common/clock.h"

namespace orb {
namespace {

// Pushes n samples whose AirTemp and clock reading are their 1-based push number.
void PushNumbered(MeasurementStore& store, TestClock& clock, int n) {
  // Numbering from 1 keeps a pushed sample distinct from an empty entry, whose AirTemp and Time
  // are 0. The numbers used are small enough for a float to hold exactly, so the tests can compare
  // with equality.
  for (int k = 1; k <= n; ++k) {
    store.LiveRecord.AirTemp = static_cast<float>(k);
    clock.Set(40000.0 + k);
    PushHistory(store, clock);
  }
}

// Adds up the flags themselves, so the sum equals the number of samples only while each flag is 0
// or 1.
std::size_t CountMeasuring(const SampleHistoryBuffer& history) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < history.size(); ++i) count += history[i].Measuring;
  return count;
}

TEST(SampleHistory, HasExactly1024EntriesAllEmptyBeforeTheFirstPush) {
  MeasurementStore store;
  ASSERT_EQ(store.SampleHistory.size(), 1024u);
  for (std::size_t i = 0; i < store.SampleHistory.size(); ++i) {
    EXPECT_EQ(store.SampleHistory[i], MeasurementRecord{}) << "entry " << i;
  }
  EXPECT_EQ(store.LiveRecord, MeasurementRecord{});
}

TEST(SampleHistory, AfterNPushesExactlyTheFirstNEntriesAreMeasuring) {
  // 1023 leaves one entry empty and 1024 fills the last one without dropping anything.
  for (int n : {1, 2, 5, 1023, 1024}) {
    MeasurementStore store;
    TestClock clock;
    PushNumbered(store, clock, n);
    for (std::size_t i = 0; i < store.SampleHistory.size(); ++i) {
      EXPECT_EQ(store.SampleHistory[i].Measuring, i < static_cast<std::size_t>(n) ? 1 : 0)
          << "after " << n << " pushes, entry " << i;
    }
    EXPECT_EQ(CountMeasuring(store.SampleHistory), static_cast<std::size_t>(n));
  }
}

TEST(SampleHistory, EntryIIsTheSamplePushedIPushesEarlier) {
  MeasurementStore store;
  TestClock clock;
  PushNumbered(store, clock, 700);
  for (std::size_t i = 0; i < 700; ++i) {
    // Entry 0 holds push 700 and entry 699 holds push 1.
    const int pushNumber = 700 - static_cast<int>(i);
    EXPECT_EQ(store.SampleHistory[i].AirTemp, static_cast<float>(pushNumber)) << "entry " << i;
    EXPECT_EQ(store.SampleHistory[i].Time, 40000.0 + pushNumber) << "entry " << i;
  }
  // The first entry past the pushed ones still has its initial time.
  EXPECT_EQ(store.SampleHistory[700].Time, 0.0);
}

TEST(SampleHistory, The1025thPushDropsTheFirstSample) {
  MeasurementStore store;
  TestClock clock;
  PushNumbered(store, clock, 1025);
  EXPECT_EQ(store.SampleHistory[0].AirTemp, 1025.0f);
  // After 1025 pushes the oldest entry is push 1025 - 1023 = 2.
  EXPECT_EQ(store.SampleHistory[1023].AirTemp, 2.0f);
  EXPECT_EQ(store.SampleHistory[1023].Time, 40002.0);
  for (std::size_t i = 0; i < store.SampleHistory.size(); ++i) {
    EXPECT_NE(store.SampleHistory[i].AirTemp, 1.0f) << "entry " << i << " still holds the first sample";
  }
  EXPECT_EQ(CountMeasuring(store.SampleHistory), 1024u);
}

TEST(SampleHistory, ManyWrapsKeepTheOrder) {
  MeasurementStore store;
  TestClock clock;
  // 3089 pushes, so the entries run from 3089 down to 2066.
  PushNumbered(store, clock, 3 * 1024 + 17);
  for (std::size_t i = 0; i < store.SampleHistory.size(); ++i) {
    EXPECT_EQ(store.SampleHistory[i].AirTemp, static_cast<float>(3 * 1024 + 17 - static_cast<int>(i)));
  }
}

TEST(PushHistory, CopiesEveryValueFieldAndStampsTimeAndMeasuring) {
  MeasurementStore store;
  MeasurementRecord& live = store.LiveRecord;
  // The assigned values all differ, so a field copied into the wrong place breaks the comparison
  // of whole records below.
  live.AirTemp = 25.3f;
  live.Humidity = 41.2f;
  live.GlobeTemp = 30.1f;
  live.AirProbeTemp1 = 1;
  live.AirProbeTemp2 = 2;
  live.GlobeProbeTemp1 = 3;
  live.GlobeProbeTemp2 = 4;
  live.ShtTemp = 5;
  live.ShtHumidity = 6;
  live.GlobeTempDiff = 7;
  live.WbgtIndoor = 8;
  live.WbgtOutdoor = 9;
  live.AbsHumidity = 10;
  live.DewPoint = 11;
  live.WetBulbTemp = 12;
  live.InternalTemp = 13;
  live.GlobeTempRaw = 14;
  live.CpuLoad = 15;
  live.SupplyVoltage = 16;
  live.AdRate = 812;
  live.SensorModel = 17;
  live.SensorVersion = 18;
  live.SystemState = -1;
  live.HardwareState = 19;
  live.SoftwareState = 20;
  live.Measuring = 0;  // the push marks the entry as a sample whatever the live flag says
  TestClock clock(45123.75);

  PushHistory(store, clock);

  // Copied from the live record after the push, so the separate checks on Time and Measuring below
  // are what show that the stamps went into the entry alone.
  MeasurementRecord expected = live;
  expected.Time = 45123.75;
  expected.Measuring = 1;
  EXPECT_EQ(store.SampleHistory[0], expected);
  EXPECT_EQ(store.LiveRecord.Time, 0.0) << "the live record carries no time";
  EXPECT_EQ(store.LiveRecord.Measuring, 0);
}

TEST(PushHistory, EntryIsACopyThatLaterLiveChangesDoNotReach) {
  MeasurementStore store;
  TestClock clock(1.0);
  store.LiveRecord.DewPoint = 12.5f;
  PushHistory(store, clock);
  store.LiveRecord.DewPoint = -4.0f;
  EXPECT_EQ(store.SampleHistory[0].DewPoint, 12.5f);
}

}  // namespace
}  // namespace orb
