/*
 * Resets the live values and enables polling without calling OpenLink, then loads the saved record
 * and link switches.
 */
#include "core/start_up.h"

#include "core/program_core.h"
#include "monitor/record_switch.h"

namespace orb {

void PrepareToPoll(ProgramCore& core) {
  core.Link.Tag = 0;
  core.Link.LoadPortSettings();
  MeasurementRecord& live = core.Measurements.LiveRecord;
  live.AirTemp = 0;
  live.GlobeTemp = 0;
  // While this is zero, CurrentLevel returns nothing, so the zeroed temperatures yield no heat
  // level.
  live.Measuring = 0;
  core.Cycle.PollEnabled = 1;
  core.MaintenanceMode = false;
}

void LoadRecordAndLinkSwitches(ProgramCore& core) {
  LoadRecordSwitch(core.BaseSetpointPath(), core.Records.SecRec);
  LoadLinkSwitch(core.BaseSetpointPath(), core.Reconnect.AutoReconnect);
}

void PrepareProgramCore(ProgramCore& core) {
  PrepareToPoll(core);
  LoadRecordAndLinkSwitches(core);
}

}  // namespace orb
