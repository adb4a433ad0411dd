#include "polling/poll_cycle.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "polling_rig.h"

namespace orb {
namespace {

using test::PollingRig;

// The read request of each group, 1 to 5.
const std::array<std::string, 6> kGroupPayload = {
    "",
    "RD,M01,M02,M05,M11,M12,",
    "RD,M21,M22,M31,M32,M33,",
    "RD,C11,C12,C16,C17,C21,",
    "RD,C22,C32,C50,C51,C52,",
    "RD,S00,S01,S11,S12,S13,",
};

int GroupOf(const std::string& payload) {
  for (int g = 1; g <= 5; ++g) {
    if (payload == kGroupPayload[static_cast<std::size_t>(g)]) return g;
  }
  return 0;
}

// Which field each item code fills.
struct ItemField {
  const char* code;
  float MeasurementRecord::*single;
  std::int32_t MeasurementRecord::*integer;
};
const std::vector<ItemField> kItems = {
    {"M01", &MeasurementRecord::AirTemp, nullptr},
    {"M02", &MeasurementRecord::Humidity, nullptr},
    {"M05", &MeasurementRecord::GlobeTemp, nullptr},
    {"M11", &MeasurementRecord::ShtTemp, nullptr},
    {"M12", &MeasurementRecord::ShtHumidity, nullptr},
    {"M21", &MeasurementRecord::WbgtOutdoor, nullptr},
    {"M22", &MeasurementRecord::WbgtIndoor, nullptr},
    {"M31", &MeasurementRecord::AbsHumidity, nullptr},
    {"M32", &MeasurementRecord::DewPoint, nullptr},
    {"M33", &MeasurementRecord::WetBulbTemp, nullptr},
    {"C11", &MeasurementRecord::InternalTemp, nullptr},
    {"C12", &MeasurementRecord::GlobeTempRaw, nullptr},
    {"C16", &MeasurementRecord::AirProbeTemp1, nullptr},
    {"C17", &MeasurementRecord::AirProbeTemp2, nullptr},
    {"C21", &MeasurementRecord::GlobeProbeTemp1, nullptr},
    {"C22", &MeasurementRecord::GlobeProbeTemp2, nullptr},
    {"C32", &MeasurementRecord::GlobeTempDiff, nullptr},
    {"C50", &MeasurementRecord::CpuLoad, nullptr},
    {"C51", &MeasurementRecord::SupplyVoltage, nullptr},
    {"C52", nullptr, &MeasurementRecord::AdRate},
    {"S00", &MeasurementRecord::SensorModel, nullptr},
    {"S01", &MeasurementRecord::SensorVersion, nullptr},
    {"S11", nullptr, &MeasurementRecord::SystemState},
    {"S12", nullptr, &MeasurementRecord::HardwareState},
    {"S13", nullptr, &MeasurementRecord::SoftwareState},
};

const ItemField& Item(const std::string& code) {
  for (const ItemField& item : kItems) {
    if (code == item.code) return item;
  }
  throw std::invalid_argument("no item " + code);
}

// Sets every polled field to the same value, so that an unchanged field is recognisable.
void FillPolledFields(MeasurementRecord& record, int value) {
  for (const ItemField& item : kItems) {
    if (item.single) record.*item.single = static_cast<float>(value);
    if (item.integer) record.*item.integer = value;
  }
}

TEST(CommandTable, HoldsTheVersionTheTwentyFiveCodesAndFiveFillers) {
  const std::array<std::string, 31> expected = {
      "0.80a",
      "M01", "M02", "M05", "M11", "M12", "M21", "M22", "M31", "M32", "M33",
      "C11", "C12", "C16", "C17", "C21", "C22", "C32", "C50", "C51", "C52",
      "S00", "S01", "S11", "S12", "S13", "M00", "M00", "M00", "M00", "M00",
  };
  EXPECT_EQ(CommandTable, expected);
  EXPECT_EQ(CommandTable[0], kVersionText);
}

TEST(MainTimerTimer, FirstFiveTicksReadGroupsTwoToFiveThenOneAndPushOnTheFifth) {
  PollingRig rig;
  int displays = 0;
  rig.cycle.UpdateDisplay = [&] { ++displays; };
  rig.clock.Set(45500.25);
  const std::array<std::string, 5> payloads = {kGroupPayload[2], kGroupPayload[3], kGroupPayload[4],
                                               kGroupPayload[5], kGroupPayload[1]};
  for (std::size_t tick = 0; tick < 4; ++tick) {
    rig.cycle.MainTimerTimer();
    ASSERT_EQ(rig.port.Written.size(), tick + 1);
    EXPECT_EQ(rig.port.Written[tick], *BuildFrame(payloads[tick])) << "tick " << tick + 1;
    EXPECT_EQ(rig.store.LiveRecord.Measuring, 0) << "not every group heard yet";
    EXPECT_EQ(rig.store.SampleHistory[0].Measuring, 0) << "no push on tick " << tick + 1;
    if (tick < 3) rig.AnswerLastRequest("2");
  }
  EXPECT_EQ(displays, 0);

  // Values decoded on the fifth tick itself are in the pushed sample; group 1 (air temperature,
  // humidity, globe temperature) has not been heard yet, so the second is not a measurement:
  // it is not recorded with zeros for them.
  rig.Reply("AD,S00=3.5,S01=1,S11=0,S12=0,S13=2,");
  rig.cycle.MainTimerTimer();
  ASSERT_EQ(rig.port.Written.size(), 5u);
  EXPECT_EQ(rig.port.Written[4], "<RD,M01,M02,M05,M11,M12,>7A\r\n");
  EXPECT_EQ(displays, 1);
  EXPECT_EQ(rig.store.SampleHistory[0].Time, 45500.25);
  EXPECT_EQ(rig.store.SampleHistory[0].Measuring, 0);
  EXPECT_EQ(rig.store.SampleHistory[0].SensorModel, 3.5f);
  EXPECT_EQ(rig.store.SampleHistory[0].SoftwareState, 2);
  EXPECT_FALSE(rig.store.SampleHistory[0].Has(&MeasurementRecord::AirTemp));
  EXPECT_EQ(rig.store.SampleHistory[1].Measuring, 0);

  // Group 1 heard: from this tick on the seconds are measured.
  rig.AnswerLastRequest("21.5");
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 1);
  EXPECT_EQ(rig.store.LiveRecord.AirTemp, 21.5f);
  EXPECT_TRUE(rig.store.LiveRecord.Has(&MeasurementRecord::AirTemp));
}

TEST(MainTimerTimer, PushesEveryFifthActiveTickCountedAcrossStops) {
  PollingRig rig;
  int displays = 0;
  rig.cycle.UpdateDisplay = [&] { ++displays; };
  for (int i = 0; i < 3; ++i) rig.cycle.MainTimerTimer();
  rig.cycle.PollEnabled = 0;
  for (int i = 0; i < 4; ++i) rig.cycle.MainTimerTimer();
  rig.cycle.PollEnabled = 1;
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(displays, 0);
  rig.clock.Set(45600.0);
  rig.cycle.MainTimerTimer();  // fifth active tick
  EXPECT_EQ(displays, 1);
  EXPECT_EQ(rig.store.SampleHistory[0].Time, 45600.0);
  for (int i = 0; i < 10; ++i) rig.cycle.MainTimerTimer();
  EXPECT_EQ(displays, 3);
  EXPECT_EQ(rig.store.SampleHistory[2].Time, 45600.0);
  EXPECT_EQ(rig.store.SampleHistory[3].Measuring, 0);
}

enum class Stop { PollDisabled, PollEnabledNotOne, PortClosed, PortLost };

TEST(MainTimerTimer, StoppedTicksOnlyClearTheMeasuringFlag) {
  for (Stop stop : {Stop::PollDisabled, Stop::PollEnabledNotOne, Stop::PortClosed, Stop::PortLost}) {
    PollingRig rig;
    int displays = 0;
    rig.Warm("30.5");            // six ticks, every group answered
    rig.AnswerLastRequest("31");  // and the answer to the last request waits
    ASSERT_EQ(rig.store.LiveRecord.Measuring, 1);
    rig.cycle.UpdateDisplay = [&] { ++displays; };
    const std::uint8_t groups = rig.cycle.GroupCounter();
    const int pushes = rig.cycle.PushCounter();
    switch (stop) {
      case Stop::PollDisabled: rig.cycle.PollEnabled = 0; break;
      case Stop::PollEnabledNotOne: rig.cycle.PollEnabled = 2; break;
      case Stop::PortClosed: rig.link.CloseLink(); break;
      case Stop::PortLost: rig.port.Lose(); break;
    }
    const MeasurementRecord before = rig.store.LiveRecord;
    const MeasurementRecord newest = rig.store.SampleHistory[0];
    for (int i = 0; i < 12; ++i) {
      rig.store.LiveRecord.Measuring = 1;
      rig.cycle.MainTimerTimer();
      EXPECT_EQ(rig.store.LiveRecord.Measuring, 0) << static_cast<int>(stop);
    }
    MeasurementRecord after = rig.store.LiveRecord;
    after.Measuring = before.Measuring;
    const int stopCase = static_cast<int>(stop);
    EXPECT_EQ(after, before) << "nothing decoded, case " << stopCase;
    EXPECT_EQ(rig.port.Written.size(), 6u) << "nothing sent, case " << stopCase;
    EXPECT_EQ(rig.transactions.ReplyReceived, 1) << "the reply waits, case " << stopCase;
    EXPECT_EQ(rig.cycle.GroupCounter(), groups) << stopCase;
    EXPECT_EQ(rig.cycle.PushCounter(), pushes) << stopCase;
    EXPECT_EQ(rig.store.SampleHistory[0], newest) << "nothing pushed, case " << stopCase;
    EXPECT_EQ(displays, 0) << stopCase;
  }
}

TEST(MainTimerTimer, NeverOpenedPortSendsNothing) {
  PollingRig rig(/*open=*/false);
  for (int i = 0; i < 10; ++i) rig.cycle.MainTimerTimer();
  EXPECT_TRUE(rig.port.Written.empty());
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 0);
  EXPECT_EQ(rig.store.SampleHistory[0], MeasurementRecord{});
}

