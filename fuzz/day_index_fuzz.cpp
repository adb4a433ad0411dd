// libFuzzer target for the record shelf's index file: any bytes as day_index.txt. Properties: the
// reader never crashes or throws; without the header line it takes nothing; every entry it takes
// has figures a day can have; and what it took, written again, reads back as the same entries.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "review/day_shelf.h"

using orb::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = orb::ParseDayIndex(text);
  if (text.substr(0, std::string_view(orb::kDayIndexHeader).size()) != orb::kDayIndexHeader)
    Check(entries.empty(), "entries taken from a file without the index's header");
  std::vector<orb::ShelfDay> days;
  for (const auto& [number, day] : entries) {
    Check(day.Summary.Rows >= 0 && day.Summary.Rows <= 1440, "a day with more rows than minutes");
    for (int i = 0; i < 2; ++i) {
      Check(day.Summary.HotMinutes[i] >= 0 && day.Summary.HotMinutes[i] <= day.Summary.Rows,
            "more hot minutes than rows");
      if (day.Summary.MaxWbgt[i]) Check(std::isfinite(*day.Summary.MaxWbgt[i]), "a WBGT that is not a number");
    }
    orb::ShelfDay written = day;
    written.Summarized = true;  // as the shelf has every day it took from the index
    days.push_back(written);
  }
  // What the shelf would write from these entries reads back as them.
  const auto again = orb::ParseDayIndex(orb::DayIndexText(days));
  Check(again.size() == entries.size(), "entries lost or gained when written again");
  for (const auto& [number, day] : entries) {
    const auto it = again.find(number);
    Check(it != again.end(), "an entry lost when written again");
    Check(it->second.Summary == day.Summary && it->second.Stamp == day.Stamp, "an entry changed when written again");
  }
  return 0;
}
