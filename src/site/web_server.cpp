#include "site/web_server.h"

#include <httplib.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>

#include <vector>

#include "common/filewrite.h"

namespace orb {
namespace {

// httplib's own pool queues every accepted connection without end; this one holds at most
// maxWaiting, and the accepting thread waits (the system's backlog then fills) until a thread is free.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(int threads, int maxWaiting) : maxWaiting_(static_cast<std::size_t>(maxWaiting)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return jobs_.size() < maxWaiting_ || shutdown_; });
    jobs_.push_back(std::move(fn));
    work_.notify_one();
  }
  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    work_.notify_all();
    space_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      space_.notify_one();
      fn();
    }
  }

  std::size_t maxWaiting_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable space_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool shutdown_ = false;
};

// What one request may read before its head has ended: its line and its headers within their
// bounds, and their line ends. httplib bounds each line, not how many there are, and keeps every
// header it reads: without this a client could make the office hold gigabytes before any answer.
constexpr std::size_t kMaxRequestHeadBytes = kMaxTargetBytes + kMaxHeaderBytes + 1024;
// A refused connection is read on for a moment after the answer, so that the client reads the
// answer rather than a reset for the bytes it was still sending.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;

// A connection as httplib reads and writes it: a plain socket or TLS over it, each request's
// reading bounded by kMaxRequestHeadBytes (no request here has a body). The socket is blocking
// with the server's timeouts on it, so that no read, write or handshake waits for ever.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(int sock, SSL* ssl, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), ssl_(ssl), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  // A new request begins: its head may take the whole bound again.
  void NextRequest() { used_ = 0; }
  bool Exceeded() const { return exceeded_; }
  // Whether another request comes within the wait (bytes already here, or arriving).
  bool WaitForRequest(int timeoutMs) const { return (ssl_ != nullptr && SSL_pending(ssl_) > 0) || Poll(POLLIN, timeoutMs); }

  bool is_readable() const override { return WaitForRequest(readTimeoutMs_); }
  bool is_writable() const override { return Poll(POLLOUT, writeTimeoutMs_); }
  ssize_t read(char* ptr, size_t size) override {
    if (used_ >= kMaxRequestHeadBytes) {
      exceeded_ = true;
      return -1;
    }
    size = std::min(size, kMaxRequestHeadBytes - used_);
    if (!is_readable()) return -1;
    const ssize_t n = ssl_ != nullptr ? SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)))
                                      : ::recv(sock_, ptr, size, 0);
    if (n > 0) used_ += static_cast<std::size_t>(n);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ssl_ != nullptr ? SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)))
                           : ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  int socket() const override { return sock_; }

 private:
  bool Poll(short events, int timeoutMs) const {
    pollfd p{sock_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP)) != 0;
  }
  void Address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* a = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(sock_, a, &length) : ::getsockname(sock_, a, &length)) != 0) return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(a, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  int sock_;
  SSL* ssl_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  std::size_t used_ = 0;
  bool exceeded_ = false;
};

// The connection whose request is being answered on this thread, for the answers httplib makes
// itself (a head cut off at the bound is a 431, not its plain 400).
thread_local const BoundedStream* tServing = nullptr;

// The server (plain, or TLS with httplib's context) that reads every connection through a
// BoundedStream: httplib's own loop over a connection's requests, with a stream of ours.
template <typename Base>
class BoundedServer final : public Base {
 public:
  using Base::Base;
  int ReadTimeoutMs() const { return static_cast<int>(this->read_timeout_sec_ * 1000 + this->read_timeout_usec_ / 1000); }