TEST(PollStep, GroupOneComesTwiceInARowWhenTheCounterWraps) {
  PollingRig rig;
  for (int i = 0; i < 300; ++i) rig.cycle.MainTimerTimer();
  ASSERT_EQ(rig.port.Written.size(), 300u);
  const std::array<int, 5> order = {2, 3, 4, 5, 1};
  for (std::size_t step = 1; step <= 300; ++step) {
    // Steps 1-255 and 257 onward run through the groups from group 2; step 256 repeats group 1.
    const int expected = step < 256 ? order[(step - 1) % 5] : step == 256 ? 1 : order[(step - 257) % 5];
    EXPECT_EQ(GroupOf(rig.WrittenPayload(step - 1)), expected) << "step " << step;
  }
  EXPECT_EQ(GroupOf(rig.WrittenPayload(254)), 1);
  EXPECT_EQ(GroupOf(rig.WrittenPayload(255)), 1);
  EXPECT_EQ(GroupOf(rig.WrittenPayload(256)), 2);
  EXPECT_EQ(rig.cycle.GroupCounter(), 300 % 256);
}

TEST(PollStep, SetsOnlyTheFirstFiveNamesOfTheRequestTable) {
  PollingRig rig;
  rig.transactions.RequestTable[0] = {"E01", "3.000"};
  rig.transactions.RequestTable[5] = {"X99", ""};
  rig.cycle.PollStep();
  EXPECT_EQ(rig.WrittenPayload(0), "RD,M21,M22,M31,M32,M33,X99,");
  EXPECT_EQ(rig.transactions.RequestTable[0].Value, "3.000");
}

