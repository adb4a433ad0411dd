/*
 * Plays the sensor's end of the link: request bytes enter through Feed, which returns exchanges
 * holding the reply bytes, a delay and notes. Each completed frame with a good checksum loses its
 * marks and goes to Answer, which reads or writes pair by pair; ApplyFaults then takes the plain
 * reply apart, damages it as configured and builds the final bytes. Registers, a half-received
 * frame and the random state carry over between chunks. Fault draws come from the seed, so the
 * same calls in the same order repeat the same faults.
 */
#include "orb-sim/sim_sensor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numtext.h"

namespace orb::sim {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, std::uint8_t byte) {
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Junk on the line: printable, but never a frame mark or a line end, so the receiver keeps it at
// the head of the next frame's text instead of starting or ending a frame with it.
constexpr std::string_view kJunkAlphabet =
    "!\"#$%&'()*+-./0123456789:;=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
// None equals AD or AW, so picking one always spoils the verb.
constexpr const char* kBadVerbs[] = {"AX", "ad", "aw", "DA", "AR"};
constexpr const char* kGarbageValues[] = {"abc", "--", "1.2.3", "9x"};

// Uses an assembler of its own, so the sensor's half-received request stays untouched.
bool PassesCheck(std::string_view bytes) {
  FrameAssembler probe;
  bool good = false;
  probe.Feed(bytes, [&good](bool ok) { good = good || ok; });
  return good;
}

}  // namespace

// The checksum is taken while the frame ends at the closing mark, so it covers both marks but not
// its own digits. The 6 extra bytes are two marks, two hex digits, CR and LF.
std::string BuildReplyFrame(std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 6);
  frame += '<';
  frame += payload;
  frame += '>';
  AppendHexByte(frame, FrameChecksum(frame));
  frame += "\r\n";
  return frame;
}

// The write key is kept as a number, so leading zeros do not count. std::stoll throws when the
// text does not start with a number or the number is out of range.
SimSensor::SimSensor(Scenario scenario, std::uint64_t seed, const std::string& writeKey, FaultOptions faults,
                     std::vector<std::pair<std::string, std::string>> fixed)
    : model_(scenario, seed),
      writeKey_(std::stoll(writeKey)),
      faults_(faults),
      fixed_(fixed.begin(), fixed.end()),
      rngState_(seed ^ 0x5EED0F0A17C0FFEEull) {}

SimSensor::SimSensor(const SimOptions& o) : SimSensor(o.Scene, o.Seed, o.WriteKey, o.Faults, o.Fixed) {}

