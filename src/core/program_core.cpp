#include "core/program_core.h"

#include <utility>

#include "common/clock.h"
#include "publish/payloads.h"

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
  LoadHeatStressSettings(BaseSetpointPath(), HeatSettings);
  // A restart during the day loses none of today's exposure.
  RebuildExposureFromDayFile(Records.MinuteFilePath(clock_.Now()), Exposure, HeatSettings.UseIndoor);
  Records.OnMinuteStatistics = [this](DayCount minute, const MeasurementRecord& average) {
    Exposure.AddMinute(minute, SelectedWbgt(average, HeatSettings), average.AirTemp);
    if (Publishing) {
      Publishing->Messages().PostQueued(
          "minute", MinutePayload(minute, LocalUtcOffsetMinutes(minute), MaintenanceMode, Statistics.SampleCount(),
                                  average, Statistics.MaximumRecord(), Statistics.MinimumRecord()));
    }
  };
  const PublishSettings publish = LoadPublishSettings(BaseSetpointPath(), LocalHostName());
  if (publish.Enabled()) Publishing = std::make_unique<PublishService>(publish, programFolder_);
  if (!publish.Refusal.empty()) publishRefusal_ = "MQTT 送信停止: " + publish.Refusal;
}

std::string ProgramCore::PublishStatusText() const {
  return Publishing ? Publishing->Messages().StatusText() : publishRefusal_;
}

std::string ProgramCore::LinkStateText() const {
  if (Reconnect.Waiting()) return "reconnecting";
  if (!Link.Connected() || Cycle.PollEnabled != 1) return "stopped";
  return Cycle.SensorAnswering() ? "collecting" : "sensor silent";
}

void ProgramCore::PublishTick() {
  if (!publishRefusal_.empty() && !publishRefusalLogged_ && Link.OnEventLog) {
    publishRefusalLogged_ = true;
    Link.OnEventLog(publishRefusal_);
  }
  if (!Publishing) return;
  Publisher& messages = Publishing->Messages();
  const DayCount now = clock_.Now();
  // Once a second, with each new sample, while it is fresh.
  const MeasurementRecord& newest = Measurements.SampleHistory[0];
  if (newest.Time != lastPublishedSecond_) {
    lastPublishedSecond_ = newest.Time;
    if (std::optional<std::string> live = LivePayload(Measurements.LiveRecord, HeatSettings, now, LocalUtcOffsetMinutes(now))) {
      messages.PostLive(std::move(*live));
    }
  }
  const std::string link = LinkStateText();
  if (link != lastLinkState_) {
    lastLinkState_ = link;
    messages.PostStatus(OnlinePayload(link, now, LocalUtcOffsetMinutes(now)));
  }
  for (const std::string& line : messages.TakeLog()) {
    if (Link.OnEventLog) Link.OnEventLog(line);
  }
}

std::optional<HeatLevel> ProgramCore::CurrentLevel() const {
  if (Measurements.LiveRecord.Measuring == 0) return std::nullopt;
  return LevelOf(SelectedWbgt(Measurements.LiveRecord, HeatSettings), HeatSettings);
}

bool ProgramCore::UpdateAlert() {
  const std::optional<HeatLevel> level = CurrentLevel();
  const bool due = Alert.Update(level.value_or(HeatLevel::AlmostSafe), Exposure.ContinuousLimitReached(),
                                Exposure.DailyLimitPassed());
  if (due && Publishing) {
    const DayCount now = clock_.Now();
    Publishing->Messages().PostQueued("alert", AlertPayload(now, LocalUtcOffsetMinutes(now), level,
                                                            SelectedWbgt(Measurements.LiveRecord, HeatSettings),
                                                            HeatSettings, Exposure));
  }
  return due;
}

void ProgramCore::MainTimerTimer() {
  Reconnect.Tick();
  Cycle.MainTimerTimer();
  PublishTick();
}

void ProgramCore::SecondTick() { Records.RecordTick(); }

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
