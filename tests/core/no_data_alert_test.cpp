// Attention for a station that delivers nothing: the rule over a clock the test moves.
#include "core/no_data_alert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/clock.h"

namespace orb {
namespace {

// One step of a script: seconds to move on, then one update with these inputs; what it gives.
struct Step {
  // May be negative, which sets the clock back: after 0, 30 and -600 the time is -570 s, and the
  // alert is due at -510 s.
  double Advance;
  bool Wanted;
  bool Measured;
  // What this one update returns, not a lasting state: true only in the step that reaches the
  // minute, then false while the silence goes on.
  bool Alert;
};

struct AlertCase {
  // Free text for failure output. The test name uses the case's index, since GoogleTest allows no
  // blanks there.
  const char* Name;
  std::vector<Step> Steps;
};

void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.Name; }

class NoDataAlertTest : public ::testing::TestWithParam<AlertCase> {};

TEST_P(NoDataAlertTest, AttentionOnceAfterAMinuteWithoutDataAndAgainOnlyAfterDataCameBack) {
  TestClock clock(EncodeDateTime({2026, 7, 1, 9, 0, 0, 0}));
  // The alert takes its time from the clock the loop moves, so an hour of silence needs no
  // waiting.
  NoDataAlert alert(clock);
  const AlertCase& c = GetParam();
  for (std::size_t i = 0; i < c.Steps.size(); ++i) {
    const Step& step = c.Steps[i];
    // The clock moves before the update, so each result belongs to the new time: 59.8 and then 0.2
    // put the second update at 60 s.
    clock.AdvanceSeconds(step.Advance);
    EXPECT_EQ(alert.Update(step.Wanted, step.Measured), step.Alert) << "step " << i;
  }
}

// In the case with a stop, the alert comes at 60 s, collection stops at 65 s and starts again at
// 165 s. Nothing is due at that moment despite the long gap; the new minute ends at 225 s.
INSTANTIATE_TEST_SUITE_P(
    Scripts, NoDataAlertTest,
    ::testing::Values(
        AlertCase{"a start without data: at 60 s, not at 59.8",
                  {{0, true, false, false}, {59.8, true, false, false}, {0.2, true, false, true}}},
        AlertCase{"once only, however long the silence",
                  {{0, true, false, false}, {60, true, false, true}, {0.2, true, false, false},
                   {3600, true, false, false}}},
        AlertCase{"again after data came back and stopped once more",
                  {{0, true, false, false}, {60, true, false, true}, {10, true, true, false},
                   {59.8, true, false, false}, {0.2, true, false, true}}},
        AlertCase{"data keeps it quiet; the minute counts from the last measured second",
                  {{0, true, true, false}, {50, true, true, false}, {59.8, true, false, false},
                   {0.2, true, false, true}}},
        AlertCase{"nothing while collection is not wanted",
                  {{0, false, false, false}, {600, false, false, false}}},
        AlertCase{"a stop ends the episode; a new start counts from its own beginning",
                  {{0, true, false, false}, {60, true, false, true}, {5, false, false, false},
                   {100, true, false, false}, {59.8, true, false, false}, {0.2, true, false, true}}},
        AlertCase{"the minute of a start counts from the start, not from before it",
                  {{0, false, false, false}, {300, true, false, false}, {59.8, true, false, false},
                   {0.2, true, false, true}}},
        AlertCase{"a clock set back starts the minute again",
                  {{0, true, false, false}, {30, true, false, false}, {-600, true, false, false},
                   {59.8, true, false, false}, {0.2, true, false, true}}}),
    [](const ::testing::TestParamInfo<AlertCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace orb
