/*
 * Serves the page and the event stream from a pool of blocking worker threads that mg_start
 * launches, while main only sleeps to keep the process alive.
 */
#include <civetweb.h>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include "common.h"
int Page(mg_connection* c, void*) {
  mg_printf(c, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %zu\r\n\r\n", kPage.size());
  mg_write(c, kPage.data(), kPage.size());
  return 200;
}
int Events(mg_connection* c, void*) {
  mg_printf(c, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
  for (unsigned long v = 1;; ++v) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string e = Event(v);
    // A failed write is the loop's only way out, and it frees the worker this stream holds.
    if (mg_write(c, e.data(), e.size()) <= 0) break;
  }
  return 200;
}
int main(int, char** argv) {
  const std::string port = std::string("127.0.0.1:") + argv[1];
  // An open stream occupies one worker, so with 8 page connections 264 streams fit.
  const char* options[] = {"listening_ports", port.c_str(), "num_threads", "272", "enable_keep_alive", "yes", "tcp_nodelay", "1", nullptr};
  mg_callbacks callbacks{};
  mg_context* ctx = mg_start(&callbacks, nullptr, options);
  mg_set_request_handler(ctx, "/page$", Page, nullptr);
  mg_set_request_handler(ctx, "/events$", Events, nullptr);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
