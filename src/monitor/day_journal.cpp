/*
 * Writes the station's events as CSV lines in CP932, one file a day, and reads such files back
 * leniently. An event given to DayJournal::Add is stamped, flattened to single-line fields,
 * encoded and queued under its day's file; Flush then writes the queue from the front, and only
 * afterwards are the listeners told. Lines that could not be written stay queued and are tried
 * again before anything newer. Reading runs from ReadJournal through ParseJournal to
 * JournalParser, which turns a line into an event, passes over the header or counts the line as
 * skipped.
 */
#include "monitor/day_journal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/ansifile.h"
#include "common/clock.h"
#include "monitor/day_file.h"

namespace orb {
namespace {

// The column order is fixed in three places: here, in JournalLine and by the indices in
// JournalParser::Event. Files on disk are recognised by this exact text, so after a change their
// old header line would count as skipped.
const std::string kHeader = "日時,種別,内容,値,発生元,記入者,記入日時";
constexpr std::size_t kFieldCount = 7;

// One line per event: line breaks and other control characters become spaces.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: the bytes of Japanese UTF-8 text would be negative
    // there, test as below 0x20 and turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// Quotes a field only when it holds a comma or a double quote: a"b becomes "a""b", while plain
// text goes in as it is.
void AppendField(std::string& line, std::string_view text) {
  const std::string clean = OneLine(text);
  if (clean.find_first_of(",\"") == std::string::npos) {
    line += clean;
    return;
  }
  line += '"';
  for (char c : clean) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// Splits a CSV line with quoted fields; nothing when a quote is left open or after a closing
// quote comes anything but a comma.
std::optional<std::vector<std::string>> SplitCsv(std::string_view line) {
  // Starting with one field makes a trailing comma yield an empty last field. An event without
  // Written ends in such a comma and must still come back as seven fields.
  std::vector<std::string> fields(1);
  std::size_t i = 0;
  while (i <= line.size()) {
    std::string& field = fields.back();
    // A quote opens a quoted field only at the field's start; further on in an unquoted field it
    // is kept as an ordinary character.
    if (i < line.size() && line[i] == '"' && field.empty()) {
      ++i;
      for (;;) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      if (i < line.size() && line[i] != ',') return std::nullopt;
    }
    if (i >= line.size()) break;
    if (line[i] == ',') {
      // Keeps a line full of commas from building thousands of strings. An eighth field may still
      // be made, which Event rejects by the count, but a comma after it ends the parse.
      if (fields.size() > kFieldCount) return std::nullopt;
      fields.emplace_back();
    } else {
      field += line[i];
    }
    ++i;
  }
  return fields;
}

// The reader drops a line whose kind breaks this rule, so a new kind code has to stay within 32
// capitals, digits and underscores.
bool KindCodeValid(std::string_view kind) {
  if (kind.empty() || kind.size() > 32) return false;
  for (char c : kind) {
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_')) {
      return false;
    }
  }
  return true;
}

class JournalParser {
 public:
  explicit JournalParser(std::optional<DayCount> day) : day_(day) {}

  void Line(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Measured before the conversion, so that an over-long line is not decoded first; the carriage
    // return is already off and does not count.
    if (raw.size() > kMaxJournalLine) {
      ++contents_.SkippedLines;
      return;
    }
    std::string text;
    try {
      text = Cp932ToUtf8(raw);
    } catch (const std::exception&) {
      ++contents_.SkippedLines;
      return;
    }
    if (text == kHeader) return;
    // The writer never leaves a control character in a line.
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        ++contents_.SkippedLines;
        return;
      }
    }
    std::optional<JournalEvent> event = Event(text);
    if (event) contents_.Events.push_back(std::move(*event));
    else ++contents_.SkippedLines;
  }

  JournalContents Take() { return std::move(contents_); }

