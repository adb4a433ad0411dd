#include "site/web_server.h"

#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>

#include "common/filewrite.h"
#include <vector>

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
    auto tls = std::make_unique<httplib::SSLServer>(settings_.CertFile.c_str(), settings_.KeyFile.c_str());
    if (!tls->is_valid()) {
      return "携帯向けのページ: 証明書 " + PathToUtf8(settings_.CertFile) + " か秘密鍵 " + PathToUtf8(settings_.KeyFile) +
             " が読めません。ページは開きません";
    }
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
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
