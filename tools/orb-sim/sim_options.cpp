/*
 * Turns the argument list into a SimOptions, or into an error text that names the first problem
 * found. A single loop splits each argument into name and value, checks the name against a fixed
 * list, then converts the value in the branch for that name. The small parsers return nullopt for
 * text they refuse, and the branch turns that into a message saying what was expected. Rules that
 * involve several options are checked after the loop, when all values are known. The help text is
 * a separate literal that takes nothing from the parser or from the defaults in SimOptions.
 */
#include "orb-sim/sim_options.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/numtext.h"

namespace orb::sim {

namespace {

// SpeedOf in sim_line.cpp needs a case for each rate added here, or the new rate would be accepted
// and then run at 38400. The --baud error message and its digit limit also depend on this list.
constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Refuses empty text, signs and spaces. The std::stoi and std::stoull calls below depend on it,
// since those throw when there is no number to convert.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Characters that would break a frame or a pair if they stood in a pinned code or value.
bool HasFrameCharacter(std::string_view s) {
  return s.find_first_of("<>,\r\n") != std::string_view::npos;
}

// The range test is written as a negated "inside" so that NaN is refused too: both comparisons are
// false for it, while a test for below 0 or above 1 would let it through.
std::optional<double> ParseProbability(std::string_view text) {
  const auto v = ParseNumber(text);
  if (!v || !(*v >= 0.0 && *v <= 1.0)) return std::nullopt;
  return v;
}

// NaN fails the first comparison and infinity fails isfinite, so the run and spell times built
// from this are finite and above 0.
std::optional<double> ParsePositiveSeconds(std::string_view text) {
  const auto v = ParseNumber(text);
  if (!v || !(*v > 0.0) || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// "HH:MM" or "HH:MM:SS".
std::optional<double> ParseTimeOfDay(std::string_view text) {
  // The length is settled first because the code below reads fixed positions: colons at 2 and 5,
  // digit pairs at 0, 3 and 6.
  if (text.size() != 5 && text.size() != 8) return std::nullopt;
  if (text[2] != ':' || (text.size() == 8 && text[5] != ':')) return std::nullopt;
  // Gives -1 for a pair that is not two digits, which the range check below refuses together with
  // the negative case.
  auto two = [text](std::size_t at) {
    const std::string_view digits = text.substr(at, 2);
    return IsDigits(digits) ? (digits[0] - '0') * 10 + (digits[1] - '0') : -1;
  };
  const int h = two(0);
  const int m = two(3);
  const int s = text.size() == 8 ? two(6) : 0;
  if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return std::nullopt;
  // "14:30" gives 14 * 3600 + 30 * 60 = 52200. The largest result is 86399, from "23:59:59", as
  // "24:00" is refused.
  return h * 3600.0 + m * 60.0 + s;
}

}  // namespace

bool IsSupportedBaud(int baud) {
  return std::find(std::begin(kBauds), std::end(kBauds), baud) != std::end(kBauds);
}

// Parsing stops at the first error, and Options then holds whatever was set before it, so Error
// must be looked at first. When an option with a single value is repeated, the last one wins.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  SimOptions& o = result.Options;
  // Returns a copy of result, so each error path can leave ParseOptions with a plain "return
  // fail(...)".
  auto fail = [&result](std::string message) {
    result.Error = std::move(message);
    return result;
  };
  // The two halves of the silent spell; it exists only when both are given.
  std::optional<double> silentAfter;
  std::optional<double> silentFor;
  // And of the stretch in which the --fixed values hold.
  std::optional<double> fixedAfter;
  std::optional<double> fixedFor;

  // The index also moves inside the loop, when an option takes the following argument as its
  // value.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only names that begin with "--" are split, and only at the first '='. "--fixed=M01=25"
    // therefore becomes the name "--fixed" with the value "M01=25".
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    // Flags take no value.
    bool* flag = nullptr;
    if (name == "--silent") flag = &o.Faults.Silent;
    if (name == "--verbose") flag = &o.Verbose;
    if (name == "--long-rows") flag = &o.LongRows;
    // Help is only noted here and parsing goes on, so a bad option after --help still gives an
    // error.
    if (name == "--help" || name == "-h") flag = &o.Help;
    if (flag) {
      // "--silent=0" is an error rather than a way to switch the flag off.
      if (inlineValue) return fail(name + " takes no value");
      *flag = true;
      continue;
    }

    static constexpr std::string_view kValueOptions[] = {
        "--link", "--device", "--baud", "--seconds", "--hangup-after", "--start", "--speed", "--seed", "--scenario",
        "--fixed", "--write-key", "--delay-ms", "--drop", "--corrupt", "--noise", "--shuffle", "--bad-verb",
        "--garbage-value", "--silent-after", "--silent-for", "--fixed-after", "--fixed-for", "--write-day", "--day"};
    // Checked before a value is fetched, so that an unknown option at the end of the line is
    // reported as unknown and not as lacking a value. A new option with a value needs an entry in
    // this list as well as a branch below.
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) == std::end(kValueOptions)) {
      return fail(name.rfind("-", 0) == 0 ? "unknown option: " + name : "unexpected argument: " + name);
    }

    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else {
      if (i + 1 >= args.size()) return fail(name + " needs a value");
      // The next argument is taken whatever it looks like: "--baud --verbose" fails as a bad value
      // for --baud and does not switch on verbose.
      value = args[++i];
    }
    // Captures by reference and is made anew for each argument, so the message quotes the current
    // name and value.
    auto bad = [&](const char* what) { return fail("bad value for " + name + ": \"" + value + "\" (" + what + ")"); };

