// The ini reader and writer over files that people edit by hand.
// Properties: what is written reads back (blanks around it dropped); every other key of the file
// reads the same before and after; a write that is refused leaves the file byte for byte; the
// integer reader takes exactly optional-sign decimal or hexadecimal text.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/inifile.h"
#include "fuzz_support.h"

using orb::fuzz::Candidates;
using orb::fuzz::Check;
using orb::fuzz::Lower;
using orb::fuzz::Trim;

namespace {

bool HasBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// Whether the writer can store this entry so that it reads back.
bool Writable(const orb::IniEntry& e) {
  const std::string section = Trim(e.Section);
  const std::string key = Trim(e.Key);
  if (section.empty() || HasBreak(section) || section.find(']') != std::string::npos) return false;
  if (key.empty() || HasBreak(key) || key.find('=') != std::string::npos || key[0] == '[' || key[0] == ';') {
    return false;
  }
  return !HasBreak(e.Value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<orb::IniEntry> entries(in.ConsumeIntegralInRange<int>(1, 3));
  for (auto& e : entries) {
    e.Section = in.ConsumeRandomLengthString(16);
    e.Key = in.ConsumeRandomLengthString(16);
    e.Value = in.ConsumeRandomLengthString(32);
  }
  const bool integerProbe = in.ConsumeBool();
  const std::string content = in.ConsumeRemainingBytesAsString();
  const auto path = orb::fuzz::WriteScratchFile("fuzz.ini", content);
  orb::IniFile file(path);

  const std::string kMissing = "\x01missing";
  const auto candidates = Candidates(content);
  std::vector<std::string> before;
  for (const auto& [s, k] : candidates) before.push_back(file.ReadString(s, k, kMissing));

  if (integerProbe && !candidates.empty()) {
    // Decimal or 0x/$ hexadecimal with an optional sign, nothing else; checked by hand here.
    const auto& [s, k] = candidates.front();
    const std::optional<std::string> digits = orb::fuzz::IntegerDigits(file.ReadString(s, k, ""));
    const long long a = file.ReadInteger(s, k, 111);
    const long long b = file.ReadInteger(s, k, 222);
    if (!digits) Check(a == 111 && b == 222, "an integer read from text of another form");
    if (digits && digits->find_first_not_of('0') != std::string::npos && digits->size() < 8) {
      Check(a == b && a != 0, "a small well-formed integer was not read");
    }
  }

  bool writable = true;
  for (const auto& e : entries) writable = writable && Writable(e);
  bool refused = false;
  try {
    file.WriteStrings(entries);
  } catch (const std::invalid_argument&) {
    refused = true;
  } catch (const std::runtime_error&) {
    orb::fuzz::Fail("the scratch file could not be written");
  }
  Check(refused == !writable, "the writer refused a usable entry or took an unusable one");
  if (refused) {
    Check(orb::fuzz::ReadScratchFile(path) == content, "a refused write changed the file");
    return 0;
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A later entry for the same key wins.
    bool overwritten = false;
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      overwritten = overwritten || (Lower(Trim(entries[j].Section)) == Lower(Trim(entries[i].Section)) &&
                                    Lower(Trim(entries[j].Key)) == Lower(Trim(entries[i].Key)));
    }
    if (overwritten) continue;
    Check(file.ReadString(entries[i].Section, entries[i].Key, kMissing) == Trim(entries[i].Value),
          "a written value does not read back");
  }
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const auto& [s, k] = candidates[c];
    bool written = false;
    for (const auto& e : entries) {
      written = written || (Lower(Trim(e.Section)) == Lower(Trim(s)) && Lower(Trim(e.Key)) == Lower(Trim(k)));
    }
    if (written) continue;
    Check(file.ReadString(s, k, kMissing) == before[c], "a write changed another key");
  }
  return 0;
}
