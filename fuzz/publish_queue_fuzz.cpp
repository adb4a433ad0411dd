// Arbitrary bytes as a publish queue file: the reader never crashes, and every record it returns
// is a complete, well-formed record standing at its offset, with rising sequence numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "publish/publish_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const orb::QueueFileContents contents = orb::ParseQueueFile(bytes);
  std::uint64_t lastSeq = 0;
  std::size_t covered = 0;
  for (const orb::QueueRecord& record : contents.Records) {
    const std::string encoded = orb::EncodeQueueRecord(record.Seq, record.Topic, record.Payload);
    if (record.Offset > size || bytes.substr(record.Offset, encoded.size()) != encoded) std::abort();
    if (record.Seq <= lastSeq || record.Seq > orb::kMaxQueueSeq || record.Topic.empty() || record.Topic.size() > orb::kMaxQueueTopic) std::abort();
    lastSeq = record.Seq;
    covered += encoded.size();
  }
  // Every byte is either in a record or counted as damaged.
  if (covered + contents.DamagedBytes != size) std::abort();
  return 0;
}
