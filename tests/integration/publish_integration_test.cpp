// Publishing against a real Mosquitto broker: the program core polls the simulated sensor over a
// pseudo-terminal with a clock the test moves, and a subscriber sees what the station publishes,
// through a broker outage, a restart of the program while the broker is away and a wrong
// password; through damaged and unwritable queue files, names that cannot be topics, two stations
// side by side, and TLS with certificates made for the test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <tuple>
#include <nlohmann/json.hpp>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/inifile.h"
#include "publish/publish_queue.h"
#include "link/qt_serial_port.h"
#include "monitor/day_journal.h"
#include "support/core_station.h"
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
  // As the README asks: readable by its owner only (else the station warns of it).
  std::filesystem::permissions(folder.Path() / "mqtt.pw",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  IniFile ini(folder.Path() / "BaseSetpoint.ini");
  ini.WriteString("Publish", "Host", "127.0.0.1");
  ini.WriteInteger("Publish", "Port", port);
  ini.WriteString("Publish", "User", kUser);
  ini.WriteString("Publish", "PasswordFile", "mqtt.pw");
  ini.WriteString("Publish", "Station", "st1");
}

// A program core polling the simulator, its console lines kept.
// The port opened from the saved settings and polled, as the start button does.
struct Station : test::CoreStation {
  Station(const test::SimProcess&, const test::TempFolder& folder, TestClock& clock)
      : CoreStation(folder.Path(), clock) {
    core.StartCollection();
  }
  void RunUntilClock(const DateTimeFields& until) { RunUntil(until); }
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
  const std::filesystem::path journalFile = folder.Path() / "Record" / "EV_20260701.CSV";
  {
    // No broker at all: the first program run queues its minutes on disk and ends.
    Station first(sim, folder, clock);
    first.RunUntilClock({2026, 7, 1, 10, 1, 8, 0});
    // Its three minutes and every line of its journal (collection started, the first level).
    const std::size_t journaled = ReadJournal(journalFile).Events.size();
    EXPECT_GE(journaled, 1u);
    EXPECT_EQ(first.core.Publishing->Messages().Unsent(), 3u + journaled);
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
  // The journal's lines too, each once and in the journal's order, those of the first run first.
  std::vector<std::string> lines;
  for (const JournalEvent& e : ReadJournal(journalFile).Events) lines.push_back(JournalLine(e));
  auto published = [&] {
    std::vector<std::string> out;
    for (const test::ReceivedMessage& m : subscriber.On("orb/st1/journal"))
      out.push_back(json::parse(m.Payload)["line"].get<std::string>());
    return out;
  };
  ASSERT_TRUE(RunUntil([&] { return published().size() >= lines.size(); }, 15000));
  EXPECT_EQ(published(), lines);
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

std::size_t LinesWith(const std::vector<std::string>& log, const std::string& words) {
  std::size_t n = 0;
  for (const std::string& line : log) n += line.find(words) != std::string::npos;
  return n;
}

std::string Joined(const std::vector<std::string>& log) {
  std::string out;
  for (const std::string& line : log) out += line + "\n";
  return out;
}

// Something other than a file where the queue and its acknowledgement should be: the station
// used to abort at every start. It starts, collects, records and publishes from memory, and says
// so once each.
TEST_F(PublishIntegrationTest, FoldersInPlaceOfTheQueueFilesNeverStopCollectionNorPublishing) {
  std::filesystem::create_directories(folder.Path() / "Publish" / "publish_queue.dat");
  std::filesystem::create_directories(folder.Path() / "Publish" / "publish_queue.ack");
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword);
  test::TestSubscriber subscriber(broker.Port(), "orb/#", kUser, kPassword);
  WriteSettings(folder, broker.Port(), kPassword);
  Station station(sim, folder, clock);
  ASSERT_TRUE(station.core.Publishing);
  station.RunUntilClock({2026, 7, 1, 10, 0, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 2; }, 10000));
  EXPECT_EQ(MinuteTimes(subscriber), (std::vector<std::string>{"2026-07-01T09:59", "2026-07-01T10:00"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(station.core.Records.MinuteFilePath(clock.Now())))
      << "recording went on";
  station.core.MainTimerTimer();
  EXPECT_EQ(LinesWith(station.Log, "送信待ちファイルを読めません"), 1u) << Joined(station.Log);
  EXPECT_EQ(LinesWith(station.Log, "送信確認ファイルを読めません"), 1u) << Joined(station.Log);
  EXPECT_EQ(LinesWith(station.Log, "ディスクに保存できません"), 1u) << Joined(station.Log);
  EXPECT_NE(station.core.PublishStatusText().find("送信待ちをディスクに保存できません"), std::string::npos)
      << station.core.PublishStatusText();
}

// An acknowledgement file that says "-1" wrapped round to the largest number: the queued minutes
// were dropped without a word and numbering started again at 0. It is ignored with one line, and
// the minutes go (again: at least once).
TEST_F(PublishIntegrationTest, AMalformedAcknowledgementIsIgnoredAndTheQueuedMinutesGoOut) {
  std::filesystem::create_directories(folder.Path() / "Publish");
  folder.Write("Publish/publish_queue.dat",
               EncodeQueueRecord(1, "orb/st1/minute", R"({"time":"2026-07-01T09:50:00+09:00"})") +
                   EncodeQueueRecord(2, "orb/st1/minute", R"({"time":"2026-07-01T09:51:00+09:00"})"));
  folder.Write("Publish/publish_queue.ack", "acked=-1\n");
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword);
  test::TestSubscriber subscriber(broker.Port(), "orb/#", kUser, kPassword);
  WriteSettings(folder, broker.Port(), kPassword);
  Station station(sim, folder, clock);
  station.RunUntilClock({2026, 7, 1, 10, 0, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 4; }, 10000)) << MinuteTimes(subscriber).size();
  EXPECT_EQ(MinuteTimes(subscriber), (std::vector<std::string>{"2026-07-01T09:50", "2026-07-01T09:51",
                                                               "2026-07-01T09:59", "2026-07-01T10:00"}));
  ASSERT_TRUE(RunUntil([&] { return station.core.Publishing->Messages().Unsent() == 0; }, 5000))
      << station.core.PublishStatusText();
  station.core.MainTimerTimer();
  EXPECT_EQ(LinesWith(station.Log, "publish_queue.ack"), 1u) << Joined(station.Log);
}