// One request, the reply, then the tick that decodes it.
void Exchange(PollingRig& rig, const std::string& reply) {
  rig.cycle.MainTimerTimer();
  rig.Reply(reply);
  rig.cycle.MainTimerTimer();
}

TEST(DecodeReply, EveryCodeFillsItsOwnFieldAndNothingFillsDaOutput) {
  PollingRig rig;
  rig.cycle.MainTimerTimer();
  // Item n carries n + 0.75: singles keep it, whole-number fields truncate it to n.
  for (std::size_t g = 0; g < 5; ++g) {
    std::string reply = "AD,";
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t n = g * 5 + k;
      reply += std::string(kItems[n].code) + "=" + std::to_string(n + 1) + ".75,";
    }
    rig.Reply(reply);
    rig.cycle.MainTimerTimer();
  }
  for (int i = 0; i < 4; ++i) rig.cycle.MainTimerTimer();  // a push with every item decoded
  for (const MeasurementRecord* record : {&rig.store.LiveRecord, &rig.store.SampleHistory[0]}) {
    for (std::size_t n = 0; n < kItems.size(); ++n) {
      if (kItems[n].single) {
        EXPECT_EQ(record->*kItems[n].single, static_cast<float>(n + 1) + 0.75f) << kItems[n].code;
      } else {
        EXPECT_EQ(record->*kItems[n].integer, static_cast<std::int32_t>(n + 1)) << kItems[n].code;
      }
    }
    EXPECT_EQ(record->DaOutput, 0.0f);
  }
  EXPECT_EQ(rig.store.SampleHistory[0].Measuring, 1);
  EXPECT_EQ(rig.store.LiveRecord.Time, 0.0);
}

