// The office's archive of minute rows: the bytes a station's own day file would have, each minute
// once, rows in time order, and nothing ever written for a name that is not a safe folder name.
// Its copy of each station's journal: the bytes of the station's own journal file, each line once
// however often its message comes, and a line the station said twice kept twice.
#include "site/station_archive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/ansifile.h"
#include "common/clock.h"
#include "common/filewrite.h"
#include "monitor/day_journal.h"
#include "publish/payloads.h"
#include "support/day_rows.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

DayCount Jul(int day, int hour, int minute) { return test::MinuteAt(2026, 7, day, hour, minute); }

MinuteMessage Minute(DayCount time, float air, bool longLayout = false) {
  MinuteMessage m;
  m.Time.Local = time;
  m.Time.UtcOffsetMinutes = 540;
  m.LongLayout = longLayout;
  m.Samples = 60;
  m.Average.AirTemp = air;
  m.Average.Humidity = air + 30.1f;
  m.Average.GlobeTemp = air + 5.3f;
  m.Average.WbgtOutdoor = air - 2.7f;
  m.Average.WbgtIndoor = air - 3.9f;
  m.Average.AbsHumidity = 12.3f;
  m.Average.DewPoint = 18.7f;
  m.Maximum = m.Average;
  m.Minimum = m.Average;
  m.Maximum.AirTemp += 0.4f;
  m.Minimum.AirTemp -= 0.4f;
  if (!longLayout) {
    // As decoded: only the short layout's quantities are there.
    for (MeasurementRecord* r : {&m.Average, &m.Maximum, &m.Minimum}) {
      r->Missing = kAllFieldsMissing;
      for (float MeasurementRecord::*f :
           {&MeasurementRecord::AirTemp, &MeasurementRecord::Humidity, &MeasurementRecord::GlobeTemp,
            &MeasurementRecord::WbgtOutdoor, &MeasurementRecord::WbgtIndoor, &MeasurementRecord::AbsHumidity,
            &MeasurementRecord::DewPoint})
        r->SetMissing(f, false);
    }
  }
  return m;
}

std::string Row(const MinuteMessage& m) {
  return MinuteRow(m.LongLayout ? RecordLayout::Long : RecordLayout::Short, m.Time.Local, m.Average, m.Maximum,
                   m.Minimum);
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A day file as the station's recorder leaves it: a header pair at the start and before each
// change of layout.
std::string StationFile(const std::vector<MinuteMessage>& minutes) {
  std::vector<std::string> lines;
  std::optional<bool> layout;
  for (const MinuteMessage& m : minutes) {
    if (layout != m.LongLayout) {
      const auto header = test::HeaderLines(m.LongLayout ? RecordLayout::Long : RecordLayout::Short);
      lines.insert(lines.end(), header.begin(), header.end());
      layout = m.LongLayout;
    }
    lines.push_back(Row(m));
  }
  return test::FileBytes(lines);
}

class StationArchiveTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  std::filesystem::path site = folder.Path() / "Site";
};

TEST_F(StationArchiveTest, RowsGoToTheStationsDayFileWithTheStationsHeadersAndBytes) {
  StationArchive archive(site);
  const std::vector<MinuteMessage> minutes = {Minute(Jul(1, 10, 0), 25.3f), Minute(Jul(1, 10, 1), 25.4f),
                                              Minute(Jul(1, 10, 2), 26.1f, true), Minute(Jul(1, 10, 3), 26.2f, true),
                                              Minute(Jul(1, 10, 4), 26.3f)};
  for (const MinuteMessage& m : minutes) EXPECT_EQ(archive.AddMinute("st1", m), StationArchive::Outcome::Appended);
  EXPECT_EQ(archive.DayFilePath("st1", Jul(1, 0, 0)), site / "st1" / "RT_20260701.RCD");
  EXPECT_EQ(Read(site / "st1" / "RT_20260701.RCD"), StationFile(minutes));
  // The next day has a file of its own; another station a folder of its own.
  EXPECT_EQ(archive.AddMinute("st1", Minute(Jul(2, 0, 0), 20.0f)), StationArchive::Outcome::Appended);
  EXPECT_EQ(archive.AddMinute("東棟", Minute(Jul(1, 10, 0), 20.0f)), StationArchive::Outcome::Appended);
  EXPECT_EQ(Read(site / "st1" / "RT_20260702.RCD"), StationFile({Minute(Jul(2, 0, 0), 20.0f)}));
  EXPECT_EQ(Read(site / PathFromUtf8("東棟") / "RT_20260701.RCD"), StationFile({Minute(Jul(1, 10, 0), 20.0f)}));
}

