#include "core/program_core.h"

#include <utility>

#include "common/clock.h"
#include "common/filewrite.h"
#include "publish/payloads.h"

namespace orb {

ProgramCore::ProgramCore(SerialPort& port, const Clock& clock, Prompts& prompts, std::filesystem::path programFolder)
    : clock_(clock),
      programFolder_(std::move(programFolder)),
      noData_(clock),
      Link(port, programFolder_),
      Reconnect(Link, clock),
      Transactions(Link, clock),
      Cycle(Link, Transactions, Measurements, clock),
      Statistics(Measurements, clock),
      Records(Measurements, Statistics, clock, MaintenanceMode, programFolder_),
      Exports(Measurements, prompts),
      Writer(Transactions, Cycle, Setpoints, BaseSetpointPath()) {
  // The key goes into the frame logs only as stars.
  Writer.KeyChosen = [this](const std::string& key) { Link.WriteKey = key; };
  Exports.DialogFolder = Records.RecordFolder();
  LoadHeatStressSettings(BaseSetpointPath(), HeatSettings);
  // A restart during the day loses none of today's exposure.
  RebuildExposureFromDayFile(Records.MinuteFilePath(clock_.Now()), Exposure, HeatSettings.UseIndoor, clock_.Now(),
                             [this](const std::string& line) { startupLog_.push_back(line); });
  Records.OnProblemChanged = [this](const std::optional<RecordProblem>& problem) {
    // Once when the rows stop going to disk, once when they go again.
    if (problem) lastRecordProblem_ = *problem;
    Log(problem ? RecordProblemText(*problem) : "記録を再開しました (" + PathToUtf8(lastRecordProblem_.File) + ")");
  };
  Records.OnMinuteStatistics = [this](DayCount minute, const MeasurementRecord& average) {
    Exposure.AddMinute(minute, MeasuredWbgt(average, HeatSettings),
                       average.Has(&MeasurementRecord::AirTemp) ? std::optional<double>(average.AirTemp) : std::nullopt);
    if (Publishing) {
      Publishing->Messages().PostQueued(
          "minute", MinutePayload(minute, LocalUtcOffsetMinutes(minute), MaintenanceMode, Statistics.SampleCount(),
                                  average, Statistics.MaximumRecord(), Statistics.MinimumRecord()));
    }
  };
  const PublishSettings publish = LoadPublishSettings(BaseSetpointPath(), LocalHostName());
  std::string refusal = publish.Refusal;
  if (publish.Enabled()) {
    std::unique_ptr<MqttClient> client = MakeMqttClient(refusal);
    if (client) Publishing = std::make_unique<PublishService>(publish, programFolder_, std::move(client));
  }
  if (!refusal.empty()) {
    publishRefusal_ = "MQTT 送信停止: " + refusal;
    Log(publishRefusal_);  // once, to the console when there is one
  }
}

std::string ProgramCore::PublishStatusText() const {
  return Publishing ? Publishing->Messages().StatusText() : publishRefusal_;
}

void ProgramCore::Log(const std::string& line) {
  if (Link.OnEventLog) Link.OnEventLog(line);
  // Kept for a console that is yet to come, within reason if none ever does.
  else if (startupLog_.size() < 1000) startupLog_.push_back(line);
}

void ProgramCore::FlushStartupLog() {
  if (startupLog_.empty() || !Link.OnEventLog) return;
  std::vector<std::string> lines;
  lines.swap(startupLog_);
  for (const std::string& line : lines) Link.OnEventLog(line);
}

bool ProgramCore::LiveValuesCurrent() const {
  if (Measurements.LiveRecord.Measuring != 0) return true;
  // After a deliberate stop the last values stand as the last ones measured; while the sensor is
  // silent, or the port is lost while collection is wanted, they are old.
  if (!Link.Connected()) return !Reconnect.Wanted();
  return Cycle.PollEnabled != 1;
}

bool ProgramCore::UpdateNoDataAlert() {
  return noData_.Update(Reconnect.Wanted(), Measurements.LiveRecord.Measuring != 0);
}

std::string ProgramCore::LinkStateText() const {
  if (Reconnect.Waiting()) return "reconnecting";
  if (!Link.Connected() || Cycle.PollEnabled != 1) return "stopped";
  return Cycle.SensorAnswering() ? "collecting" : "sensor silent";
}

void ProgramCore::PublishTick() {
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
  const std::optional<RecordProblem>& problem = Records.Problem();
  const std::string recording = problem ? RecordProblemText(*problem) : std::string();
  if (link != lastLinkState_ || recording != lastRecordState_) {
    lastLinkState_ = link;
    lastRecordState_ = recording;
    messages.PostStatus(OnlinePayload(link, now, LocalUtcOffsetMinutes(now), problem ? &recording : nullptr));
  }
  for (const std::string& line : messages.TakeLog()) Log(line);
}

std::optional<HeatLevel> ProgramCore::CurrentLevel() const {
  if (Measurements.LiveRecord.Measuring == 0) return std::nullopt;
  const std::optional<double> wbgt = MeasuredWbgt(Measurements.LiveRecord, HeatSettings);
  if (!wbgt) return std::nullopt;
  return LevelOf(*wbgt, HeatSettings);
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
  FlushStartupLog();
  Reconnect.Tick();
  Cycle.MainTimerTimer();
  PublishTick();
}

void ProgramCore::SecondTick() {
  FlushStartupLog();
  Records.RecordTick();
  Exposure.AdvanceTo(clock_.Now());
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
  Reconnect.Stop();
  Link.CloseLink();
  connectionLatched_ = false;
  if (ConnectionLatchChanged) ConnectionLatchChanged();
}

}  // namespace orb
