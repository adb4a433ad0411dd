// The office's archive of minute rows: the bytes a station's own day file would have, each minute
// once, rows in time order, and nothing ever written for a name that is not a safe folder name.
#include "site/station_archive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/filewrite.h"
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

}  // namespace
}  // namespace orb
