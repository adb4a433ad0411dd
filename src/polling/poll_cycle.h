#pragma once
// The 200 ms poll: five items a tick, all twenty-five once a second, decoded into the live
// record, pushed onto the history every fifth active tick.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace orb {

class Clock;
class LinkController;
class RegisterTransactions;
struct MeasurementStore;

inline constexpr const char* kVersionText = "0.80a";

// Index 0 the version text, 1-25 the polled item codes in five groups of five, 26-30 "M00".
extern const std::array<std::string, 31> CommandTable;

class PollCycle {
 public:
  PollCycle(LinkController& link, RegisterTransactions& transactions, MeasurementStore& store,
            const Clock& clock);

  std::uint8_t PollEnabled = 1;
  // Called after each push (once a second while collecting): the window redraws.
  std::function<void()> UpdateDisplay;

  // The handler of the 200 ms timer.
  void MainTimerTimer();
  // Choose the group, decode the last reply, send the next read request.
  void PollStep();
  // Reply entries 0-4 into the live record, matched by code.
  void DecodeReply();

  // A sample counts as measured only while a good reply was decoded within this span: a sensor
  // that stops answering is never recorded as if it had said its last values again.
  static constexpr double kFreshReplySeconds = 3.0;
  // Whether the last decoded reply is recent enough for the samples to count as measured.
  bool SensorAnswering() const;

  std::uint8_t GroupCounter() const { return groupCounter_; }
  int PushCounter() const { return pushCounter_; }

 private:
  LinkController& link_;
  RegisterTransactions& transactions_;
  MeasurementStore& store_;
  const Clock& clock_;
  std::uint8_t groupCounter_ = 0;
  int pushCounter_ = 0;
  bool anyReply_ = false;
  double lastReplyAt_ = 0;  // day count of the last decoded reply
};

}  // namespace orb
