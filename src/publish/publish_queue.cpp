/*
 * Keeps unacknowledged messages both in memory and in a record file, beside a small file holding
 * the highest number that has left the queue. Load must run before use when an earlier run left
 * files: it parses the records, drops those the acknowledgement covers and sets the next number.
 * Append then adds to memory first and to the file second, while Acknowledge removes from the
 * front of memory and lets finished records pile up in the file until Rewrite compacts it. The
 * file helpers return an empty string or a reason, and Wrote turns those results into one log line
 * per change between writable and not writable.
 */
#include "publish/publish_queue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

namespace orb {

namespace {

// Builds the byte table of the reflected CRC-32, low bit first: each entry is what eight
// single-bit steps make of that byte. For n = 128 seven shifts leave 1, and the eighth step gives
// 0xEDB88320. Changing the polynomial would make existing queue files read as damaged.
std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Writes the low bytes first, whatever the machine's own byte order: 0x0102 in 2 bytes becomes 02
// 01. Bits above the given count are dropped silently.
void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller must have checked that count bytes exist from at; there is no bounds check here. The
// cast to unsigned char matters because a negative char would otherwise spread ones over all the
// higher bytes.
std::uint64_t GetLe(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])) << (8 * i);
  }
  return value;
}

std::string SystemWords(int error) { return std::generic_category().message(error); }

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  // Paths are wide on Windows, so the mode must be wide too; widening char by char is enough for
  // ASCII modes such as "rb".
  const std::string narrow(mode);
  return _wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// Missing is the default and no error: Load takes it as an empty queue or as nothing acknowledged,
// without logging. Unreadable is the case that gets logged.
struct FileRead {
  enum class Kind { Missing, Read, Unreadable };
  Kind What = Kind::Missing;
  std::string Bytes;
  std::string Reason;         // Unreadable: why
  std::uintmax_t Skipped = 0;  // bytes at the start left unread because the file was too large
};

// Reads a regular file, of which at most maxBytes at its end. A folder, pipe or device in its
// place is unreadable: reading one could block, never end or throw.
FileRead ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  FileRead result;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file may set ec as well and would then be reported as
  // unreadable.
  if (status.type() == std::filesystem::file_type::not_found) return result;
  // Stays Unreadable until the read has finished, so every early return below already carries the
  // right kind.
  result.What = FileRead::Kind::Unreadable;
  if (ec) {
    result.Reason = ec.message();
    return result;
  }
  if (!std::filesystem::is_regular_file(status)) {
    result.Reason = std::filesystem::is_directory(status) ? "a folder stands in its place" : "not a regular file";
    return result;
  }
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) {
    result.Reason = SystemWords(errno);
    return result;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // Keeps the end rather than the start, since appended records put the newest there. With
  // maxBytes 64 and a file of 100 bytes, 36 are skipped.
  if (!ec && size > maxBytes) {
    result.Skipped = size - maxBytes;
    if (std::fseek(file, static_cast<long>(result.Skipped), SEEK_SET) != 0) {
      result.Reason = SystemWords(errno);
      std::fclose(file);
      return result;
    }
  }
  char buffer[65536];
  while (result.Bytes.size() < maxBytes) {
    const std::size_t want = std::min(sizeof buffer, maxBytes - result.Bytes.size());
    const std::size_t got = std::fread(buffer, 1, want, file);
    result.Bytes.append(buffer, got);
    // A short read means end of file or an error; ferror below tells them apart.
    if (got < want) break;
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may overwrite errno.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    result.Reason = SystemWords(error);
    result.Bytes.clear();
    return result;
  }
  result.What = FileRead::Kind::Read;
  return result;
}

// Where a file is to be written: its folder made when missing; nothing but a regular file may
// stand in its place (a pipe would block the writer). "" or the reason it cannot be.
std::string PrepareTarget(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "cannot make the folder " + path.parent_path().string() + ": " + ec.message();
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // A missing target is fine, as opening for append or write creates it. It is tested before ec
  // for the same reason as in ReadRegularFile.
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (ec) return path.string() + ": " + ec.message();
  if (std::filesystem::is_directory(status)) return path.string() + ": a folder stands in its place";
  if (!std::filesystem::is_regular_file(status)) return path.string() + ": not a regular file";
  return {};
}

std::string WriteBytes(const std::filesystem::path& path, const char* mode, std::string_view bytes) {
  std::FILE* file = OpenFile(path, mode);
  if (file == nullptr) return path.string() + ": " + SystemWords(errno);
  // The flush brings out errors that buffering would hide, such as a full disk, while errno still
  // belongs to them. fclose can fail as well and is checked separately.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) return path.string() + ": " + SystemWords(error);
  if (!closed) return path.string() + ": " + SystemWords(errno);
  return {};
}

// Adds the bytes at the end of the file. "" or the reason it failed.
std::string AppendBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::string problem = PrepareTarget(path);
  return problem.empty() ? WriteBytes(path, "ab", bytes) : problem;
}

