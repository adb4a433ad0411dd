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
#include <optional>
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
// Far beyond any count of minutes, and far enough below the end of the type that the next number
// can never wrap to 0: a record or acknowledgement above it is damaged.
inline constexpr std::uint64_t kMaxQueueSeq = std::uint64_t{1} << 62;
// Of a queue file only this much at its end is read: more than twice the default bound of the
// longest minute rows, and a file grown beyond it by hand or by damage costs no more memory.
inline constexpr std::size_t kMaxQueueFileBytes = std::size_t{64} << 20;

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);
std::string EncodeQueueRecord(std::uint64_t seq, std::string_view topic, std::string_view payload);

struct QueueFileContents {
  std::vector<QueueRecord> Records;  // complete, undamaged records with rising sequence numbers
  std::size_t DamagedBytes = 0;      // bytes that belonged to no such record
};
// Reads every well-formed record from the bytes of a queue file. A damaged stretch (a cut-off
// tail, flipped bits, a record out of order or repeated, a number beyond kMaxQueueSeq) is skipped
// up to the next record that checks out.
QueueFileContents ParseQueueFile(std::string_view bytes);

// The acknowledgement file's text, "acked=<n>" with an optional line end (LF or CR LF), n plain
// decimal digits up to kMaxQueueSeq; nothing for any other text.
std::optional<std::uint64_t> ParseAckText(std::string_view text);

class DiskQueue {
 public:
  using LogFn = std::function<void(const std::string&)>;
  // Eight days of minute rows: a week away from the broker loses nothing.
  static constexpr std::size_t kDefaultCapacity = 8 * 24 * 60;

  DiskQueue(std::filesystem::path folder, std::size_t capacity = kDefaultCapacity, LogFn log = nullptr);

  // Reads what an earlier run left. A damaged file is logged in one line and what could be read
  // of it is kept; the file is then written again clean. A malformed or unreadable
  // acknowledgement file is logged in one line and acknowledges nothing: every record in the
  // queue goes again (twice rather than never). Only regular files are read; a folder, pipe or
  // device in their place is logged as unreadable. Never throws.
  void Load();
  // Appends a record to the file; when the queue is full the oldest record is given up (logged
  // once until the queue has room again). Returns its sequence number. The record is kept in
  // memory even when the file cannot be written.
  std::uint64_t Append(std::string_view topic, std::string_view payload);
  // The records not yet acknowledged, oldest first.
  const std::deque<QueueRecord>& Pending() const { return pending_; }
  std::size_t Size() const { return pending_.size(); }
  // The broker has the record: it and everything before it leave the queue.
  void Acknowledge(std::uint64_t seq);

  std::filesystem::path QueuePath() const { return folder_ / "publish_queue.dat"; }
  std::filesystem::path AckPath() const { return folder_ / "publish_queue.ack"; }

  // Why the queue cannot be kept on disk now, in the system's words; empty while it can. Until a
  // write works again the records live only in memory. Going wrong and coming right are each
  // logged once.
  std::string WriteProblem() const;

 private:
  void WriteAck();
  bool Rewrite();
  // Notes how a write went ("" for success) and logs a change of the queue's disk state.
  void Wrote(std::string& slot, std::string problem);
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
  // The last failure of each kind of write; each clears when that kind works again.
  std::string appendProblem_;
  std::string rewriteProblem_;
  std::string ackProblem_;
  bool fileBehind_ = false;  // an append failed: the file lacks records that are in memory
};

}  // namespace orb
