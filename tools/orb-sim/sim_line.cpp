/*
 * Opens the byte channel the simulator serves, either the master of a new pseudo-terminal pair or
 * a given serial device, in raw mode so that bytes pass unchanged. Both open functions store
 * descriptors in the Line only once set-up has succeeded, and close what they opened when a step
 * fails. Both leave Fd non-blocking, which WriteAll relies on for its timeout. The link functions
 * work on the file system alone and never touch a descriptor.
 */
#include "orb-sim/sim_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace orb::sim {

namespace {

// Reads errno, so it must run before close or another call that can change it.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// A rate without a case becomes 38400; each rate in kBauds of sim_options.cpp has a case here.
speed_t SpeedOf(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 38400:
    default: return B38400;
  }
}

bool MakeRaw(int fd, std::optional<int> baud, std::string& error) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    error = ErrnoText("tcgetattr");
    return false;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // CSIZE masks all the size bits, so it is cleared before CS8 is set.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (baud) {
    cfsetispeed(&tio, SpeedOf(*baud));
    cfsetospeed(&tio, SpeedOf(*baud));
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    error = ErrnoText("tcsetattr");
    return false;
  }
  return true;
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool OpenPseudoTerminal(Line& line, std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    error = ErrnoText("posix_openpt");
    return false;
  }
  const char* name = nullptr;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
    error = ErrnoText("pseudo-terminal set-up");
    ::close(master);
    return false;
  }
  // Copied at once, because ptsname may reuse its buffer on a later call.
  line.Path = name;
  const int slave = ::open(line.Path.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    error = ErrnoText("open " + line.Path);
    ::close(master);
    return false;
  }
  if (!MakeRaw(slave, std::nullopt, error) || !SetNonBlocking(master)) {
    // MakeRaw sets its own text, so an empty error here means SetNonBlocking failed. This needs
    // error to be empty on entry.
    if (error.empty()) error = ErrnoText("fcntl");
    ::close(slave);
    ::close(master);
    return false;
  }
  line.Fd = master;
  line.KeepAliveFd = slave;
  line.IsPseudoTerminal = true;
  return true;
}

bool OpenDevice(const std::string& path, int baud, Line& line, std::string& error) {
  // O_NONBLOCK also keeps open from waiting for a carrier signal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = ErrnoText("open " + path);
    return false;
  }
  if (!MakeRaw(fd, baud, error)) {
    ::close(fd);
    return false;
  }
  tcflush(fd, TCIOFLUSH);
  line.Fd = fd;
  line.Path = path;
  line.IsPseudoTerminal = false;
  return true;
}

// Resetting both descriptors to -1 makes a second call do nothing.
void CloseLine(Line& line) {
  if (line.Fd >= 0) ::close(line.Fd);
  if (line.KeepAliveFd >= 0) ::close(line.KeepAliveFd);
  line.Fd = -1;
  line.KeepAliveFd = -1;
}

bool CreateLink(const std::string& linkPath, const std::string& target, std::string& error) {
  struct stat st {};
  // lstat looks at the link itself, so one whose target is gone is still found and replaced.
  if (::lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = linkPath + " exists and is not a symbolic link";
      return false;
    }
    ::unlink(linkPath.c_str());
  }
  if (::symlink(target.c_str(), linkPath.c_str()) != 0) {
    error = ErrnoText("symlink " + linkPath);
    return false;
  }
  return true;
}

void RemoveLink(const std::string& linkPath, const std::string& target) {
  char buf[4096];
  const ssize_t n = ::readlink(linkPath.c_str(), buf, sizeof buf - 1);
  if (n < 0) return;
  // Another instance may have taken the name over since; leave its link alone.
  if (std::string(buf, static_cast<std::size_t>(n)) == target) ::unlink(linkPath.c_str());
}

// After a partial write of 40 out of 100 bytes, done is 40 and the next write offers the other 60.
bool WriteAll(int fd, std::string_view bytes, int timeoutMs) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLOUT)) continue;
    }
    return false;
  }
  return true;
}

}  // namespace orb::sim