// A whole file replaced at once: a crash leaves either the old or the new one. "" or the reason
// it failed; the old file is then as it was.
std::string ReplaceBytes(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary file lies in the same folder, so the rename stays within one file system and can
  // replace the target in one step.
  std::filesystem::path temp = path;
  temp += ".new";
  std::string problem = PrepareTarget(path);
  if (problem.empty()) problem = PrepareTarget(temp);
  if (problem.empty()) problem = WriteBytes(temp, "wb", bytes);
  std::error_code ec;
  if (problem.empty()) {
    std::filesystem::rename(temp, path, ec);
    if (ec) problem = path.string() + ": " + ec.message();
  }
  // After a failure the half-made temporary file is removed, but only a regular file: a folder
  // standing under that name is left alone.
  if (!problem.empty() && std::filesystem::is_regular_file(temp, ec)) std::filesystem::remove(temp, ec);
  return problem;
}

}  // namespace

// The inversion at both ends cancels between calls, so a checksum can be continued: Crc32(b,
// Crc32(a)) equals Crc32 of a followed by b. Empty input returns crc unchanged.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The CRC covers the number, both lengths and both texts, but not the magic or itself. A 1-byte
// topic with a 2-byte payload gives 24 + 3 = 27 bytes. Field order and widths must match the
// offsets in ParseQueueFile.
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

// Walks the bytes once, taking a record or skipping damage at each position. If a 27-byte record
// has a flipped payload bit and a good one follows, the CRC fails, the search finds the next magic
// at 27, and DamagedBytes becomes 27. A magic inside a damaged payload is merely tried as a start
// and must pass the same checks.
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
      // Cannot wrap, because the condition above ensured that a whole header fits.
      const std::size_t room = bytes.size() - at - kQueueHeaderSize;
      // The lengths come from the file, so they are bounded before they are used to cut out the
      // texts. As lastSeq starts at 0, a record numbered 0 is refused.
      if (seq > lastSeq && seq <= kMaxQueueSeq && topicSize > 0 && topicSize <= kMaxQueueTopic && payloadSize <= kMaxQueuePayload &&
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
    // The search began one byte further on, so each skip advances by at least one byte and the
    // loop ends even if no magic follows.
    const std::size_t end = next == std::string_view::npos ? bytes.size() : next;
    result.DamagedBytes += end - at;
    at = end;
  }
  return result;
}

// "acked=12\r\n" gives 12. Just one line end is removed, so a second one fails the digit check, as
// does an empty number.
std::optional<std::uint64_t> ParseAckText(std::string_view text) {
  constexpr std::string_view kKey = "acked=";
  if (!text.starts_with(kKey)) return std::nullopt;
  text.remove_prefix(kKey.size());
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with("\n")) {
    text.remove_suffix(1);
  }
  // Digits only: from_chars alone would take a leading sign or stop at the first other character.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a number too large for 64 bits as an error; the last test refuses those
  // that fit but exceed kMaxQueueSeq.
  if (error != std::errc() || end != text.data() + text.size() || value > kMaxQueueSeq) return std::nullopt;
  return value;
}

// A capacity of 0 becomes 1: Append would otherwise take the front of an empty deque.
DiskQueue::DiskQueue(std::filesystem::path folder, std::size_t capacity, LogFn log)
    : folder_(std::move(folder)), capacity_(capacity == 0 ? 1 : capacity), log_(std::move(log)) {}

