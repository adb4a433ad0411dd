// Opens N pages' event streams on the office's page and keeps reading them, as N phones would.
// The first stream's events are read: a line per station row the first time it shows a live
// message, "station message-time ms-since-epoch", for the delay from publication to the page.
//
//   web_pages --port P --token-file F --pages N [--trace FILE]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;
void OnSignal(int) { stopping = 1; }

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  int pages = 0;
  std::string tokenFile;
  std::string tracePath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--port") port = std::atoi(argv[i + 1]);
    else if (a == "--pages") pages = std::atoi(argv[i + 1]);
    else if (a == "--token-file") tokenFile = argv[i + 1];
    else if (a == "--trace") tracePath = argv[i + 1];
  }
  std::string token;
  std::getline(std::ifstream(tokenFile), token);
  if (port <= 0 || pages < 1 || token.empty()) {
    std::fprintf(stderr, "usage: web_pages --port P --token-file F --pages N [--trace FILE]\n");
    return 2;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::FILE* trace = tracePath.empty() ? nullptr : std::fopen(tracePath.c_str(), "w");
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: orb_site_token=" + token + "\r\n\r\n";
  std::vector<pollfd> fds;
  for (int i = 0; i < pages; ++i) {
    const int fd = Connect(port);
    if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      std::fprintf(stderr, "page %d: cannot connect\n", i);
      return 1;
    }
    fds.push_back({fd, POLLIN, 0});
  }
  // The benchmark measures from here on.
  std::printf("connected\n");
  std::fflush(stdout);
  std::string first;  // what the first stream has sent and is not read yet
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<char> buffer(1 << 20);
  long long bytes = 0;
  int closed = 0;
  while (!stopping) {
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        ++closed;
        ::close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      bytes += n;
      if (i != 0) continue;
      const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
      first.append(buffer.data(), static_cast<std::size_t>(n));
      // Each event is "data: {...}" and an empty line (the chunk framing around it is skipped).
      for (std::size_t at; (at = first.find("data: {")) != std::string::npos;) {
        const std::size_t end = first.find("}\n\n", at);
        if (end == std::string::npos) break;
        const nlohmann::json state = nlohmann::json::parse(first.substr(at + 6, end + 1 - at - 6), nullptr, false);
        first.erase(0, end + 3);
        if (state.is_discarded() || trace == nullptr) continue;
        for (const auto& row : state["rows"]) {
          std::pair<std::string, std::string> key{row.value("station", ""), row.value("t", "")};
          if (key.second.empty() || !seen.insert(key).second) continue;
          std::fprintf(trace, "%s %s %lld\n", key.first.c_str(), key.second.c_str(), ms);
        }
      }
    }
  }
  if (trace != nullptr) std::fclose(trace);
  std::printf("%d pages, %lld bytes read, %d closed by the office\n", pages, bytes, closed);
  return 0;
}
