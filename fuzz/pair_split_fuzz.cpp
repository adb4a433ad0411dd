// Pair splitting of reply payloads, and joining of request payloads.
// Properties: at most twenty pairs are stored, entries past the count are untouched, a stored
// name or value never holds "=" or ","; the stored pairs joined again and split
// give the same pairs.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_support.h"
#include "link/frame_codec.h"

using orb::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string list = in.ConsumeRemainingBytesAsString();

  orb::PairTable table;
  for (auto& pair : table) pair = {"untouched", "untouched"};
  const int stored = orb::SplitPairs(list, table);
  Check(stored >= 0 && stored <= static_cast<int>(orb::kPairTableSize), "pair count out of range");
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const orb::NamedValue& pair = table[static_cast<std::size_t>(i)];
    if (i >= stored) {
      Check(pair.Name == "untouched" && pair.Value == "untouched", "an entry past the count changed");
      continue;
    }
    Check(pair.Name.find_first_of("=,") == std::string::npos, "a name holds a separator");
    Check(pair.Value.find_first_of("=,") == std::string::npos, "a value holds a separator");
  }

  // What the program sends must read back as it was meant.
  std::string joined;
  const int appended = orb::JoinPairs(table, stored, joined);
  Check(appended >= 0 && appended <= stored, "joined more pairs than given");
  Check(joined.size() < orb::kMaxMarkedText, "joined list past its cap");
  orb::PairTable again;
  Check(orb::SplitPairs(joined, again) == appended, "joined pairs split into another count");
  for (int i = 0; i < appended; ++i) {
    const auto k = static_cast<std::size_t>(i);
    Check(again[k] == table[k], "a joined pair split differently");
  }
  return 0;
}
