// Arbitrary bytes as the publish queue's acknowledgement file, beside a queue of records 1 to 3.
// Properties: the reader takes exactly "acked=<digits>" with an optional LF or CR LF end and a
// number no larger than the largest record number; loading never throws, keeps exactly the records
// after a well-formed acknowledgement (all of them after any other text, said in one log line),
// and numbers the next record after both.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "publish/publish_queue.h"

using orb::fuzz::Check;

namespace {

// The acknowledged number, read by hand: nullopt for text of any other form.
std::optional<std::uint64_t> ByHand(std::string_view text) {
  if (text.substr(0, 6) != "acked=") return std::nullopt;
  text.remove_prefix(6);
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") {
    text.remove_suffix(2);
  } else if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (orb::kMaxQueueSeq - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;  // too large
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint64_t> expected = ByHand(bytes);
  const std::optional<std::uint64_t> read = orb::ParseAckText(bytes);
  Check(read == expected, "the acknowledgement reader disagrees with the rule");

  static const std::filesystem::path folder = orb::fuzz::ScratchFolder() / "queue";
  std::filesystem::create_directories(folder);
  orb::fuzz::WriteScratchFile("queue/publish_queue.dat", orb::EncodeQueueRecord(1, "t", "one") +
                                                             orb::EncodeQueueRecord(2, "t", "two") +
                                                             orb::EncodeQueueRecord(3, "t", "three"));
  orb::fuzz::WriteScratchFile("queue/publish_queue.ack", bytes);
  std::vector<std::string> log;
  orb::DiskQueue queue(folder, 100, [&](const std::string& line) { log.push_back(line); });
  try {
    queue.Load();
  } catch (const std::exception&) {
    orb::fuzz::Fail("loading threw");
  }
  // A file longer than any well-formed one is not read at all, and so malformed as well.
  const std::uint64_t acked = size <= 64 ? expected.value_or(0) : 0;
  Check(log.size() == (size <= 64 && expected ? 0u : 1u), "not exactly one log line for a malformed file");
  std::vector<std::uint64_t> pending;
  for (const orb::QueueRecord& record : queue.Pending()) pending.push_back(record.Seq);
  std::vector<std::uint64_t> wanted;
  for (std::uint64_t seq = acked + 1; seq <= 3; ++seq) wanted.push_back(seq);
  Check(pending == wanted, "the queue does not hold exactly the records after the acknowledgement");
  Check(queue.Append("t", "four") == (acked > 3 ? acked : 3) + 1, "the next record is not numbered after both");
  return 0;
}
