/*
 * Serves the same two paths with a thread pool, where an open stream keeps its thread because the
 * content provider sleeps between events.
 */
#include <httplib.h>
#include <atomic>
#include <chrono>
#include <thread>
#include "common.h"
int main(int, char** argv) {
  httplib::Server s;
  s.new_task_queue = [] { return new httplib::ThreadPool(272); };
  s.set_tcp_nodelay(true);  // as the office sets it
  s.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
  s.Get("/events", [](const httplib::Request&, httplib::Response& res) {
    // Called again for the next event; v lives in the closure, so each stream counts from 1.
    res.set_chunked_content_provider("text/event-stream", [v = 0ul](std::size_t, httplib::DataSink& sink) mutable {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const std::string e = Event(++v);
      return sink.write(e.data(), e.size());
    });
  });
  s.listen("127.0.0.1", std::atoi(argv[1]));
}