struct DecodeCase {
  const char* reply;
  // Expected fields: the value, or nothing when the field is missing (it then keeps 7, the value
  // every field held before the reply). A value that does not convert, or that the quantity
  // cannot have, is missing.
  std::vector<std::pair<const char*, std::optional<double>>> fields;
};

TEST(DecodeReply, ConvertsMatchedValuesAndLeavesTheRestAlone) {
  const std::optional<double> missing;
  const std::vector<DecodeCase> cases = {
      {"AD,M02=41.5,M01=25.25,", {{"M01", 25.25}, {"M02", 41.5}, {"M05", missing}}},
      {"AD,M01=25.25,M02=41.5,", {{"M01", 25.25}, {"M02", 41.5}}},
      {"AD,M01=25.3,", {{"M01", 25.3}}},  // nearest single
      {"AD,C52=812.9,", {{"C52", 812}}},
      {"AD,C52=-3.7,", {{"C52", missing}}},  // no negative conversion rate
      {"AD,S12=12.9,S13=-0.5,", {{"S12", 12}, {"S13", 0}}},
      {"AD,S11=abc,S12=4,M01=1.5,", {{"S11", missing}, {"S12", 4}, {"M01", 1.5}}},
      {"AD,M01=,M02=-,M05=1.2.3,", {{"M01", missing}, {"M02", missing}, {"M05", missing}}},
      {"AD,M01=--,M02=,M05=28,", {{"M01", missing}, {"M02", missing}, {"M05", 28}}},
      {"AD,M01=nan,M02=inf,M05=-inf,", {{"M01", missing}, {"M02", missing}, {"M05", missing}}},
      {"AD,M01=1e39,M02=-1e39,M05=3e38,", {{"M01", missing}, {"M02", missing}, {"M05", missing}}},
      // Far outside what the quantity can be, however well the number converts.
      {"AD,M01=3.4e38,M02=99999999999,M05=-273.15,M11=100.5,M12=-0.1,",
       {{"M01", missing}, {"M02", missing}, {"M05", missing}, {"M11", missing}, {"M12", missing}}},
      {"AD,M01=-50,M02=105,M05=120,M11=100,M12=0,", {{"M01", -50}, {"M02", 105}, {"M05", 120}, {"M11", 100}, {"M12", 0}}},
      {"AD,C52=1000000,S11=-2147483648.9,", {{"C52", 1000000}, {"S11", -2147483648.0}}},
      {"AD,C52=2147483648,S11=-2147483649,S12=1e300,", {{"C52", missing}, {"S11", missing}, {"S12", missing}}},
      {"AD,M01=1,M01=2,", {{"M01", 2}}},
      {"AD,M01=1,M02=2,M05=3,M11=4,M12=5,M21=6,", {{"M12", 5}, {"M21", missing}}},
      {"AD,m01=1,M01 =2,M0=3,M011=4,", {{"M01", missing}}},
      {"AD,S00=1.25,", {{"S00", 1.25}, {"M01", missing}}},  // a group other than the one requested
  };
  for (const DecodeCase& c : cases) {
    PollingRig rig;
    FillPolledFields(rig.store.LiveRecord, 7);
    Exchange(rig, c.reply);
    const MeasurementRecord& live = rig.store.LiveRecord;
    for (const auto& [code, value] : c.fields) {
      const ItemField& item = Item(code);
      const double expected = value.value_or(7);
      if (item.single) {
        EXPECT_EQ(live.*item.single, static_cast<float>(expected)) << c.reply << " " << code;
        EXPECT_EQ(live.Has(item.single), value.has_value()) << c.reply << " " << code;
      } else {
        EXPECT_EQ(live.*item.integer, static_cast<std::int32_t>(expected)) << c.reply << " " << code;
        EXPECT_EQ(live.Has(item.integer), value.has_value()) << c.reply << " " << code;
      }
    }
  }
}

