#pragma once
// The day journal: what happened at the station and what people did about it, one file a day
// beside the minute files (Record/EV_yyyymmdd.CSV). Alarms, acknowledgements, a silent sensor, a
// lost port, records that failed, level changes, setpoints written and notes of measures taken:
// the evidence that goes with the measurements. CP932, CR LF after every line, appended and never
// rewritten, through the same crash-safe append as the minute rows; a correction is a new line.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "monitor/record_files.h"

namespace orb {

class Clock;

// Stable kind codes: readers, the site and reports go by these, never by the text.
namespace journal_kind {
inline constexpr std::string_view kProgramStart = "START";
inline constexpr std::string_view kProgramEnd = "END";
inline constexpr std::string_view kCollectionStart = "COLLECT_ON";
inline constexpr std::string_view kCollectionStop = "COLLECT_OFF";
inline constexpr std::string_view kSensorSilent = "SENSOR_SILENT";
inline constexpr std::string_view kSensorBack = "SENSOR_BACK";
inline constexpr std::string_view kPortLost = "PORT_LOST";
inline constexpr std::string_view kPortBack = "PORT_BACK";
inline constexpr std::string_view kRecordFailed = "RECORD_FAIL";
inline constexpr std::string_view kRecordResumed = "RECORD_OK";
inline constexpr std::string_view kLevel = "LEVEL";
inline constexpr std::string_view kAlarmDanger = "ALARM_DANGER";
inline constexpr std::string_view kAlarmHour = "ALARM_1H";
inline constexpr std::string_view kAlarmFourHours = "ALARM_4H";
inline constexpr std::string_view kAlarmAcknowledged = "ALARM_ACK";
inline constexpr std::string_view kSetpointsWritten = "WRITE_OK";
inline constexpr std::string_view kSetpointsFailed = "WRITE_FAIL";
inline constexpr std::string_view kSettingsChanged = "SETTINGS";
inline constexpr std::string_view kNote = "NOTE";
// The sensor's model and firmware version, once a run when first measured and when they change.
inline constexpr std::string_view kSensorIdentity = "SENSOR";
}  // namespace journal_kind

// Where an event came from, as the journal says it.
namespace journal_source {
inline constexpr std::string_view kMainWindow = "メイン画面";
inline constexpr std::string_view kSignboard = "大型表示";
inline constexpr std::string_view kReview = "記録の振り返り";
inline constexpr std::string_view kHeadless = "画面なし";
inline constexpr std::string_view kSite = "事務所";
}  // namespace journal_source

// True for the alarm crossings (danger, an hour on end, four hours in the day).
bool IsAlarmKind(std::string_view kind);

struct JournalEvent {
  // When it happened; for a note, when the measure was taken.
  DayCount Time = 0;
  std::string Kind;
  // Japanese, for people; one line (line breaks become spaces when written).
  std::string Text;
  // A number where one belongs (WBGT, minutes, seconds), as text; empty otherwise.
  std::string Value;
  std::string Source;
  // A note's author; optional.
  std::string Person;
  // When a note was written, if later than the minute it is for; nothing otherwise.
  std::optional<DayCount> Written;
  friend bool operator==(const JournalEvent&, const JournalEvent&) = default;
};

// "日時,種別,内容,値,発生元,記入者,記入日時"
const std::string& JournalHeader();
// "yyyy/mm/dd hh:nn:ss,KIND,text,value,source,person,written" (UTF-8); a field holding a comma or
// a double quote is quoted, with its quotes doubled.
std::string JournalLine(const JournalEvent& event);
// Characters the file's encoding cannot hold become "?": a note is never refused for a character.
std::string JournalSafeText(std::string_view utf8);

// Record/EV_yyyymmdd.CSV
std::filesystem::path JournalFilePath(const std::filesystem::path& recordFolder, DayCount day);

struct JournalContents {
  // Well-formed lines in file order (on the day asked for, when one was).
  std::vector<JournalEvent> Events;
  // Lines that are neither the header nor an event: cut off by a crash, garbage, over-long.
  int SkippedLines = 0;
  // Only the first kMaxJournalBytes were read.
  bool Truncated = false;
};

inline constexpr std::size_t kMaxJournalLine = 4096;
inline constexpr std::size_t kMaxJournalBytes = 8u << 20;

// The bytes of a journal file (CP932, CR LF or LF).
JournalContents ParseJournal(std::string_view bytes, std::optional<DayCount> day = std::nullopt);
// A missing or unreadable file, or anything but a plain file, gives no events.
JournalContents ReadJournal(const std::filesystem::path& path, std::optional<DayCount> day = std::nullopt);

// The station's journal writer. Every event goes to the day file of its own time at once; lines
// that cannot be written wait in order (as minute rows do) and go first at the next event or tick.
class DayJournal {
 public:
  DayJournal(const Clock& clock, std::filesystem::path recordFolder);

  // Stamps the event with the clock's time unless it has one, writes it and tells OnEvent.
  void Add(JournalEvent event);
  // Shorthand for an event of now.
  void Add(std::string_view kind, std::string text, std::string value = {}, std::string_view source = {});
  // Writes lines that are waiting; called once a second.
  void Flush();

  // Every event as it is added, with its line: the program's own listener (headless stations
  // print it).
  std::function<void(const JournalEvent&, const std::string& line)> OnEvent;
  // The same for the program core, which publishes it: apart from OnEvent, so that a program
  // setting its listener does not end the publishing.
  std::function<void(const JournalEvent&, const std::string& line)> OnEventToPublish;

  const std::optional<RecordProblem>& Problem() const { return problem_; }
  std::size_t WaitingCount() const { return waitingCount_; }
  std::size_t LostLines() const { return lost_; }
  const std::filesystem::path& RecordFolder() const { return folder_; }
  static constexpr std::size_t kMaxWaitingLines = 10000;

 private:
  const Clock& clock_;
  std::filesystem::path folder_;
  // Lines waiting for their file, in order, already in the file's encoding.
  std::deque<WaitingLines> waiting_;
  std::size_t waitingCount_ = 0;
  std::size_t lost_ = 0;
  std::optional<RecordProblem> problem_;
};

}  // namespace orb
