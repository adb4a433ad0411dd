// The office's page for phones, end to end: orb-site (offscreen) following two stations through a
// real Mosquitto broker, its page asked by a plain socket client (every request without the token
// or not reading refused in clear words, hostile requests refused, the office still running) and
// by headless Chromium on a phone-sized window (both stations shown, a level change on the page
// within 2 s without a reload, a stopped station grey, and with JavaScript off a page that reloads
// itself).
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "monitor/heat_stress.h"
#include "publish/payloads.h"
#include "support/mosquitto_broker.h"
#include "support/temp_folder.h"

extern char** environ;

namespace orb {
namespace {

const std::string kToken = "phone-page-token-0123456789abcdef";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two stations on one connection, each publishing its live values every half second (and at once
// when they change), as a station's publisher does; one can be stopped as a station stops.
class Stations {
 public:
  explicit Stations(int port) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, nullptr);
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) throw std::runtime_error("publisher");
    mosquitto_loop_start(mosq_);
    thread_ = std::thread([this] {
      while (!done_) {
        {
          const std::lock_guard lock(mutex_);
          for (const auto& [name, wbgt] : wbgt_) PublishLive(name, wbgt);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  }
  ~Stations() {
    done_ = true;
    thread_.join();
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  void Set(const std::string& name, double wbgt) {
    const std::lock_guard lock(mutex_);
    if (wbgt_.count(name) == 0) Publish(name, "status", OnlinePayload("collecting", Now(), Offset()), true);
    wbgt_[name] = wbgt;
    PublishLive(name, wbgt);
  }
  void Stop(const std::string& name) {
    const std::lock_guard lock(mutex_);
    wbgt_.erase(name);
    Publish(name, "status", OfflinePayload(), true);
  }

 private:
  static DayCount Now() { return SystemClock().Now(); }
  static int Offset() { return LocalUtcOffsetMinutes(Now()); }
  void Publish(const std::string& name, const char* leaf, const std::string& payload, bool retain) {
    const std::string topic = "orb/" + name + "/" + leaf;
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), retain ? 1 : 0,
                      retain);
  }
  void PublishLive(const std::string& name, double wbgt) {
    MeasurementRecord r;
    r.Measuring = 1;
    r.WbgtOutdoor = static_cast<float>(wbgt);
    r.WbgtIndoor = static_cast<float>(wbgt - 1.3);
    r.AirTemp = static_cast<float>(wbgt + 3.4);
    r.Humidity = 62;
    r.GlobeTemp = static_cast<float>(wbgt + 7.9);
    r.AbsHumidity = 14.2f;
    r.DewPoint = 19.6f;
    r.Missing = kAllFieldsMissing;
    for (float MeasurementRecord::*f : {&MeasurementRecord::AirTemp, &MeasurementRecord::Humidity,
                                        &MeasurementRecord::GlobeTemp, &MeasurementRecord::WbgtOutdoor,
                                        &MeasurementRecord::WbgtIndoor, &MeasurementRecord::AbsHumidity,
                                        &MeasurementRecord::DewPoint}) {
      r.SetMissing(f, false);
    }
    if (const auto payload = LivePayload(r, HeatStressSettings{}, Now(), Offset())) Publish(name, "live", *payload, false);
  }

  mosquitto* mosq_ = nullptr;
  std::mutex mutex_;
  std::map<std::string, double> wbgt_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A program of ours, its output into a file.
class Program {
 public:
  Program(std::vector<std::string> args, const std::filesystem::path& output)
      : pid_(std::max<pid_t>(0, test::SpawnProgram(std::move(args), output.string(), O_TRUNC))) {}
  ~Program() { Stop(); }
  bool Running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, &status_, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

struct HttpAnswer {
  int Status = 0;  // 0: no answer (the connection was closed or timed out)
  std::string Head;
  std::string Body;
};

// A connection to the office's page on this computer, with the given socket timeout (SO_RCVTIMEO
// or SO_SNDTIMEO) in seconds; -1 when it cannot be made.
int ConnectLoopback(int port, int timeoutOption, int seconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, timeoutOption, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the bytes as they are and reads the answer until the server closes.
HttpAnswer Ask(int port, const std::string& request) {
  HttpAnswer answer;
  const int fd = ConnectLoopback(port, SO_RCVTIMEO, 5);
  if (fd < 0) return answer;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // refused before the end: what it answered is read below
    sent += static_cast<std::size_t>(n);
  }
  std::string text;
  char buffer[4096];
  // Until the server closes, or the whole answer is in (it may keep the connection for another).
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    const std::size_t head = text.find("\r\n\r\n");
    const std::size_t length = text.find("Content-Length: ");
    if (head != std::string::npos && length != std::string::npos && length < head &&
        text.size() >= head + 4 + std::stoul(text.substr(length + 16))) {
      break;
    }
  }
  ::close(fd);
  if (text.starts_with("HTTP/1.1 ") && text.size() >= 12) answer.Status = std::stoi(text.substr(9, 3));
  const std::size_t end = text.find("\r\n\r\n");
  answer.Head = text.substr(0, end);
  if (end != std::string::npos) answer.Body = text.substr(end + 4);
  return answer;
}

std::string Get(const std::string& target, const std::string& moreHeaders = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + moreHeaders + "\r\n";
}

class SiteWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webPort_ = test::FreeLoopbackPort();
    folder_.Write("Site.ini", "[Broker]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(broker_.Port()) +
                                  "\r\n[Web]\r\nListen=127.0.0.1:" + std::to_string(webPort_) +
                                  "\r\nTokenFile=web-token.txt\r\n");
    folder_.Write("web-token.txt", kToken + "\n");
    ::chmod((folder_.Path() / "web-token.txt").c_str(), 0600);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    office_ = std::make_unique<Program>(
        std::vector<std::string>{ORB_SITE_PATH, "--data-dir", folder_.Path().string()}, folder_.Path() / "office.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!test::PortAccepts(webPort_) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(test::PortAccepts(webPort_)) << ReadFile(folder_.Path() / "office.log");
  }
  std::string Cookie() const { return "Cookie: orb_site_token=" + kToken + "\r\n"; }
  std::string OfficeLog() const { return ReadFile(folder_.Path() / "office.log"); }

  test::TempFolder folder_;
  test::MosquittoBroker broker_{folder_.Path() / "broker"};
  int webPort_ = 0;
  std::unique_ptr<Program> office_;
};

TEST_F(SiteWebTest, RequestsWithoutTheTokenAndHostileRequestsAreRefusedAndTheOfficeGoesOn) {
  Stations stations(broker_.Port());
  stations.Set("hall-2", 26.5);
  std::string headers200;
  for (int i = 0; i < 200; ++i) headers200 += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
  // Each line within httplib's bound of a line, together past the bound of a request's head.
  std::string headersPastTheBound;
  for (int i = 0; i < 6; ++i) headersPastTheBound += "X-Big-" + std::to_string(i) + ": " + std::string(4000, 'g') + "\r\n";
  struct Case {
    std::string Name;
    std::string Request;
    std::vector<int> Statuses;  // any of these
    bool Ours;                   // our page in words, with the security headers
  } cases[] = {
      {"no token", Get("/"), {401}, true},
      {"no token, the events", Get("/events"), {401}, true},
      {"wrong token in the address", Get("/?token=not-the-token-0123456789"), {403}, true},
      {"wrong cookie", Get("/", "Cookie: orb_site_token=not-the-token-0123456789\r\n"), {403}, true},
      {"a token's first part", Get("/?token=" + kToken.substr(0, 20)), {403}, true},
      {"POST", "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n" + Cookie() + "\r\n", {405}, true},
      {"DELETE", "DELETE / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + Cookie() + "\r\n", {405}, true},
      {"POST with a body", "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5000\r\n\r\n" +
                               std::string(5000, 'b'), {405, 413}, false},
      {"long path", Get("/" + std::string(9000, 'a'), Cookie()), {414}, true},
      {"long path within httplib's bound", Get("/" + std::string(4000, 'a'), Cookie()), {414}, true},
      {"one huge header", Get("/", "X-Huge: " + std::string(10000, 'h') + "\r\n" + Cookie()), {400, 431}, true},
      {"many headers", Get("/", headers200 + Cookie()), {431}, true},
      {"header lines past the head's bound", Get("/", headersPastTheBound + Cookie()), {431}, true},
      {"bad percent-encoding", Get("/%zz", Cookie()), {400}, true},
      {"overlong UTF-8", Get("/station?s=%C0%AF", Cookie()), {400}, true},
      {"a NUL", Get("/station?s=a%00b", Cookie()), {400}, true},
      {"not HTTP", std::string("\x16\x03\x01\x02\x00 garbage\r\n\r\n", 17), {0, 400}, false},
      {"no path", "GET\r\n\r\n", {0, 400}, false},
      {"unknown page", Get("/../../etc/passwd", Cookie()), {404}, true},
      {"unknown station", Get("/station?s=nobody", Cookie()), {404}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const HttpAnswer a = Ask(webPort_, c.Request);
    EXPECT_NE(std::find(c.Statuses.begin(), c.Statuses.end(), a.Status), c.Statuses.end()) << a.Status << "\n" << a.Head;
    if (c.Ours) {
      EXPECT_NE(a.Head.find("X-Frame-Options: DENY"), std::string::npos) << a.Head;
      EXPECT_NE(a.Body.find("<h1>"), std::string::npos) << a.Body;
    }
    EXPECT_EQ(a.Body.find(kToken), std::string::npos);
    EXPECT_EQ(a.Head.find("Set-Cookie"), std::string::npos);
  }
  // The token lets in, once in the address, then by its cookie; and the office is still there.
  const HttpAnswer in = Ask(webPort_, Get("/?token=" + kToken));
  EXPECT_EQ(in.Status, 303);
  EXPECT_NE(in.Head.find("Set-Cookie: orb_site_token=" + kToken + "; Path=/"), std::string::npos) << in.Head;
  EXPECT_NE(in.Head.find("Location: /\r\n"), std::string::npos) << in.Head;
  HttpAnswer page;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (page.Body.find(">hall-2<") == std::string::npos && std::chrono::steady_clock::now() < end) {
    page = Ask(webPort_, Get("/", Cookie()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("<tr class=\"lv2\"><th scope=\"row\"><a href=\"/station?s=hall-2\">hall-2</a></th><td data-label=\"レベル\">警戒</td>"),
            std::string::npos)
      << page.Body;
  EXPECT_NE(page.Head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  // The station's own page: its values and the chart of its last hour, drawn by the office.
  const HttpAnswer station = Ask(webPort_, Get("/station?s=hall-2", Cookie()));
  EXPECT_EQ(station.Status, 200);
  EXPECT_NE(station.Body.find("<h1>hall-2</h1>"), std::string::npos) << station.Body;
  EXPECT_NE(station.Body.find("<svg"), std::string::npos);
  const HttpAnswer state = Ask(webPort_, Get("/state.json", Cookie()));
  EXPECT_EQ(nlohmann::json::parse(state.Body)["rows"][0]["station"], "hall-2");
  EXPECT_TRUE(office_->Running());
  // The log says the page is open and where, never the token.
  EXPECT_NE(OfficeLog().find("携帯向けのページを開きました: http://127.0.0.1:" + std::to_string(webPort_)), std::string::npos)
      << OfficeLog();
  EXPECT_EQ(OfficeLog().find(kToken), std::string::npos);
}

// Pages kept live are bounded: one more than the bound is told to come back later, and a page
// that goes away makes room again.
// Header lines without end, each within httplib's bound of a line, from clients without the token:
// the office stops reading each after a request head's worth (it kept every line before, gigabytes
// of them in seconds), and the next visitor is answered as usual.
TEST_F(SiteWebTest, AHeadWithoutEndIsCutOffAndTheOfficeAnswersTheNextVisitor) {
  constexpr std::size_t kFlood = 64u << 20;  // far beyond what the system's buffers hold
  const std::string line = "X-Flood: " + std::string(4000, 'f') + "\r\n";
  std::string block;
  for (int i = 0; i < 16; ++i) block += line;
  std::vector<std::thread> clients;
  std::vector<std::size_t> sent(4, 0);
  for (std::size_t c = 0; c < sent.size(); ++c) {
    clients.emplace_back([&, c] {
      const int fd = ConnectLoopback(webPort_, SO_SNDTIMEO, 10);
      if (fd < 0) return;
      const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      while (sent[c] < kFlood) {
        const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) break;  // the office closed the connection (or stopped reading it)
        sent[c] += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  for (std::thread& t : clients) t.join();
  for (std::size_t c = 0; c < sent.size(); ++c) {
    EXPECT_LT(sent[c], kFlood) << "client " << c << ": the office read " << sent[c] << " bytes of one request's head";
  }
  EXPECT_TRUE(office_->Running());
  EXPECT_EQ(Ask(webPort_, Get("/", Cookie())).Status, 200);
}

TEST_F(SiteWebTest, OneLivePageMoreThanTheBoundGets503) {
  const auto open = [&] {
    const int fd = ConnectLoopback(webPort_, SO_RCVTIMEO, 5);
    EXPECT_GE(fd, 0) << "the page's server refused the connection";
    const std::string request = Get("/events", Cookie());
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Its answer has begun: the stream is counted.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    return fd;
  };
  std::vector<int> streams;
  for (int i = 0; i < 256; ++i) streams.push_back(open());
  const HttpAnswer refused = Ask(webPort_, Get("/events", Cookie()));
  EXPECT_EQ(refused.Status, 503);
  EXPECT_NE(refused.Head.find("Retry-After: 30"), std::string::npos) << refused.Head;
  EXPECT_NE(refused.Body.find("多すぎます"), std::string::npos);
  // Pages (not streams) are still answered.
  EXPECT_EQ(Ask(webPort_, Get("/state.json", Cookie())).Status, 200);
  ::close(streams.back());
  streams.pop_back();
  // The office notices the gone page at its next event (within a second).
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  streams.push_back(open());
  for (const int fd : streams) ::close(fd);
  EXPECT_TRUE(office_->Running());
}

// The page is not opened when its token file is open to other users, nor on an address that is
// not this computer's; the office still starts, and its log says why in words, never the token.
TEST(SiteWebRefusal, AnUnsafeTokenFileOrABadAddressKeepsThePageShutAndSaysSo) {
  struct Case {
    std::string Listen;
    unsigned Mode;
    std::string Says;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(test::FreeLoopbackPort()), 0644, "chmod 600"},
      {"192.0.2.1:" + std::to_string(test::FreeLoopbackPort()), 0600, "待ち受けできません"},  // not ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Listen);
    test::TempFolder folder;
    folder.Write("Site.ini", "[Web]\r\nListen=" + c.Listen + "\r\nTokenFile=web-token.txt\r\n");
    folder.Write("web-token.txt", kToken + "\n");
    ::chmod((folder.Path() / "web-token.txt").c_str(), c.Mode);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Program office({ORB_SITE_PATH, "--data-dir", folder.Path().string()}, folder.Path() / "office.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadFile(folder.Path() / "office.log").find(c.Says) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string log = ReadFile(folder.Path() / "office.log");
    EXPECT_NE(log.find(c.Says), std::string::npos) << log;
    EXPECT_NE(log.find("ページは開きません"), std::string::npos) << log;
    EXPECT_EQ(log.find(kToken), std::string::npos);
    EXPECT_TRUE(office.Running());
    const int port = std::stoi(c.Listen.substr(c.Listen.find(':') + 1));
    EXPECT_FALSE(test::PortAccepts(port));
  }
}

// With a certificate the page is HTTPS only, and its cookie is sent back only over HTTPS.
TEST(SiteWebHttps, WithACertificateThePageIsServedOverTlsOnly) {
  test::TempFolder folder;
  const test::TestCertificates certificates = test::MakeTestCertificates(folder.Path() / "tls", "IP:127.0.0.1");
  ::chmod(certificates.ServerKey.c_str(), 0600);
  const int port = test::FreeLoopbackPort();
  folder.Write("Site.ini", "[Web]\r\nListen=127.0.0.1:" + std::to_string(port) + "\r\nTokenFile=web-token.txt\r\nCertFile=" +
                               certificates.ServerCertificate.string() + "\r\nKeyFile=" + certificates.ServerKey.string() +
                               "\r\n");
  folder.Write("web-token.txt", kToken + "\n");
  ::chmod((folder.Path() / "web-token.txt").c_str(), 0600);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Program office({ORB_SITE_PATH, "--data-dir", folder.Path().string()}, folder.Path() / "office.log");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string opened = "携帯向けのページを開きました: https://127.0.0.1:" + std::to_string(port) + "/";
  while (ReadFile(folder.Path() / "office.log").find(opened) == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(test::PortAccepts(port)) << ReadFile(folder.Path() / "office.log");
  EXPECT_NE(ReadFile(folder.Path() / "office.log").find("https://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);
  const auto head = folder.Path() / "head.txt";
  EXPECT_EQ(test::RunProgram({CURL_PATH, "-s", "-o", "/dev/null", "-D", head.string(), "--cacert",
                              certificates.Ca.string(), "https://127.0.0.1:" + std::to_string(port) + "/?token=" + kToken}),
            0);
  const std::string answer = ReadFile(head);
  EXPECT_NE(answer.find("HTTP/1.1 303"), std::string::npos) << answer;
  EXPECT_NE(answer.find("HttpOnly; SameSite=Strict; Secure"), std::string::npos) << answer;
  // Plain HTTP on the same port gets no page.
  EXPECT_EQ(Ask(port, Get("/?token=" + kToken)).Status, 0);
  EXPECT_TRUE(office.Running());
}

// Headless Chromium through web_browser.py, one command a line.
class Browser {
 public:
  Browser(const std::string& url, int width, int height) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{PYTHON3_PATH, ORB_WEB_BROWSER_SCRIPT, CHROMIUM_PATH, url, std::to_string(width),
                                  std::to_string(height)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Browser() {
    Send("quit");
    ::close(to_);
    ::close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // The next line it says, or "" after the timeout.
  std::string Line(int timeoutMs = 40000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (const std::size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      pollfd p{from_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void Send(const std::string& command) {
    const std::string line = command + "\n";
    [[maybe_unused]] const ssize_t n = ::write(to_, line.data(), line.size());
  }
  std::string Ask(const std::string& command) {
    Send(command);
    return Line();
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

// A JavaScript test of the station's row in the page's table.
std::string RowIs(const std::string& station, const std::string& condition) {
  return "(function(){var r=Array.from(document.querySelectorAll('#rows tr')).find(function(t){return "
         "t.querySelector('th').textContent===" +
         nlohmann::json(station).dump() + ";});return !!r&&(" + condition + ");})()";
}

TEST_F(SiteWebTest, BrowserShowsBothStationsALevelChangeWithoutReloadAStoppedStationGreyAlsoWithoutJavaScript) {
  if (std::string(CHROMIUM_PATH).empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  Stations stations(broker_.Port());
  stations.Set("hall-2", 26.5);           // 警戒
  stations.Set("第1グラウンド", 22.0);  // 注意
  Browser browser("http://127.0.0.1:" + std::to_string(webPort_) + "/?token=" + kToken, 390, 844);
  ASSERT_EQ(browser.Line(), "ready");

  EXPECT_EQ(browser.Ask("wait 10 " + RowIs("hall-2", "r.cells[1].textContent==='警戒'&&r.className==='lv2'")).substr(0, 2),
            "ok");
  EXPECT_EQ(browser.Ask("wait 5 " + RowIs("第1グラウンド", "r.cells[1].textContent==='注意'&&r.className==='lv3'")).substr(0, 2),
            "ok");
  // The token has left the address bar, and the page is kept live by its event stream.
  EXPECT_EQ(browser.Ask("eval location.href"), "value " + nlohmann::json("http://127.0.0.1:" + std::to_string(webPort_) + "/").dump());
  EXPECT_EQ(browser.Ask("wait 5 document.getElementById('updates').childNodes.length>0").substr(0, 2), "ok");
  browser.Ask("eval window.orbMark=42");

  stations.Set("hall-2", 31.6);  // 危険
  const std::string changed = browser.Ask("wait 2 " + RowIs("hall-2", "r.cells[1].textContent==='危険'&&r.className==='lv0'"));
  EXPECT_EQ(changed.substr(0, 2), "ok") << changed;
  std::printf("level change on the page after %s ms\n", changed.substr(3).c_str());
  EXPECT_EQ(browser.Ask("eval window.orbMark"), "value 42");  // the same document: no reload
  // Danger first, as the office's table.
  EXPECT_EQ(browser.Ask("eval document.querySelector('#rows tr th').textContent"), "value \"hall-2\"");

  stations.Stop("第1グラウンド");
  const std::string grey = browser.Ask(
      "wait 3 " + RowIs("第1グラウンド", "r.className==='stale'&&r.cells[1].textContent==='データなし'&&"
                                         "r.cells[6].textContent==='オフライン'&&getComputedStyle(r.cells[1]).color==='rgb(128, 128, 128)'"));
  EXPECT_EQ(grey.substr(0, 2), "ok") << grey;
  EXPECT_EQ(browser.Ask("eval window.orbMark"), "value 42");
  if (const char* folder = std::getenv("ORB_WEB_SCREENSHOTS")) {
    EXPECT_EQ(browser.Ask("shot " + (std::filesystem::path(folder) / "site_web_phone.png").string()), "ok");
  }
  // With JavaScript off the page carries the table itself and reloads itself (every 5 s).
  EXPECT_EQ(browser.Ask("scripts off"), "ok");
  EXPECT_EQ(browser.Ask("go http://127.0.0.1:" + std::to_string(webPort_) + "/"), "ok");
  EXPECT_EQ(browser.Ask("wait 5 " + RowIs("hall-2", "r.cells[1].textContent==='危険'")).substr(0, 2), "ok");
  stations.Set("hall-2", 26.5);  // 警戒 again
  const std::string reloaded = browser.Ask("wait 9 " + RowIs("hall-2", "r.cells[1].textContent==='警戒'"));
  EXPECT_EQ(reloaded.substr(0, 2), "ok") << reloaded;
  EXPECT_EQ(browser.Ask("scripts on"), "ok");
  EXPECT_EQ(browser.Ask("go http://127.0.0.1:" + std::to_string(webPort_) + "/"), "ok");
  EXPECT_EQ(browser.Ask("wait 5 document.getElementById('updates').childNodes.length>0").substr(0, 2), "ok");
  EXPECT_TRUE(office_->Running());
}

}  // namespace
}  // namespace orb
