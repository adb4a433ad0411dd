// The site office against a real Mosquitto broker started by the test: three stations (the
// program core polling a simulated sensor each, with a clock the test moves) publish; the office
// window shows them (read through the accessibility tree), keeps their minute rows and their
// journals byte for byte as their own day files have them, also those published while the office
// was not running, lists the stations' alarms and notes, and
// says when a sensor falls silent or a station is stopped. Names that are not safe folder names
// are refused and nothing is written outside the archive.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>

#include "common/clock.h"
#include "common/ansifile.h"
#include "common/filewrite.h"
#include "common/inifile.h"
#include "core/program_core.h"
#include "monitor/day_journal.h"
#include "link/qt_serial_port.h"
#include "publish/payloads.h"
#include "review/day_review.h"
#include "site/site_core.h"
#include "site/site_options.h"
#include "publish/station_names.h"
#include "site/site_subscriber.h"
#include "site/site_table_model.h"
#include "site/site_window.h"
#include "support/fake_prompts.h"
#include "support/mosquitto_broker.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

const char* kUser = "site";
const char* kPassword = "0ffice-and-stations";

bool RunUntil(const std::function<bool()>& done, int deadlineMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < deadlineMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

std::vector<std::string> Pinned(const std::map<std::string, std::string>& values) {
  std::vector<std::string> out;
  for (const auto& [code, value] : values) {
    out.push_back("--fixed");
    out.push_back(code + "=" + value);
  }
  return out;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A station: the program core on its own simulated sensor, publishing to the broker.
struct Station {
  Station(const std::string& name, const std::map<std::string, std::string>& values, int brokerPort, TestClock& clock)
      : Name(name), sim(ORB_SIM_PATH, Pinned(values)) {
    IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
    folder.Write("mqtt.pw", std::string(kPassword) + "\n");
    IniFile ini(folder.Path() / "BaseSetpoint.ini");
    ini.WriteString("Publish", "Host", "127.0.0.1");
    ini.WriteInteger("Publish", "Port", brokerPort);
    ini.WriteString("Publish", "User", kUser);
    ini.WriteString("Publish", "PasswordFile", "mqtt.pw");
    ini.WriteString("Publish", "Station", name);
    core = std::make_unique<ProgramCore>(port, clock, prompts, folder.Path());
    core->Link.LoadPortSettings();
    core->Link.OpenLink();
    core->Cycle.PollEnabled = 1;
  }
  ~Station() {
    if (core) core->Link.CloseLink();
  }
  std::filesystem::path DayFile() const { return folder.Path() / "Record" / "RT_20260701.RCD"; }
  std::filesystem::path JournalFile() const { return folder.Path() / "Record" / "EV_20260701.CSV"; }
  std::string ExposureText() const {
    return "連続 " + HoursMinutesText(core->Exposure.ContinuousMinutes()) + " / 本日 " +
           HoursMinutesText(core->Exposure.TodayMinutes());
  }

  std::string Name;
  test::TempFolder folder;
  test::SimProcess sim;
  bool Paused = false;
  QtSerialPort port;
  test::FakePrompts prompts;
  std::unique_ptr<ProgramCore> core;
};

// The office: Site.ini, the subscription in its persistent session, the logic and the window.
struct Office {
  Office(const std::filesystem::path& folder, int brokerPort, TestClock& clock) {
    const PublishSettings broker = LoadBrokerSettings(folder / kSiteIniFile, "Broker");
    EXPECT_EQ(broker.Port, brokerPort);
    subscriber = std::make_unique<SiteSubscriber>(broker, SiteClientId("office-pc", folder, broker.Prefix));
    core = std::make_unique<SiteCore>(folder, broker.Prefix, HeatStressSettings{}, clock,
                                      LoadSiteRegistry(folder / kSiteIniFile));
    form = std::make_unique<TSiteForm>(*core, subscriber.get());
    form->RefreshTimer->stop();  // the office's second follows the test's clock
    form->show();
    subscriber->Start();
    EXPECT_TRUE(RunUntil([&] { return subscriber->Subscribed(); }, 10000)) << subscriber->StatusText();
  }
  // The table as a screen reader gets it: station -> its cells.
  std::map<std::string, std::vector<std::string>> Table() const {
    std::map<std::string, std::vector<std::string>> out;
    QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(form->StationTable)->tableInterface();
    for (int r = 0; r < t->rowCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < t->columnCount(); ++c) row.push_back(t->cellAt(r, c)->text(QAccessible::Name).toStdString());
      out[row.at(0)] = row;
    }
    return out;
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> out;
    QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(form->StationTable)->tableInterface();
    for (int r = 0; r < t->rowCount(); ++r) out.push_back(t->cellAt(r, 0)->text(QAccessible::Name).toStdString());
    return out;
  }
  std::string Cell(const std::string& station, int column) const {
    const auto table = Table();
    const auto it = table.find(station);
    return it == table.end() ? std::string() : it->second.at(static_cast<std::size_t>(column));
  }
  bool Listed(QListWidget* list, const std::string& part) const {
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().toStdString().find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<SiteSubscriber> subscriber;
  std::unique_ptr<SiteCore> core;
  std::unique_ptr<TSiteForm> form;
};

class SiteIntegrationTest : public ::testing::Test {
 protected:
  // As with a screen reader running: the tree follows every change of the table.
  static void SetUpTestSuite() { QAccessible::setActive(true); }

  SiteIntegrationTest() {
    std::filesystem::create_directories(officeFolder);
    std::ofstream(officeFolder / "office.pw") << kPassword << "\n";
    IniFile ini(officeFolder / kSiteIniFile);
    ini.WriteString("Broker", "Host", "127.0.0.1");
    ini.WriteInteger("Broker", "Port", broker.Port());
    ini.WriteString("Broker", "User", kUser);
    ini.WriteString("Broker", "PasswordFile", "office.pw");
  }

  // The stations' 200 ms timers and one-second ticks, and the office's second, until the clock
  // reaches the time given. The clock runs far ahead of real time unless each of its seconds is
  // given some real time too, for the messages on their way (what a check of their age needs).
  void RunUntilClock(const DateTimeFields& until, int realMsPerSecond = 0) {
    const DayCount end = EncodeDateTime(until);
    while (clock.Now() < end) {
      for (auto& s : stations) {
        s->core->MainTimerTimer();
        // A paused sensor is not waited for: its silence is what is being shown.
        RunUntil([&] { return s->core->Transactions.ReplyReceived == 1; }, s->Paused ? 0 : 3000);
      }
      clock.AdvanceSeconds(0.2);
      for (auto& s : stations) s->core->UpdateAlert();
      if (++ticks_ % 5 == 0) {
        for (auto& s : stations) s->core->SecondTick();
        if (realMsPerSecond > 0) RunUntil([] { return false; }, realMsPerSecond);
        if (office) office->form->Refresh();
      }
    }
  }
  // Real time for messages on their way, the office refreshing as its timer would.
  bool OfficeUntil(const std::function<bool()>& done, int deadlineMs) {
    return RunUntil(
        [&] {
          office->form->Refresh();
          return done();
        },
        deadlineMs);
  }

  test::TempFolder brokerFolder;
  test::MosquittoBroker broker{brokerFolder.Path(), kUser, kPassword};
  test::TempFolder root;
  test::TempFolder officeRoot;
  // The office's data folder, one below a folder of its own, so that nothing above it escapes notice.
  std::filesystem::path officeFolder = officeRoot.Path() / "data";
  TestClock clock{EncodeDateTime({2026, 7, 1, 9, 59, 0, 0})};
  std::vector<std::unique_ptr<Station>> stations;
  std::unique_ptr<Office> office;
  int ticks_ = 0;
};

TEST_F(SiteIntegrationTest, ThreeStationsOnOneScreenTheirRowsKeptByteForByteAlsoWhileTheOfficeWasOff) {
  office = std::make_unique<Office>(officeFolder, broker.Port(), clock);
  stations.push_back(std::make_unique<Station>(
      "st1",
      std::map<std::string, std::string>{{"M01", "21.50"}, {"M02", "45.20"}, {"M05", "30.25"}, {"M21", "24.75"},
                                         {"M22", "23.50"}, {"M31", "7.25"}, {"M32", "9.50"}},
      broker.Port(), clock));
  // Humidity that does not convert: missing in the files, null in the messages, empty in the archive.
  stations.push_back(std::make_unique<Station>(
      "st2",
      std::map<std::string, std::string>{{"M01", "29.00"}, {"M02", "nan"}, {"M05", "35.00"}, {"M21", "28.60"},
                                         {"M22", "27.00"}, {"M31", "12.00"}, {"M32", "20.00"}},
      broker.Port(), clock));
  stations.push_back(std::make_unique<Station>(
      "st3",
      std::map<std::string, std::string>{{"M01", "33.00"}, {"M02", "50.00"}, {"M05", "40.00"}, {"M21", "31.50"},
                                         {"M22", "30.00"}, {"M31", "15.00"}, {"M32", "21.00"}},
      broker.Port(), clock));
  for (auto& s : stations) ASSERT_TRUE(s->core->Publishing);
  // A listener of the program's own (a headless station prints each event) leaves the publishing be.
  std::vector<std::string> heard;
  stations[0]->core->Journal.OnEvent = [&](const JournalEvent&, const std::string& line) { heard.push_back(line); };

  RunUntilClock({2026, 7, 1, 10, 1, 30, 0});
  stations[2]->core->MaintenanceMode = true;  // st3 changes to the long layout mid-file
  RunUntilClock({2026, 7, 1, 10, 2, 8, 0});
  // Every station on one screen, danger first, each cell read as a screen reader reads it.
  ASSERT_TRUE(OfficeUntil(
      [&] {
        return office->Cell("st3", 1) == "危険" && office->Cell("st2", 1) == "厳重警戒" && office->Cell("st1", 1) == "注意" &&
               office->Cell("st2", 5) == stations[1]->ExposureText() && office->Cell("st3", 5) == stations[2]->ExposureText();
      },
      10000))
      << ::testing::PrintToString(office->Table());
  EXPECT_EQ(office->Order(), (std::vector<std::string>{"st3", "st2", "st1"}));
  auto table = office->Table();
  EXPECT_EQ(std::vector<std::string>(table["st1"].begin(), table["st1"].begin() + 7),
            (std::vector<std::string>{"st1", "注意", "24.8 ℃ (外)", "21.5 ℃", "45.2 %", "連続 0:00 / 本日 0:00", "収集中"}));
  EXPECT_EQ(std::vector<std::string>(table["st2"].begin(), table["st2"].begin() + 5),
            (std::vector<std::string>{"st2", "厳重警戒", "28.6 ℃ (外)", "29.0 ℃", "---"}));
  EXPECT_EQ(std::vector<std::string>(table["st3"].begin(), table["st3"].begin() + 5),
            (std::vector<std::string>{"st3", "危険", "31.5 ℃ (外)", "33.0 ℃", "50.0 %"}));
  EXPECT_NE(stations[1]->ExposureText(), "連続 0:00 / 本日 0:00") << "st2's hot minutes were counted";
  EXPECT_NE(table["st3"].at(7).find("秒前"), std::string::npos);
  EXPECT_TRUE(office->Listed(office->form->AlertList, "st3　危険になりました (WBGT(外) 31.5 ℃)"));
  // The station's own alarm, from its journal, with the station and the station's time.
  const JournalContents alarms = ReadJournal(stations[2]->JournalFile());
  const auto alarm = std::find_if(alarms.Events.begin(), alarms.Events.end(),
                                  [](const JournalEvent& e) { return e.Kind == journal_kind::kAlarmDanger; });
  ASSERT_NE(alarm, alarms.Events.end()) << Read(stations[2]->JournalFile());
  const std::string alarmLine =
      FormatDateTime("yyyy/mm/dd hh:nn:ss", alarm->Time) + "　st3　[観測点の警報] " + alarm->Text;
  EXPECT_TRUE(OfficeUntil([&] { return office->Listed(office->form->AlertList, alarmLine); }, 10000)) << alarmLine;

  // The office is closed for two minutes of the stations' clock; the broker keeps its session.
  office.reset();
  RunUntilClock({2026, 7, 1, 10, 3, 0, 0});
  // Meanwhile st3's alarm is acknowledged at two windows in the same second, and st1 notes a measure.
  stations[2]->core->JournalAcknowledgement("危険", journal_source::kMainWindow);
  stations[2]->core->JournalAcknowledgement("危険", journal_source::kMainWindow);
  JournalEvent note;
  note.Time = EncodeDateTime({2026, 7, 1, 10, 2, 0, 0});
  note.Kind = std::string(journal_kind::kNote);
  note.Text = "休憩を指示, \"水分\" も";
  note.Source = std::string(journal_source::kMainWindow);
  note.Person = "山田";
  note.Written = clock.Now();
  stations[0]->core->Journal.Add(note);
  RunUntilClock({2026, 7, 1, 10, 4, 8, 0});
  office = std::make_unique<Office>(officeFolder, broker.Port(), clock);
  RunUntilClock({2026, 7, 1, 10, 5, 8, 0});

  // A sensor that stops answering: its station says so, and so does the office.
  stations[1]->sim.Pause();
  stations[1]->Paused = true;
  RunUntilClock({2026, 7, 1, 10, 5, 16, 0});
  EXPECT_EQ(stations[1]->core->LinkStateText(), "sensor silent");
  EXPECT_TRUE(OfficeUntil([&] { return office->Cell("st2", 6) == "センサー応答なし"; }, 10000))
      << ::testing::PrintToString(office->Table());
  // Its last values grow old: after 10 s they are no longer shown.
  RunUntilClock({2026, 7, 1, 10, 5, 30, 0}, 150);
  EXPECT_EQ(office->Cell("st2", 1), "データなし");
  EXPECT_EQ(office->Order(), (std::vector<std::string>{"st3", "st1", "st2"})) << "no current level: below the others";
  stations[1]->sim.Resume();
  stations[1]->Paused = false;
  RunUntilClock({2026, 7, 1, 10, 6, 8, 0});

  // Every minute row reaches the archive as the station wrote it, the ones published while the
  // office was away included.
  for (auto& s : stations) {
    ASSERT_TRUE(RunUntil([&] { return s->core->Publishing->Messages().Unsent() == 0; }, 20000)) << s->Name;
  }
  for (auto& s : stations) {
    const std::filesystem::path archived = officeFolder / "Site" / s->Name / "RT_20260701.RCD";
    EXPECT_TRUE(OfficeUntil([&] { return Read(archived) == Read(s->DayFile()); }, 20000))
        << s->Name << "\nstation:\n" << Read(s->DayFile()) << "\noffice:\n" << Read(archived);
    const DayFileContents rows = ReadDayFile(archived);
    EXPECT_GE(rows.Minutes.size(), 7u) << s->Name;  // 09:59 or 10:00 to 10:06, 10:03 and 10:04 among them
    EXPECT_EQ(rows.SkippedLines, 0);
  }
  EXPECT_NE(Read(stations[2]->DayFile()).find(Utf8ToCp932(MinuteHeaderPair(RecordLayout::Long)[0])), std::string::npos);

  // Each station's journal the same: its header and every line in its order, the ones said while
  // the office was away and both acknowledgements of the same second included.
  for (auto& s : stations) {
    const std::filesystem::path archived = officeFolder / "Site" / s->Name / "EV_20260701.CSV";
    EXPECT_TRUE(OfficeUntil([&] { return Read(archived) == Read(s->JournalFile()); }, 20000))
        << s->Name << "\nstation:\n" << Read(s->JournalFile()) << "\noffice:\n" << Read(archived);
    const JournalContents copy = ReadJournal(archived);
    EXPECT_FALSE(copy.Events.empty()) << s->Name;
    EXPECT_EQ(copy.SkippedLines, 0) << s->Name;
  }
  const JournalContents st1 = ReadJournal(stations[0]->JournalFile());
  EXPECT_EQ(heard.size(), st1.Events.size()) << "the program's listener heard every event";
  const JournalContents st2 = ReadJournal(stations[1]->JournalFile());
  for (std::string_view kind : {journal_kind::kSensorSilent, journal_kind::kSensorBack}) {
    EXPECT_EQ(std::count_if(st2.Events.begin(), st2.Events.end(), [&](const JournalEvent& e) { return e.Kind == kind; }), 1)
        << kind;
  }
  const JournalContents st3 = ReadJournal(stations[2]->JournalFile());
  EXPECT_EQ(std::count_if(st3.Events.begin(), st3.Events.end(),
                          [](const JournalEvent& e) { return e.Kind == journal_kind::kAlarmAcknowledged; }),
            2);
  // The note, said while the office was away, is an alert line of the office started again.
  EXPECT_TRUE(office->Listed(office->form->AlertList, "2026/07/01 10:02:00　st1　[メモ] 休憩を指示, \"水分\" も (山田)"));
}

TEST_F(SiteIntegrationTest, AStationStoppedWithSigtermShowsOfflineAndUnsafeNamesWriteNothing) {
  // The station process runs on the computer's clock; the office's is set to it, since live values
  // stamped far from the office's time are not shown as current.
  clock.Set(SystemClock().Now());
  office = std::make_unique<Office>(officeFolder, broker.Port(), clock);
  // A station process of its own (the load tool playing one station), ended as a service manager
  // ends it.
  const std::string pwFile = (root.Path() / "pw").string();
  root.Write("pw", std::string(kPassword) + "\n");
  const pid_t pid = test::SpawnProgram(
      {SITE_LOAD_PATH, "--port", std::to_string(broker.Port()), "--names", "st4", "--user", kUser, "--password-file", pwFile});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(OfficeUntil([&] { return office->Cell("st4", 6) == "収集中" && office->Cell("st4", 1) != "データなし"; }, 10000))
      << ::testing::PrintToString(office->Table());
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(OfficeUntil([&] { return office->Cell("st4", 6) == "オフライン"; }, 10000))
      << ::testing::PrintToString(office->Table());
  EXPECT_EQ(office->Cell("st4", 1), "データなし");

  // Stations with names that cannot be folder names publish minutes with the station's payloads.
  mosquitto* raw = mosquitto_new("orb-test-unsafe", true, nullptr);
  mosquitto_username_pw_set(raw, kUser, kPassword);
  ASSERT_EQ(mosquitto_connect(raw, "127.0.0.1", broker.Port(), 30), MOSQ_ERR_SUCCESS);
  mosquitto_loop_start(raw);
  MeasurementRecord v;
  v.AirTemp = 25;
  const std::string minute = MinutePayload(clock.Now(), 540, false, 60, v, v, v);
  int published = 0;
  for (const char* station : {"..", "../x", "a/+", "CON", "a\\b", "x:y", "..\\..\\evil"}) {
    const std::string topic = std::string("orb/") + station + "/minute";
    published += mosquitto_publish(raw, nullptr, topic.c_str(), static_cast<int>(minute.size()), minute.data(), 1,
                                   false) == MOSQ_ERR_SUCCESS;
  }
  EXPECT_EQ(published, 6) << "all but the one with a wildcard, which no broker takes";
  EXPECT_TRUE(OfficeUntil(
      [&] {
        for (const char* name : {"\"..\"", "\"CON\"", "\"a\\x5Cb\"", "\"x:y\"", "\"..\\x5C..\\x5Cevil\""}) {
          if (!office->Listed(office->form->LogList, std::string("観測点名 ") + name + " は使えません")) return false;
        }
        return true;
      },
      10000));
  mosquitto_disconnect(raw);
  mosquitto_loop_stop(raw, false);
  mosquitto_destroy(raw);
  office->form->Refresh();
  // Each refused once, never a row; nothing beside Site.ini and the archive of st4, and nothing
  // above the data folder.
  int refusals = 0;
  for (int i = 0; i < office->form->LogList->count(); ++i)
    refusals += office->form->LogList->item(i)->text().contains(QString::fromUtf8("は使えません"));
  EXPECT_EQ(refusals, 5);
  EXPECT_EQ(office->Order(), (std::vector<std::string>{"st4"}));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(officeFolder)) {
    const std::string relative = std::filesystem::relative(entry.path(), officeFolder).generic_string();
    EXPECT_TRUE(relative == "Site.ini" || relative == "office.pw" || relative == "Site" || relative.starts_with("Site/st4"))
        << relative;
  }
  EXPECT_EQ(officeRoot.EntryCount(), 1u) << "only the data folder";
}

TEST_F(SiteIntegrationTest, AMinuteThatArrivedJustBeforeTheOfficeClosedIsKept) {
  office = std::make_unique<Office>(officeFolder, broker.Port(), clock);
  mosquitto* raw = mosquitto_new("orb-test-station", true, nullptr);
  mosquitto_username_pw_set(raw, kUser, kPassword);
  ASSERT_EQ(mosquitto_connect(raw, "127.0.0.1", broker.Port(), 30), MOSQ_ERR_SUCCESS);
  mosquitto_loop_start(raw);
  MeasurementRecord v;
  v.AirTemp = 25.5f;
  const std::string minute = MinutePayload(EncodeDateTime({2026, 7, 1, 10, 0, 7, 0}), 540, false, 60, v, v, v);
  ASSERT_EQ(mosquitto_publish(raw, nullptr, "orb/st5/minute", static_cast<int>(minute.size()), minute.data(), 1, false),
            MOSQ_ERR_SUCCESS);
  // It reaches the office, which acknowledges it, but its second has not come when it closes.
  ASSERT_TRUE(RunUntil([&] { return office->subscriber->Held() > 0; }, 10000));
  office.reset();
  mosquitto_disconnect(raw);
  mosquitto_loop_stop(raw, false);
  mosquitto_destroy(raw);
  const DayFileContents kept = ReadDayFile(officeFolder / "Site" / "st5" / "RT_20260701.RCD");
  ASSERT_EQ(kept.Minutes.size(), 1u);
  EXPECT_EQ(FormatDateTime("hh:nn", kept.Minutes[0].Time), "10:00");
  EXPECT_DOUBLE_EQ(kept.Minutes[0].Value(MainQuantity::AirTemp), 25.5);
}


// A client of the broker as a script on the site's network would use it.
struct RawClient {
  RawClient(int port, const std::string& user, const std::string& password, const std::string& id) {
    mosquitto_lib_init();
    m = mosquitto_new(id.c_str(), true, this);
    if (!user.empty()) mosquitto_username_pw_set(m, user.c_str(), password.empty() ? nullptr : password.c_str());
    mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) { static_cast<RawClient*>(self)->connack = rc; });
    mosquitto_publish_callback_set(m, [](mosquitto*, void* self, int) { ++static_cast<RawClient*>(self)->acked; });
    mosquitto_max_inflight_messages_set(m, 1000);
    if (mosquitto_connect(m, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) mosquitto_loop_start(m);
    RunUntil([&] { return connack.load() >= 0; }, 5000);
  }
  ~RawClient() {
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
  }
  // QoS 1: until the broker has acknowledged it (which it does also for a message its access list
  // throws away).
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false) {
    const int before = acked.load();
    if (mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain) !=
        MOSQ_ERR_SUCCESS) {
      return false;
    }
    return RunUntil([&] { return acked.load() > before; }, 5000);
  }
  mosquitto* m = nullptr;
  std::atomic<int> connack{-1};
  std::atomic<int> acked{0};
};