 private:
  bool process_and_close_socket(int sock) override {
    const int readMs = ReadTimeoutMs();
    const int writeMs = static_cast<int>(this->write_timeout_sec_ * 1000 + this->write_timeout_usec_ / 1000);
    // The socket's own timeouts bound the TLS handshake and every read and write under TLS.
    const timeval readTimeout{static_cast<time_t>(readMs / 1000), static_cast<suseconds_t>(readMs % 1000 * 1000)};
    const timeval writeTimeout{static_cast<time_t>(writeMs / 1000), static_cast<suseconds_t>(writeMs % 1000 * 1000)};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &writeTimeout, sizeof writeTimeout);
    SSL* ssl = nullptr;
    if constexpr (std::is_same_v<Base, httplib::SSLServer>) {
      ssl = SSL_new(this->ssl_context());
      if (ssl == nullptr || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
        if (ssl != nullptr) SSL_free(ssl);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
      }
    }
    BoundedStream stream(sock, ssl, readMs, writeMs);
    tServing = &stream;
    bool ok = true;
    const int keepAliveMs = static_cast<int>(this->keep_alive_timeout_sec_ * 1000);
    for (std::size_t left = this->keep_alive_max_count_; left > 0 && this->svr_sock_ != INVALID_SOCKET; --left) {
      // Waited for in short steps, so that a server that stops is not held by an idle connection.
      bool next = false;
      for (int waited = 0; waited < keepAliveMs && this->svr_sock_ != INVALID_SOCKET && !next; waited += 100) {
        next = stream.WaitForRequest(100);
      }
      if (!next) break;
      stream.NextRequest();
      bool closed = false;
      ok = this->process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed || stream.Exceeded()) break;
    }
    tServing = nullptr;
    if (stream.Exceeded()) {
      // The answer is out; what the client still sends is read and dropped for a moment, then the
      // connection closes without a reset that would lose the answer.
      ::shutdown(sock, SHUT_WR);
      char sink[4096];
      std::size_t drained = 0;
      for (ssize_t n; drained < kMaxDrainBytes && stream.WaitForRequest(200) &&
                      (n = ssl != nullptr ? SSL_read(ssl, sink, sizeof sink) : ::recv(sock, sink, sizeof sink, 0)) > 0;) {
        drained += static_cast<std::size_t>(n);
      }
    }
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }
};

void Send(const WebResponse& answer, httplib::Response& res) {
  res.status = answer.Status;
  for (const auto& [key, value] : SecurityHeaders()) res.set_header(key, value);
  for (const auto& [key, value] : answer.Headers) res.set_header(key, value);
  if (!answer.Stream) res.set_content(answer.Body, answer.ContentType);
}

}  // namespace

WebServer::WebServer(WebSettings settings, std::string token) : settings_(std::move(settings)), token_(std::move(token)) {}

WebServer::~WebServer() { Stop(); }

std::string WebServer::Address() const {
  const bool v6 = settings_.Host.find(':') != std::string::npos;
  return std::string(settings_.Https() ? "https://" : "http://") + (v6 ? "[" + settings_.Host + "]" : settings_.Host) +
         ":" + std::to_string(settings_.Port) + "/";
}

