#pragma once
// The minute messages that the broker has not acknowledged yet, kept in a file in the program
// folder so that a broker outage, a lost network or a restart costs none of them. Records are
// appended as they come and leave only when the broker has acknowledged them; the number of the
// last acknowledged record lives in a small file beside the queue, rewritten whole each time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

struct QueueRecord {
  std::uint64_t Seq = 0;
  std::string Topic;
  std::string Payload;
  std::size_t Offset = 0;  // where the record starts in the file it was read from
  friend bool operator==(const QueueRecord& a, const QueueRecord& b) {
    return a.Seq == b.Seq && a.Topic == b.Topic && a.Payload == b.Payload;
  }
};

// One record as it is stored: "OQR1", the sequence number (8 bytes), topic and payload lengths
// (4 bytes each), a CRC-32 of all of these and the two texts, then topic and payload; integers
// little-endian.
inline constexpr std::string_view kQueueMagic = "OQR1";
inline constexpr std::size_t kQueueHeaderSize = 4 + 8 + 4 + 4 + 4;
inline constexpr std::size_t kMaxQueueTopic = 1024;
inline constexpr std::size_t kMaxQueuePayload = 1 << 20;

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);
std::string EncodeQueueRecord(std::uint64_t seq, std::string_view topic, std::string_view payload);

struct QueueFileContents {
  std::vector<QueueRecord> Records;  // complete, undamaged records with rising sequence numbers
  std::size_t DamagedBytes = 0;      // bytes that belonged to no such record
};
// Reads every well-formed record from the bytes of a queue file. A damaged stretch (a cut-off
// tail, flipped bits, a record out of order) is skipped up to the next record that checks out.
QueueFileContents ParseQueueFile(std::string_view bytes);

class DiskQueue {
 public:
  using LogFn = std::function<void(const std::string&)>;
  // Eight days of minute rows: a week away from the broker loses nothing.
  static constexpr std::size_t kDefaultCapacity = 8 * 24 * 60;

  DiskQueue(std::filesystem::path folder, std::size_t capacity = kDefaultCapacity, LogFn log = nullptr);

  // Reads what an earlier run left. A damaged file is logged in one line and what could be read
  // of it is kept; the file is then written again clean.
  void Load();
  // Appends a record to the file; when the queue is full the oldest record is given up (logged
  // once until the queue has room again). Returns its sequence number.
  std::uint64_t Append(std::string_view topic, std::string_view payload);
  // The records not yet acknowledged, oldest first.
  const std::deque<QueueRecord>& Pending() const { return pending_; }
  std::size_t Size() const { return pending_.size(); }
  // The broker has the record: it and everything before it leave the queue.
  void Acknowledge(std::uint64_t seq);

  std::filesystem::path QueuePath() const { return folder_ / "publish_queue.dat"; }
  std::filesystem::path AckPath() const { return folder_ / "publish_queue.ack"; }

 private:
  void WriteAck();
  void Rewrite();
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  std::filesystem::path folder_;
  std::size_t capacity_;
  LogFn log_;
  std::deque<QueueRecord> pending_;
  std::uint64_t acked_ = 0;    // every record up to this one has left
  std::uint64_t nextSeq_ = 1;
  std::size_t fileRecords_ = 0;  // records in the file, acknowledged ones included
  bool overflowLogged_ = false;
};

}  // namespace orb