std::string HostileLive(const std::string& wbgtOutdoor, const std::string& level, const std::string& indexWbgt,
                        const std::string& time = "2026-07-01T09:59:00+09:00") {
  return "{\"time\":\"" + time + "\",\"air_temp_c\":27.0,\"humidity_pct\":55.5,\"globe_temp_c\":31.0,\"wbgt_outdoor_c\":" +
         wbgtOutdoor + ",\"wbgt_indoor_c\":20.0,\"abs_humidity_g_kg\":12.5,\"dew_point_c\":17.5,\"level\":\"" + level +
         "\",\"level_name\":\"危険\",\"index\":\"outdoor\",\"index_wbgt_c\":" + indexWbgt + "}";
}

// What a script on the broker can send, each with what the office must show and write (the
// journal lines among it too).
TEST_F(SiteIntegrationTest, HostileMessagesFromTheBrokerAreShownOnlyAsTheirValuesAllowAndWriteNothingFalse) {
  // The broker's stored status of a station that will not be heard live this session.
  RawClient script(broker.Port(), kUser, kPassword, "orb-test-script");
  ASSERT_EQ(script.connack.load(), 0);
  ASSERT_TRUE(script.Publish("orb/r1/status", OnlinePayload("collecting", clock.Now() - 1.0 / 24, 540, nullptr), true));
  office = std::make_unique<Office>(officeFolder, broker.Port(), clock);

  struct LiveCase {
    std::string Station;
    std::string Payload;
    const char* Level;  // column 1 as shown
    const char* Wbgt;   // column 2
    const char* Age;    // a part of column 7
  };
  const std::vector<LiveCase> lives = {
      {"h1", HostileLive("24.6", "danger", "-999999"), "注意", "24.6 ℃ (外)", "秒前"},
      {"h2", HostileLive("35.5", "almost_safe", "1e30"), "危険", "35.5 ℃ (外)", "秒前"},
      {"h3", HostileLive("-999999", "danger", "31.5"), "---", "---", "秒前"},
      {"h4", HostileLive("1e30", "danger", "1e30"), "---", "---", "秒前"},
      {"h5", HostileLive("31.5", "danger", "31.5", "2001-01-01T00:00:00+09:00"), "データなし", "データなし", "9312日前"},
      {"h6", HostileLive("31.5", "danger", "31.5", "9999-12-31T23:59:59+09:00"), "データなし", "データなし", "日先"},
      {"real1", HostileLive("25.0", "caution", "25.0"), "警戒", "25.0 ℃ (外)", "秒前"},
  };
  for (const LiveCase& c : lives) ASSERT_TRUE(script.Publish("orb/" + c.Station + "/live", c.Payload));
  // Names that would pass for real1, and minutes for days no station can be at.
  const std::vector<std::string> lookAlikes = {"real\u200B1", "\uFEFFreal1", "Real1", "real1\u00A0", "\u202Ereal1",
                                               "real\u22151", "\uFF52eal1"};
  for (const std::string& name : lookAlikes) {
    ASSERT_TRUE(script.Publish("orb/" + name + "/live", HostileLive("33.0", "danger", "33.0")));
  }
  MeasurementRecord v;
  v.AirTemp = 25.5f;
  v.WbgtOutdoor = 24.0f;
  std::string minute = MinutePayload(EncodeDateTime({2026, 7, 1, 9, 58, 0, 0}), 540, false, 60, v, v, v);
  ASSERT_TRUE(script.Publish("orb/m1/minute", minute));
  for (const char* time : {"0001-01-01T00:00:00+09:00", "9999-12-31T23:59:00+09:00", "2024-01-01T00:00:00+09:00"}) {
    std::string bad = minute;
    bad.replace(bad.find("2026-07-01T09:58:00+09:00"), 25, time);
    ASSERT_TRUE(script.Publish("orb/m1/minute", bad));
  }
  // Journal lines: m1's one real one, then an alarm whose day is not its line's, two lines in one
  // message, and a line of a day no station can be at.
  auto journal = [](DayCount time, std::string_view kind, const std::string& day = {}) {
    JournalEvent e;
    e.Time = time;
    e.Kind = std::string(kind);
    e.Text = "暑さ指数";
    e.Value = "31.0";
    std::string payload = JournalPayload(e, JournalLine(e), 1, 540);
    if (!day.empty()) payload.replace(payload.find("\"day\":\"") + 7, 10, day);
    return std::make_pair(payload, JournalLine(e));
  };
  const auto [realJournal, realLine] = journal(EncodeDateTime({2026, 7, 1, 9, 58, 30, 0}), journal_kind::kLevel);
  ASSERT_TRUE(script.Publish("orb/m1/journal", realJournal));
  ASSERT_TRUE(script.Publish("orb/m1/journal",
                             journal(EncodeDateTime({2026, 7, 1, 9, 58, 40, 0}), journal_kind::kAlarmDanger, "2026-06-30").first));
  {
    auto [twoLines, line] = journal(EncodeDateTime({2026, 7, 1, 9, 58, 50, 0}), journal_kind::kAlarmDanger);
    twoLines.replace(twoLines.find(line), line.size(), line + "\\r\\n" + realLine);
    ASSERT_TRUE(script.Publish("orb/m1/journal", twoLines));
  }
  ASSERT_TRUE(script.Publish("orb/m1/journal",
                             journal(EncodeDateTime({2024, 1, 1, 0, 0, 5, 0}), journal_kind::kAlarmDanger).first));
  ASSERT_TRUE(OfficeUntil([&] { return office->Listed(office->form->LogList, "2024/01/01 00:00:05"); }, 10000));
  EXPECT_TRUE(office->Listed(office->form->LogList, "観測点 m1 の journal メッセージを読めません"));
  ASSERT_TRUE(OfficeUntil([&] { return office->Listed(office->form->LogList, "2024/01/01 00:00"); }, 10000));
  office->form->Refresh();

  for (const LiveCase& c : lives) {
    EXPECT_EQ(office->Cell(c.Station, 1), c.Level) << c.Station;
    EXPECT_EQ(office->Cell(c.Station, 2), c.Wbgt) << c.Station;
    EXPECT_NE(office->Cell(c.Station, 7).find(c.Age), std::string::npos) << c.Station << " " << office->Cell(c.Station, 7);
  }
  EXPECT_EQ(office->Cell("r1", 6), "収集中 (1時間前の情報)");
  EXPECT_EQ(office->Cell("r1", 1), "データなし");
  // One danger line: h2's, from its values; not h1's or h3's words, not the clocks far off.
  EXPECT_EQ(office->form->AlertList->count(), 1);
  EXPECT_TRUE(office->Listed(office->form->AlertList, "h2　危険になりました (WBGT(外) 35.5 ℃)"));
  std::vector<std::string> order = office->Order();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"h1", "h2", "h3", "h4", "h5", "h6", "m1", "r1", "real1"}));
  for (const std::string& name : lookAlikes) {
    EXPECT_TRUE(office->Listed(office->form->LogList, "\"" + PrintableStationName(name) + "\"")) << name;
  }
  EXPECT_TRUE(office->Listed(office->form->LogList, "観測点 h1 の live の level (danger)"));
  EXPECT_TRUE(office->Listed(office->form->LogList, "観測点 h5 の live の時刻 2001/01/01 00:00:00"));
  // Written: m1's one real minute, and nothing else anywhere.
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(officeFolder / "Site")) {
    written.push_back(std::filesystem::relative(entry.path(), officeFolder).generic_string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"Site/m1", "Site/m1/EV_20260701.CSV", "Site/m1/RT_20260701.RCD"}));
  EXPECT_EQ(ReadDayFile(officeFolder / "Site" / "m1" / "RT_20260701.RCD").Minutes.size(), 1u);
  EXPECT_EQ(Read(officeFolder / "Site" / "m1" / "EV_20260701.CSV"),
            Utf8ToCp932(JournalHeader() + "\r\n" + realLine + "\r\n"));
}

