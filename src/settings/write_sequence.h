#pragma once
// Writing the setpoints to the sensor: four groups of registers (opening, two of values,
// closing), each sent, checked against its reply on the next 100 ms tick, resent up to three
// times when no reply came, and the run stopped at the first group that fails. Every step is a
// log line. Polling is off while a run goes on, so poll replies and write replies never mix.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace orb {

class PollCycle;
class RegisterTransactions;
struct TSetpointSet;

enum class WriteStep {
  Stopped,
  Group1Send,
  Group1Check,
  Group2Send,
  Group2Check,
  Group3Send,
  Group3Check,
  FinishSend,
  FinishCheck,
  Done,
};

// Log texts, written once.
inline constexpr const char* kWriteStartLine = "【書込み開始】";
inline constexpr const char* kWriteStoppedLine = "書込み停止しました！";
inline constexpr const char* kWriteDoneLine = "●●書込み完了しました！●●";
inline constexpr const char* kNoWriteKeyLine = "書込みキーが設定されていません";

class WriteSequence {
 public:
  static constexpr unsigned kRetries = 3;

  // The write key is read from baseSetpointPath at every start, so an edit of the file counts.
  WriteSequence(RegisterTransactions& transactions, PollCycle& cycle, const TSetpointSet& setpoints,
                std::filesystem::path baseSetpointPath);

  // Each log line, in order.
  std::function<void(const std::string& line)> AddLog;
  // Once a run ends: written (every group checked) or not, with the failing group's line.
  std::function<void(bool written, const std::string& detail)> Finished;
  // The key read at a start, for whoever else logs what goes to the sensor.
  std::function<void(const std::string& key)> KeyChosen;

  // The window was shown: nothing runs, "終了" off, "中止" on.
  void Shown();
  // The start button: from the opening group with a fresh retry count, also during a run. Without
  // a usable write key it only logs that and returns false.
  bool Start();
  // The 100 ms tick while TimerRunning().
  void Tick();
  // The window closed in any way: the run is abandoned where it is and polling resumes.
  void Closed();
  // Compares the first n reply pairs with the request by position, logging each mismatch.
  bool VerifyReply(std::size_t n);

  WriteStep Step() const { return step_; }
  unsigned RetryCounter() const { return retries_; }
  bool TimerRunning() const { return timerRunning_; }
  bool CloseEnabled() const { return closeEnabled_; }
  bool CancelEnabled() const { return cancelEnabled_; }

 private:
  void Send(int group);
  void Check(int group);
  void Log(const std::string& line) const;

  RegisterTransactions& transactions_;
  PollCycle& cycle_;
  const TSetpointSet& setpoints_;
  std::filesystem::path baseSetpointPath_;
  std::string key_;
  WriteStep step_ = WriteStep::Stopped;
  unsigned retries_ = kRetries;
  bool timerRunning_ = false;
  bool closeEnabled_ = false;
  bool cancelEnabled_ = true;
};

}  // namespace orb