TEST(DecodeReply, AValueThatStopsConvertingIsMissingUntilAGoodOneComes) {
  PollingRig rig;
  rig.Warm("25");
  ASSERT_TRUE(rig.store.LiveRecord.Has(&MeasurementRecord::AirTemp));
  // The sensor says "nan" for air temperature from now on: not its last value, but nothing.
  for (int tick = 0; tick < 10; ++tick) {
    rig.AnswerLastRequest("26");
    if (rig.transactions.ReplyTable[0].Name == "M01") rig.transactions.ReplyTable[0].Value = "nan";
    rig.cycle.MainTimerTimer();
  }
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 1) << "the other values are measured";
  EXPECT_FALSE(rig.store.LiveRecord.Has(&MeasurementRecord::AirTemp));
  EXPECT_TRUE(rig.store.LiveRecord.Has(&MeasurementRecord::Humidity));
  EXPECT_EQ(rig.store.LiveRecord.Humidity, 26.0f);
  for (int tick = 0; tick < 5; ++tick) {
    rig.AnswerLastRequest("27");
    rig.cycle.MainTimerTimer();
  }
  EXPECT_TRUE(rig.store.LiveRecord.Has(&MeasurementRecord::AirTemp));
  EXPECT_EQ(rig.store.LiveRecord.AirTemp, 27.0f);
}

TEST(DecodeReply, FillerCodesAndUnknownCodesStoreNothing) {
  PollingRig rig;
  FillPolledFields(rig.store.LiveRecord, 7);
  rig.cycle.MainTimerTimer();
  const MeasurementRecord before = rig.store.LiveRecord;
  rig.Reply("AD,M00=5,0.80a=1,X=2,=3,");
  rig.cycle.MainTimerTimer();
  // Nothing was filled: no value, and no second that counts as measured.
  EXPECT_EQ(rig.store.LiveRecord, before);
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 0);
  EXPECT_TRUE(rig.cycle.SensorAnswering()) << "but the sensor did answer";
}

TEST(DecodeReply, RunsOnlyWhenAReplyWasAccepted) {
  PollingRig rig;
  rig.cycle.MainTimerTimer();
  rig.Reply("ad,M21=5,");  // rejected verb
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.WbgtOutdoor, 0.0f);

  // A table that holds pairs without the flag is not decoded either.
  rig.transactions.ReplyTable[0] = {"M21", "6"};
  rig.transactions.ReplyReceived = 0;
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.WbgtOutdoor, 0.0f);
}