TEST_F(StationArchiveTest, AMinuteThatArrivesTwiceIsWrittenOnceAlsoAfterARestart) {
  const std::vector<MinuteMessage> minutes = {Minute(Jul(1, 10, 0), 25.3f), Minute(Jul(1, 10, 1), 25.4f, true)};
  {
    StationArchive archive(site);
    for (const MinuteMessage& m : minutes) archive.AddMinute("st1", m);
    EXPECT_EQ(archive.AddMinute("st1", minutes[1]), StationArchive::Outcome::Duplicate);
    EXPECT_EQ(archive.AddMinute("st1", minutes[0]), StationArchive::Outcome::Duplicate);
  }
  // The office starts again and the broker delivers the last minute once more, then a new one:
  // the file's own last layout decides the header pair.
  StationArchive archive(site);
  EXPECT_EQ(archive.AddMinute("st1", minutes[1]), StationArchive::Outcome::Duplicate);
  const MinuteMessage next = Minute(Jul(1, 10, 2), 25.5f, true);
  EXPECT_EQ(archive.AddMinute("st1", next), StationArchive::Outcome::Appended);
  EXPECT_EQ(Read(site / "st1" / "RT_20260701.RCD"), StationFile({minutes[0], minutes[1], next}));
}

TEST_F(StationArchiveTest, ALateMinuteTakesItsPlaceInTimeOrderWithTheHeadersAroundIt) {
  StationArchive archive(site);
  const MinuteMessage a = Minute(Jul(1, 10, 0), 25.0f);
  const MinuteMessage b = Minute(Jul(1, 10, 1), 25.1f, true);
  const MinuteMessage c = Minute(Jul(1, 10, 2), 25.2f);
  const MinuteMessage d = Minute(Jul(1, 10, 3), 25.3f);
  archive.AddMinute("st1", a);
  archive.AddMinute("st1", d);
  EXPECT_EQ(archive.AddMinute("st1", b), StationArchive::Outcome::Inserted);
  EXPECT_EQ(archive.AddMinute("st1", c), StationArchive::Outcome::Inserted);
  EXPECT_EQ(archive.AddMinute("st1", c), StationArchive::Outcome::Duplicate);
  EXPECT_EQ(Read(site / "st1" / "RT_20260701.RCD"), StationFile({a, b, c, d}));
  // Appending goes on after the rewrite as before.
  const MinuteMessage e = Minute(Jul(1, 10, 4), 25.4f, true);
  EXPECT_EQ(archive.AddMinute("st1", e), StationArchive::Outcome::Appended);
  EXPECT_EQ(Read(site / "st1" / "RT_20260701.RCD"), StationFile({a, b, c, d, e}));
}

TEST_F(StationArchiveTest, AnUnsafeNameIsRefusedAndNothingIsWrittenAnywhere) {
  StationArchive archive(site);
  for (const char* name : {"../x", "..", "a/+", "a/b", "CON", "", "a\\..\\..\\b"}) {
    std::string reason;
    EXPECT_EQ(archive.AddMinute(name, Minute(Jul(1, 10, 0), 25.0f), &reason), StationArchive::Outcome::Refused)
        << name;
    EXPECT_FALSE(reason.empty());
  }
  // Not even the Site folder was made, and nothing beside it.
  EXPECT_FALSE(std::filesystem::exists(site));
  EXPECT_TRUE(folder.Empty());
}

TEST_F(StationArchiveTest, ARowThatCannotBeWrittenIsReportedAndTheNextOneGoesInWhenItCan) {
  std::filesystem::create_directories(site);
  std::ofstream(site / "st1") << "a file where the folder belongs";
  StationArchive archive(site);
  std::string reason;
  EXPECT_EQ(archive.AddMinute("st1", Minute(Jul(1, 10, 0), 25.0f), &reason), StationArchive::Outcome::Failed);
  EXPECT_NE(reason.find("st1"), std::string::npos) << reason;
  std::filesystem::remove(site / "st1");
  EXPECT_EQ(archive.AddMinute("st1", Minute(Jul(1, 10, 1), 25.1f)), StationArchive::Outcome::Appended);
  EXPECT_EQ(Read(site / "st1" / "RT_20260701.RCD"), StationFile({Minute(Jul(1, 10, 1), 25.1f)}));
}

// A station's day journal on its own clock and folder, every event going out as the core posts
// it: each message kept, as the broker would deliver it.
struct JournalStation {
  explicit JournalStation(const std::filesystem::path& folder) : clock(Jul(1, 9, 0)), journal(clock, folder) {
    journal.OnEventToPublish = [this](const JournalEvent& event, const std::string& line) {
      Messages.push_back(JournalPayload(event, line, repeats.Next(line, clock.Now()), 540));
    };
  }
  void Add(std::string_view kind, std::string text, std::string value = {}) {
    journal.Add(kind, std::move(text), std::move(value), journal_source::kMainWindow);
  }
  JournalMessage Decoded(std::size_t index) const {
    std::string error;
    const std::optional<JournalMessage> m = DecodeJournalPayload(Messages.at(index), &error);
    EXPECT_TRUE(m) << error;
    return m.value_or(JournalMessage{});
  }
  TestClock clock;
  DayJournal journal;
  JournalRepeats repeats;
  std::vector<std::string> Messages;
};

