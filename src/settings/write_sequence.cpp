/*
 * Runs the register write as a state machine advanced by Tick(): one tick fills the request table
 * and sends a group, and the next compares the reply table with it and moves on to the following
 * group, a resend or a stop. Start() must find a write key before anything changes; it then turns
 * polling off, and either the Done step or Closed() turns it on again. The group table links the
 * steps, while the register pairs themselves are filled in Send().
 */
#include "settings/write_sequence.h"

#include <array>
#include <utility>

#include "common/numtext.h"
#include "link/link_controller.h"
#include "polling/poll_cycle.h"
#include "polling/transactions.h"
#include "settings/setpoints.h"

namespace orb {
namespace {


// Compared must equal the number of pairs Send() fills for the group: a lower count leaves a
// written register unchecked.
struct WriteGroup {
  const char* Name;
  std::size_t Compared;
  WriteStep Send;
  WriteStep Check;
  WriteStep Next;
};

// The position here is the group number that Send() switches on, so rows and cases must stay in
// step.
constexpr std::array<WriteGroup, 4> kGroups = {{
    {"Group-1", 2, WriteStep::Group1Send, WriteStep::Group1Check, WriteStep::Group2Send},
    {"Group-2", 3, WriteStep::Group2Send, WriteStep::Group2Check, WriteStep::Group3Send},
    {"Group-3", 3, WriteStep::Group3Send, WriteStep::Group3Check, WriteStep::FinishSend},
    {"Finish", 2, WriteStep::FinishSend, WriteStep::FinishCheck, WriteStep::Done},
}};

// The blank, full-width colon and blank after every group name.
std::string GroupLine(int group, const char* what) { return std::string(kGroups[group].Name) + " ： " + what; }

// Only the key itself is hidden: the reset value or a wrong echo is what a technician needs to see.
std::string Visible(const std::string& code, const std::string& value, const std::string& key) {
  return code == kWriteKeyCode && RevealsWriteKey(value, key) ? kMaskedWriteKey : value;
}

}  // namespace

WriteSequence::WriteSequence(RegisterTransactions& transactions, PollCycle& cycle, const TSetpointSet& setpoints,
                             std::filesystem::path baseSetpointPath)
    : transactions_(transactions),
      cycle_(cycle),
      setpoints_(setpoints),
      baseSetpointPath_(std::move(baseSetpointPath)) {}

void WriteSequence::Log(const std::string& line) const {
  if (AddLog) AddLog(line);
}

void WriteSequence::Shown() {
  step_ = WriteStep::Stopped;
  closeEnabled_ = false;
  cancelEnabled_ = true;
}

// A missing key returns before any member is touched, so a run already going on carries on.
// KeyChosen comes before the first send, so a listener knows the key by the time it goes out.
bool WriteSequence::Start() {
  const std::optional<std::string> key = ReadWriteKey(baseSetpointPath_);
  if (!key) {
    Log(kNoWriteKeyLine);
    return false;
  }
  key_ = *key;
  if (KeyChosen) KeyChosen(key_);
  step_ = WriteStep::Group1Send;
  Log(kWriteStartLine);
  cycle_.PollEnabled = 0;
  timerRunning_ = true;
  retries_ = kRetries;
  return true;
}

void WriteSequence::Closed() {
  timerRunning_ = false;
  cycle_.PollEnabled = 1;
}

// After a failed check the step is Stopped, so the next tick logs the stop and ends the timer;
// polling stays off until Closed().
void WriteSequence::Tick() {
  switch (step_) {
    case WriteStep::Stopped:
      Log(kWriteStoppedLine);
      timerRunning_ = false;
      return;
    case WriteStep::Done:
      closeEnabled_ = true;
      cancelEnabled_ = false;
      cycle_.PollEnabled = 1;
      Log(kWriteDoneLine);
      timerRunning_ = false;
      if (Finished) Finished(true, {});
      return;
    default:
      break;
  }
  for (int group = 0; group < static_cast<int>(kGroups.size()); ++group) {
    if (step_ == kGroups[group].Send) return Send(group);
    if (step_ == kGroups[group].Check) return Check(group);
  }
}

void WriteSequence::Send(int group) {
  // Finish fills two pairs after Group-3's three; without clearing, the third would still be in
  // the table.
  transactions_.ClearRequestTable();
  auto pair = [&](std::size_t i, const char* code, std::string value) {
    transactions_.RequestTable[i].Name = code;
    transactions_.RequestTable[i].Value = std::move(value);
  };
  // Values are formatted from the set at the moment of sending, a resend included.
  auto setpoint = [&](std::size_t index) { return SetpointText(setpoints_, index); };
  switch (group) {
    case 0:
      pair(0, "E91", "1");
      pair(1, kWriteKeyCode, key_);
      break;
    case 1:
      pair(0, "E01", setpoint(4));
      pair(1, "E11", setpoint(2));
      pair(2, "E12", setpoint(3));
      break;
    case 2:
      pair(0, "E16", setpoint(0));
      pair(1, "E17", setpoint(1));
      pair(2, "P32", setpoint(5));
      break;
    default:
      pair(0, "E91", "0");
      pair(1, kWriteKeyCode, "0");
      break;
  }
  transactions_.SendWriteRequest();
  step_ = kGroups[group].Check;
  Log(GroupLine(group, "書込み"));
}

// A missing reply uses up one retry and goes back to Send: retries_ runs 3, 2, 1, 0, so the fourth
// unanswered send stops the run. A reply with wrong data is not resent.
void WriteSequence::Check(int group) {
  const WriteGroup& written = kGroups[group];
  if (transactions_.ReplyReceived == 1) {
    if (VerifyReply(written.Compared)) {
      step_ = written.Next;
      Log(GroupLine(group, "書込み成功！"));
      retries_ = kRetries;
    } else {
      step_ = WriteStep::Stopped;
      Log(GroupLine(group, "書込み失敗！ 送信データ不一致"));
      if (Finished) Finished(false, GroupLine(group, "書込み失敗！ 送信データ不一致"));
    }
  } else if (retries_ > 0) {
    --retries_;
    step_ = written.Send;
    Log(GroupLine(group, "応答なし 再書き込み！"));
  } else {
    step_ = WriteStep::Stopped;
    Log(GroupLine(group, "応答なし 書込み失敗！"));
    if (Finished) Finished(false, GroupLine(group, "応答なし 書込み失敗！"));
  }
}

bool WriteSequence::VerifyReply(std::size_t n) {
  bool success = true;
  for (std::size_t i = 0; i < n; ++i) {
    const NamedValue& request = transactions_.RequestTable[i];
    const NamedValue& reply = transactions_.ReplyTable[i];
    if (reply.Name.empty()) continue;
    if (reply.Name != request.Name) {
      success = false;
      Log("Key Missmatch! : " + request.Name + " ? " + reply.Name);
      continue;
    }
    // Compared as numbers, not text: an echo of "3" matches a sent "3.000". The sent text is
    // parsed rather than the setpoint read again, because the text was already rounded to its
    // decimals.
    const std::optional<float> sent = ParseSingle(request.Value);
    const std::optional<float> echoed = ParseSingle(reply.Value);
    if (!sent || !echoed) {
      Log("No Data! : " + reply.Name + ":" + Visible(reply.Name, reply.Value, key_));
    } else if (*sent != *echoed) {
      success = false;
      Log("Data Missmatch! : " + reply.Name + ":" + Visible(reply.Name, request.Value, key_) + " ? " +
          Visible(reply.Name, reply.Value, key_));
    }
  }
  return success;
}

}  // namespace orb
