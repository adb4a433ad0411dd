#pragma once
// Runs orb-monitor --headless as a child process for the integration tests: no display variables,
// its clock started at a chosen local time by libfaketime (so that a minute row falls due within
// seconds and the day is known), stderr into a file the test reads.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orb::test {

// Waits for a condition with a fixed deadline, looking every 50 ms.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HeadlessMonitor {
 public:
  // fakeStart: "2026-07-01 09:59:57", the local time at which the program's clock starts.
  HeadlessMonitor(const std::vector<std::string>& arguments, const std::filesystem::path& stderrFile,
                  const std::string& fakeStart)
      : stderr_(stderrFile) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      // No display of any kind, and the clock is ours.
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "LD_PRELOAD" ||
          name.rfind("FAKETIME", 0) == 0) {
        continue;
      }
      // The sanitizer build: libfaketime comes before the sanitizer's runtime.
      if (name == "ASAN_OPTIONS") {
        asan = entry + ":verify_asan_link_order=0";
        continue;
      }
      env.push_back(entry);
    }
    env.push_back(asan);
    env.push_back(std::string("LD_PRELOAD=") + ORB_FAKETIME_LIBRARY);
    env.push_back("FAKETIME=@" + fakeStart);
    // The timers run on the real monotonic clock; only the time of day is moved.
    env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    env.push_back("FAKETIME_NO_CACHE=1");

    std::vector<std::string> args{ORB_MONITOR_PATH, "--headless"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string errPath = stderrFile.string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  ~HeadlessMonitor() {
    if (pid_ > 0 && !exitStatus_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  HeadlessMonitor(const HeadlessMonitor&) = delete;
  HeadlessMonitor& operator=(const HeadlessMonitor&) = delete;

  pid_t Pid() const { return pid_; }
  std::string Stderr() const { return ReadWhole(stderr_); }
  void Signal(int signalNumber) const { kill(pid_, signalNumber); }

  // The raw wait status once the process has ended within the deadline; nothing otherwise.
  std::optional<int> WaitStatus(std::chrono::milliseconds deadline) {
    WaitFor(
        [this] {
          if (exitStatus_) return true;
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
          return exitStatus_.has_value();
        },
        deadline);
    return exitStatus_;
  }
  bool Running() {
    if (exitStatus_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
    return !exitStatus_;
  }

 private:
  std::filesystem::path stderr_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

// "exit 0", "exit 3", "signal 9" or "still running": a readable account of a wait status.
inline std::string Outcome(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

}  // namespace orb::test
