/*
 * Builds and checks the frames of the serial link and converts between pair tables and their
 * "name=value," text. Sending needs BuildFrame alone. Receiving runs each character through
 * FrameAssembler, which keeps its buffer and counter between chunks, so a frame may arrive split
 * at any point.
 */
#include "link/frame_codec.h"

namespace orb {

std::uint8_t FrameChecksum(std::string_view markedText) {
  unsigned sum = 0;
  for (char c : markedText) sum += static_cast<unsigned char>(c);
  // For "<A>" the sum is 60 + 65 + 62 = 187, which gives 69, sent as "45". The outer mask turns
  // the 256 of a zero sum into 0.
  return static_cast<std::uint8_t>((256u - (sum & 0xFFu)) & 0xFFu);
}

std::optional<std::string> BuildFrame(std::string_view payload) {
  if (payload.size() + 2 > kMaxMarkedText) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string frame;
  frame.reserve(payload.size() + 6);
  frame += '<';
  frame += payload;
  frame += '>';
  const std::uint8_t sum = FrameChecksum(frame);
  frame += kHex[sum >> 4];
  frame += kHex[sum & 0x0F];
  frame += "\r\n";
  return frame;
}

std::uint8_t ParseHexByte(char high, char low) {
  auto digit = [](char c) {
    const int code = static_cast<unsigned char>(c);
    return code <= '9' ? code - 48 : code - 55;
  };
  return static_cast<std::uint8_t>((16 * digit(high) + digit(low)) & 0xFF);
}

int JoinPairs(const PairTable& table, int count, std::string& list) {
  int appended = 0;
  for (int i = 0; i < count && i < static_cast<int>(table.size()); ++i) {
    const NamedValue& pair = table[static_cast<std::size_t>(i)];
    // The 2 counts "=" and ",": a list of 41 takes "P01=5," and ends at 47, one of 42 does not.
    if (list.size() + pair.Name.size() + pair.Value.size() + 2 >= kMaxMarkedText) break;
    list += pair.Name;
    list += '=';
    list += pair.Value;
    list += ',';
    ++appended;
  }
  return appended;
}

int SplitPairs(std::string_view list, PairTable& table) {
  int stored = 0;
  std::string name;
  std::string value;
  bool onValue = false;
  for (char c : list) {
    if (c == ',') {
      if (stored < static_cast<int>(table.size())) {
        table[static_cast<std::size_t>(stored)] = NamedValue{std::move(name), std::move(value)};
        ++stored;
      }
      // A moved-from string has an unspecified value, so both are cleared; pairs beyond a full
      // table end here too.
      name.clear();
      value.clear();
      onValue = false;
    } else if (c == '=') {
      // Only switches sides; a second "=" is not kept in the value.
      onValue = true;
    } else {
      (onValue ? value : name) += c;
    }
  }
  return stored;
}

void FrameAssembler::Feed(std::string_view chunk, const CheckHandler& onCheck) {
  for (char c : chunk) {
    if (c != '\r' && c != '\n') {
      if (RxBuffer.size() >= kMaxRxBuffer) {
        RxBuffer.clear();
        RxCounter = -2;
      }
      RxBuffer += c;
    }
    if (c == '<') {
      RxCounter = -1;
    } else if (c == '>') {
      RxCounter = 0;
    } else if (RxCounter >= 0) {
      // Held at 2 while a check cannot run, so that the next character runs it again.
      if (RxCounter < 2) ++RxCounter;
      // The first digit after ">" makes 1 and goes on, the second makes 2 and runs the check.
      if (RxCounter < 2) continue;
      if (!CheckFrame(onCheck)) return;
      RxBuffer.clear();
      RxCounter = -2;
    }
  }
}

bool FrameAssembler::CheckFrame(const CheckHandler& onCheck) {
  if (RxBuffer.size() < 2) return false;
  const std::size_t n = RxBuffer.size();
  const std::uint8_t received = ParseHexByte(RxBuffer[n - 2], RxBuffer[n - 1]);
  // Without the two digits the buffer is the marked text, which both the sum and the handler need.
  RxBuffer.resize(n - 2);
  const bool good = FrameChecksum(RxBuffer) == received;
  if (onCheck) onCheck(good);  // may throw: the caller's chunk ends there
  return true;
}

}  // namespace orb
