/*
 * Turns recorded minutes and journal events into what is shown of a past day: chart points, report
 * figures, a CSV summary line and a list of events. Times are compared as whole minute numbers,
 * and a day is the 1440 numbers from its midnight on. Minute rows are first put in order with one
 * row per minute, then go to the chart or to the report, which feeds them to an exposure counter
 * in rising order. The report's figures then become a CSV line that replaces the earlier line for
 * that day and station in the summary file.
 */
#include "review/day_review.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <system_error>

#include "common/ansifile.h"
#include "common/inifile.h"
#include "common/numtext.h"

namespace orb {
namespace {

constexpr double kMinuteDays = 1.0 / 1440.0;

// Day fractions are inexact, so a time meant as minute 7 may come out as 6.9999999; the small
// addend keeps floor from putting it in minute 6.
long long MinuteNumber(DayCount time) { return static_cast<long long>(std::floor(time * 1440.0 + 1e-6)); }

// Quotes a field only when it holds a comma, a quote or a line break, and doubles inner quotes:
// a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::optional<DayCount> DayOfRecordFileName(std::string_view name) {
  // "RT_" + 8 digits + ".RCD"
  if (name.size() != 15 || name.substr(0, 3) != "RT_" || name[11] != '.') return std::nullopt;
  std::string ext(name.substr(12));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext != "RCD") return std::nullopt;
  int digits[8];
  for (int i = 0; i < 8; ++i) {
    const char c = name[3 + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return std::nullopt;
    digits[i] = c - '0';
  }
  DateTimeFields fields;
  fields.Year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  fields.Month = digits[4] * 10 + digits[5];
  fields.Day = digits[6] * 10 + digits[7];
  // The loop above only proves that these are digits. A date such as 20230231 gets this far, and
  // the exception turns it into "no day".
  try {
    return EncodeDateTime(fields);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<RecordedDay> ListRecordedDays(const std::filesystem::path& recordFolder) {
  std::vector<RecordedDay> days;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing: ec is set and the loop
  // ends.
  for (std::filesystem::directory_iterator it(recordFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<DayCount> day = DayOfRecordFileName(it->path().filename().string());
    if (day && !it->is_directory(ec)) days.push_back({*day, it->path()});
  }
  // Sorting by day puts equal days side by side, as unique needs. The path as second key makes the
  // entry that survives the same on each call, whatever order the folder is listed in.
  std::sort(days.begin(), days.end(), [](const RecordedDay& a, const RecordedDay& b) {
    return a.Day != b.Day ? a.Day < b.Day : a.Path < b.Path;
  });
  // "RT_x.RCD" and "RT_x.rcd" on a case-sensitive disk: one entry per day.
  days.erase(std::unique(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.Day == b.Day; }),
             days.end());
  return days;
}

std::vector<DayFileMinute> MinutesInOrder(const std::vector<DayFileMinute>& minutes) {
  std::vector<DayFileMinute> ordered = minutes;
  // The sort has to be stable: unique keeps the first of each run, and only a stable sort makes
  // that the row that came first in the input.
  std::stable_sort(ordered.begin(), ordered.end(), [](const DayFileMinute& a, const DayFileMinute& b) {
    return MinuteNumber(a.Time) < MinuteNumber(b.Time);
  });
  ordered.erase(std::unique(ordered.begin(), ordered.end(),
                            [](const auto& a, const auto& b) { return MinuteNumber(a.Time) == MinuteNumber(b.Time); }),
                ordered.end());
  return ordered;
}

std::vector<DayFileMinute> DayMinutesInOrder(DayCount day, const std::vector<DayFileMinute>& minutes) {
  const long long first = MinuteNumber(day);
  // One slot per minute of the day, pointing into the caller's rows; only the rows that are kept
  // get copied, at the end. Reading the slots from front to back gives time order without a sort.
  std::vector<const DayFileMinute*> slots(1440, nullptr);
  for (const DayFileMinute& minute : minutes) {
    const long long offset = MinuteNumber(minute.Time) - first;
    // Drops rows of other days and also keeps the slot index within 0 to 1439.
    if (offset < 0 || offset >= 1440) continue;
    const DayFileMinute*& slot = slots[static_cast<std::size_t>(offset)];
    if (slot == nullptr) slot = &minute;
  }
  std::vector<DayFileMinute> ordered;
  for (const DayFileMinute* minute : slots)
    if (minute != nullptr) ordered.push_back(*minute);
  return ordered;
}

std::vector<ChartPoint> DayChartPoints(const std::vector<DayFileMinute>& ordered, MainQuantity quantity) {
  std::vector<ChartPoint> points;
  points.reserve(ordered.size());
  long long previous = 0;
  for (const DayFileMinute& minute : ordered) {
    // A minute without this quantity is a gap in the line like a minute without a row.
    if (!minute.Has(quantity)) continue;
    const long long number = MinuteNumber(minute.Time);
    // With minutes 600, 601 and 604, the point for 604 is marked as following a gap. The first
    // point never is, as previous holds nothing real until then.
    const bool gap = !points.empty() && number - previous > 1;
    // The time is rebuilt from the minute number, so points sit at the start of their minute
    // whatever seconds the row carries.
    points.push_back({static_cast<double>(number) * kMinuteDays, minute.Value(quantity), gap});
    previous = number;
  }
  return points;
}

DayReportFigures ComputeDayReport(DayCount day, const DayFileContents& contents, const HeatStressSettings& settings,
                                  int dayMinutes) {
  return ComputeDayReport(day, DayMinutesInOrder(day, contents.Minutes), contents.SkippedLines, settings, dayMinutes);
}

// Works in one pass over the minutes. Input out of order, with repeated minutes or with rows of
// other days is tolerated: it is reordered, skipped or filtered here, so callers need not prepare
// it.
DayReportFigures ComputeDayReport(DayCount day, const std::vector<DayFileMinute>& ordered, int skippedLines,
                                  const HeatStressSettings& settings, int dayMinutes) {
  DayReportFigures figures;
  figures.Day = day;
  figures.UseIndoor = settings.UseIndoor;
  figures.SkippedLines = skippedLines;
  const MainQuantity wbgtQuantity = settings.UseIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor;
  const long long firstMinute = MinuteNumber(day);
  // Keeps the missing count below from exceeding a day or starting from a negative number.
  dayMinutes = std::clamp(dayMinutes, 0, 1440);
  figures.DayMinutes = dayMinutes;

  // The same counter as the live panel, so that the report and the panel cannot disagree.
  ExposureCounter counter;
  // Rows of a minute written twice (a restart, a clock set back) count once: the first one, as
  // the chart shows it. Rows out of order are taken in order.
  std::vector<bool> seen(1440, false);
  long long previous = -1;
  bool inOrder = true;
  for (const DayFileMinute& minute : ordered) {
    const long long number = MinuteNumber(minute.Time);
    // Equal neighbours do not count as disorder; the seen flags deal with repeats.
    if (number < previous) inOrder = false;
    previous = number;
  }
  // A sorted copy is made only when a row steps back in time. Otherwise the loop below runs over
  // the caller's vector itself.
  const std::vector<DayFileMinute> sorted = inOrder ? std::vector<DayFileMinute>() : DayMinutesInOrder(day, ordered);
  std::optional<long long> firstRow;
  int passedRows = 0;
  for (const DayFileMinute& minute : inOrder ? ordered : sorted) {
    const long long number = MinuteNumber(minute.Time);
    // This must come before the offset is used, which indexes seen and, divided by 60, the 24
    // hours.
    if (number < firstMinute || number >= firstMinute + 1440) continue;
    const std::size_t offset = static_cast<std::size_t>(number - firstMinute);
    if (seen[offset]) continue;
    seen[offset] = true;
    if (!firstRow) firstRow = number - firstMinute;
    ++figures.RecordedMinutes;
    // A row stamped after now (a clock set back, then forward) is measured, but no passed minute.
    if (number < firstMinute + dayMinutes) ++passedRows;
    const std::optional<double> wbgt = minute.ValueIf(wbgtQuantity);
    if (!wbgt) ++figures.NoWbgtMinutes;
    if (wbgt) {
      // Strictly greater, so the first minute that reached the maximum keeps its time when a later
      // one equals it.
      if (!figures.MaxWbgt || *wbgt > *figures.MaxWbgt) {
        figures.MaxWbgt = *wbgt;
        figures.MaxWbgtTime = static_cast<double>(number) * kMinuteDays;
      }
      // Minute 754 of the day falls in slot 754 / 60 = 12, the hour from 12:00 to 12:59.
      std::optional<double>& hour = figures.HourlyMaxWbgt[static_cast<std::size_t>((number - firstMinute) / 60)];
      if (!hour || *wbgt > *hour) hour = *wbgt;
      ++figures.LevelMinutes[static_cast<std::size_t>(LevelOf(*wbgt, settings))];
    }
    // A quantity the minute has no measurement of is NaN in all three fields.
    if (minute.Has(MainQuantity::AirTemp)) {
      // The peak within the minute is taken here, while the exposure counter below gets the
      // minute's ValueIf figure.
      const double air = minute.Maximum[static_cast<std::size_t>(MainQuantity::AirTemp)];
      if (!figures.MaxAirTemp || air > *figures.MaxAirTemp) {
        figures.MaxAirTemp = air;
        figures.MaxAirTempTime = static_cast<double>(number) * kMinuteDays;
      }
    }
    // The counter is also given minutes that lack one or both values. It depends on the order and
    // the skipping of repeats above, so keep this call inside the loop after those checks.
    counter.AddMinute(minute.Time, wbgt, minute.ValueIf(MainQuantity::AirTemp));
    // The counter only knows its current run, so length and start are copied together whenever the
    // run becomes the longest. Of two equally long runs the earlier one stays.
    if (counter.ContinuousMinutes() > figures.LongestContinuousHot) {
      figures.LongestContinuousHot = counter.ContinuousMinutes();
      figures.LongestContinuousStart = counter.ContinuousStart();
    }
  }
  figures.TotalHot = counter.TodayMinutes();
  // With 600 minutes passed and 590 rows among them, 10 are missing. Rows stamped later than now
  // are not subtracted, so the result cannot go below zero.
  figures.MissingMinutes = dayMinutes - passedRows;
  // Capped at the passed minutes: if 600 have passed and the only row is stamped at minute 700,
  // all 600 are missing and all 600 came before it. Using 700 would make MissingAfterFirstRecord
  // -100.
  figures.MinutesBeforeFirstRecord = firstRow ? static_cast<int>(std::min<long long>(*firstRow, dayMinutes)) : dayMinutes;
  return figures;
}

// 605 gives "10:05". Hours are not wrapped at 24.
std::string HoursMinutesText(int minutes) {
  const int m = minutes % 60;
  return std::to_string(minutes / 60) + (m < 10 ? ":0" : ":") + std::to_string(m);
}

std::string DayReportCsvHeader() {
  return "日付,観測点,指標,最高WBGT,最高時刻,危険(分),厳重警戒(分),警戒(分),注意(分),ほぼ安全(分),"
         "28以上連続最長(分),28以上合計(分),連続1時間到達,合計4時間超過,欠測(分),読めない行";
}

// The fields must stay in the order of DayReportCsvHeader; a column added to one has to be added
// to the other.
std::string DayReportCsvLine(const DayReportFigures& f, std::string_view station) {
  std::string line = FormatDateTime("yyyy/mm/dd", f.Day);
  line += ',' + CsvField(station);
  line += f.UseIndoor ? ",WBGT(内)" : ",WBGT(外)";
  // Without a maximum, both this field and its time are left empty, so the later columns do not
  // shift.
  line += ',' + (f.MaxWbgt ? FormatFixed(*f.MaxWbgt, 1) : std::string());
  line += ',' + (f.MaxWbgt ? FormatDateTime("hh:nn", f.MaxWbgtTime) : std::string());
  // The levels are listed by name in the header's order, so the columns do not depend on the
  // numeric values of the enum.
  for (HeatLevel level : {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning, HeatLevel::Caution,
                          HeatLevel::AlmostSafe})
    line += ',' + FormatInt(f.LevelMinutes[static_cast<std::size_t>(level)]);
  line += ',' + FormatInt(f.LongestContinuousHot);
  line += ',' + FormatInt(f.TotalHot);
  line += f.ContinuousLimitReached() ? ",1" : ",0";
  line += f.DailyLimitPassed() ? ",1" : ",0";
  line += ',' + FormatInt(f.MissingMinutes);
  line += ',' + FormatInt(f.SkippedLines);
  return line;
}

// Rebuilds the file row by row, working on CP932 bytes throughout: the new line and the key are
// converted, the existing rows are never decoded.
std::string MergeDayReportCsv(std::string_view file, const DayReportFigures& figures, std::string_view station) {
  const std::string line = Utf8ToCp932(DayReportCsvLine(figures, station));
  // The date and the station lead every line; the rest may differ (another index, a day that grew).
  const std::string key = Utf8ToCp932(FormatDateTime("yyyy/mm/dd", figures.Day) + ',' + CsvField(station) + ',');
  std::string merged;
  bool placed = false;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    std::string_view row = file.substr(at, end - at);
    // For a last row without a line break, this moves past the end of the file and ends the loop.
    at = end + 1;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    // The key ends in a comma, so the station "A1" does not match the rows of "A10".
    if (row.starts_with(key)) {
      // A day saved twice before this rule is cleaned up to one line as well.
      if (!placed) merged += line + "\r\n";
      placed = true;
      continue;
    }
    // Blank rows ahead of the first kept row are dropped; otherwise a file of blank rows would not
    // count as empty below and would get no header.
    if (merged.empty() && row.empty()) continue;
    merged.append(row);
    merged += "\r\n";
  }
  // Still empty here means that no row was kept and none replaced, so the header is written before
  // the day's line.
  if (merged.empty()) merged = Utf8ToCp932(DayReportCsvHeader()) + "\r\n";
  if (!placed) merged += line + "\r\n";
  return merged;
}

std::string JournalKindLabel(std::string_view kind) {
  namespace k = journal_kind;
  if (IsAlarmKind(kind)) return "警報";
  if (kind == k::kAlarmAcknowledged) return "確認";
  if (kind == k::kNote) return "対策";
  if (kind == k::kLevel) return "レベル";
  if (kind == k::kProgramStart) return "起動";
  if (kind == k::kProgramEnd) return "終了";
  if (kind == k::kCollectionStart) return "収集開始";
  if (kind == k::kCollectionStop) return "収集停止";
  if (kind == k::kSensorSilent || kind == k::kSensorBack || kind == k::kSensorIdentity) return "センサー";
  if (kind == k::kPortLost || kind == k::kPortBack) return "ポート";
  if (kind == k::kRecordFailed || kind == k::kRecordResumed) return "記録";
  if (kind == k::kSetpointsWritten || kind == k::kSetpointsFailed) return "設定送出";
  if (kind == k::kSettingsChanged) return "設定";
  return std::string(kind);
}

bool IsReportedEvent(std::string_view kind) {
  return IsAlarmKind(kind) || kind == journal_kind::kAlarmAcknowledged || kind == journal_kind::kNote;
}

std::vector<ReportEvent> DayReportEvents(DayCount day, const std::vector<JournalEvent>& events) {
  const long long first = MinuteNumber(day);
  std::vector<ReportEvent> rows;
  for (const JournalEvent& e : events) {
    if (!IsReportedEvent(e.Kind)) continue;
    const long long minute = MinuteNumber(e.Time);
    // Filtered by the minute the event is about, not by when it was written, so a note added the
    // next day still appears on the day it describes.
    if (minute < first || minute >= first + 1440) continue;
    ReportEvent row;
    row.Time = e.Time;
    row.TimeText = FormatDateTime("hh:nn", e.Time);
    row.What = JournalKindLabel(e.Kind) + " " + e.Text;
    if (e.Written) {
      // A note for an earlier minute says when it was written (the day as well, when another).
      const bool sameDay = MinuteNumber(*e.Written) / 1440 == minute / 1440;
      // A note for 14:05 written at 16:30 the same day ends in " (16:30 記入)"; one written on
      // another day shows the date before the time.
      row.What += " (" + FormatDateTime(sameDay ? "hh:nn" : "yyyy/mm/dd hh:nn", *e.Written) + " 記入)";
    }
    row.Value = e.Value;
    row.Where = e.Source;
    row.Who = e.Person;
    rows.push_back(std::move(row));
  }
  // Stable, so events with the same time keep their journal order.
  std::stable_sort(rows.begin(), rows.end(), [](const ReportEvent& a, const ReportEvent& b) { return a.Time < b.Time; });
  return rows;
}

std::string StationName(const std::filesystem::path& baseSetpointIni, const std::string& fallback) {
  const std::string station = IniFile(baseSetpointIni).ReadString("Report", "Station", "");
  return station.empty() ? fallback : station;
}

std::string DaySensorIdentity(const std::vector<JournalEvent>& events) {
  // Walks backwards, so the first match is the last identity line in the list. This relies on the
  // caller passing the events oldest first.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->Kind == journal_kind::kSensorIdentity) {
      constexpr std::string_view kPrefix = "センサー ";
      // The leading word is cut off only when the text starts with it; any other text is returned
      // whole.
      return it->Text.rfind(kPrefix, 0) == 0 ? it->Text.substr(kPrefix.size()) : it->Text;
    }
  }
  return {};
}

}  // namespace orb
