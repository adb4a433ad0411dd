// orb-sim: plays the sensor on a pseudo-terminal or a serial device. The protocol, the weather
// and the faults live in orb_sim_core; this file only opens the line, moves bytes and keeps time.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "orb-sim/sim_day_file.h"
#include "orb-sim/sim_line.h"
#include "orb-sim/sim_options.h"
#include "orb-sim/sim_sensor.h"

namespace {

using orb::sim::Exchange;

volatile std::sig_atomic_t gStop = 0;
void OnStopSignal(int) { gStop = 1; }

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a signal must wake the poll below.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

double MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds of local time since the epoch's local midnight: the time of day is this modulo one day.
double LocalSecondsNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(local.tm_gmtoff) + ts.tv_nsec * 1e-9;
}

std::string Stamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                ts.tv_nsec / 1000000);
  return buf;
}

// Line ends and other control bytes made visible.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r' || c == '\n') continue;
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

struct Pending {
  double Queued;  // run seconds
  double Due;     // monotonic seconds
  std::string Bytes;
};

class Server {
 public:
  Server(const orb::sim::SimOptions& options, orb::sim::Line& line)
      : options_(options), line_(line), sensor_(options) {}

  // Returns the exit code.
  int Run() {
    const double start = start_ = MonotonicSeconds();
    double localStart = LocalSecondsNow();
    if (options_.StartTimeOfDay) {
      localStart = std::floor(localStart / orb::sim::kSecondsPerDay) * orb::sim::kSecondsPerDay + *options_.StartTimeOfDay;
    }
    auto simulatedNow = [&] { return localStart + (MonotonicSeconds() - start) * options_.Speed; };

    while (!gStop) {
      const double now = MonotonicSeconds();
      if (options_.Seconds && now - start >= *options_.Seconds) break;
      if (options_.HangupAfter && now - start >= *options_.HangupAfter) {
        Log("-- hang-up: closing the line");
        orb::sim::CloseLine(line_);
        break;
      }
      MindTheSpell(now);
      SendDue(now);

      double wait = 0.2;
      if (!pending_.empty()) wait = std::min(wait, pending_.front().Due - now);
      if (options_.Seconds) wait = std::min(wait, start + *options_.Seconds - now);
      if (options_.HangupAfter) wait = std::min(wait, start + *options_.HangupAfter - now);
      if (const auto& spell = options_.Faults.Spell) {
        // Wake at its edges, so that the log tells when the silence begins and ends.
        for (const double edge : {start + spell->After, start + spell->After + spell->For}) {
          if (edge > now) wait = std::min(wait, edge - now);
        }
      }
      const int timeoutMs = std::max(0, static_cast<int>(std::ceil(wait * 1000.0)));

      pollfd p{line_.Fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, timeoutMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "orb-sim: poll: %s\n", std::strerror(errno));
        return 1;
      }
      if (ready == 0) continue;

      char buf[1024];
      const ssize_t n = ::read(line_.Fd, buf, sizeof buf);
      if (n > 0) {
        // The spell is judged at the moment of reading, and its log line comes first.
        const double readAt = MonotonicSeconds();
        MindTheSpell(readAt);
        Received(std::string_view(buf, static_cast<std::size_t>(n)), simulatedNow(), readAt - start);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (line_.IsPseudoTerminal) {
        // Nobody holds the terminal side; it comes back when the monitor opens it again.
        ::poll(nullptr, 0, 50);
        continue;
      }
      std::fprintf(stderr, "orb-sim: %s went away\n", line_.Path.c_str());
      return 1;
    }
    return 0;
  }

 private:
  void Log(const std::string& text) {
    if (options_.Verbose) std::fprintf(stderr, "%s %s\n", Stamp().c_str(), text.c_str());
  }

  void Received(std::string_view chunk, double localSeconds, double runSeconds) {
    for (Exchange& ex : sensor_.Feed(chunk, localSeconds, runSeconds)) {
      // A reply that goes out now is written before anything is logged about its request, so
      // whoever reads the log may take a "no reply" line as final.
      const bool now = !ex.Bytes.empty() && ex.DelayMs == 0;
      bool written = false;
      if (now) written = orb::sim::WriteAll(line_.Fd, ex.Bytes);
      Log("RX " + Printable(ex.Request) + (ex.ChecksumGood ? "" : " (bad checksum)"));
      for (const std::string& note : ex.Notes) Log("-- " + note);
      if (now) {
        Log("TX " + Printable(ex.Bytes) + (written ? "" : " (not all written)"));
      } else if (!ex.Bytes.empty()) {
        pending_.push_back({runSeconds, MonotonicSeconds() + ex.DelayMs / 1000.0, std::move(ex.Bytes)});
      }
    }
  }