// Adds a fixed odd step to the state, wrapping at 64 bits, and returns a mixed copy. Each draw
// moves the state, so an added or removed draw changes every later fault decision.
std::uint64_t SimSensor::NextRandom() {
  std::uint64_t x = (rngState_ += 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so a fault rate
// of 1 always hits.
double SimSensor::Chance() { return static_cast<double>(NextRandom() >> 11) * 0x1.0p-53; }

SimSensor::Register SimSensor::RegisterOf(std::string_view code) {
  static constexpr std::pair<std::string_view, Register> kRegisters[] = {
      {"E01", Register::E01}, {"E11", Register::E11}, {"E12", Register::E12}, {"E16", Register::E16},
      {"E17", Register::E17}, {"P32", Register::P32}, {"E91", Register::E91}, {"P99", Register::P99},
  };
  for (const auto& [name, reg] : kRegisters) {
    if (code == name) return reg;
  }
  return Register::None;
}

// The setpoints are written back the way the monitor sends them: "%1.3f", and "%4.0f" for the
// reference voltage; the two key registers as whole numbers.
std::string SimSensor::RegisterText(Register reg) const {
  switch (reg) {
    case Register::E01: return FormatFixed(calibration_.E01, 3);
    case Register::E11: return FormatFixed(calibration_.E11, 3);
    case Register::E12: return FormatFixed(calibration_.E12, 3);
    case Register::E16: return FormatFixed(calibration_.E16, 3);
    case Register::E17: return FormatFixed(calibration_.E17, 3);
    case Register::P32: return FormatFixed(calibration_.P32, 0, 4);
    case Register::E91: return FormatInt(e91_);
    case Register::P99: return FormatInt(p99_);
    case Register::None: break;
  }
  return {};
}

bool SimSensor::WriteUnlocked() const {
  return e91_ == 1 && p99_ == writeKey_;
}

std::string SimSensor::ReadText(std::string_view code, double localSeconds) const {
  // A pinned value hides both registers and measured items, but only in what is read; the register
  // underneath keeps its own value. With no spell set, pins hold for the whole run.
  if (const auto pin = fixed_.find(code);
      pin != fixed_.end() && (!faults_.FixedSpell || faults_.FixedSpell->Covers(runSeconds_))) {
    return pin->second;
  }
  if (const Register reg = RegisterOf(code); reg != Register::None) return RegisterText(reg);
  // Measures everything for one item. Equal time and calibration give equal readings, so the items
  // of one RD reply agree with each other.
  if (const ItemFormat* item = FindItem(code)) return ItemText(*item, model_.Measure(localSeconds, calibration_));
  return {};
}

std::string SimSensor::WriteRegister(std::string_view code, std::string_view value, double localSeconds) {
  const Register reg = RegisterOf(code);
  // Measured items are read-only: the echo shows what they hold. Unknown codes echo empty.
  if (reg == Register::None) return ReadText(code, localSeconds);

  // The two key registers take writes without an unlock, since they are what unlocks the others.
  if (reg == Register::E91 || reg == Register::P99) {
    const auto v = ParseNumber(value);
    // The bound keeps llround in range and also rejects NaN. A refused value leaves the old one in
    // place, and fractions are rounded: 1234.4 is stored as 1234.
    if (v && std::fabs(*v) < 1e15) (reg == Register::E91 ? e91_ : p99_) = std::llround(*v);
    return RegisterText(reg);
  }

  const auto v = ParseSingle(value);
  if (v && WriteUnlocked()) {
    float* field = nullptr;
    switch (reg) {
      case Register::E01: field = &calibration_.E01; break;
      case Register::E11: field = &calibration_.E11; break;
      case Register::E12: field = &calibration_.E12; break;
      case Register::E16: field = &calibration_.E16; break;
      case Register::E17: field = &calibration_.E17; break;
      case Register::P32: field = &calibration_.P32; break;
      default: break;
    }
    if (field) *field = *v;
  }
  // A refused write shows only through this echo of the old value. It bypasses the pins, so it can
  // differ from what RD answers for the same code.
  return RegisterText(reg);
}

std::string SimSensor::Answer(std::string_view payload, double localSeconds) {
  if (payload.size() < 2) return {};
  const std::string_view verb = payload.substr(0, 2);
  if (verb != "RD" && verb != "RW") return {};
  // The character after the verb is skipped whatever it is, as the monitor does with replies.
  const std::string_view list = payload.size() > 3 ? payload.substr(3) : std::string_view{};
  PairTable table;
  const int count = SplitPairs(list, table);

  std::string reply = verb == "RD" ? "AD," : "AW,";
  // Pairs take effect in order, so one request can unlock and then write: with key 1234,
  // "RW,E91=1,P99=1234,E16=0.5," answers "AW,E91=1,P99=1234,E16=0.500,".
  for (int i = 0; i < count; ++i) {
    const NamedValue& pair = table[static_cast<std::size_t>(i)];
    reply += pair.Name;
    reply += '=';
    reply += verb == "RD" ? ReadText(pair.Name, localSeconds) : WriteRegister(pair.Name, pair.Value, localSeconds);
    reply += ',';
  }
  return reply;
}

bool SimSensor::SilentAt(double runSeconds) const {
  return faults_.Spell && faults_.Spell->Covers(runSeconds);
}

std::vector<Exchange> SimSensor::Feed(std::string_view chunk, double localSeconds, double runSeconds) {
  std::vector<Exchange> exchanges;
  const bool spell = SilentAt(runSeconds);
  // Set before the assembler runs, because ReadText checks it against the stretch of the pins
  // while the callback is answering.
  runSeconds_ = runSeconds;
  assembler_.Feed(chunk, [&](bool good) {
    Exchange ex;
    ex.Request = assembler_.RxBuffer;
    ex.ChecksumGood = good;
    if (!good) {
      ex.Notes.push_back("bad checksum, no reply");
    } else if (faults_.Silent) {
      ex.Notes.push_back("silent, no reply");
    } else if (spell) {
      // Not answered at all, so a write in the spell changes nothing either.
      ex.Notes.push_back("silent spell, no reply");
    } else {
      // The marked text without its marks.
      const std::string& text = assembler_.RxBuffer;
      // The size test keeps the unsigned size - 2 from wrapping; the empty payload that results is
      // not answered.
      const std::string_view payload =
          text.size() >= 2 ? std::string_view(text).substr(1, text.size() - 2) : std::string_view{};
      ex.ReplyPayload = Answer(payload, localSeconds);
      if (ex.ReplyPayload.empty()) {
        ex.Notes.push_back("not a request, no reply");
      } else {
        ApplyFaults(ex);
      }
    }
    exchanges.push_back(std::move(ex));
  });
  return exchanges;
}

void SimSensor::ApplyFaults(Exchange& ex) {
  // Answer has already run, so a dropped RW reply still leaves its writes in the registers. A rate
  // of 0 skips the draw, here and for the faults below.
  if (faults_.Drop > 0 && Chance() < faults_.Drop) {
    ex.ReplyPayload.clear();
    ex.Notes.push_back("drop, no reply");
    return;
  }

  std::string verb = ex.ReplyPayload.substr(0, 2);
  PairTable table;
  // Answer starts every non-empty reply with a two-letter verb and a comma, so the pairs begin at
  // index 3.
  const int count = SplitPairs(std::string_view(ex.ReplyPayload).substr(3), table);
  std::vector<NamedValue> pairs(table.begin(), table.begin() + count);

  if (faults_.GarbageValue > 0 && Chance() < faults_.GarbageValue && !pairs.empty()) {
    const std::size_t victim = NextRandom() % pairs.size();
    pairs[victim].Value = kGarbageValues[NextRandom() % std::size(kGarbageValues)];
    ex.Notes.push_back("garbage value for " + pairs[victim].Name);
  }
  if (faults_.Shuffle > 0 && Chance() < faults_.Shuffle && pairs.size() >= 2) {
    const std::vector<NamedValue> before = pairs;
    // Fisher-Yates from the end: with three pairs, index 2 swaps with one of 0 to 2, then index 1
    // with one of 0 to 1.
    for (std::size_t i = pairs.size() - 1; i > 0; --i) std::swap(pairs[i], pairs[NextRandom() % (i + 1)]);
    // Another order for certain, unless every pair is the same.
    if (pairs == before) std::rotate(pairs.begin(), pairs.begin() + 1, pairs.end());
    ex.Notes.push_back("shuffle");
  }
  if (faults_.BadVerb > 0 && Chance() < faults_.BadVerb) {
    verb = kBadVerbs[NextRandom() % std::size(kBadVerbs)];
    ex.Notes.push_back("bad verb " + verb);
  }

  // The frame is built after the value, order and verb faults, so those arrive under a matching
  // checksum.
  ex.ReplyPayload = verb + ",";
  for (const NamedValue& pair : pairs) ex.ReplyPayload += pair.Name + "=" + pair.Value + ",";
  std::string frame = BuildReplyFrame(ex.ReplyPayload);

  if (faults_.Corrupt > 0 && Chance() < faults_.Corrupt) {
    // A frame ends in two checksum digits, CR and LF, so the digits start 4 from the end.
    const std::size_t sumAt = frame.size() - 4;
    const std::uint8_t right = ParseHexByte(frame[sumAt], frame[sumAt + 1]);
    // XOR with 1 to 255 flips at least one bit, so the sum is always different: 3A with 1 becomes
    // 3B.
    const auto wrong = static_cast<std::uint8_t>(right ^ (1 + NextRandom() % 255));
    std::string digits;
    AppendHexByte(digits, wrong);
    frame.replace(sumAt, 2, digits);
    ex.Notes.push_back("corrupt checksum");
  }
  if (faults_.Noise > 0 && Chance() < faults_.Noise) {
    std::string junk(1 + NextRandom() % 8, ' ');
    for (char& c : junk) c = kJunkAlphabet[NextRandom() % kJunkAlphabet.size()];
    // The receiver sums the junk with the frame; a junk sum of 0 modulo 256 would leave the
    // frame good, so nudge the last byte until the frame fails for certain.
    std::size_t nudge = kJunkAlphabet.find(junk.back());
    while (PassesCheck(junk + frame)) junk.back() = kJunkAlphabet[++nudge % kJunkAlphabet.size()];
    frame.insert(0, junk);
    ex.Notes.push_back("noise " + junk);
  }
  ex.Bytes = std::move(frame);
  // Only records the delay; waiting is left to the caller.
  if (faults_.DelayMs > 0) {
    ex.DelayMs = faults_.DelayMs;
    ex.Notes.push_back("delay " + std::to_string(faults_.DelayMs) + " ms");
  }
}

}  // namespace orb::sim