    if (name == "--link") {
      // An empty path is refused because an empty string in SimOptions means that the option was
      // not given; the checks after the loop rely on that.
      if (value.empty()) return bad("a path");
      o.LinkPath = value;
    } else if (name == "--device") {
      if (value.empty()) return bad("a path");
      o.DevicePath = value;
    } else if (name == "--baud") {
      // The order matters: only digits, and at most seven of them, reach std::stoi, so it can
      // neither throw for bad text nor overflow an int.
      if (!IsDigits(value) || value.size() > 7 || !IsSupportedBaud(std::stoi(value))) {
        return bad("one of 1200 2400 4800 9600 19200 38400 57600 115200 230400");
      }
      o.Baud = std::stoi(value);
    } else if (name == "--seconds") {
      const auto v = ParsePositiveSeconds(value);
      if (!v) return bad("seconds above 0");
      o.Seconds = v;
    } else if (name == "--hangup-after") {
      const auto v = ParsePositiveSeconds(value);
      if (!v) return bad("seconds above 0");
      o.HangupAfter = v;
    } else if (name == "--silent-after" || name == "--silent-for") {
      // Each half is only stored here. The spell is put together after the loop, so the two
      // options may come in either order.
      const auto v = ParsePositiveSeconds(value);
      if (!v) return bad("seconds above 0");
      (name == "--silent-after" ? silentAfter : silentFor) = v;
    } else if (name == "--fixed-after" || name == "--fixed-for") {
      const auto v = ParsePositiveSeconds(value);
      if (!v) return bad("seconds above 0");
      (name == "--fixed-after" ? fixedAfter : fixedFor) = v;
    } else if (name == "--start") {
      const auto v = ParseTimeOfDay(value);
      if (!v) return bad("HH:MM or HH:MM:SS");
      o.StartTimeOfDay = v;
    } else if (name == "--speed") {
      const auto v = ParseNumber(value);
      if (!v || !(*v > 0.0 && *v <= 3600.0)) return bad("above 0, at most 3600");
      o.Speed = *v;
    } else if (name == "--seed") {
      // Nineteen digits reach at most 9999999999999999999, which fits in 64 unsigned bits (about
      // 1.8e19); twenty digits might not, and std::stoull would throw.
      if (!IsDigits(value) || value.size() > 19) return bad("a whole number");
      o.Seed = std::stoull(value);
    } else if (name == "--scenario") {
      const auto s = ScenarioFromName(value);
      if (!s) return bad("outdoor, hot or indoor");
      o.Scene = *s;
    } else if (name == "--fixed") {
      const auto eq = value.find('=');
      // The code must not be empty but the value may be: "M01=" pins M01 to an empty text.
      if (eq == std::string::npos || eq == 0) return bad("CODE=VALUE");
      std::string code = value.substr(0, eq);
      std::string text = value.substr(eq + 1);
      // The split was at the first '=', so another one can only stand in the value. "M01=a=b" is
      // refused here, because a reply is made of code=value pairs separated by commas.
      if (HasFrameCharacter(code) || HasFrameCharacter(text) || text.find('=') != std::string::npos) {
        return bad("no < > , = or line ends in code or value");
      }
      // A later pin of the same code replaces the earlier one.
      std::erase_if(o.Fixed, [&code](const auto& pin) { return pin.first == code; });
      // The strings are moved only now because erase_if above still compares against code.
      o.Fixed.emplace_back(std::move(code), std::move(text));
    } else if (name == "--write-day") {
      if (value.empty()) return bad("a folder");
      o.WriteDayFolder = value;
    } else if (name == "--day") {
      // YYYY-MM-DD; the calendar check is the writer's.
      if (value.size() != 10 || value[4] != '-' || value[7] != '-' || !IsDigits(value.substr(0, 4)) ||
          !IsDigits(value.substr(5, 2)) || !IsDigits(value.substr(8, 2))) {
        return bad("YYYY-MM-DD");
      }
      // The shape check leaves two or four digits for each std::stoi, so none can overflow.
      // "2025-08-05" gives {2025, 8, 5}, and "2025-13-40" also passes as far as here.
      o.DayDate = std::array<int, 3>{std::stoi(value.substr(0, 4)), std::stoi(value.substr(5, 2)),
                                     std::stoi(value.substr(8, 2))};
    } else if (name == "--write-key") {
      // Kept as text, so leading zeros survive: "0042" stays four characters.
      if (value.size() != 4 || !IsDigits(value)) return bad("four decimal digits");
      o.WriteKey = value;
    } else if (name == "--delay-ms") {
      // Six digits fit in an int, so the conversion cannot overflow.
      if (!IsDigits(value) || value.size() > 6) return bad("whole milliseconds, at most 999999");
      o.Faults.DelayMs = std::stoi(value);
    } else {
      // The names still left all take a probability, so one conversion serves them and the pointer
      // picks the field it goes to.
      double* probability = nullptr;
      if (name == "--drop") probability = &o.Faults.Drop;
      if (name == "--corrupt") probability = &o.Faults.Corrupt;
      if (name == "--noise") probability = &o.Faults.Noise;
      if (name == "--shuffle") probability = &o.Faults.Shuffle;
      if (name == "--bad-verb") probability = &o.Faults.BadVerb;
      if (name == "--garbage-value") probability = &o.Faults.GarbageValue;
      if (!probability) return fail("unknown option: " + name);  // kept in step with kValueOptions
      const auto v = ParseProbability(value);
      if (!v) return bad("a probability from 0 to 1");
      *probability = *v;
    }
  }
  // From here on the rules concern combinations, which can only be judged once the last argument
  // has been read.
  if (!o.DevicePath.empty() && !o.LinkPath.empty()) {
    // The link names the pseudo-terminal; a device already has its own name.
    return fail("--link and --device cannot be used together");
  }
  // The two has_value results differ exactly when one half was given without the other; both or
  // neither pass.
  if (silentAfter.has_value() != silentFor.has_value()) {
    return fail(silentAfter ? "--silent-after needs --silent-for (how long the silence lasts)"
                            : "--silent-for needs --silent-after (when the silence begins)");
  }
  if (fixedAfter.has_value() != fixedFor.has_value()) {
    return fail(fixedAfter ? "--fixed-after needs --fixed-for (how long the fixed values hold)"
                           : "--fixed-for needs --fixed-after (when the fixed values begin)");
  }
  if (fixedAfter && o.Fixed.empty()) return fail("--fixed-after and --fixed-for go with --fixed");
  // The check looks at whether --day was given, not at its date, so naming today's date without
  // --write-day is refused too.
  if ((o.DayDate || o.LongRows) && o.WriteDayFolder.empty()) return fail("--day and --long-rows go with --write-day");
  // The pair checks above guarantee that the second half is present when the first is, so testing
  // one is enough. With 10 and 5 the spell covers 10 up to, but not including, 15 seconds.
  if (silentAfter) o.Faults.Spell = SilentSpell{*silentAfter, *silentFor};
  if (fixedAfter) o.Faults.FixedSpell = SilentSpell{*fixedAfter, *fixedFor};
  return result;
}

