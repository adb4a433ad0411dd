// Publishing against a real Mosquitto broker: the program core polls the simulated sensor over a
// pseudo-terminal with a clock the test moves, and a subscriber sees what the station publishes,
// through a broker outage, a restart of the program while the broker is away and a wrong
// password.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/inifile.h"
#include "link/qt_serial_port.h"
#include "support/fake_prompts.h"
#include "support/mosquitto_broker.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using nlohmann::json;

const std::vector<std::string> kPinned = {"--fixed", "M01=21.50", "--fixed", "M02=45.20", "--fixed", "M05=30.25",
                                          "--fixed", "M21=24.75", "--fixed", "M22=23.50", "--fixed", "M31=7.25",
                                          "--fixed", "M32=9.50"};
const char* kUser = "station";
const char* kPassword = "Corr3ct-h0rse";

bool RunUntil(const std::function<bool()>& done, int deadlineMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < deadlineMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

void WriteSettings(const test::TempFolder& folder, int port, const std::string& password) {
  folder.Write("mqtt.pw", password + "\n");
  IniFile ini(folder.Path() / "BaseSetpoint.ini");
  ini.WriteString("Publish", "Host", "127.0.0.1");
  ini.WriteInteger("Publish", "Port", port);
  ini.WriteString("Publish", "User", kUser);
  ini.WriteString("Publish", "PasswordFile", "mqtt.pw");
  ini.WriteString("Publish", "Station", "st1");
}

// A program core polling the simulator, its console lines kept.
struct Station {
  Station(const test::SimProcess& sim, const test::TempFolder& folder, TestClock& clock)
      : clock_(clock), core(port, clock, prompts, folder.Path()) {
    core.Link.OnEventLog = [this](const std::string& line) { Log.push_back(line); };
    core.Link.LoadPortSettings();
    core.Link.OpenLink();
    core.Cycle.PollEnabled = 1;
    (void)sim;
  }
  ~Station() { core.Link.CloseLink(); }

  // The 200 ms timer and the one-second timer by hand, until the clock reaches the time given.
  void RunUntilClock(const DateTimeFields& until) {
    const DayCount end = EncodeDateTime(until);
    while (clock_.Now() < end) {
      core.MainTimerTimer();
      RunUntil([&] { return core.Transactions.ReplyReceived == 1; }, 3000);
      clock_.AdvanceSeconds(0.2);
      core.UpdateAlert();  // as the main window does at each tick
      if (++ticks_ % 5 == 0) core.SecondTick();
    }
  }

  TestClock& clock_;
  QtSerialPort port;
  test::FakePrompts prompts;
  ProgramCore core;
  std::vector<std::string> Log;
  int ticks_ = 0;
};

std::vector<std::string> MinuteTimes(const test::TestSubscriber& subscriber) {
  std::vector<std::string> out;
  for (const test::ReceivedMessage& m : subscriber.On("orb/st1/minute")) {
    out.push_back(json::parse(m.Payload)["time"].get<std::string>().substr(0, 16));
  }
  return out;
}

class PublishIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
  }
  test::SimProcess sim{ORB_SIM_PATH, kPinned};
  test::TempFolder folder;
  test::TempFolder brokerFolder;
  TestClock clock{EncodeDateTime({2026, 7, 1, 9, 59, 0, 0})};
};