// The queue's folder cannot be made (a file stands in its place, as a read-only or full disk
// would refuse it): the minutes go from memory, the status bar and the console say so (once), and
// when the folder can be made again the queue is written whole and that is said once too.
TEST_F(PublishIntegrationTest, AQueueThatCannotBeWrittenIsSaidAndTheMinutesStillArrive) {
  folder.Write("Publish", "not a folder");
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword);
  test::TestSubscriber subscriber(broker.Port(), "orb/#", kUser, kPassword);
  WriteSettings(folder, broker.Port(), kPassword);
  Station station(sim, folder, clock);
  station.RunUntilClock({2026, 7, 1, 10, 1, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 3; }, 10000));
  EXPECT_NE(station.core.PublishStatusText().find("送信待ちをディスクに保存できません"), std::string::npos)
      << station.core.PublishStatusText();
  station.core.MainTimerTimer();
  EXPECT_EQ(LinesWith(station.Log, "ディスクに保存できません"), 1u) << Joined(station.Log);

  std::filesystem::remove(folder.Path() / "Publish");
  station.RunUntilClock({2026, 7, 1, 10, 2, 8, 0});
  ASSERT_TRUE(RunUntil([&] { return MinuteTimes(subscriber).size() >= 4; }, 10000));
  // Put right once the queue file and the acknowledgement file (written when the broker
  // acknowledges) have both been written again.
  EXPECT_TRUE(RunUntil(
      [&] {
        station.core.MainTimerTimer();
        return station.core.PublishStatusText().find("保存できません") == std::string::npos;
      },
      10000))
      << station.core.PublishStatusText();
  station.core.MainTimerTimer();  // the line is posted just before the state changes
  EXPECT_EQ(LinesWith(station.Log, "保存できるようになりました"), 1u) << Joined(station.Log);
  EXPECT_EQ(MinuteTimes(subscriber), (std::vector<std::string>{"2026-07-01T09:59", "2026-07-01T10:00",
                                                               "2026-07-01T10:01", "2026-07-01T10:02"}));
}