TEST(DecodeReply, AReplyLeftFromBeforeAPauseIsNotDecodedOnResume) {
  PollingRig rig;
  rig.cycle.MainTimerTimer();
  rig.cycle.PollEnabled = 0;
  rig.Reply("AD,M21=30.5,");
  rig.cycle.MainTimerTimer();
  rig.clock.AdvanceSeconds(0.2);
  rig.cycle.PollEnabled = 1;
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.WbgtOutdoor, 0.0f);
  EXPECT_FALSE(rig.store.LiveRecord.Has(&MeasurementRecord::WbgtOutdoor));
  EXPECT_FALSE(rig.cycle.SensorAnswering()) << "an old reply does not say the sensor answers now";
  EXPECT_EQ(rig.transactions.ReplyReceived, 0) << "the resumed step sent a fresh request";
}

// After a stop, a start finds the sensor silent: the values and replies from before the stop are
// not a measurement of now, not even for the three seconds a reply stays fresh.
TEST(MainTimerTimer, AStartAfterAStopCountsNothingUntilEveryGroupIsHeardAgain) {
  for (Stop stop : {Stop::PollDisabled, Stop::PortClosed, Stop::PortLost}) {
    SCOPED_TRACE(static_cast<int>(stop));
    PollingRig rig;
    rig.Warm("25");
    rig.AnswerLastRequest("25");  // an answer waits in the table as the collection stops
    ASSERT_EQ(rig.store.LiveRecord.Measuring, 1);
    switch (stop) {
      case Stop::PollDisabled: rig.cycle.PollEnabled = 0; break;
      case Stop::PortClosed: rig.link.CloseLink(); break;
      case Stop::PortLost: rig.port.Lose(); break;
      default: break;
    }
    rig.cycle.MainTimerTimer();
    rig.clock.AdvanceSeconds(1);
    rig.cycle.PollEnabled = 1;
    if (!rig.link.Connected()) rig.link.OpenLink();
    // A silent sensor: no tick of the next three seconds is a measurement.
    for (int tick = 0; tick < 15; ++tick) {
      rig.cycle.MainTimerTimer();
      EXPECT_EQ(rig.store.LiveRecord.Measuring, 0) << "tick " << tick;
      rig.clock.AdvanceSeconds(0.2);
    }
    // It answers four groups: still not; the fifth: measured again.
    for (int tick = 0; tick < 4; ++tick) {
      rig.AnswerLastRequest("26");
      rig.cycle.MainTimerTimer();
      EXPECT_EQ(rig.store.LiveRecord.Measuring, 0) << "group " << tick;
    }
    rig.AnswerLastRequest("26");
    rig.cycle.MainTimerTimer();
    EXPECT_EQ(rig.store.LiveRecord.Measuring, 1);
  }
}

TEST(MainTimerTimer, AnItemNotHeardForThreeSecondsIsMissing) {
  PollingRig rig;
  rig.Warm("25");
  // Every group answered but group 1, whose replies come back empty.
  for (int tick = 0; tick < 20; ++tick) {
    rig.clock.AdvanceSeconds(0.2);
    if (rig.WrittenPayload(rig.port.Written.size() - 1) == kGroupPayload[1]) rig.Reply("AD,");
    else rig.AnswerLastRequest("25");
    rig.cycle.MainTimerTimer();
  }
  const MeasurementRecord& live = rig.store.LiveRecord;
  EXPECT_EQ(live.Measuring, 1);
  EXPECT_FALSE(live.Has(&MeasurementRecord::AirTemp));
  EXPECT_FALSE(live.Has(&MeasurementRecord::ShtHumidity));
  EXPECT_TRUE(live.Has(&MeasurementRecord::WbgtOutdoor));
  EXPECT_FALSE(live.Has(&MeasurementRecord::DaOutput)) << "nothing ever fills it";
}