TEST_F(PublishIntegrationTest, LiveAndMinuteValuesArriveAndAnOutageOfTwoMinutesLosesNoRow) {
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword);
  test::TestSubscriber subscriber(broker.Port(), "orb/#", kUser, kPassword);
  WriteSettings(folder, broker.Port(), kPassword);
  Station station(sim, folder, clock);
  ASSERT_TRUE(station.core.Publishing);

  station.RunUntilClock({2026, 7, 1, 10, 0, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 2; }, 10000));

  // The 10:00 row covers 09:59:07 to 10:00:06, when every pinned value had long arrived.
  const json minute = json::parse(subscriber.On("orb/st1/minute").back().Payload);
  EXPECT_EQ(minute["time"].get<std::string>().substr(0, 19), "2026-07-01T10:00:00");
  EXPECT_EQ(minute["layout"], "short");
  const std::pair<const char*, double> pinned[] = {{"air_temp_c", 21.5},     {"humidity_pct", 45.2},
                                                   {"globe_temp_c", 30.25},  {"wbgt_outdoor_c", 24.75},
                                                   {"wbgt_indoor_c", 23.5},  {"abs_humidity_g_kg", 7.25},
                                                   {"dew_point_c", 9.5}};
  for (const auto& [key, value] : pinned) {
    for (const char* part : {"avg", "max", "min"}) EXPECT_DOUBLE_EQ(minute[key][part].get<double>(), value) << key;
  }
  const std::vector<test::ReceivedMessage> live = subscriber.On("orb/st1/live");
  ASSERT_FALSE(live.empty());
  const json last = json::parse(live.back().Payload);
  for (const auto& [key, value] : pinned) EXPECT_DOUBLE_EQ(last[key].get<double>(), value) << key;
  EXPECT_EQ(last["level"], "caution");
  EXPECT_EQ(last["index"], "outdoor");
  const json status = json::parse(subscriber.On("orb/st1/status").back().Payload);
  EXPECT_EQ(status["state"], "online");
  EXPECT_EQ(status["link"], "collecting");
  EXPECT_NE(station.core.PublishStatusText().find("送信中"), std::string::npos);

  // Two minutes of the program's clock without the broker, once it has acknowledged all so far.
  ASSERT_TRUE(RunUntil([&] { return station.core.Publishing->Messages().Unsent() == 0; }, 5000));
  ASSERT_TRUE(subscriber.Settle("orb/test/settled"));
  broker.Stop();
  station.RunUntilClock({2026, 7, 1, 10, 2, 8, 0});
  EXPECT_EQ(MinuteTimes(subscriber).size(), 2u);
  EXPECT_NE(station.core.PublishStatusText().find("再接続待ち"), std::string::npos)
      << station.core.PublishStatusText();
  EXPECT_EQ(station.core.Publishing->Messages().Unsent(), 2u);
  broker.Start();
  station.RunUntilClock({2026, 7, 1, 10, 3, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 5; }, 30000)) << MinuteTimes(subscriber).size();
  RunUntil([] { return false; }, 500);  // a duplicate would have arrived by now
  EXPECT_EQ(MinuteTimes(subscriber),
            (std::vector<std::string>{"2026-07-01T09:59", "2026-07-01T10:00", "2026-07-01T10:01", "2026-07-01T10:02",
                                      "2026-07-01T10:03"}));
  // The console said so in plain words: connected, lost once, back (the core hands the lines on
  // at its next tick).
  station.core.MainTimerTimer();
  int lost = 0;
  for (const std::string& line : station.Log) lost += line.find("接続が切れました") != std::string::npos;
  EXPECT_EQ(lost, 1);
  ASSERT_GE(station.Log.size(), 3u);
  EXPECT_NE(station.Log.front().find("接続しました"), std::string::npos) << station.Log.front();
  EXPECT_NE(station.Log.back().find("接続しました"), std::string::npos) << station.Log.back();
}

TEST_F(PublishIntegrationTest, MinutesQueuedBeforeARestartWhileTheBrokerIsDownArriveWhenItReturns) {
  const int port = test::FreeLoopbackPort();
  WriteSettings(folder, port, kPassword);
  {
    // No broker at all: the first program run queues its minutes on disk and ends.
    Station first(sim, folder, clock);
    first.RunUntilClock({2026, 7, 1, 10, 1, 8, 0});
    EXPECT_EQ(first.core.Publishing->Messages().Unsent(), 3u);
  }
  // The broker comes up on that port; a new program core starts over the same program folder.
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword, port);
  test::TestSubscriber subscriber(broker.Port(), "orb/#", kUser, kPassword);
  Station second(sim, folder, clock);
  second.RunUntilClock({2026, 7, 1, 10, 2, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 4; }, 15000));
  RunUntil([] { return false; }, 500);
  EXPECT_EQ(MinuteTimes(subscriber), (std::vector<std::string>{"2026-07-01T09:59", "2026-07-01T10:00",
                                                               "2026-07-01T10:01", "2026-07-01T10:02"}));
}