 private:
  std::optional<JournalEvent> Event(std::string_view text) const {
    std::optional<std::vector<std::string>> fields = SplitCsv(text);
    if (!fields || fields->size() != kFieldCount) return std::nullopt;
    const std::vector<std::string>& f = *fields;
    JournalEvent event;
    std::optional<DayCount> time = ParseRecordTime(f[0], true);
    if (!time || !KindCodeValid(f[1])) return std::nullopt;
    // Both sides are reduced to whole days, so the day asked for may carry a time of day.
    if (day_ && DayOf(*time) != DayOf(*day_)) return std::nullopt;
    event.Time = *time;
    event.Kind = f[1];
    event.Text = f[2];
    event.Value = f[3];
    event.Source = f[4];
    event.Person = f[5];
    // Empty means no separate writing time. A filled field that does not parse refuses the whole
    // line, rather than giving an event that silently lost it.
    if (!f[6].empty()) {
      event.Written = ParseRecordTime(f[6], true);
      if (!event.Written) return std::nullopt;
    }
    return event;
  }

  std::optional<DayCount> day_;
  JournalContents contents_;
};

}  // namespace

// Acknowledgements are left out, although their code ALARM_ACK begins like the others.
bool IsAlarmKind(std::string_view kind) {
  return kind == journal_kind::kAlarmDanger || kind == journal_kind::kAlarmHour ||
         kind == journal_kind::kAlarmFourHours;
}

const std::string& JournalHeader() { return kHeader; }

std::string JournalLine(const JournalEvent& event) {
  std::string line = FormatDateTime("yyyy/mm/dd hh:nn:ss", event.Time);
  line += ',';
  AppendField(line, event.Kind);
  line += ',';
  AppendField(line, event.Text);
  line += ',';
  AppendField(line, event.Value);
  line += ',';
  AppendField(line, event.Source);
  line += ',';
  AppendField(line, event.Person);
  line += ',';
  if (event.Written) line += FormatDateTime("yyyy/mm/dd hh:nn:ss", *event.Written);
  return line;
}

std::string JournalSafeText(std::string_view utf8) {
  try {
    (void)Utf8ToCp932(utf8);
    return std::string(utf8);
  } catch (const std::exception&) {
  }
  // Character by character: each UTF-8 sequence the encoding cannot hold (or that is not one)
  // becomes "?".
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length: 0xE6 shifted right by four is 0xE, so three bytes. A stray
    // continuation byte, or a sequence that would run past the end, is taken as a single byte, so
    // the loop still moves on.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
    if (i + length > utf8.size()) length = 1;
    const std::string_view piece = utf8.substr(i, length);
    try {
      (void)Utf8ToCp932(piece);
      out += piece;
    } catch (const std::exception&) {
      out += '?';
    }
    i += length;
  }
  return out;
}

std::filesystem::path JournalFilePath(const std::filesystem::path& recordFolder, DayCount day) {
  return recordFolder / ("EV_" + FormatDateTime("yyyymmdd", day) + ".CSV");
}

JournalContents ParseJournal(std::string_view bytes, std::optional<DayCount> day) {
  JournalParser parser(day);
  JournalContents truncated;
  if (bytes.size() > kMaxJournalBytes) {
    // A cut in the middle of a line leaves a piece without a line break, which then counts as one
    // skipped line.
    bytes = bytes.substr(0, kMaxJournalBytes);
    truncated.Truncated = true;
  }
  std::size_t start = 0;
  bool cutOff = false;
  while (start < bytes.size()) {
    // The raw bytes can be split before decoding because the second byte of a CP932 character is
    // 0x40 or above and so cannot be a line feed.
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      // A last line without its break was cut off by a crash (or by the size limit).
      cutOff = true;
      break;
    }
    parser.Line(bytes.substr(start, end - start));
    start = end + 1;
  }
  JournalContents contents = parser.Take();
  if (cutOff) ++contents.SkippedLines;
  contents.Truncated = truncated.Truncated;
  return contents;
}

JournalContents ReadJournal(const std::filesystem::path& path, std::optional<DayCount> day) {
  std::error_code ec;
  // Looked at before opening, because opening a FIFO can block until something writes to it.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // As much as the file holds, up to one byte past the limit (so that a larger file is seen).
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const std::size_t wanted =
      ec ? kMaxJournalBytes + 1 : static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxJournalBytes + 1));
  std::string bytes(wanted, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may have become shorter since its size was taken, or the read may have stopped early;
  // only the bytes that arrived are parsed.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return ParseJournal(bytes, day);
}

