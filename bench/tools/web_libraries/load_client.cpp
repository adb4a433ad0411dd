// Opens STREAMS event streams and keeps reading them, then counts keep-alive page requests from 8
// threads for SECONDS while the streams are open; prints requests/s and the bytes the streams got.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}
int main(int, char** argv) {
  const int port = std::atoi(argv[1]), streams = std::atoi(argv[2]), seconds = std::atoi(argv[3]);
  std::vector<int> fds;
  const std::string events = "GET /events HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < streams; ++i) {
    const int fd = Connect(port);
    // A refused stream is left out of fds, so the final line reports the streams really open.
    if (fd < 0) { std::printf("stream %d refused\n", i); continue; }
    ::send(fd, events.data(), events.size(), 0);
    fds.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::atomic<long long> streamBytes{0};
  // The reader drains the streams throughout the page run, so their sockets don't fill up and hold
  // back the server. It reads fds without a lock, which works because fds no longer changes.
  std::thread reader([&] {
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    char buf[65536];
    while (!done) {
      // The 100 ms timeout lets the loop notice done even when no stream sends anything.
      if (::poll(p.data(), p.size(), 100) <= 0) continue;
      for (auto& x : p) if (x.revents & POLLIN) { const ssize_t n = ::recv(x.fd, buf, sizeof buf, 0); if (n > 0) streamBytes += n; }
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Bytes from the three-second settling time, response headers included, are subtracted from the
  // result.
  const long long before = streamBytes;
  std::atomic<long long> requests{0};
  std::vector<std::thread> workers;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (int t = 0; t < 8; ++t) workers.emplace_back([&] {
    const std::string get = "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
    int fd = Connect(port);
    char buf[8192];
    while (std::chrono::steady_clock::now() < end) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the process; the worker then reconnects.
      if (::send(fd, get.data(), get.size(), MSG_NOSIGNAL) <= 0) { ::close(fd); fd = Connect(port); continue; }
      std::string got;
      // The page is complete at the header, its 4-byte blank line and the 1024 bytes of kPage: a
      // 62-byte header needs 1090 bytes. Reading it all keeps leftovers out of the next response
      // on this connection.
      while (got.find("\r\n\r\n") == std::string::npos || got.size() < got.find("\r\n\r\n") + 4 + 1024) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, n);
      }
      ++requests;
    }
    ::close(fd);
  });
  for (auto& w : workers) w.join();
  std::printf("streams %zu, pages %.0f/s, stream bytes during the run %lld\n", fds.size(),
              requests.load() / double(seconds), streamBytes - before);
  // Set only after the figures are printed, so the streams are still being read while pages are
  // counted.
  done = true;
  reader.join();
}