TEST(DecodeReply, ValuesStayAfterAStopAndTheNextPushCarriesTheNewTime) {
  PollingRig rig;
  rig.clock.Set(45000.0);
  Exchange(rig, "AD,M21=30.5,");
  for (int i = 0; i < 3; ++i) rig.cycle.MainTimerTimer();  // first push
  rig.link.CloseLink();
  for (int i = 0; i < 50; ++i) rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.WbgtOutdoor, 30.5f);
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 0);
  rig.link.OpenLink();
  rig.clock.Set(45000.5);
  for (int i = 0; i < 5; ++i) rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.SampleHistory[0].Time, 45000.5);
  EXPECT_EQ(rig.store.SampleHistory[0].WbgtOutdoor, 30.5f);
  EXPECT_EQ(rig.store.SampleHistory[1].Time, 45000.0);
  EXPECT_EQ(rig.store.SampleHistory[2].Measuring, 0);
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// A sensor that stops answering while the port stays open: its last values are not measured
// again. The edge is three seconds after the last decoded reply, in whole milliseconds.
TEST(MainTimerTimer, SamplesCountAsMeasuredOnlyWithinThreeSecondsOfTheLastReply) {
  test::PollingRig rig;
  rig.Warm("21.5");  // the last reply decoded now
  ASSERT_EQ(rig.store.LiveRecord.Measuring, 1);

  rig.clock.AdvanceSeconds(2.9);
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 1) << "2.9 s of silence";
  rig.clock.AdvanceSeconds(0.1);
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 1) << "3.0 s of silence";
  rig.clock.AdvanceSeconds(0.1);
  rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 0) << "3.1 s of silence";

  // The samples pushed during the silence say so, whatever values the record still holds.
  for (int i = 0; i < 5; ++i) rig.cycle.MainTimerTimer();
  EXPECT_EQ(rig.store.SampleHistory[0].Measuring, 0);
  EXPECT_EQ(rig.store.SampleHistory[0].AirTemp, 21.5f);

  // The sensor answers again: once each group is heard, measured again.
  for (int i = 0; i < 5; ++i) {
    rig.AnswerLastRequest("22");
    rig.cycle.MainTimerTimer();
  }
  EXPECT_EQ(rig.store.LiveRecord.Measuring, 1);
  EXPECT_EQ(rig.store.LiveRecord.AirTemp, 22.0f);
}

// The clock set back by a time correction while the sensor falls silent: the last replies now
// lie in the future, and must not pass for fresh for the size of the step. After the step the
// sensor's new replies count again once every group is heard, as after a resume.
TEST(MainTimerTimer, AClockSetBackMakesNoOldReplyFresh) {
  for (double back : {0.5, 60.0, 3600.0}) {
    SCOPED_TRACE(back);
    test::PollingRig rig;
    rig.Warm("21.5");
    ASSERT_EQ(rig.store.LiveRecord.Measuring, 1);
    rig.AnswerLastRequest("21.5");  // and one more waits in the table as the clock steps back
    rig.clock.AdvanceSeconds(-back);
    for (int tick = 0; tick < 20; ++tick) {
      rig.cycle.MainTimerTimer();
      EXPECT_EQ(rig.store.LiveRecord.Measuring, 0) << "silent tick " << tick;
      EXPECT_FALSE(rig.store.LiveRecord.Has(&MeasurementRecord::AirTemp)) << "silent tick " << tick;
      rig.clock.AdvanceSeconds(0.2);
    }
    for (int group = 0; group < 5; ++group) {
      rig.AnswerLastRequest("22");
      rig.cycle.MainTimerTimer();
    }
    EXPECT_EQ(rig.store.LiveRecord.Measuring, 1) << "every group heard after the step";
    EXPECT_EQ(rig.store.LiveRecord.AirTemp, 22.0f);
  }
}

