#pragma once
// The office's page served on the site's network (cpp-httplib, HTTPS when a certificate is set).
// It runs on threads of its own: the office only hands it a new snapshot once a second (a pointer
// swap under a mutex), so no page, however slow or hostile, makes the window or the MQTT
// handling wait. Every answer comes from AnswerWebRequest (web_page.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "site/web_page.h"

namespace httplib {
class Server;
}

namespace orb {

class WebServer {
 public:
  // Open event streams (pages kept live) at most; one more is answered 503.
  static constexpr int kMaxStreams = 256;
  // Threads that serve requests: every stream holds one, the rest answer pages.
  static constexpr int kWorkers = kMaxStreams + 16;
  // Connections accepted and waiting for a thread; beyond, the office stops accepting for a while.
  static constexpr int kMaxWaiting = 64;
  static constexpr int kTimeoutSeconds = 10;
  // Connections the system holds for the server until it accepts them.
  static constexpr int kBacklog = 256;
  // httplib reads a body before any handler sees the request; none is used, and none larger is read.
  static constexpr std::size_t kMaxBodyBytes = 1024;

  WebServer(WebSettings settings, std::string token);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds and starts serving; empty when it does, else why not, in words.
  std::string Start();
  // The snapshot every later request and stream reads.
  void Publish(std::shared_ptr<const WebSnapshot> snapshot);
  void Stop();
  // "http://host:port/" (https with a certificate), for the log; never with the token.
  std::string Address() const;

 private:
  std::shared_ptr<const WebSnapshot> Current() const;
  // The event that carries the snapshot ("data: " and its JSON).
  std::shared_ptr<const std::string> StateEvent(const std::shared_ptr<const WebSnapshot>& snapshot);

  WebSettings settings_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int listening_ = -1;  // the listening socket, as httplib made it
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const WebSnapshot> current_;
  bool stopping_ = false;
  std::atomic<int> streams_{0};
  std::mutex eventMutex_;
  std::uint64_t eventVersion_ = 0;
  std::shared_ptr<const std::string> event_;
};

}  // namespace orb
