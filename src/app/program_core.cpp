/*
 * Builds the parts of the monitor around one port, clock and folder, and passes the calls that
 * start, stop and drive collection on to them. Minute averages flow from Records into Exposure,
 * and UpdateAlert combines that exposure with the level of the live record.
 */
#include "app/program_core.h"

#include <utility>

#include "common/clock.h"

namespace orb {

ProgramCore::ProgramCore(SerialPort& port, const Clock& clock, Prompts& prompts, std::filesystem::path programFolder)
    : clock_(clock),
      programFolder_(std::move(programFolder)),
      Link(port, programFolder_),
      Reconnect(Link, clock),
      Transactions(Link),
      Cycle(Link, Transactions, Measurements, clock),
      Statistics(Measurements, clock),
      Records(Measurements, Statistics, clock, MaintenanceMode, programFolder_),
      Exports(Measurements, prompts),
      Writer(Transactions, Cycle, Setpoints, BaseSetpointPath()) {
  // The settings must be loaded first, because the rebuild below reads HeatSettings.UseIndoor.
  LoadHeatStressSettings(BaseSetpointPath(), HeatSettings);
  // A restart during the day loses none of today's exposure.
  RebuildExposureFromDayFile(Records.MinuteFilePath(clock_.Now()), Exposure, HeatSettings.UseIndoor);
  // The callback captures this, so the object must stay at its address for as long as Records may
  // call it.
  Records.OnMinuteStatistics = [this](DayCount minute, const MeasurementRecord& average) {
    Exposure.AddMinute(minute, SelectedWbgt(average, HeatSettings), average.AirTemp);
  };
}

std::optional<HeatLevel> ProgramCore::CurrentLevel() const {
  if (Measurements.LiveRecord.Measuring == 0) return std::nullopt;
  return LevelOf(SelectedWbgt(Measurements.LiveRecord, HeatSettings), HeatSettings);
}

bool ProgramCore::UpdateAlert() {
  // Without a measurement the alert is updated as AlmostSafe, while the exposure limits still
  // count.
  const std::optional<HeatLevel> level = CurrentLevel();
  return Alert.Update(level.value_or(HeatLevel::AlmostSafe), Exposure.ContinuousLimitReached(),
                      Exposure.DailyLimitPassed());
}

void ProgramCore::MainTimerTimer() {
  Reconnect.Tick();
  Cycle.MainTimerTimer();
}

void ProgramCore::StartCollection() {
  ConnectPort();
  Cycle.PollEnabled = 1;
  Reconnect.Start();
}

// Unlike DisconnectPort, this leaves connectionLatched_ as it is and does not call
// ConnectionLatchChanged.
void ProgramCore::StopCollection() {
  Reconnect.Stop();
  Link.CloseLink();
  Cycle.PollEnabled = 0;
}

void ProgramCore::ConnectPort() {
  Link.LoadPortSettings();
  Link.OpenLink();
  connectionLatched_ = true;
  if (ConnectionLatchChanged) ConnectionLatchChanged();
}

void ProgramCore::DisconnectPort() {
  Link.CloseLink();
  connectionLatched_ = false;
  if (ConnectionLatchChanged) ConnectionLatchChanged();
}

}  // namespace orb
