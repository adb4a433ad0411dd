#pragma once
// Reading the simulated sensor's output the way the monitor does: its own assembler and pair split.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/numtext.h"
#include "link/frame_codec.h"

namespace orb::sim::test {

// One check the monitor's receive assembly made, with the marked text it checked.
struct CheckedFrame {
  bool Good = false;
  std::string Marked;
};

inline std::vector<CheckedFrame> CheckAsMonitor(std::string_view bytes) {
  FrameAssembler assembler;
  std::vector<CheckedFrame> frames;
  assembler.Feed(bytes, [&](bool good) { frames.push_back({good, assembler.RxBuffer}); });
  return frames;
}

// A reply as the monitor's handler reads it: marks off, verb, then the pairs after the separator.
struct ParsedReply {
  std::string Verb;
  std::vector<NamedValue> Pairs;

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const NamedValue& p : Pairs) names.push_back(p.Name);
    return names;
  }
};

inline ParsedReply ParseReply(std::string_view marked) {
  ParsedReply reply;
  if (marked.size() < 4) return reply;
  const std::string_view inner = marked.substr(1, marked.size() - 2);
  reply.Verb = std::string(inner.substr(0, 2));
  PairTable table;
  const int n = SplitPairs(inner.size() > 3 ? inner.substr(3) : std::string_view{}, table);
  reply.Pairs.assign(table.begin(), table.begin() + n);
  return reply;
}

// The request frame the monitor would send.
inline std::string MonitorFrame(std::string_view payload) {
  const auto frame = BuildFrame(payload);
  return frame ? *frame : std::string{};
}

// The five poll groups and the four groups of the setpoint write sequence.
inline const std::vector<std::vector<std::string>>& PollGroups() {
  static const std::vector<std::vector<std::string>> groups = {
      {"M01", "M02", "M05", "M11", "M12"}, {"M21", "M22", "M31", "M32", "M33"}, {"C11", "C12", "C16", "C17", "C21"},
      {"C22", "C32", "C50", "C51", "C52"}, {"S00", "S01", "S11", "S12", "S13"}};
  return groups;
}

inline std::string ReadPayload(const std::vector<std::string>& codes) {
  std::string payload = "RD,";
  for (const std::string& code : codes) payload += code + ",";
  return payload;
}

inline std::vector<std::string> WriteSequence(const std::string& key) {
  return {"RW,E91=1,P99=" + key + ",", "RW,E01=3.500,E11=0.100,E12=-0.100,", "RW,E16=0.250,E17=-0.250,P32=2400,",
          "RW,E91=0,P99=0,"};
}

// The reply echoes every pair of the write request, in order, with the same number.
inline void ExpectEchoes(const ParsedReply& reply, const std::string& payload) {
  EXPECT_EQ(reply.Verb, "AW");
  PairTable sent;
  const int n = SplitPairs(std::string_view(payload).substr(3), sent);
  ASSERT_EQ(reply.Pairs.size(), static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < reply.Pairs.size(); ++i) {
    EXPECT_EQ(reply.Pairs[i].Name, sent[i].Name);
    EXPECT_EQ(ParseNumber(reply.Pairs[i].Value), ParseNumber(sent[i].Value)) << sent[i].Name;
  }
}

}  // namespace orb::sim::test