TEST_F(StationArchiveTest, TheJournalHasTheStationsBytesAndARedeliveredMessageIsWrittenOnce) {
  JournalStation station(folder.Path() / "station" / "Record");
  station.Add(journal_kind::kProgramStart, "起動 (版 1.0)");
  station.clock.AdvanceSeconds(3600);
  station.Add(journal_kind::kAlarmDanger, "暑さ指数が「危険」になりました", "31.2");
  // Acknowledged twice in the same second (two windows): two lines in the station's file.
  station.Add(journal_kind::kAlarmAcknowledged, "確認: 危険");
  station.Add(journal_kind::kAlarmAcknowledged, "確認: 危険");
  JournalEvent note;
  note.Time = Jul(1, 9, 30);
  note.Kind = std::string(journal_kind::kNote);
  note.Text = "休憩を指示, \"水分\" も";
  note.Person = "山田";
  note.Written = station.clock.Now();
  station.journal.Add(note);
  ASSERT_EQ(station.Messages.size(), 5u);
  const std::filesystem::path stationFile = JournalFilePath(folder.Path() / "station" / "Record", Jul(1, 0, 0));

  StationArchive archive(site);
  EXPECT_EQ(archive.JournalPath("st1", Jul(1, 0, 0)), site / "st1" / "EV_20260701.CSV");
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(0)), StationArchive::Outcome::Appended);
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(1)), StationArchive::Outcome::Appended);
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(2)), StationArchive::Outcome::Appended);
  // The connection broke before the acknowledgements: the broker delivers the last two again.
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(1)), StationArchive::Outcome::Duplicate);
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(2)), StationArchive::Outcome::Duplicate);
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(3)), StationArchive::Outcome::Appended)
      << "the second acknowledgement is a line of its own";
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(3)), StationArchive::Outcome::Duplicate);
  {
    // The office starts again; the broker's session still holds the last messages.
    StationArchive again(site);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(again.AddJournal("st1", station.Decoded(i)), StationArchive::Outcome::Duplicate) << i;
    EXPECT_EQ(again.AddJournal("st1", station.Decoded(4)), StationArchive::Outcome::Appended);
    EXPECT_EQ(again.AddJournal("st1", station.Decoded(4)), StationArchive::Outcome::Duplicate);
  }
  const std::string bytes = Read(site / "st1" / "EV_20260701.CSV");
  EXPECT_EQ(bytes, Read(stationFile));
  EXPECT_EQ(ParseJournal(bytes).Events.size(), 5u);
  EXPECT_TRUE(bytes.starts_with(Utf8ToCp932(JournalHeader()) + "\r\n")) << bytes;

  // The next day's events go to the next day's file, with its own header.
  station.clock.Set(Jul(2, 0, 0) + 5.0 / 86400.0);
  station.Add(journal_kind::kPortLost, "ポートとの接続が切れました");
  EXPECT_EQ(archive.AddJournal("st1", station.Decoded(5)), StationArchive::Outcome::Appended);
  EXPECT_EQ(Read(site / "st1" / "EV_20260702.CSV"),
            Read(JournalFilePath(folder.Path() / "station" / "Record", Jul(2, 0, 0))));
}

TEST_F(StationArchiveTest, AJournalLineForAnUnsafeNameIsRefusedAndOneThatCannotBeWrittenIsReported) {
  JournalStation station(folder.Path() / "station");
  station.Add(journal_kind::kNote, "メモ");
  const JournalMessage message = station.Decoded(0);
  StationArchive archive(site);
  for (const char* name : {"../x", "a/b", ""})
    EXPECT_EQ(archive.AddJournal(name, message), StationArchive::Outcome::Refused) << name;
  EXPECT_FALSE(std::filesystem::exists(site));
  std::filesystem::create_directories(site);
  std::ofstream(site / "st1") << "a file where the folder belongs";
  std::string reason;
  EXPECT_EQ(archive.AddJournal("st1", message, &reason), StationArchive::Outcome::Failed);
  EXPECT_NE(reason.find("st1"), std::string::npos) << reason;
  std::filesystem::remove(site / "st1");
  EXPECT_EQ(archive.AddJournal("st1", message), StationArchive::Outcome::Appended);
  EXPECT_EQ(Read(site / "st1" / "EV_20260701.CSV"), Read(JournalFilePath(folder.Path() / "station", Jul(1, 0, 0))));
}

}  // namespace
}  // namespace orb
