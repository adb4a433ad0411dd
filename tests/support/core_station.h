#pragma once
// The program core on the real serial port class, as the program runs it, for integration tests
// against the simulated sensor: the 200 ms and one-second ticks (and the alert check the window
// makes at each tick) driven by hand on a clock the test moves. Each tick waits a little for its
// reply, so a slow machine makes a test slower, never different; a reply that does not come (a
// fault) costs that little wait.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "core/program_core.h"
#include "link/qt_serial_port.h"
#include "support/fake_prompts.h"

namespace orb::test {

struct CoreStation {
  CoreStation(const std::filesystem::path& folder, TestClock& clock)
      : clock_(clock), core(port, clock, prompts, folder) {
    core.Link.OnEventLog = [this](const std::string& line) { Log.push_back(line); };
  }
  ~CoreStation() { core.StopCollection(); }
  CoreStation(const CoreStation&) = delete;
  CoreStation& operator=(const CoreStation&) = delete;

  // Ticks until the clock reaches `until`; eachTick, if given, sees the time before each tick.
  void RunUntil(const DateTimeFields& until, const std::function<void(const DateTimeFields&)>& eachTick = {},
                int replyWaitMs = 3000) {
    const DayCount end = EncodeDateTime(until);
    while (clock_.Now() < end - 1e-9) {
      if (eachTick) eachTick(DecodeDateTime(clock_.Now()));
      core.MainTimerTimer();
      // A reply is awaited only when this tick asked for one.
      const bool asked = core.Link.Connected() && core.Cycle.PollEnabled == 1;
      QElapsedTimer waited;
      waited.start();
      do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      } while (asked && core.Transactions.ReplyReceived != 1 && waited.elapsed() < replyWaitMs);
      clock_.AdvanceSeconds(0.2);
      core.UpdateAlert();  // as the main window does at each tick
      if (++ticks_ % 5 == 0) core.SecondTick();
    }
  }

  TestClock& clock_;
  QtSerialPort port;
  FakePrompts prompts;
  ProgramCore core;
  // What the communication console would show.
  std::vector<std::string> Log;
  int ticks_ = 0;
};

}  // namespace orb::test