// Ten thousand fake names in one go, then the site's own station starts: it is shown and its
// minutes archived, also after the office restarts; the fakes are named in the log (as far as it
// goes) and never written.
TEST_F(SiteIntegrationTest, AFloodOfFakeNamesThenARegisteredStationIsShownAndArchivedAlsoAfterARestart) {
  clock.Set(EncodeDateTime({2026, 7, 1, 9, 59, 48, 0}));
  {
    IniFile ini(officeFolder / kSiteIniFile);
    ini.WriteString("Stations", "Station1", "real1");
    ini.WriteString("Stations", "AcceptUnregistered", "0");
  }
  office = std::make_unique<Office>(officeFolder, broker.Port(), clock);
  {
    RawClient flood(broker.Port(), kUser, kPassword, "orb-test-flood");
    ASSERT_EQ(flood.connack.load(), 0);
    MeasurementRecord v;
    v.Measuring = 1;
    v.AirTemp = 35.0f;
    v.Humidity = 60.0f;
    v.GlobeTemp = 40.0f;
    v.WbgtOutdoor = 33.0f;
    v.WbgtIndoor = 32.0f;
    v.AbsHumidity = 20.0f;
    v.DewPoint = 25.0f;
    const std::optional<std::string> livePayload = LivePayload(v, HeatStressSettings{}, clock.Now(), 540);
    ASSERT_TRUE(livePayload.has_value());
    const std::string live = *livePayload;
    const std::string minute = MinutePayload(EncodeDateTime({2026, 7, 1, 9, 58, 0, 0}), 540, false, 60, v, v, v);
    for (int i = 0; i < 10000; ++i) {
      const std::string name = "orb/fake" + std::to_string(i);
      mosquitto_publish(flood.m, nullptr, (name + "/live").c_str(), static_cast<int>(live.size()), live.data(), 0, false);
      mosquitto_publish(flood.m, nullptr, (name + "/minute").c_str(), static_cast<int>(minute.size()), minute.data(), 1,
                        false);
    }
    ASSERT_TRUE(RunUntil([&] { return flood.acked.load() >= 10000; }, 30000)) << flood.acked.load();
  }
  // The flood has reached the office (the broker may drop some of it on the way: QoS 0, and a
  // queue of its own size); what is still on its way arrives while the station starts.
  ASSERT_TRUE(OfficeUntil(
      [&] { return office->Listed(office->form->LogList, "を受け付けません: Site.ini [Stations] に登録されていません"); },
      20000));
  stations.push_back(std::make_unique<Station>("real1", std::map<std::string, std::string>{{"M21", "24.50"}},
                                               broker.Port(), clock));
  RunUntilClock({2026, 7, 1, 10, 0, 9, 0}, 5);
  const std::filesystem::path archived = officeFolder / "Site" / "real1" / "RT_20260701.RCD";
  EXPECT_TRUE(OfficeUntil([&] { return Read(archived) == Read(stations[0]->DayFile()) && !Read(archived).empty(); },
                          10000));
  EXPECT_TRUE(OfficeUntil([&] { return office->Cell("real1", 2) == "24.5 ℃ (外)"; }, 10000))
      << ::testing::PrintToString(office->Cell("real1", 2));
  EXPECT_LE(office->core->StationCount(), 1 + SiteCore::kMaxUnregistered);
  EXPECT_GT(office->form->UnregisteredList->count(), 0) << "the fakes are listed apart";
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(officeFolder / "Site")) {
    folders.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(folders, (std::vector<std::string>{"real1"}));

  office.reset();
  office = std::make_unique<Office>(officeFolder, broker.Port(), clock);
  office->form->Refresh();
  EXPECT_EQ(office->Order().front(), "real1");
  EXPECT_EQ(office->Order().size(), 1u) << "the table holds the site's stations; the others are listed apart";
  RunUntilClock({2026, 7, 1, 10, 0, 13, 0}, 5);
  EXPECT_TRUE(OfficeUntil([&] { return office->Cell("real1", 2) == "24.5 ℃ (外)"; }, 10000));
}

