#include "polling/measurement.h"

#include "common/clock.h"

namespace orb {

MeasurementRecord& SampleHistoryBuffer::PushFront() {
  // Moving the head back one slot makes the oldest slot the new entry 0 and ages every other
  // entry by one, without copying them.
  head_ = (head_ + kHistorySize - 1) % kHistorySize;
  return entries_[head_];
}

void PushHistory(MeasurementStore& store, const Clock& clock, std::uint8_t measuring) {
  MeasurementRecord& newest = store.SampleHistory.PushFront();
  newest = store.LiveRecord;
  newest.Time = clock.Now();
  newest.Measuring = measuring;
}

}  // namespace orb