// A program core without a sensor: only its publishing runs.
struct BareCore {
  BareCore(const test::TempFolder& folder, TestClock& clock) : core(port, clock, prompts, folder.Path()) {
    core.Link.OnEventLog = [this](const std::string& line) { Log.push_back(line); };
  }
  // Ticks (the console gets the publisher's lines at each) until the status bar's text holds
  // the words, or ten seconds have passed.
  bool StatusSays(const std::string& words) {
    return RunUntil(
        [&] {
          core.MainTimerTimer();
          return core.PublishStatusText().find(words) != std::string::npos;
        },
        10000);
  }
  // Ticks until the console has had as many lines with the words, or ten seconds have passed.
  bool LogSays(const std::string& words, std::size_t count) {
    return RunUntil(
        [&] {
          core.MainTimerTimer();
          return LinesWith(Log, words) >= count;
        },
        10000);
  }
  QtSerialPort port;
  test::FakePrompts prompts;
  ProgramCore core;
  std::vector<std::string> Log;
};

// Names that cannot be topic levels used to be cut down ("hall/2" became "hall2", another
// station's name), fall back to the host name ("+") or be dropped by the broker ("$" prefix) while
// the status bar said "MQTT 送信中". Publishing stays off, the console and the panel say why, and
// collection goes on.
TEST_F(PublishIntegrationTest, AStationOrPrefixThatCannotBeATopicKeepsPublishingOffAndSaysWhy) {
  test::MosquittoBroker broker(brokerFolder.Path());
  test::TestSubscriber subscriber(broker.Port(), "#");
  struct Case {
    const char* Key;
    const char* Value;
    const char* Words;
  };
  const Case cases[] = {{"Station", "hall/2", "Station \"hall/2\""},
                        {"Station", "+", "Station \"+\""},
                        {"Station", "\x83\x7A\x81\x5B\x83\x8B", "UTF-8"},
                        {"Prefix", "$orb", "Prefix \"$orb\""}};
  for (const Case& c : cases) {
    test::TempFolder site;
    IniFile(site.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
    IniFile ini(site.Path() / "BaseSetpoint.ini");
    ini.WriteString("Publish", "Host", "127.0.0.1");
    ini.WriteInteger("Publish", "Port", broker.Port());
    ini.WriteString("Publish", "Station", "st1");
    ini.WriteString("Publish", c.Key, c.Value);
    Station station(sim, site, clock);
    EXPECT_FALSE(station.core.Publishing) << c.Value;
    station.RunUntilClock(DecodeDateTime(clock.Now() + 3.0 / 86400));
    EXPECT_EQ(station.core.Transactions.ReplyReceived, 1) << "collection goes on";
    const std::string status = station.core.PublishStatusText();
    EXPECT_NE(status.find("MQTT 送信停止"), std::string::npos) << status;
    EXPECT_NE(status.find(c.Words), std::string::npos) << status;
    EXPECT_EQ(station.Log, std::vector<std::string>{status}) << "once in the console";
  }
  ASSERT_TRUE(subscriber.Settle("test/settled"));
  for (const char* topic : {"orb/hall2/status", "orb/hall/2/status", "$orb/st1/status"}) {
    EXPECT_TRUE(subscriber.On(topic).empty()) << topic;
  }
  EXPECT_EQ(broker.Log().find("New client connected"), broker.Log().rfind("New client connected"))
      << "only the test's subscriber connected:\n" << broker.Log();
}

// Prefix "orb" with station "x-y" beside prefix "orb-x" with station "y": both were client
// "orb-x-y", and each knocked the other off the broker every second. Now each stays connected.
TEST_F(PublishIntegrationTest, TwoStationsWhoseNamesRunTogetherStayConnectedSideBySide) {
  test::MosquittoBroker broker(brokerFolder.Path());
  test::TestSubscriber subscriber(broker.Port(), "#");
  test::TempFolder other;
  for (const auto& [site, prefix, station] : {std::tuple{&folder, "orb", "x-y"}, std::tuple{&other, "orb-x", "y"}}) {
    IniFile ini(site->Path() / "BaseSetpoint.ini");
    ini.WriteString("Publish", "Host", "127.0.0.1");
    ini.WriteInteger("Publish", "Port", broker.Port());
    ini.WriteString("Publish", "Prefix", prefix);
    ini.WriteString("Publish", "Station", station);
  }
  BareCore a(folder, clock);
  BareCore b(other, clock);
  ASSERT_TRUE(a.StatusSays("送信中"));
  ASSERT_TRUE(b.StatusSays("送信中"));
  // Three seconds side by side: long enough for a knocked-off client to come back and knock the
  // other off in turn.
  RunUntil(
      [&] {
        a.core.MainTimerTimer();
        b.core.MainTimerTimer();
        return false;
      },
      3000);
  EXPECT_NE(a.core.PublishStatusText().find("送信中"), std::string::npos) << a.core.PublishStatusText();
  EXPECT_NE(b.core.PublishStatusText().find("送信中"), std::string::npos) << b.core.PublishStatusText();
  EXPECT_EQ(LinesWith(a.Log, "接続が切れました") + LinesWith(b.Log, "接続が切れました"), 0u)
      << Joined(a.Log) << Joined(b.Log);
  EXPECT_EQ(broker.Log().find("already connected"), std::string::npos) << broker.Log();
  ASSERT_FALSE(subscriber.On("orb/x-y/status").empty());
  ASSERT_FALSE(subscriber.On("orb-x/y/status").empty());
}

// TLS against the broker's TLS listener, with a CA and a broker certificate for 127.0.0.1 made by
// openssl for the test: the right CA connects; a wrong CA, another host name and an unusable CA
// file are each said in their own words (it used to be "A TLS error occurred." for all of them,
// and "Invalid function arguments provided." for a missing CA file).
TEST_F(PublishIntegrationTest, TheRightCaConnectsAndEachTlsFailureIsSaidInItsOwnWords) {
  const test::TestCertificates certificates =
      test::MakeTestCertificates(brokerFolder.Path() / "certificates", "IP:127.0.0.1");
  const int tlsPort = test::FreeLoopbackPort();
  const std::string tlsListener = "listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " +
                                  certificates.Ca.string() + "\ncertfile " + certificates.ServerCertificate.string() +
                                  "\nkeyfile " + certificates.ServerKey.string() + "\n";
  test::MosquittoBroker broker(brokerFolder.Path() / "broker", "", "", 0, tlsListener, {tlsPort});
  test::TestSubscriber subscriber(broker.Port(), "orb/#");
  std::filesystem::create_directories(folder.Path() / "a folder.pem");
  struct Case {
    const char* Host;
    std::string CaFile;
    const char* Status;   // in the status bar
    const char* Console;  // in the console's one line ("" when connected)
  };
  const Case cases[] = {
      {"127.0.0.1", certificates.Ca.string(), "MQTT 送信中", ""},
      {"127.0.0.1", certificates.OtherCa.string(), "certificate not trusted", "certificate not trusted: "},
      {"localhost", certificates.Ca.string(), "host name does not match the broker's certificate",
       "host name does not match the broker's certificate: it is not for localhost"},
      {"127.0.0.1", (folder.Path() / "missing.pem").string(), "CA file missing", "CA file missing: "},
      {"127.0.0.1", (folder.Path() / "a folder.pem").string(), "CA file unreadable", "CA file unreadable: "},
  };
  for (const Case& c : cases) {
    test::TempFolder site;
    IniFile ini(site.Path() / "BaseSetpoint.ini");
    ini.WriteString("Publish", "Host", c.Host);
    ini.WriteInteger("Publish", "Port", tlsPort);
    ini.WriteBool("Publish", "Tls", true);
    ini.WriteString("Publish", "CaFile", c.CaFile);
    ini.WriteString("Publish", "Station", "tls");
    BareCore station(site, clock);
    ASSERT_TRUE(station.StatusSays(c.Status)) << c.CaFile << ": " << station.core.PublishStatusText() << "\n"
                                              << Joined(station.Log);
    if (std::string(c.Console).empty()) {
      ASSERT_TRUE(RunUntil([&] { return !subscriber.On("orb/tls/status").empty(); }, 5000)) << "over TLS";
      EXPECT_TRUE(station.LogSays("接続しました", 1)) << Joined(station.Log);
      EXPECT_EQ(station.Log.size(), 1u) << Joined(station.Log);
      continue;
    }
    ASSERT_TRUE(station.LogSays(c.Console, 1)) << Joined(station.Log);
    // The second attempt comes a second later.
    RunUntil(
        [&] {
          station.core.MainTimerTimer();
          return false;
        },
        1500);
    const std::string shown = "MQTT 接続不可 " + std::string(c.Host) + ":" + std::to_string(tlsPort) + ": " + c.Status;
    EXPECT_EQ(station.core.PublishStatusText(), shown);
    EXPECT_EQ(station.Log.size(), 1u) << "said once, however often it is tried:\n" << Joined(station.Log);
    EXPECT_EQ(LinesWith(station.Log, "TLS error"), 0u) << Joined(station.Log);
  }
}

// A password sent without TLS to a broker on another computer is warned of once in the console
// and shown in the panel; a password file that other users can read is warned of, as ssh does.
// Both once, through a reconnection.
TEST_F(PublishIntegrationTest, APasswordInClearAndAPasswordFileOpenToOthersAreWarnedOfOnce) {
  const std::string address = test::NonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this computer has no address but the loopback";
  const int openPort = test::FreeLoopbackPort();
  test::MosquittoBroker broker(brokerFolder.Path(), kUser, kPassword, 0,
                               "listener " + std::to_string(openPort) + " " + address + "\n", {});
  WriteSettings(folder, openPort, kPassword);
  IniFile(folder.Path() / "BaseSetpoint.ini").WriteString("Publish", "Host", address);
  std::filesystem::permissions(folder.Path() / "mqtt.pw", std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  BareCore station(folder, clock);
  ASSERT_TRUE(station.StatusSays("MQTT 送信中")) << station.core.PublishStatusText() << Joined(station.Log);
  EXPECT_NE(station.core.PublishStatusText().find("パスワードが暗号化されません"), std::string::npos)
      << station.core.PublishStatusText();
  broker.Stop();
  ASSERT_TRUE(station.StatusSays("再接続待ち"));
  broker.Start();
  ASSERT_TRUE(station.StatusSays("MQTT 送信中"));
  ASSERT_TRUE(station.LogSays("接続しました", 2)) << Joined(station.Log);
  EXPECT_EQ(LinesWith(station.Log, "暗号化せずに送ります"), 1u) << Joined(station.Log);
  EXPECT_EQ(LinesWith(station.Log, "chmod 600"), 1u) << Joined(station.Log);
  EXPECT_EQ(LinesWith(station.Log, kPassword), 0u);
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the serial port's events, and nothing that draws
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
