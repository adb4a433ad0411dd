#pragma once
#include "common/datetime.h"

namespace orb {

// The program's one source of "now", so that logic can be driven by tests at any instant.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time as a day count.
  virtual DayCount Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  DayCount Now() const override;
};

// A clock that stands still until told otherwise.
class TestClock final : public Clock {
 public:
  explicit TestClock(DayCount start = 0.0) : now_(start) {}
  DayCount Now() const override { return now_; }
  void Set(DayCount value) { now_ = value; }
  void Set(const DateTimeFields& fields);
  // Moves in whole milliseconds (the step is rounded to one), so that many small steps do not
  // drift and land exactly on the value EncodeDateTime gives for the instant reached.
  void AdvanceSeconds(double seconds);

 private:
  DayCount now_;
};

}  // namespace orb