TEST_F(PublishIntegrationTest, AWrongPasswordIsRefusedLoggedOnceRetriedSlowlyAndNeverWrittenAnywhere) {
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword);
  const std::string wrong = "Wr0ng-pa55word-x";
  WriteSettings(folder, broker.Port(), wrong);
  std::vector<std::string> log;
  {
    Station station(sim, folder, clock);
    // Eight seconds of real time: attempts at 0, 1, 3 and 7 s.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 8000) station.RunUntilClock(DecodeDateTime(clock.Now() + 1.0 / 86400));
    EXPECT_NE(station.core.PublishStatusText().find("接続拒否"), std::string::npos)
        << station.core.PublishStatusText();
    log = station.Log;
  }
  int refused = 0;
  for (const std::string& line : log) {
    refused += line.find("拒否") != std::string::npos;
    EXPECT_EQ(line.find(wrong), std::string::npos) << line;
  }
  EXPECT_EQ(refused, 1) << "one line, however often it is retried";
  // The broker saw a few attempts, not a flood.
  const std::string brokerLog = broker.Log();
  std::size_t refusals = 0;
  for (std::size_t at = brokerLog.find("not authorised"); at != std::string::npos; at = brokerLog.find("not authorised", at + 1)) {
    ++refusals;
  }
  EXPECT_GE(refusals, 2u) << brokerLog;
  EXPECT_LE(refusals, 5u) << brokerLog;
  // Nothing the program wrote holds the password (the password file is the site's own).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    if (!entry.is_regular_file() || entry.path().filename() == "mqtt.pw") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(wrong), std::string::npos) << entry.path();
  }
}

TEST_F(PublishIntegrationTest, AnAlertAndTheLongLayoutArriveAndAClosingStationSaysOffline) {
  test::SimProcess hot(ORB_SIM_PATH, {"--fixed", "M21=31.50", "--fixed", "M01=30.00"});
  IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", hot.TtyPath());
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword);
  test::TestSubscriber subscriber(broker.Port(), "orb/#", kUser, kPassword);
  WriteSettings(folder, broker.Port(), kPassword);
  auto station = std::make_unique<Station>(hot, folder, clock);
  station->core.MaintenanceMode = true;  // the Shift gesture: all 21 quantities
  station->RunUntilClock({2026, 7, 1, 10, 0, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 2 && !subscriber.On("orb/st1/alert").empty(); },
                       10000));
  const json minute = json::parse(subscriber.On("orb/st1/minute").back().Payload);
  EXPECT_EQ(minute["layout"], "long");
  EXPECT_EQ(minute.size(), 3u + 21);
  EXPECT_DOUBLE_EQ(minute["wbgt_outdoor_c"]["avg"].get<double>(), 31.5);
  const std::vector<test::ReceivedMessage> alerts = subscriber.On("orb/st1/alert");
  EXPECT_EQ(alerts.size(), 1u) << "once per crossing";
  const json alert = json::parse(alerts.front().Payload);
  EXPECT_EQ(alert["level"], "danger");
  EXPECT_DOUBLE_EQ(alert["index_wbgt_c"].get<double>(), 31.5);
  EXPECT_EQ(json::parse(subscriber.On("orb/st1/live").back().Payload)["level"], "danger");

  station.reset();  // the program closes
  ASSERT_TRUE(RunUntil(
      [&] {
        const std::vector<test::ReceivedMessage> status = subscriber.On("orb/st1/status");
        return !status.empty() && json::parse(status.back().Payload)["state"] == "offline";
      },
      5000));
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the serial port's events, and nothing that draws
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