  void MindTheSpell(double now) {
    const auto& spell = options_.Faults.Spell;
    if (!spell) return;
    const bool silent = spell->Covers(now - start_);
    if (silent == inSpell_) return;
    inSpell_ = silent;
    char text[96];
    if (silent) {
      std::snprintf(text, sizeof text, "-- silent spell begins: no replies for %g s", spell->For);
      Log(text);
    } else {
      Log("-- silent spell ends: answering again");
    }
  }

  void SendDue(double now) {
    // Every reply has the same delay, so the queue is in order of due time.
    while (!pending_.empty() && pending_.front().Due <= now) {
      const auto& spell = options_.Faults.Spell;
      if (spell && spell->Loses(pending_.front().Queued, pending_.front().Due - start_)) {
        Log("-- silent spell, late reply dropped");
        pending_.pop_front();
        continue;
      }
      const bool written = orb::sim::WriteAll(line_.Fd, pending_.front().Bytes);
      Log("TX " + Printable(pending_.front().Bytes) + (written ? "" : " (not all written)"));
      pending_.pop_front();
    }
  }

  const orb::sim::SimOptions& options_;
  orb::sim::Line& line_;
  orb::sim::SimSensor sensor_;
  std::deque<Pending> pending_;
  double start_ = 0;  // monotonic seconds at the start of the run
  bool inSpell_ = false;
};

}  // namespace

// --write-day: no line, just the day file.
int WriteDay(const orb::sim::SimOptions& options) {
  orb::sim::DayFileRequest request;
  if (options.DayDate) {
    request.Year = (*options.DayDate)[0];
    request.Month = (*options.DayDate)[1];
    request.Day = (*options.DayDate)[2];
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    request.Year = local.tm_year + 1900;
    request.Month = local.tm_mon + 1;
    request.Day = local.tm_mday;
  }
  request.Scene = options.Scene;
  request.Seed = options.Seed;
  request.LongLayout = options.LongRows;
  try {
    const std::filesystem::path path = orb::sim::WriteSimulatedDay(options.WriteDayFolder, request);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      std::fprintf(stderr, "orb-sim: could not write %s\n", path.string().c_str());
      return 1;
    }
    std::printf("%s\n", path.string().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orb-sim: %s\n", e.what());
    return 2;
  }
}

int main(int argc, char** argv) {
  const orb::sim::ParsedOptions parsed = orb::sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.Error.empty()) {
    std::fprintf(stderr, "orb-sim: %s\nTry orb-sim --help.\n", parsed.Error.c_str());
    return 2;
  }
  const orb::sim::SimOptions& options = parsed.Options;
  if (options.Help) {
    std::fputs(orb::sim::HelpText().c_str(), stdout);
    return 0;
  }
  if (!options.WriteDayFolder.empty()) return WriteDay(options);
  InstallSignals();

  orb::sim::Line line;
  std::string error;
  const bool opened = options.DevicePath.empty() ? orb::sim::OpenPseudoTerminal(line, error)
                                                 : orb::sim::OpenDevice(options.DevicePath, options.Baud, line, error);
  if (!opened) {
    std::fprintf(stderr, "orb-sim: %s\n", error.c_str());
    return 1;
  }
  if (!options.LinkPath.empty() && !orb::sim::CreateLink(options.LinkPath, line.Path, error)) {
    std::fprintf(stderr, "orb-sim: %s\n", error.c_str());
    orb::sim::CloseLine(line);
    return 1;
  }
  std::printf("%s\n", line.Path.c_str());
  std::fflush(stdout);
  if (options.Verbose) {
    std::fprintf(stderr, "%s -- serving %s, scenario %s, seed %llu\n", Stamp().c_str(), line.Path.c_str(),
                 orb::sim::ScenarioName(options.Scene), static_cast<unsigned long long>(options.Seed));
  }

  Server server(options, line);
  const int code = server.Run();

  if (!options.LinkPath.empty()) orb::sim::RemoveLink(options.LinkPath, line.Path);
  orb::sim::CloseLine(line);
  return code;
}