// The clock set back after a start or a resume but before any reply has been decoded: the
// replies that follow are the sensor's answers of now and count at once, not only when the clock
// has caught up with the moment of the start.
TEST(MainTimerTimer, AClockSetBackBeforeTheFirstReplyLosesNoReply) {
  struct Case {
    const char* Name;
    bool Resumed;  // a start after a stop, with replies heard before it
    double Back;   // seconds
  };
  const Case cases[] = {
      {"start, half a second", false, 0.5},
      {"start, an hour", false, 3600},
      {"resume, an hour", true, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::PollingRig rig;
    if (c.Resumed) {
      rig.Warm("21.5");
      rig.cycle.PollEnabled = 0;
      rig.cycle.MainTimerTimer();
      rig.clock.AdvanceSeconds(1);
      rig.cycle.PollEnabled = 1;
    }
    rig.cycle.MainTimerTimer();  // the start: the first request goes out, nothing is answered yet
    rig.clock.AdvanceSeconds(-c.Back);
    for (int group = 0; group < 5; ++group) {
      rig.clock.AdvanceSeconds(0.2);
      rig.AnswerLastRequest("22");
      rig.cycle.MainTimerTimer();
    }
    EXPECT_TRUE(rig.cycle.SensorAnswering());
    EXPECT_EQ(rig.store.LiveRecord.Measuring, 1) << "every group answered after the step";
    EXPECT_TRUE(rig.store.LiveRecord.Has(&MeasurementRecord::AirTemp));
    EXPECT_EQ(rig.store.LiveRecord.AirTemp, 22.0f);
    EXPECT_EQ(rig.store.LiveRecord.SoftwareState, 22);
  }
}

// The sensor goes on answering but leaves one item out: that item, and only that one, is missing
// once three seconds have passed since it was last heard, whether it is the first item of the
// cycle or the last (the software state, read last of all).
TEST(MainTimerTimer, AnItemThatStopsArrivingIsMissingAfterThreeSeconds) {
  struct Case {
    const char* Code;
    std::uint32_t Bit;
  };
  const Case cases[] = {
      {"M01", MeasurementRecord::FieldBit(&MeasurementRecord::AirTemp)},
      {"C52", MeasurementRecord::FieldBit(&MeasurementRecord::AdRate)},
      {"S13", MeasurementRecord::FieldBit(&MeasurementRecord::SoftwareState)},
  };
  const std::uint32_t alwaysMissing = MeasurementRecord::FieldBit(&MeasurementRecord::DaOutput);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    test::PollingRig rig;
    rig.Warm("25");
    ASSERT_EQ(rig.store.LiveRecord.Missing, alwaysMissing);
    // From here on each request is answered with every code asked for but this one.
    auto answerWithout = [&] {
      const std::string request = rig.WrittenPayload(rig.port.Written.size() - 1);
      std::string reply = "AD,";
      std::size_t start = 3;
      for (std::size_t comma = request.find(',', start); comma != std::string::npos;
           comma = request.find(',', start)) {
        const std::string code = request.substr(start, comma - start);
        if (code != c.Code) reply += code + "=26,";
        start = comma + 1;
      }
      rig.Reply(reply);
    };
    // 2.8 s: still within three seconds of every item's last reply.
    for (int tick = 0; tick < 14; ++tick) {
      rig.clock.AdvanceSeconds(0.2);
      answerWithout();
      rig.cycle.MainTimerTimer();
    }
    EXPECT_EQ(rig.store.LiveRecord.Missing, alwaysMissing) << "too early";
    for (int tick = 0; tick < 10; ++tick) {
      rig.clock.AdvanceSeconds(0.2);
      answerWithout();
      rig.cycle.MainTimerTimer();
    }
    EXPECT_EQ(rig.store.LiveRecord.Missing, alwaysMissing | c.Bit) << "the silent item alone";
    EXPECT_EQ(rig.store.LiveRecord.Measuring, 1) << "the other items go on being measured";
  }
}

}  // namespace
}  // namespace orb