void DiskQueue::Load() {
  pending_.clear();
  acked_ = 0;
  // Everything still in the queue is sent again unless the acknowledgement says otherwise: twice
  // rather than never.
  const FileRead ack = ReadRegularFile(AckPath(), 64);
  if (ack.What == FileRead::Kind::Unreadable) {
    Log("MQTT 送信確認ファイルを読めません (" + AckPath().string() + ": " + ack.Reason +
        ")。送信待ちはすべて送り直します");
  } else if (ack.What == FileRead::Kind::Read) {
    // A file longer than 64 bytes lost its start in reading, so its remaining tail is not parsed
    // as an acknowledgement.
    const std::optional<std::uint64_t> value = ack.Skipped == 0 ? ParseAckText(ack.Bytes) : std::nullopt;
    if (value) {
      acked_ = *value;
    } else {
      Log("MQTT 送信確認ファイルの中身が正しくないので無視します (" + AckPath().string() +
          ")。送信待ちはすべて送り直します");
    }
  }
  const FileRead file = ReadRegularFile(QueuePath(), kMaxQueueFileBytes);
  if (file.What == FileRead::Kind::Unreadable) {
    Log("MQTT 送信待ちファイルを読めません (" + QueuePath().string() + ": " + file.Reason + ")");
  }
  const QueueFileContents contents = ParseQueueFile(file.Bytes);
  // Numbering starts from the acknowledgement too, since the queue file may have been emptied.
  // With acked 7 and no records the next number is 8; starting again at 1 would make the next Load
  // discard new records as done. With acked 7 and records 6 to 9, records 8 and 9 are pending and
  // 10 comes next.
  std::uint64_t last = acked_;
  for (const QueueRecord& record : contents.Records) {
    if (record.Seq > last) last = record.Seq;
    if (record.Seq > acked_) pending_.push_back(record);
  }
  nextSeq_ = last + 1;
  fileRecords_ = contents.Records.size();
  bool rewrite = false;
  if (file.Skipped > 0) {
    Log("MQTT 送信待ちファイルが大きすぎるので、古い側の " + std::to_string(file.Skipped) + " バイトは読みませんでした (" +
        QueuePath().filename().string() + ")");
    rewrite = true;
  }
  if (contents.DamagedBytes > 0) {
    Log("MQTT 送信待ちファイルの壊れた部分 " + std::to_string(contents.DamagedBytes) + " バイトを読み飛ばしました (" +
        QueuePath().filename().string() + ", " + std::to_string(pending_.size()) + " 件は送信待ちのまま)");
    rewrite = true;
  }
  while (pending_.size() > capacity_) {
    // Moving acked_ along with the dropped record keeps it from coming back at the next Load.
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
    // The record given up is counted as done on disk as well, otherwise a restart would bring it
    // back from the file.
    acked_ = pending_.front().Seq;
    pending_.pop_front();
    WriteAck();
  }
  // In memory before any write, so that a Rewrite below includes it and a failed write does not
  // lose it.
  pending_.push_back({seq, std::string(topic), std::string(payload), 0});
  // After a failed append the file lacks records that memory holds: it is written whole again.
  if (fileBehind_ && Rewrite()) return seq;
  std::string problem = AppendBytes(QueuePath(), EncodeQueueRecord(seq, topic, payload));
  // Only a successful Rewrite clears this flag. A later append that works does not fill the
  // earlier gap, so the next Append tries the rewrite again.
  if (!problem.empty()) fileBehind_ = true;
  Wrote(appendProblem_, std::move(problem));
  ++fileRecords_;
  // While the queue is full, each append drops a record from memory but not from the file. This
  // bounds the file: at the default capacity of 11520 it is compacted beyond 23040 records.
  if (fileRecords_ > 2 * capacity_) Rewrite();
  return seq;
}

// Relies on pending_ being in rising order, so removing from the front is enough. A repeated or
// older number removes nothing and causes no write.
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
  // Finished records still in the file. With 300 in the file and 44 pending that is 256, so the
  // file is rewritten; with 45 pending it is left for later, which spares a full rewrite per
  // message. std::min keeps the unsigned subtraction from wrapping.
  const std::size_t done = fileRecords_ - std::min(fileRecords_, pending_.size());
  if (pending_.empty() || done >= 256) Rewrite();
}

void DiskQueue::WriteAck() { Wrote(ackProblem_, ReplaceBytes(AckPath(), "acked=" + std::to_string(acked_) + "\n")); }

// Writes just the pending records, which makes an empty file when there are none; the numbering
// then survives through the acknowledgement file. On failure the old file, fileRecords_ and
// fileBehind_ stay as they were.
bool DiskQueue::Rewrite() {
  std::string bytes;
  for (const QueueRecord& record : pending_) bytes += EncodeQueueRecord(record.Seq, record.Topic, record.Payload);
  std::string problem = ReplaceBytes(QueuePath(), bytes);
  // Taken before problem is moved away below.
  const bool written = problem.empty();
  if (written) {
    fileRecords_ = pending_.size();
    fileBehind_ = false;
    // The file is whole again: an earlier failed append no longer matters.
    Wrote(appendProblem_, {});
  }
  Wrote(rewriteProblem_, std::move(problem));
  return written;
}

// When several kinds of write fail, the append's reason comes first, then the rewrite's, then the
// acknowledgement's.
std::string DiskQueue::WriteProblem() const {
  for (const std::string* problem : {&appendProblem_, &rewriteProblem_, &ackProblem_}) {
    if (!problem->empty()) return *problem;
  }
  return {};
}

// Compares the state of all three slots before and after the change. If an append fails and then
// an acknowledgement write, only the first is logged, and the recovery line waits until both slots
// are empty.
void DiskQueue::Wrote(std::string& slot, std::string problem) {
  const bool wasWritable = WriteProblem().empty();
  slot = std::move(problem);
  const bool writable = WriteProblem().empty();
  if (wasWritable && !writable) {
    Log("MQTT 送信待ちをディスクに保存できません (" + WriteProblem() +
        ")。送れるまでメモリに持ちますが、プログラムを閉じると失われます");
  } else if (!wasWritable && writable) {
    Log("MQTT 送信待ちをまたディスクに保存できるようになりました (" + folder_.string() + ")");
  }
}

}  // namespace orb
