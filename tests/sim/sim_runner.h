#pragma once
// Runs the built orb-sim as a child process and talks to it over its terminal the way the
// monitor does. Every wait polls with a deadline; nothing sleeps a fixed time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_codec.h"
#include "sim_test_helpers.h"

extern char** environ;

namespace orb::sim::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline int MillisecondsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Exit code, or minus the signal that ended it.
inline int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

class SimRun {
 public:
  // Starts orb-sim; with waitForPath, also reads the terminal path it prints first.
  explicit SimRun(const std::vector<std::string>& options, bool waitForPath = true) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> args{ORB_SIM_PATH};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, ORB_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " ORB_SIM_PATH);
    }
    if (waitForPath) {
      const auto end = Clock::now() + milliseconds(5000);
      std::string line;
      while (line.find('\n') == std::string::npos && Drain(out_, line, end)) {
      }
      if (line.find('\n') == std::string::npos) throw std::runtime_error("orb-sim printed no terminal path");
      tty_ = line.substr(0, line.find('\n'));
    }
  }
  ~SimRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  SimRun(const SimRun&) = delete;
  SimRun& operator=(const SimRun&) = delete;

  const std::string& TtyPath() const { return tty_; }

  // Waits until standard error shows text after what earlier waits consumed.
  bool WaitForLog(std::string_view text, milliseconds timeout = milliseconds(5000)) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      const auto at = log_.find(text, logCursor_);
      if (at != std::string::npos) {
        logCursor_ = at + text.size();
        return true;
      }
      if (!Drain(err_, log_, end)) return false;
    }
  }
  const std::string& Log() {
    Drain(err_, log_, Clock::now());
    return log_;
  }

  std::optional<int> WaitExit(milliseconds timeout = milliseconds(5000)) {
    const auto end = Clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        Drain(err_, log_, Clock::now());
        return ExitCodeOf(status);
      }
      if (MillisecondsLeft(end) == 0) return std::nullopt;
      // Standard error doubles as the wake-up: it reaches end of file when the process is gone.
      if (!Drain(err_, log_, std::min(end, Clock::now() + milliseconds(50)))) {
        pollfd none{};
        ::poll(&none, 0, 5);
      }
    }
    return std::nullopt;
  }

  std::optional<int> Stop(int signal = SIGTERM) {
    if (pid_ > 0) kill(pid_, signal);
    return WaitExit();
  }

 private:
  // Appends what arrives on fd before the deadline; false at the deadline or end of file.
  static bool Drain(int fd, std::string& into, Clock::time_point end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(end)) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string tty_;
  std::string log_;
  std::size_t logCursor_ = 0;
};

// The monitor's end of the line: a raw terminal, or the master of a pair we were handed.
class Tty {
 public:
  explicit Tty(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), owned_(true) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  explicit Tty(int borrowedFd) : fd_(borrowedFd), owned_(false) {}
  ~Tty() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  void SendRaw(std::string_view bytes) {
    std::size_t done = 0;
    const auto end = Clock::now() + milliseconds(2000);
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      pollfd p{fd_, POLLOUT, 0};
      if (n < 0 && errno == EAGAIN && ::poll(&p, 1, MillisecondsLeft(end)) > 0) continue;
      throw std::runtime_error("write to the terminal failed");
    }
  }
  // A request framed by the monitor's own codec.
  void Send(std::string_view payload) {
    const auto frame = BuildFrame(payload);
    if (!frame) throw std::runtime_error("payload too long for a request");
    SendRaw(*frame);
  }

  // The next frame the monitor's receive assembly checks, good or bad.
  std::optional<CheckedFrame> NextFrame(milliseconds timeout = milliseconds(2000)) {
    const auto end = Clock::now() + timeout;
    while (frames_.empty()) {
      if (!ReadSome(end)) return std::nullopt;
    }
    CheckedFrame f = std::move(frames_.front());
    frames_.pop_front();
    return f;
  }
  // The next good reply, parsed; an empty verb when none came.
  ParsedReply Ask(std::string_view payload) {
    Send(payload);
    const auto frame = NextFrame();
    if (!frame || !frame->Good) return {};
    return ParseReply(frame->Marked);
  }

  // What has arrived by now, without waiting.
  std::string ReadyBytes() {
    const std::size_t before = raw_.size();
    while (ReadSome(Clock::now())) {
    }
    return raw_.substr(before);
  }

  // True once the line reports end of file, an I/O error or a hang-up.
  bool WaitHangup(milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, MillisecondsLeft(end));
      if (r <= 0) return false;
      if (p.revents & (POLLHUP | POLLERR)) return true;
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
  }

  const std::string& RawSeen() const { return raw_; }

 private:
  bool ReadSome(Clock::time_point end) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(end)) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[512];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    const std::string_view chunk(buf, static_cast<std::size_t>(n));
    raw_ += chunk;
    assembler_.Feed(chunk, [this](bool good) { frames_.push_back({good, assembler_.RxBuffer}); });
    return true;
  }

  int fd_;
  bool owned_;
  FrameAssembler assembler_;
  std::deque<CheckedFrame> frames_;
  std::string raw_;
};

}  // namespace orb::sim::test
