#pragma once
// The command line of orb-sim.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orb-sim/sim_physics.h"

namespace orb::sim {

// A stretch of the run in which the sensor reads requests and answers none, as one that lost its
// supply while the adapter stays plugged in. Counted in real seconds from the start of the run, so
// that a test can time it whatever --speed does to the simulated clock.
struct SilentSpell {
  double After = 0;  // seconds of running before it begins
  double For = 0;    // how long it lasts
  bool Covers(double runSeconds) const { return runSeconds >= After && runSeconds < After + For; }
  // Whether a late reply, queued and due at those points of the run, is never sent: the sensor
  // went quiet before it was due, and what it was about to say is lost with it.
  bool Loses(double queuedRunSeconds, double dueRunSeconds) const {
    return dueRunSeconds >= After && queuedRunSeconds < After + For;
  }
};

// Each fault is off by default. Probabilities are per reply, from 0 to 1.
struct FaultOptions {
  double Drop = 0;          // no reply at all
  double Corrupt = 0;       // the reply carries a wrong checksum
  double Noise = 0;         // junk bytes go on the line just before the reply
  double Shuffle = 0;       // the reply's pairs in another order
  double BadVerb = 0;       // the reply's verb is neither "AD" nor "AW"
  double GarbageValue = 0;  // one value of the reply does not convert
  int DelayMs = 0;          // every reply goes out this late
  bool Silent = false;      // never answers
  std::optional<SilentSpell> Spell;  // answers nothing for a while, then again
  // The --fixed values hold only in this stretch of the run; outside it the model answers. None:
  // they hold throughout.
  std::optional<SilentSpell> FixedSpell;
};

struct SimOptions {
  std::string LinkPath;    // symbolic link to the terminal, made at start and removed at exit
  std::string DevicePath;  // serve this serial device instead of a pseudo-terminal
  int Baud = 38400;
  std::optional<double> Seconds;      // run time; none: until killed
  std::optional<double> HangupAfter;  // close the line after this many seconds, then exit
  std::optional<double> StartTimeOfDay;  // seconds after midnight the simulated clock starts at
  double Speed = 1.0;                    // simulated seconds per real second
  std::uint64_t Seed = 1;
  Scenario Scene = Scenario::Outdoor;
  std::vector<std::pair<std::string, std::string>> Fixed;  // code, text answered for it
  std::string WriteKey = "1234";
  FaultOptions Faults;
  bool Verbose = false;
  bool Help = false;
  // --write-day: write a day's minute record file under this program folder and exit.
  std::string WriteDayFolder;
  std::optional<std::array<int, 3>> DayDate;  // year, month, day; none: today
  bool LongRows = false;
};

struct ParsedOptions {
  SimOptions Options;
  std::string Error;  // empty when the command line was good
};

// args without the program name. "--name value" and "--name=value" are both accepted.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// Every option with its default, one per line.
std::string HelpText();

// The speeds --baud accepts.
bool IsSupportedBaud(int baud);

}  // namespace orb::sim