// Adjacent literals join into one string, so each line carries its own newline. Defaults, limits
// and option names are typed in by hand and must be changed here whenever SimOptions or
// ParseOptions changes.
std::string HelpText() {
  return
      "Usage: orb-sim [options]\n"
      "Plays an ORB heat-stress sensor on a serial line. Without --device it opens a\n"
      "pseudo-terminal and prints the path of the terminal to open as the first line.\n"
      "\n"
      "Line:\n"
      "  --link PATH           also make a symbolic link PATH to the terminal (removed at exit; one left\n"
      "                        behind by a killed run is replaced); default none\n"
      "  --device PATH         serve this serial device instead of a pseudo-terminal; default none\n"
      "  --baud N              speed of --device, 8N1 without flow control; default 38400\n"
      "  --seconds N           stop after N seconds; default: run until SIGINT or SIGTERM\n"
      "  --hangup-after S      close the line after S seconds as an unplugged adapter does, then exit; default off\n"
      "\n"
      "Sensor:\n"
      "  --scenario NAME       outdoor, hot (summer afternoon, WBGT above 31) or indoor; default outdoor\n"
      "  --seed N              seed of the weather and of the faults; default 1\n"
      "  --start HH:MM[:SS]    simulated local time at start; default the local time of the clock\n"
      "  --speed X             simulated seconds per real second (60: an hour a minute); default 1\n"
      "  --fixed CODE=VALUE    answer VALUE, exactly as given, whenever CODE is read; repeatable; default none\n"
      "                        (nan, 1e39 or an empty VALUE play a value that does not convert or is absurd)\n"
      "  --fixed-after S --fixed-for D\n"
      "                        the --fixed values only from S seconds into the run for D seconds, the\n"
      "                        model's values before and after; default: throughout\n"
      "  --write-key NNNN      key that P99 must hold (with E91=1) for setpoint writes; default 1234\n"
      "\n"
      "Faults (probabilities per reply, 0 to 1):\n"
      "  --drop P              send no reply; default 0\n"
      "  --corrupt P           send the reply with a wrong checksum; default 0\n"
      "  --noise P             put junk bytes (never < > CR LF) on the line just before the reply,\n"
      "                        so that the receiver's check of that reply fails; default 0\n"
      "  --shuffle P           list the reply's pairs in another order; default 0\n"
      "  --bad-verb P          answer with a verb other than AD/AW (AX, ad, ...); default 0\n"
      "  --garbage-value P     make one value of the reply one that does not convert; default 0\n"
      "  --delay-ms N          send every reply N ms late (requests are still read meanwhile); default 0\n"
      "  --silent              never answer; default off\n"
      "  --silent-after S      after S seconds of running (real seconds, whatever --speed), read requests\n"
      "                        but answer none and send no late reply, for the time --silent-for gives,\n"
      "                        then answer again; needs --silent-for; default off\n"
      "  --silent-for D        how many seconds that silence lasts; needs --silent-after; default off\n"
      "\n"
      "Protocol:\n"
      "  RD,<codes>,           one AD reply with code=value for each code, in the order asked; an\n"
      "                        unknown code gets an empty value\n"
      "  RW,<code=value>,      one AW reply echoing each pair as stored. E01 E11 E12 E16 E17 P32 take a\n"
      "                        new value only while E91 is 1 and P99 holds the write key, otherwise they\n"
      "                        echo what they hold; E91 and P99 always take whole numbers; measured items\n"
      "                        echo their reading unchanged; unknown codes echo an empty value\n"
      "  Frames with a bad checksum or another verb get no reply; at most 20 codes per request.\n"
      "  E16/E17 are added to the air elements C16/C17 (and so M01), E11/E12 to the globe elements\n"
      "  C21/C22 (and so M05); derived values follow.\n"
      "\n"
      "Day file:\n"
      "  --write-day FOLDER    write a whole day of minute records from the weather model (--scenario,\n"
      "                        --seed) as the monitor records them, into FOLDER/Record/RT_yyyymmdd.RCD\n"
      "                        (FOLDER is the monitor's program folder, e.g. build/bin), print its path\n"
      "                        and exit; an existing file is appended to; default off\n"
      "  --day YYYY-MM-DD      the day to write; default today\n"
      "  --long-rows           write the long (maintenance) layout of 21 quantities; default the short one\n"
      "\n"
      "Other:\n"
      "  --verbose             print each request and reply with a time stamp on standard error; default off\n"
      "  --help                print this text and exit\n"
      "\n"
      "Bad options end the program with exit code 2.\n";
}

}  // namespace orb::sim
