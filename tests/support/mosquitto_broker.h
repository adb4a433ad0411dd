#pragma once
// A real Mosquitto broker for integration tests, on a free loopback port, with its configuration,
// password file, persistence and log in a temporary folder (and more listeners when asked, a TLS
// one with certificates made by openssl among them); and a subscriber that keeps every message it
// receives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orb::test {

inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool PortAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Starts a program; its standard output and error go into output (opened with openFlags besides
// write and create) when one is given. Its pid, or -1 when it cannot be started.
inline pid_t SpawnProgram(std::vector<std::string> args, const std::string& output = {}, int openFlags = O_APPEND) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | openFlags, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Runs a program to its end, its output appended to a file; its exit status, or -1.
inline int RunProgram(std::vector<std::string> args, const std::string& output = "/dev/null") {
  const pid_t pid = SpawnProgram(std::move(args), output);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An IPv4 address of this computer other than the loopback, or "" when it has none.
inline std::string NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  freeifaddrs(list);
  return found;
}

#ifdef OPENSSL_PATH
// A certificate authority and a broker certificate signed by it, made with openssl in a folder:
// ca.pem (the authority), server.pem and server.key (for the names given as subjectAltName,
// e.g. "IP:127.0.0.1"), and other-ca.pem, an authority that signed nothing here.
struct TestCertificates {
  std::filesystem::path Ca;
  std::filesystem::path OtherCa;
  std::filesystem::path ServerCertificate;
  std::filesystem::path ServerKey;
};

inline TestCertificates MakeTestCertificates(const std::filesystem::path& folder, const std::string& altNames) {
  std::filesystem::create_directories(folder);
  const auto file = [&](const char* name) { return (folder / name).string(); };
  const std::string log = file("openssl.log");
  std::ofstream(file("server.ext")) << "subjectAltName=" << altNames
                                    << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::vector<std::vector<std::string>> steps = {
      {OPENSSL_PATH, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       file("ca.key"), "-out", file("ca.pem"), "-days", "2", "-subj", "/CN=orb test CA"},
      {OPENSSL_PATH, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       file("other-ca.key"), "-out", file("other-ca.pem"), "-days", "2", "-subj", "/CN=orb other CA"},
      {OPENSSL_PATH, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       file("server.key"), "-out", file("server.csr"), "-subj", "/CN=orb test broker"},
      {OPENSSL_PATH, "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
       "-CAcreateserial", "-out", file("server.pem"), "-days", "2", "-extfile", file("server.ext")},
  };
  for (const std::vector<std::string>& step : steps) {
    if (RunProgram(step, log) != 0) throw std::runtime_error("openssl failed: see " + log);
  }
  return {folder / "ca.pem", folder / "other-ca.pem", folder / "server.pem", folder / "server.key"};
}
#endif

class MosquittoBroker {
 public:
  // user empty: anonymous clients are welcome. port 0: a free one. moreListeners: configuration
  // lines for further listeners, whose ports the broker is awaited on too.
  MosquittoBroker(std::filesystem::path folder, const std::string& user = "", const std::string& password = "",
                  int port = 0, const std::string& moreListeners = "", std::vector<int> morePorts = {})
      : folder_(std::move(folder)), port_(port != 0 ? port : FreeLoopbackPort()), morePorts_(std::move(morePorts)) {
    std::filesystem::create_directories(folder_);
    std::ofstream conf(folder_ / "mosquitto.conf");
    conf << "listener " << port_ << " 127.0.0.1\n";
    // Kept as root: the folder's files are not readable by the broker's own account.
    conf << "user root\n";
    conf << "persistence true\npersistence_location " << folder_.string() << "/\n";
    conf << "log_dest file " << (folder_ / "broker.log").string() << "\nlog_type all\n";
    if (user.empty()) {
      conf << "allow_anonymous true\n";
    } else {
      const std::string file = (folder_ / "passwords").string();
      if (RunProgram({MOSQUITTO_PASSWD_PATH, "-b", "-c", file, user, password}) != 0) {
        throw std::runtime_error("mosquitto_passwd failed");
      }
      conf << "allow_anonymous false\npassword_file " << file << "\n";
    }
    conf << moreListeners;
    conf.close();
    Start();
  }
  ~MosquittoBroker() { Stop(); }
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  int Port() const { return port_; }
  std::string Log() const {
    std::ifstream in(folder_ / "broker.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void Start() {
    pid_ = SpawnProgram({MOSQUITTO_PATH, "-c", (folder_ / "mosquitto.conf").string()});
    if (pid_ < 0) throw std::runtime_error("cannot start mosquitto");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<int> ports = morePorts_;
    ports.push_back(port_);
    for (const int port : ports) {
      while (!PortAccepts(port)) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("mosquitto does not listen");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  std::filesystem::path folder_;
  int port_;
  std::vector<int> morePorts_;
  pid_t pid_ = 0;
};

struct ReceivedMessage {
  std::string Topic;
  std::string Payload;
  bool Retained = false;
};

// Subscribes to everything under a filter with QoS 1; a persistent session, so that what is
// published while it reconnects after a broker restart is kept for it.
class TestSubscriber {
 public:
  TestSubscriber(int port, const std::string& filter, const std::string& user = "", const std::string& password = "")
      : filter_(filter) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new("orb-test-subscriber", false, this);
    if (!user.empty()) mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<TestSubscriber*>(self)->filter_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<TestSubscriber*>(self)->subscribed_ = true;
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* me = static_cast<TestSubscriber*>(self);
      const std::lock_guard lock(me->mutex_);
      me->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
    });
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) throw std::runtime_error("subscriber");
    mosquitto_loop_start(mosq_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!subscribed_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!subscribed_) throw std::runtime_error("subscriber not subscribed");
  }
  ~TestSubscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  TestSubscriber(const TestSubscriber&) = delete;
  TestSubscriber& operator=(const TestSubscriber&) = delete;

  // Waits until the broker has taken every acknowledgement this subscriber sent so far: it
  // publishes a mark to a topic under its own filter and waits for it to come back. The broker
  // reads a connection in order, so the acknowledgements of earlier messages are processed by
  // then. A persistent broker stopped before that would deliver those messages again after its
  // restart (at least once, as QoS 1 allows), which a test of the publisher must not mistake for
  // a duplicate of its own.
  bool Settle(const std::string& topic, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const std::string mark = "settled-" + std::to_string(++settles_);
    if (mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(mark.size()), mark.data(), 1, false) !=
        MOSQ_ERR_SUCCESS) {
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      for (const ReceivedMessage& m : On(topic)) {
        if (m.Payload == mark) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::vector<ReceivedMessage> On(const std::string& topic) const {
    const std::lock_guard lock(mutex_);
    std::vector<ReceivedMessage> out;
    for (const ReceivedMessage& m : messages_) {
      if (m.Topic == topic) out.push_back(m);
    }
    return out;
  }

 private:
  std::string filter_;
  mosquitto* mosq_ = nullptr;
  std::atomic<bool> subscribed_{false};
  int settles_ = 0;
  mutable std::mutex mutex_;
  std::vector<ReceivedMessage> messages_;
};

}  // namespace orb::test