DayJournal::DayJournal(const Clock& clock, std::filesystem::path recordFolder)
    : clock_(clock), folder_(std::move(recordFolder)) {}

void DayJournal::Add(std::string_view kind, std::string text, std::string value, std::string_view source) {
  JournalEvent event;
  event.Kind = std::string(kind);
  event.Text = std::move(text);
  event.Value = std::move(value);
  event.Source = std::string(source);
  Add(std::move(event));
}

void DayJournal::Add(JournalEvent event) {
  // A time of exactly 0 counts as not given.
  if (event.Time == 0) event.Time = clock_.Now();
  // The event as its line says it: one line each field.
  event.Text = OneLine(event.Text);
  event.Person = OneLine(event.Person);
  event.Value = OneLine(event.Value);
  event.Source = OneLine(event.Source);
  std::string line = JournalLine(event);
  // Converted here, once: nearly every line fits the file's encoding as it is; only one that does
  // not is taken apart.
  std::string encoded;
  try {
    encoded = Utf8ToCp932(line);
  } catch (const std::exception&) {
    event.Text = JournalSafeText(event.Text);
    event.Person = JournalSafeText(event.Person);
    event.Value = JournalSafeText(event.Value);
    event.Source = JournalSafeText(event.Source);
    event.Kind = JournalSafeText(event.Kind);
    // The line is built again from the replaced fields, so the listeners are given the same text
    // as the file.
    line = JournalLine(event);
    encoded = Utf8ToCp932(line);
  }
  const std::filesystem::path file = JournalFilePath(folder_, event.Time);
  // Only the last group is looked at, since joining an earlier one would let this line overtake
  // others. Lines for today, yesterday and today again, all waiting, make three groups.
  if (!waiting_.empty() && waiting_.back().File == file) {
    waiting_.back().Lines.push_back(std::move(encoded));
  } else {
    static const std::string header = Utf8ToCp932(JournalHeader());
    waiting_.push_back(WaitingLines{file, {header}, {std::move(encoded)}});
  }
  if (++waitingCount_ > kMaxWaitingLines) {
    // The oldest waiting line goes: a journal that cannot be written for days must not fill the
    // memory.
    WaitingLines& oldest = waiting_.front();
    // One line was added, so removing one brings the count back to the limit. Groups start with a
    // line and are removed when empty, so the front group has a first line here.
    oldest.Lines.erase(oldest.Lines.begin());
    if (oldest.Lines.empty()) waiting_.pop_front();
    --waitingCount_;
    ++lost_;
  }
  // Comes before the listeners, so that one asking for Problem or WaitingCount sees how this event
  // fared. They are told even when the write failed.
  Flush();
  if (OnEventToPublish) OnEventToPublish(event, line);
  if (OnEvent) OnEvent(event, line);
}

// Stops at the first group that fails, even if a later file could be written, so that the order
// holds. A group leaves the queue only once its append has succeeded.
void DayJournal::Flush() {
  if (waiting_.empty()) return;
  while (!waiting_.empty()) {
    WaitingLines& next = waiting_.front();
    std::string error;
    if (!AppendDayFileCp932Lines(next.File, next.HeaderIfNew, next.Lines, &error)) {
      // The folder is made when a line first needs it (a look for it at every line costs more than
      // the line).
      std::error_code ec;
      // With the folder in place the failure has another cause and is reported against the file. A
      // missing folder is made and the append tried once more.
      if (!std::filesystem::is_directory(folder_, ec)) {
        std::filesystem::create_directories(folder_, ec);
        if (ec) {
          problem_ = RecordProblem{folder_, ec.message()};
          return;
        }
        error.clear();
        if (AppendDayFileCp932Lines(next.File, next.HeaderIfNew, next.Lines, &error)) {
          waitingCount_ -= next.Lines.size();
          waiting_.pop_front();
          continue;
        }
      }
      problem_ = RecordProblem{next.File, error};
      return;
    }
    // Has to come before the pop, because next refers to the group being removed.
    waitingCount_ -= next.Lines.size();
    waiting_.pop_front();
  }
  // Reached only with the queue empty, so a problem stays reported until the last waiting line is
  // written.
  problem_.reset();
}

}  // namespace orb