std::string WebServer::Start() {
  if (settings_.Https()) {
    auto tls = std::make_unique<BoundedServer<httplib::SSLServer>>(settings_.CertFile.c_str(), settings_.KeyFile.c_str());
    if (!tls->is_valid()) {
      return "携帯向けのページ: 証明書 " + PathToUtf8(settings_.CertFile) + " か秘密鍵 " + PathToUtf8(settings_.KeyFile) +
             " が読めません。ページは開きません";
    }
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<BoundedServer<httplib::Server>>();
  }
  httplib::Server& s = *server_;
  s.new_task_queue = [] { return new BoundedPool(kWorkers, kMaxWaiting); };
  // httplib listens with a backlog of 5: a few phones opening the page at once would have their
  // connections dropped by the system and retried a second later. The listening socket is taken
  // here (with the option httplib would set) and listened on again with a longer backlog below.
  s.set_socket_options([this](int fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_ = fd;
  });
  s.set_read_timeout(kTimeoutSeconds, 0);
  s.set_write_timeout(kTimeoutSeconds, 0);
  s.set_keep_alive_timeout(kTimeoutSeconds);
  s.set_keep_alive_max_count(100);
  s.set_payload_max_length(kMaxBodyBytes);
  s.set_tcp_nodelay(true);  // httplib writes the head and the body apart: no waiting on the first's acknowledgement
  // The answers httplib makes itself (a request it cannot read, a head past the bound) are pages in
  // words with the security headers too; ours already have their page.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (tServing != nullptr && tServing->Exceeded()) res.status = 431;
    const char* why = res.status == 431   ? "リクエストのヘッダーが大きすぎます"
                      : res.status == 414 ? "アドレスが長すぎます"
                      : res.status == 413 ? "このページはデータを受け取りません"
                                          : "リクエストを読めません";
    Send(RefusalResponse(res.status, why), res);
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Every request is answered before httplib would read a body: nothing the page serves takes one.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    WebRequest request;
    request.Method = req.method;
    request.Target = req.target;
    request.Cookie = req.get_header_value("Cookie");
    for (const auto& [key, value] : req.headers) request.HeaderBytes += key.size() + value.size() + 4;
    const std::shared_ptr<const WebSnapshot> snapshot = Current();
    const WebSnapshot empty;
    WebResponse answer = AnswerWebRequest(request, snapshot ? *snapshot : empty, token_, settings_.Https());
    if (answer.Stream && req.method == "GET") {
      if (streams_.fetch_add(1) >= kMaxStreams) {
        streams_.fetch_sub(1);
        answer = RefusalResponse(503, "いま開かれているページが多すぎます。しばらくしてから開いてください");
        answer.Headers.emplace_back("Retry-After", "30");
        Send(answer, res);
        return httplib::Server::HandlerResponse::Handled;
      }
      Send(answer, res);
      res.set_header("X-Accel-Buffering", "no");
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, last = std::uint64_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            std::shared_ptr<const WebSnapshot> next;
            {
              std::unique_lock lock(mutex_);
              changed_.wait_for(lock, std::chrono::seconds(15),
                                [&] { return stopping_ || (current_ && current_->Version != last); });
              if (stopping_) return false;
              next = current_;
            }
            if (next && next->Version != last) {
              last = next->Version;
              const std::shared_ptr<const std::string> event = StateEvent(next);
              return sink.write(event->data(), event->size());
            }
            static constexpr char kPing[] = ": ping\n\n";  // keeps the connection, shows a gone browser
            return sink.write(kPing, sizeof kPing - 1);
          },
          [this](bool) { streams_.fetch_sub(1); });
      return httplib::Server::HandlerResponse::Handled;
    }
    Send(answer, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  errno = 0;
  if (!s.bind_to_port(settings_.Host, settings_.Port)) {
    const int error = errno;
    return "携帯向けのページ: " + settings_.Host + ":" + std::to_string(settings_.Port) + " で待ち受けできません" +
           (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()) + "。ページは開きません";
  }
  if (listening_ >= 0) ::listen(listening_, kBacklog);
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  return {};
}

void WebServer::Publish(std::shared_ptr<const WebSnapshot> snapshot) {
  {
    const std::lock_guard lock(mutex_);
    current_ = std::move(snapshot);
  }
  changed_.notify_all();
}

void WebServer::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (server_) server_->stop();
  if (listener_.joinable()) listener_.join();
}

std::shared_ptr<const WebSnapshot> WebServer::Current() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

std::shared_ptr<const std::string> WebServer::StateEvent(const std::shared_ptr<const WebSnapshot>& snapshot) {
  // Rendered once per snapshot, however many pages are open, and sent from that one copy.
  const std::lock_guard lock(eventMutex_);
  if (!event_ || eventVersion_ < snapshot->Version) {
    event_ = std::make_shared<const std::string>("data: " + RenderStateJson(*snapshot) + "\n\n");
    eventVersion_ = snapshot->Version;
  }
  return event_;
}

}  // namespace orb
