#include "publish/publish_queue.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace orb {

namespace {

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetLe(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])) << (8 * i);
  }
  return value;
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A whole file replaced at once: a crash leaves either the old or the new one.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string EncodeQueueRecord(std::uint64_t seq, std::string_view topic, std::string_view payload) {
  std::string head;
  PutLe(head, seq, 8);
  PutLe(head, topic.size(), 4);
  PutLe(head, payload.size(), 4);
  std::uint32_t crc = Crc32(head);
  crc = Crc32(topic, crc);
  crc = Crc32(payload, crc);
  std::string out(kQueueMagic);
  out += head;
  PutLe(out, crc, 4);
  out.append(topic);
  out.append(payload);
  return out;
}

QueueFileContents ParseQueueFile(std::string_view bytes) {
  QueueFileContents result;
  std::size_t at = 0;
  std::uint64_t lastSeq = 0;
  while (at < bytes.size()) {
    bool good = false;
    std::size_t length = 0;
    if (bytes.size() - at >= kQueueHeaderSize && bytes.substr(at, 4) == kQueueMagic) {
      const std::uint64_t seq = GetLe(bytes, at + 4, 8);
      const std::uint64_t topicSize = GetLe(bytes, at + 12, 4);
      const std::uint64_t payloadSize = GetLe(bytes, at + 16, 4);
      const std::uint32_t storedCrc = static_cast<std::uint32_t>(GetLe(bytes, at + 20, 4));
      const std::size_t room = bytes.size() - at - kQueueHeaderSize;
      if (seq > lastSeq && topicSize > 0 && topicSize <= kMaxQueueTopic && payloadSize <= kMaxQueuePayload &&
          topicSize + payloadSize <= room) {
        const std::string_view topic = bytes.substr(at + kQueueHeaderSize, topicSize);
        const std::string_view payload = bytes.substr(at + kQueueHeaderSize + topicSize, payloadSize);
        std::uint32_t crc = Crc32(bytes.substr(at + 4, 16));
        crc = Crc32(topic, crc);
        crc = Crc32(payload, crc);
        if (crc == storedCrc) {
          good = true;
          length = kQueueHeaderSize + topicSize + payloadSize;
          result.Records.push_back({seq, std::string(topic), std::string(payload), at});
          lastSeq = seq;
        }
      }
    }
    if (good) {
      at += length;
      continue;
    }
    // Skip to the next place where a record could start.
    const std::size_t next = bytes.find(kQueueMagic, at + 1);
    const std::size_t end = next == std::string_view::npos ? bytes.size() : next;
    result.DamagedBytes += end - at;
    at = end;
  }
  return result;
}

DiskQueue::DiskQueue(std::filesystem::path folder, std::size_t capacity, LogFn log)
    : folder_(std::move(folder)), capacity_(capacity == 0 ? 1 : capacity), log_(std::move(log)) {}

void DiskQueue::Load() {
  pending_.clear();
  acked_ = 0;
  const std::string ack = ReadWhole(AckPath());
  if (ack.starts_with("acked=")) {
    try {
      acked_ = std::stoull(ack.substr(6));
    } catch (const std::exception&) {
      acked_ = 0;  // everything still in the queue is sent again: twice rather than never
    }
  }
  const QueueFileContents contents = ParseQueueFile(ReadWhole(QueuePath()));
  std::uint64_t last = acked_;
  for (const QueueRecord& record : contents.Records) {
    if (record.Seq > last) last = record.Seq;
    if (record.Seq > acked_) pending_.push_back(record);
  }
  nextSeq_ = last + 1;
  fileRecords_ = contents.Records.size();
  bool rewrite = false;
  if (contents.DamagedBytes > 0) {
    Log("MQTT 送信待ちファイルの壊れた部分 " + std::to_string(contents.DamagedBytes) + " バイトを読み飛ばしました (" +
        QueuePath().filename().string() + ", " + std::to_string(pending_.size()) + " 件は送信待ちのまま)");
    rewrite = true;
  }
  while (pending_.size() > capacity_) {
    acked_ = pending_.front().Seq;
    pending_.pop_front();
    rewrite = true;
  }
  if (rewrite) {
    Rewrite();
    WriteAck();
  }
}

std::uint64_t DiskQueue::Append(std::string_view topic, std::string_view payload) {
  const std::uint64_t seq = nextSeq_++;
  if (pending_.size() >= capacity_) {
    // Full: the oldest minute gives way to the newest.
    if (!overflowLogged_) {
      Log("MQTT 送信待ちが上限 (" + std::to_string(capacity_) + " 件) に達しました: 古いものから捨てます");
      overflowLogged_ = true;
    }
    acked_ = pending_.front().Seq;
    pending_.pop_front();
    WriteAck();
  }
  const std::string bytes = EncodeQueueRecord(seq, topic, payload);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  std::ofstream out(QueuePath(), std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  pending_.push_back({seq, std::string(topic), std::string(payload), 0});
  ++fileRecords_;
  if (fileRecords_ > 2 * capacity_) Rewrite();
  return seq;
}

void DiskQueue::Acknowledge(std::uint64_t seq) {
  bool any = false;
  while (!pending_.empty() && pending_.front().Seq <= seq) {
    pending_.pop_front();
    any = true;
  }
  if (!any) return;
  if (seq > acked_) acked_ = seq;
  if (pending_.size() < capacity_) overflowLogged_ = false;
  // The ack first: a crash between the two then leaves records that are known to be done.
  WriteAck();
  const std::size_t done = fileRecords_ - pending_.size();
  if (pending_.empty() || done >= 256) Rewrite();
}

void DiskQueue::WriteAck() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  ReplaceFile(AckPath(), "acked=" + std::to_string(acked_) + "\n");
}

void DiskQueue::Rewrite() {
  std::string bytes;
  for (const QueueRecord& record : pending_) bytes += EncodeQueueRecord(record.Seq, record.Topic, record.Payload);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ReplaceFile(QueuePath(), bytes)) fileRecords_ = pending_.size();
}

}  // namespace orb
