#include "core/no_data_alert.h"

#include <cmath>

#include "common/clock.h"

namespace orb {

bool NoDataAlert::Update(bool collectionWanted, bool measured) {
  const DayCount now = clock_.Now();
  if (!collectionWanted) {
    // A stop ends the episode: the next start counts from its own beginning.
    wanted_ = false;
    raised_ = false;
    return false;
  }
  if (!wanted_ || measured || now < since_) {
    // A start, data, or a clock set back: the minute counts from now.
    wanted_ = true;
    since_ = now;
    if (measured) raised_ = false;
    return false;
  }
  if (raised_) return false;
  // Whole milliseconds, so that day-count rounding cannot move the edge.
  if (std::llround((now - since_) * 86400000.0) < std::llround(kSilenceSeconds * 1000.0)) return false;
  raised_ = true;
  return true;
}

}  // namespace orb
