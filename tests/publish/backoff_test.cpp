/*
 * Checks the run of waits: each doubles the last until 64 would follow 32, which is held at 60,
 * and Reset returns to 1.
 */
#include "publish/backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace orb {
namespace {

TEST(BackoffTest, DoublesFromOneSecondUpToAMinuteAndStartsOverAfterASuccess) {
  Backoff backoff;
  std::vector<double> waits;
  for (int i = 0; i < 9; ++i) waits.push_back(backoff.Next());
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  backoff.Reset();
  EXPECT_EQ(backoff.Next(), 1);
  EXPECT_EQ(backoff.Next(), 2);
}

}  // namespace
}  // namespace orb
