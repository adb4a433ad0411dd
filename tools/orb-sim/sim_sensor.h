#pragma once
// The sensor's side of the protocol: assembles request frames with the monitor's own receive
// rules, answers "RD" and "RW", keeps the registers and applies the faults it was asked for.
// Bytes in, bytes out, no I/O and no clock: the caller passes the local time with each chunk and
// puts the replies on the line when they are due.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_codec.h"
#include "orb-sim/sim_options.h"
#include "orb-sim/sim_physics.h"

namespace orb::sim {

// A frame as the sensor writes it: the same envelope and checksum as BuildFrame, without the
// 48-character cap, which binds only what the monitor sends.
std::string BuildReplyFrame(std::string_view payload);

// One checked request and what it led to.
struct Exchange {
  std::string Request;       // marked text as received (junk ahead of "<" included)
  bool ChecksumGood = false;
  std::string ReplyPayload;  // the payload answered, after the faults that change it; empty: none
  std::string Bytes;         // what goes on the line; empty: nothing
  int DelayMs = 0;           // how late Bytes go out
  std::vector<std::string> Notes;  // why there is no reply, and which faults were applied
};

class SimSensor {
 public:
  // writeKey: decimal digits.
  SimSensor(Scenario scenario, std::uint64_t seed, const std::string& writeKey = "1234", FaultOptions faults = {},
            std::vector<std::pair<std::string, std::string>> fixed = {});
  explicit SimSensor(const SimOptions& options);

  // Runs the receive assembly over one chunk from the line and returns an exchange for each frame
  // that completed in it, in order. localSeconds is the time the readings are taken at;
  // runSeconds, the real seconds since the run began, decides whether a silent spell holds.
  std::vector<Exchange> Feed(std::string_view chunk, double localSeconds, double runSeconds = 0);

  // True while the silent spell holds at that point of the run.
  bool SilentAt(double runSeconds) const;

  // The plain answer to one request payload (without marks), before any fault; empty when the
  // sensor does not answer it. Writes take effect.
  std::string Answer(std::string_view payload, double localSeconds);

  // What RD answers for a code at that time; empty for an unknown code.
  std::string ReadText(std::string_view code, double localSeconds) const;

  const Calibration& Setpoints() const { return calibration_; }
  bool WriteUnlocked() const;
  const WeatherModel& Model() const { return model_; }

 private:
  enum class Register { None, E01, E11, E12, E16, E17, P32, E91, P99 };
  static Register RegisterOf(std::string_view code);
  std::string RegisterText(Register reg) const;
  // Stores the value when the register accepts it; returns the text of what it holds then.
  std::string WriteRegister(std::string_view code, std::string_view value, double localSeconds);
  void ApplyFaults(Exchange& exchange);

  double Chance();
  std::uint64_t NextRandom();

  WeatherModel model_;
  long long writeKey_;
  FaultOptions faults_;
  std::map<std::string, std::string, std::less<>> fixed_;
  Calibration calibration_;
  long long e91_ = 0;
  long long p99_ = 0;
  FrameAssembler assembler_;
  std::uint64_t rngState_;
  double runSeconds_ = 0;  // of the chunk being answered, for the stretch of the --fixed values
};

}  // namespace orb::sim
