#pragma once
// One Qt application object for the whole test program, made on first use (after gtest_main
// has started), on the offscreen platform unless the environment names another.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace orb::test {

template <typename App>
App& QtApp() {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "orb_link_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit, Qt's own globals may already be gone.
  static App* app = new App(argc, argv);
  return *app;
}

// Runs the event loop until the condition holds or the deadline passes; true if it held.
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int deadlineMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace orb::test
