// libFuzzer target for the day journal reader: any bytes as a journal file. It must never crash,
// never return more events than the bytes have lines, and return only events that the writer's own
// line gives back unchanged (quoting, times and the kind code all round-trip).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ansifile.h"
#include "fuzz_support.h"
#include "monitor/day_file.h"
#include "monitor/day_journal.h"

namespace {

std::size_t LineCount(std::string_view bytes) {
  std::size_t lines = 0;
  for (char c : bytes) lines += c == '\n';
  if (!bytes.empty() && bytes.back() != '\n') ++lines;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orb::fuzz::Check;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const orb::JournalContents contents = orb::ParseJournal(bytes);
  Check(contents.Events.size() + static_cast<std::size_t>(contents.SkippedLines) <= LineCount(bytes),
        "no more events and skipped lines than lines");
  for (const orb::JournalEvent& event : contents.Events) {
    const std::string line = orb::JournalLine(event);
    Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos, "one event, one line");
    const orb::JournalContents again = orb::ParseJournal(orb::Utf8ToCp932(line) + "\r\n", event.Time);
    Check(again.Events.size() == 1 && again.SkippedLines == 0, "the written line reads back");
    Check(again.Events[0] == event, "the written line reads back as the same event");
  }
  if (!contents.Events.empty()) {
    const orb::DayCount day = orb::DayOf(contents.Events.front().Time);
    for (const orb::JournalEvent& event : orb::ParseJournal(bytes, day).Events) {
      Check(orb::DayOf(event.Time) == day, "only the asked day's events");
    }
  }
  return 0;
}