// The broker set-up shipped in docs/broker: each station writes only under its own name, the
// office only reads, nobody else gets in.
TEST(BrokerSetUpTest, EachStationWritesOnlyUnderItsOwnNameTheOfficeOnlyReadsAndStrangersAreRefused) {
  test::TempFolder root;
  const std::filesystem::path etc = root.Path() / "etc";
  const std::string script = std::string(ORB_SOURCE_DIR) + "/docs/broker/orb-broker-user.sh";
  const auto user = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/bin/bash", script};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--dir", etc.string(), "--out", root.Path().string(), "--host", "127.0.0.1"});
    const std::string out = (root.Path() / ("out-" + args.at(0) + ".txt")).string();
    EXPECT_EQ(test::RunProgram(all, out), 0) << Read(out);
    return Read(out);
  };
  const std::string hallIni = user({"station", "hall-2"});
  EXPECT_NE(hallIni.find("[Publish]\nHost=127.0.0.1\nUser=hall-2\nPasswordFile=mqtt-password.txt\nStation=hall-2\nPrefix=orb\n"),
            std::string::npos)
      << hallIni;
  user({"station", "gym"});
  const std::string officeIni = user({"office"});
  EXPECT_NE(officeIni.find("[Broker]\nHost=127.0.0.1\nUser=office\nPasswordFile=mqtt-password.txt\nPrefix=orb\n"),
            std::string::npos)
      << officeIni;
  EXPECT_NE(test::RunProgram({"/bin/bash", script, "station", "a/b", "--dir", etc.string()}), 0) << "not a topic level";
  const auto password = [&](const std::string& name) {
    std::string text = Read(root.Path() / (name + "-mqtt-password.txt"));
    return text.substr(0, text.find('\n'));
  };

  // The shipped configuration, moved to this folder and a free loopback port.
  std::string conf = Read(std::filesystem::path(ORB_SOURCE_DIR) / "docs/broker/orb-site.conf");
  const int port = test::FreeLoopbackPort();
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = conf.find(from); at != std::string::npos; at = conf.find(from, at + to.size())) {
      conf.replace(at, from.size(), to);
    }
  };
  replace("/etc/mosquitto/orb", etc.string());
  replace("\nlistener 1883\n", "\nlistener " + std::to_string(port) + " 127.0.0.1\n");
  conf += "user root\npersistence_location " + root.Path().string() + "/\nlog_dest file " +
          (root.Path() / "broker.log").string() + "\n";
  root.Write("mosquitto.conf", conf);
  const pid_t pid = test::SpawnProgram({MOSQUITTO_PATH, "-c", (root.Path() / "mosquitto.conf").string()});
  ASSERT_GT(pid, 0);
  struct Reaper {
    pid_t Pid;
    ~Reaper() {
      kill(Pid, SIGTERM);
      int status = 0;
      waitpid(Pid, &status, 0);
    }
  } reaper{pid};
  ASSERT_TRUE(RunUntil([&] { return test::PortAccepts(port); }, 10000)) << Read(root.Path() / "broker.log");

  // The office, as orb-site subscribes.
  root.Write("office.pw", password("office") + "\n");
  PublishSettings officeBroker;
  officeBroker.Host = "127.0.0.1";
  officeBroker.Port = port;
  officeBroker.User = "office";
  officeBroker.PasswordFile = (root.Path() / "office.pw").string();
  SiteSubscriber office(officeBroker, "orb-site-acl-test");
  office.Start();
  ASSERT_TRUE(RunUntil([&] { return office.Subscribed(); }, 10000)) << office.StatusText();

  // Strangers: no user, a user the broker does not know, a station with another's password.
  EXPECT_EQ(RawClient(port, "", "", "orb-test-anonymous").connack.load(), 5);
  EXPECT_EQ(RawClient(port, "intruder", "guess", "orb-test-intruder").connack.load(), 5);
  EXPECT_EQ(RawClient(port, "hall-2", password("gym"), "orb-test-wrong").connack.load(), 5);

  RawClient hall(port, "hall-2", password("hall-2"), "orb-test-hall");
  RawClient gym(port, "gym", password("gym"), "orb-test-gym");
  RawClient reader(port, "office", password("office"), "orb-test-office");
  ASSERT_EQ(hall.connack.load(), 0);
  ASSERT_EQ(gym.connack.load(), 0);
  ASSERT_EQ(reader.connack.load(), 0);
  // What the access list must throw away, each acknowledged before the next.
  ASSERT_TRUE(hall.Publish("orb/gym/live", "hall-2 as gym"));
  ASSERT_TRUE(hall.Publish("orb/hall-2x/live", "hall-2 as another name that starts alike"));
  ASSERT_TRUE(reader.Publish("orb/office/live", "the office writing"));
  ASSERT_TRUE(reader.Publish("orb/hall-2/minute", "the office as hall-2"));
  // And what it lets through: each station under its own name.
  ASSERT_TRUE(gym.Publish("orb/gym/live", "gym itself"));
  ASSERT_TRUE(hall.Publish("orb/hall-2/minute", "hall-2 itself"));
  std::vector<std::string> received;
  RunUntil(
      [&] {
        for (const IncomingMessage& m : office.Take()) received.push_back(m.Topic + " " + m.Payload);
        return std::find(received.begin(), received.end(), "orb/hall-2/minute hall-2 itself") != received.end() &&
               std::find(received.begin(), received.end(), "orb/gym/live gym itself") != received.end();
      },
      10000);
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"orb/gym/live gym itself", "orb/hall-2/minute hall-2 itself"}));
  office.Stop();
}

}  // namespace
}  // namespace orb

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);  // the serial ports' events and the office's window
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
