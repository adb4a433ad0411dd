#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QTimer>
#include <memory>
#include <vector>
#include "common.h"
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QHttpServer server;
  // Qt HttpServer 6.4 has no streaming response of its own: an event stream is a responder kept
  // open and written to from the event loop's timer.
  std::vector<std::unique_ptr<QHttpServerResponder>> streams;
  server.route("/page", [] { return QString::fromStdString(kPage); });
  server.route("/events", [&](const QHttpServerRequest&, QHttpServerResponder&& responder) {
    responder.writeStatusLine();
    responder.writeHeader("Content-Type", "text/event-stream");
    streams.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
  });
  unsigned long version = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const std::string e = Event(++version);
    for (auto& s : streams) s->writeBody(e.data(), static_cast<qint64>(e.size()));
  });
  timer.start(1000);
  server.listen(QHostAddress::LocalHost, static_cast<quint16>(std::atoi(argv[1])));
  return app.exec();
}
