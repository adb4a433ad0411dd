#pragma once
// The serial frame: "<" payload ">" + two uppercase hex checksum digits + CR LF. Bytes in,
// frames out, no I/O: the link controller feeds received chunks and is told of each check.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orb {

inline constexpr std::size_t kMaxMarkedText = 48;   // "<" payload ">"
inline constexpr std::size_t kMaxPairList = 47;     // what JoinPairs may build
inline constexpr std::size_t kPairTableSize = 20;
// Line noise or a wrong baud rate can deliver bytes without ">" for ever; past this the
// half-assembled text is thrown away and assembly waits for the next frame.
inline constexpr std::size_t kMaxRxBuffer = 4096;

struct NamedValue {
  std::string Name;
  std::string Value;
  bool operator==(const NamedValue&) const = default;
};
using PairTable = std::array<NamedValue, kPairTableSize>;

// Two's complement of the byte sum of the marked text.
std::uint8_t FrameChecksum(std::string_view markedText);

// The complete frame, or nullopt when the marked text would exceed 48 characters.
std::optional<std::string> BuildFrame(std::string_view payload);

// 16 * digit(a) + digit(b) modulo 256, digit(c) = c - 48 up to "9", else c - 55. No validity check.
std::uint8_t ParseHexByte(char high, char low);

// Appends the first count pairs as name=value, while the list stays under 48 characters;
// stops at the first pair that does not fit. Returns the number appended.
int JoinPairs(const PairTable& table, int count, std::string& list);

// Fills the table from the front with the pairs of the list (each ended by ","); text after the
// last "," is dropped; at most 20 pairs. The first "=" of a pair separates name from value,
// further ones are dropped. Returns the number stored. Entries past it are untouched.
int SplitPairs(std::string_view list, PairTable& table);

// The receive assembly of one link.
class FrameAssembler {
 public:
  // Called for each checked frame; RxBuffer holds the marked text during the call.
  // An exception thrown by the handler ends the chunk like a failed check does.
  using CheckHandler = std::function<void(bool good)>;

  // Runs the assembly over one received chunk. A check on a buffer of fewer than two characters
  // ends the handling of the chunk: the rest is dropped and RxBuffer and RxCounter keep their
  // values, so the next character that is neither "<" nor ">" runs the check again.
  void Feed(std::string_view chunk, const CheckHandler& onCheck);

  std::string RxBuffer;
  // -2 between frames, -1 inside, 0 and 1 counting checksum characters after ">", 2 when a
  // check was cut short (too short a buffer, or a handler that threw) and waits for the next one.
  std::int8_t RxCounter = -2;

 private:
  // False when the buffer is too short to hold a checksum pair.
  bool CheckFrame(const CheckHandler& onCheck);
};

}  // namespace orb
