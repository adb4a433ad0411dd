#include "app/program_core.h"

#include <utility>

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
      Writer(Transactions, Cycle, Setpoints, BaseSetpointPath()) {}

void ProgramCore::MainTimerTimer() {
  Reconnect.Tick();
  Cycle.MainTimerTimer();
}

void ProgramCore::StartCollection() {
  ConnectPort();
  Cycle.PollEnabled = 1;
  Reconnect.Start();
}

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
