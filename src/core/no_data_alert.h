#pragma once
// Attention for a station that has stopped delivering: while collection is wanted and no measured
// second has come for a minute, attention is asked for once, and again only after data has come
// back (or after a stop and a new start) and stopped once more.
#include "common/datetime.h"

namespace orb {

class Clock;

class NoDataAlert {
 public:
  static constexpr double kSilenceSeconds = 60;

  explicit NoDataAlert(const Clock& clock) : clock_(clock) {}

  // Every tick: whether collection is wanted and whether the newest second was measured. True
  // on the one tick at which the silence reaches the limit.
  bool Update(bool collectionWanted, bool measured);
  // Asked for and not yet answered by data.
  bool Raised() const { return raised_; }

 private:
  const Clock& clock_;
  bool wanted_ = false;
  bool raised_ = false;
  DayCount since_ = 0;  // the last measured second, or the start
};

}  // namespace orb
