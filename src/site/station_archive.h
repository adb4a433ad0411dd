#pragma once
// The office's copy of every station's minute rows: Site/<station>/RT_yyyymmdd.RCD, written by the
// station's own row writer, so that each file has the bytes of the station's day file (CP932, CR
// LF, a header pair at the start and before each change of layout). Each minute is written once,
// however often it arrives, and rows stay in time order: a minute that arrives after a later one
// is put in its place by rewriting the file whole (written beside it and renamed over it).
// Beside them, each station's day journal, Site/<station>/EV_yyyymmdd.CSV: its lines in the order
// they came, with the bytes of the station's own journal file.
#include <bitset>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/datetime.h"
#include "monitor/record_files.h"
#include "publish/payload_decode.h"

namespace orb {

class StationArchive {
 public:
  enum class Outcome { Appended, Inserted, Duplicate, Refused, Failed };

  // siteFolder is <data folder>/Site; it and each station's folder are made when first needed.
  explicit StationArchive(std::filesystem::path siteFolder);

  // The minute's row into the station's day file (the day of the minute's own local time). A
  // station name that is not a safe file name is Refused and never touches the disk; a row that
  // cannot be written is lost (Failed, with the file and the system's reason in error) and the
  // file is read again before the next row.
  Outcome AddMinute(const std::string& station, const MinuteMessage& minute, std::string* error = nullptr);

  // The journal line into the station's journal file of the line's day, after the lines already
  // there. A message delivered again is a Duplicate: the file already holds as many copies of the
  // line as the message's occurrence says. Refused and Failed as for minutes; a file that has
  // reached the journal's size limit takes no more lines (Failed).
  Outcome AddJournal(const std::string& station, const JournalMessage& event, std::string* error = nullptr);

  // What is kept in memory of a station that is no longer followed.
  void Forget(const std::string& station) {
    files_.erase(station);
    journals_.erase(station);
  }

  const std::filesystem::path& SiteFolder() const { return siteFolder_; }
  // Site/<station>; the name must be safe (UnsafeStationNameReason).
  std::filesystem::path StationFolder(const std::string& station) const;
  std::filesystem::path DayFilePath(const std::string& station, DayCount day) const;
  std::filesystem::path JournalPath(const std::string& station, DayCount day) const;

 private:
  // What is known of the day file a station's rows went to last.
  struct DayFileState {
    std::filesystem::path Path;
    std::bitset<1440> Minutes;  // minutes of the day that have a row
    int LastMinute = -1;        // minute of the file's last row
    std::optional<RecordLayout> LastLayout;
  };

  // What is known of the journal file a station's lines went to last.
  struct JournalFileState {
    std::filesystem::path Path;
    std::unordered_map<std::string, int> Copies;  // each line (CP932) and how often the file has it
    std::uintmax_t Bytes = 0;
  };

  bool LoadJournal(JournalFileState& state, const std::filesystem::path& path, std::string* error);
  bool Load(DayFileState& state, const std::filesystem::path& path, DayCount day, std::string* error);
  bool Insert(DayFileState& state, const std::string& row, RecordLayout layout, int minute, std::string* error);

  std::filesystem::path siteFolder_;
  std::unordered_map<std::string, DayFileState> files_;
  std::unordered_map<std::string, JournalFileState> journals_;
};

}  // namespace orb
