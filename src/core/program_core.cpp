#include "core/program_core.h"

#include <utility>

#include "common/clock.h"
#include "common/filewrite.h"
#include "common/numtext.h"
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
      Writer(Transactions, Cycle, Setpoints, BaseSetpointPath()),
      Journal(clock, programFolder_ / "Record") {
  // The key goes into the frame logs only as stars.
  Writer.KeyChosen = [this](const std::string& key) { Link.WriteKey = key; };
  Exports.DialogFolder = Records.RecordFolder();
  LoadHeatStressSettings(BaseSetpointPath(), HeatSettings);
  // A restart during the day loses none of today's exposure.
  RebuildExposureFromDayFile(Records.MinuteFilePath(clock_.Now()), Exposure, HeatSettings.UseIndoor, clock_.Now(),
                             [this](const std::string& line) { startupLog_.push_back(line); });
  // A restart does not journal again a limit that today's journal already has for the run in force.
  {
    bool hour = false;
    bool fourHours = false;
    const DayCount today = clock_.Now();
    for (const JournalEvent& event : ReadJournal(JournalFilePath(Journal.RecordFolder(), today), today).Events) {
      hour = hour || event.Kind == journal_kind::kAlarmHour;
      fourHours = fourHours || event.Kind == journal_kind::kAlarmFourHours;
    }
    hourCrossed_ = hour && Exposure.ContinuousLimitReached();
    fourHoursCrossed_ = fourHours && Exposure.DailyLimitPassed();
  }
  Records.OnProblemChanged = [this](const std::optional<RecordProblem>& problem) {
    // The journal keeps the rows' failure and return; they wait for the folder like the rows do.
    if (problem) {
      lastRowsProblem_ = *problem;
      Journal.Add(journal_kind::kRecordFailed, RecordProblemText(*problem), {}, JournalSource);
    } else {
      Journal.Add(journal_kind::kRecordResumed, "記録を再開しました (" + PathToUtf8(lastRowsProblem_.File) + ")", {},
                  JournalSource);
    }
    ReportRecordState();
  };
  Writer.Finished = [this](bool written, const std::string& detail) {
    if (written) Journal.Add(journal_kind::kSetpointsWritten, "センサーへ設定値を書き込みました", {}, JournalSource);
    else Journal.Add(journal_kind::kSetpointsFailed, "センサーへの設定値の書込みに失敗しました: " + detail, {}, JournalSource);
  };
  Records.OnMinuteStatistics = [this](DayCount minute, const MeasurementRecord& average) {
    const std::optional<double> wbgt = MeasuredWbgt(average, HeatSettings);
    Exposure.AddMinute(minute, wbgt,
                       average.Has(&MeasurementRecord::AirTemp) ? std::optional<double>(average.AirTemp) : std::nullopt);
    // From the minute's average, so that a value wobbling at a band's edge says it once a minute
    // at most.
    if (wbgt) {
      const HeatLevel level = LevelOf(*wbgt, HeatSettings);
      if (level != lastMinuteLevel_) {
        std::string text = "暑さ指数のレベル: " + HeatLevelName(level);
        if (lastMinuteLevel_) text += " (前: " + HeatLevelName(*lastMinuteLevel_) + ")";
        JournalEvent event;
        event.Time = minute;
        event.Kind = std::string(journal_kind::kLevel);
        event.Text = std::move(text);
        event.Value = FormatFixed(*wbgt, 1);
        event.Source = JournalSource;
        Journal.Add(std::move(event));
        lastMinuteLevel_ = level;
      }
    }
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
  if (Publishing) {
    // Each event through the disk queue, as the minutes go: the office keeps the station's journal.
    Journal.OnEventToPublish = [this](const JournalEvent& event, const std::string& line) {
      const int occurrence = journalRepeats_.Next(line, clock_.Now());
      Publishing->Messages().PostQueued("journal",
                                        JournalPayload(event, line, occurrence, LocalUtcOffsetMinutes(event.Time)));
    };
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
  // Each crossing once, as the alert reports it.
  const bool danger = level == HeatLevel::Danger;
  const bool hour = Exposure.ContinuousLimitReached();
  const bool fourHours = Exposure.DailyLimitPassed();
  if (danger && !dangerCrossed_) {
    const std::optional<double> wbgt = SelectedWbgt(Measurements.LiveRecord, HeatSettings);
    Journal.Add(journal_kind::kAlarmDanger, "暑さ指数が「危険」になりました", wbgt ? FormatFixed(*wbgt, 1) : std::string(),
                JournalSource);
  }
  if (hour && !hourCrossed_) {
    Journal.Add(journal_kind::kAlarmHour, "厳重警戒以上が1時間続きました (報告・対策の基準)",
                std::to_string(Exposure.ContinuousMinutes()), JournalSource);
  }
  if (fourHours && !fourHoursCrossed_) {
    Journal.Add(journal_kind::kAlarmFourHours, "厳重警戒以上が今日4時間を超えました (報告・対策の基準)",
                std::to_string(Exposure.TodayMinutes()), JournalSource);
  }
  dangerCrossed_ = danger;
  hourCrossed_ = hour;
  fourHoursCrossed_ = fourHours;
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
  JournalTick();
  PublishTick();
}

void ProgramCore::SecondTick() {
  FlushStartupLog();
  Records.RecordTick();
  Exposure.AdvanceTo(clock_.Now());
  Journal.Flush();
  ReportRecordState();
}

std::string SensorIdentityText(float model, float version) {
  return "Model " + FormatFixed(model, 2) + " Ver. " + FormatFixed(version, 2);
}

void ProgramCore::ReportRecordState() {
  // Rows and journal lines go to the same folder and mostly fail together: said once when either
  // stops going to disk, once when both go again.
  const std::optional<RecordProblem>& problem = Records.Problem() ? Records.Problem() : Journal.Problem();
  if (problem && !recordFailing_) {
    recordFailing_ = true;
    lastRecordProblem_ = *problem;
    Log(RecordProblemText(*problem));
  } else if (!problem && recordFailing_) {
    recordFailing_ = false;
    Log("記録を再開しました (" + PathToUtf8(lastRecordProblem_.File) + ")");
  }
}

void ProgramCore::JournalTick() {
  const DayCount now = clock_.Now();
  const bool lost = Reconnect.Waiting();
  if (lost && !portLostSince_) {
    portLostSince_ = now;
    Journal.Add(journal_kind::kPortLost,
                "ポートとの接続が切れました (" + Link.Settings.Port + "): " + Link.LastErrorText(), {}, JournalSource);
  } else if (!lost && portLostSince_) {
    if (Link.Connected()) {
      Journal.Add(journal_kind::kPortBack, "ポートに再接続しました (" + Link.Settings.Port + ")",
                  std::to_string(static_cast<long long>((now - *portLostSince_) * 86400.0 + 0.5)), JournalSource);
    }
    portLostSince_.reset();
  }
  // The sensor's model and version, so that a record says which instrument made it.
  if (Measurements.LiveRecord.Measuring != 0) {
    const std::string identity =
        SensorIdentityText(Measurements.LiveRecord.SensorModel, Measurements.LiveRecord.SensorVersion);
    if (identity != sensorIdentity_) {
      sensorIdentity_ = identity;
      Journal.Add(journal_kind::kSensorIdentity, "センサー " + identity, {}, JournalSource);
    }
  }
  // The sensor silent while polling runs on an open port: said once it has lasted a few seconds,
  // from when the last reply went stale; its return with how long it lasted.
  const bool polling = Link.Connected() && Cycle.PollEnabled == 1;
  const bool silent = polling && !Cycle.SensorAnswering();
  if (silent) {
    if (!silentSince_) silentSince_ = now;
    if (!silenceJournaled_ && (now - *silentSince_) * 86400.0 >= kSilenceJournalSeconds) {
      JournalEvent event;
      event.Time = *silentSince_;
      event.Kind = std::string(journal_kind::kSensorSilent);
      event.Text = "センサーから応答がありません";
      event.Source = JournalSource;
      Journal.Add(std::move(event));
      silenceJournaled_ = true;
    }
  } else {
    if (silenceJournaled_ && polling) {
      Journal.Add(journal_kind::kSensorBack, "センサーの応答が戻りました",
                  std::to_string(static_cast<long long>((now - *silentSince_) * 86400.0 + 0.5)), JournalSource);
    }
    // A stop ends a silence without a return: the stop says why.
    silentSince_.reset();
    silenceJournaled_ = false;
  }
}

void ProgramCore::JournalProgramStart(std::string_view version, const std::string& station) {
  Journal.Add(journal_kind::kProgramStart,
              "プログラム開始 " + std::string(version) + " データ: " + PathToUtf8(programFolder_) + " 局: " + station, {},
              JournalSource);
}

void ProgramCore::JournalProgramEnd() {
  StopCollection(kAtProgramEnd);
  Journal.Add(journal_kind::kProgramEnd, "プログラム終了", {}, JournalSource);
}

void ProgramCore::JournalAcknowledgement(const std::string& alarmText, std::string_view source) {
  Journal.Add(journal_kind::kAlarmAcknowledged, "確認: " + alarmText, {}, source);
}

void ProgramCore::StartCollection(std::string_view why) {
  Journal.Add(journal_kind::kCollectionStart, "収集開始 (" + std::string(why) + ")", {}, JournalSource);
  ConnectPort();
  Cycle.PollEnabled = 1;
  Reconnect.Start();
}

void ProgramCore::StopCollection(std::string_view why) {
  if (Reconnect.Wanted() || Link.Connected()) {
    Journal.Add(journal_kind::kCollectionStop, "収集停止 (" + std::string(why) + ")", {}, JournalSource);
  }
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
