#pragma once
// orb-monitor --headless: the program core with no window and no display. Collection starts at
// once (with the reconnect), the core's 200 ms and one-second ticks run from timers, and every
// line the communication console would log, and every heat alert, goes to stderr as one
// timestamped line. SIGTERM or SIGINT stops collection and ends the program with code 0, after
// the current writes and the "offline" status. Nothing that needs a window (setpoint writing,
// exports, the review) is reachable.
#include <string>

#include "app/options.h"
#include "common/datetime.h"

namespace orb {

class ProgramCore;

int RunHeadless(int& argc, char** argv, const MonitorOptions& options);

// "yyyy-mm-dd hh:nn:ss text": one line of the headless log, without its line break.
std::string HeadlessLogLine(DayCount time, const std::string& text);
// The heat alert as one line: the level and the WBGT it is taken from (or "データなし"), then
// today's hot minutes and the limits reached.
std::string HeatAlertText(const ProgramCore& core);
// A journal event as a log line: its kind, text and value, and its own time when that is not now.
struct JournalEvent;
std::string JournalLogText(const JournalEvent& event, DayCount now);

}  // namespace orb
