#pragma once
// The 200 ms poll: five items a tick, all twenty-five once a second, decoded into the live
// record, pushed onto the history every fifth active tick.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/version.h"

namespace orb {

class Clock;
class LinkController;
class RegisterTransactions;
struct MeasurementStore;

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

  // A reply is fresh for this long from its arrival: a sensor that stops answering is never
  // recorded as if it had said its last values again, and an item not heard for this long is
  // missing.
  static constexpr double kFreshReplySeconds = 3.0;
  // A reply arrived within the freshness span since polling last started or resumed.
  bool SensorAnswering() const;
  // The sensor answers and every group has been heard since polling started or resumed: only
  // then is a second a measurement (before that, part of the record would be left over from
  // an earlier run or never filled).
  bool Measured() const;

  std::uint8_t GroupCounter() const { return groupCounter_; }
  int PushCounter() const { return pushCounter_; }

 private:
  // The live record's missing bits from what has been heard and when.
  void RefreshMissing();
  bool Fresh(double arrivedAt) const;

  LinkController& link_;
  RegisterTransactions& transactions_;
  MeasurementStore& store_;
  const Clock& clock_;
  std::uint8_t groupCounter_ = 0;
  int pushCounter_ = 0;
  bool running_ = false;
  // When polling last started or resumed; replies that arrived before it are not decoded.
  double resumedAt_;
  // Arrival of the last reply that carried each command-table index since then (-inf: none).
  std::array<double, 31> heardAt_;
  double lastReplyAt_;
  // Fields whose last heard value did not convert or was not plausible.
  std::uint32_t invalid_ = 0;
};

}  // namespace orb
