#pragma once
// A real pseudo-terminal pair for link and integration tests: the slave path is what the
// program opens, the master end plays the device (or hosts the simulated sensor).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orb::test {

class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Keep the slave open until the program has opened its own descriptor, so that the master
    // does not see a hang-up before then.
    slaveKeepAlive_ = slave;
    path_ = name;
  }
  ~PtyPair() {
    if (slaveKeepAlive_ >= 0) ::close(slaveKeepAlive_);
    if (master_ >= 0) ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return path_; }
  int MasterFd() const { return master_; }

  // Lets the far end's hang-up be seen once the program holds the slave itself.
  void ReleaseSlave() {
    if (slaveKeepAlive_ >= 0) ::close(slaveKeepAlive_);
    slaveKeepAlive_ = -1;
  }
  // The device goes away.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  void WriteToProgram(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("write to pty master failed");
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads what the program wrote, until `want` bytes arrived or the timeout passed.
  std::string ReadFromProgram(std::size_t want, std::chrono::milliseconds timeout) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (out.size() < want) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[512];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slaveKeepAlive_ = -1;
  std::string path_;
};

}  // namespace orb::test
