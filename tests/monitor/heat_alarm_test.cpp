// The alarm behind the alert, on a settable clock, with the tone counted by a sound of the
// test's own. The crossings come from the alert itself (HeatAlert), as the window feeds them.
#include "monitor/heat_alarm.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/clock.h"
#include "monitor/heat_stress.h"

namespace orb {
namespace {

class CountingSound final : public AlarmSound {
 public:
  explicit CountingSound(const Clock& clock) : clock_(clock) {}
  void PlayTone() override { Times.push_back(clock_.Now()); }
  std::vector<DayCount> Times;

 private:
  const Clock& clock_;
};

constexpr double kSecond = 1.0 / 86400.0;

// The window's tick: the alert's verdict on the state, the alarm told of a crossing, its tick.
class AlarmRig {
 public:
  AlarmRig() : clock(EncodeDateTime({2025, 8, 5, 13, 0, 0, 0})), sound(clock), alarm(clock, sound) {}

  void Tick(HeatLevel level, bool hour = false, bool day = false) {
    if (alert.Update(level, hour, day)) alarm.Crossing({level == HeatLevel::Danger, hour, day});
    alarm.Tick();
  }
  // Ticks of 200 ms for this many seconds in the same state.
  void Run(double seconds, HeatLevel level, bool hour = false, bool day = false) {
    for (int i = 0; i < static_cast<int>(seconds * 5 + 0.5); ++i) {
      clock.AdvanceSeconds(0.2);
      Tick(level, hour, day);
    }
  }
  int Tones() const { return static_cast<int>(sound.Times.size()); }

  TestClock clock;
  CountingSound sound;
  HeatAlert alert;
  HeatAlarm alarm;
};

TEST(HeatAlarmTest, ACrossingSoundsAtOnceAndEveryFourSecondsUntilAcknowledged) {
  AlarmRig rig;
  rig.Run(10, HeatLevel::SevereWarning);
  EXPECT_EQ(rig.Tones(), 0);
  EXPECT_FALSE(rig.alarm.Active());

  const DayCount crossing = rig.clock.Now() + 0.2 * kSecond;
  rig.Run(0.2, HeatLevel::Danger);
  ASSERT_EQ(rig.Tones(), 1) << "at the crossing itself";
  EXPECT_TRUE(rig.alarm.Active());
  EXPECT_EQ(rig.alarm.Text(), "暑さ指数が「危険」になりました");
  rig.Run(12.9, HeatLevel::Danger);  // 13.1 s after the crossing: tones at 0, 4, 8, 12 s
  ASSERT_EQ(rig.Tones(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((rig.sound.Times[i] - crossing) / kSecond, 4.0 * i, 1e-3) << i;

  rig.alarm.Acknowledge();
  EXPECT_FALSE(rig.alarm.Active());
  EXPECT_EQ(rig.alarm.Text(), "");
  // Still in danger: the same crossing never sounds again.
  rig.Run(60, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), 4);
  EXPECT_FALSE(rig.alarm.Active());
}

TEST(HeatAlarmTest, ALaterCrossingSoundsAgain) {
  AlarmRig rig;
  rig.Run(1, HeatLevel::Danger);
  rig.alarm.Acknowledge();
  const int first = rig.Tones();
  EXPECT_EQ(first, 1);
  // Down out of danger and back: a new crossing.
  rig.Run(30, HeatLevel::SevereWarning);
  EXPECT_EQ(rig.Tones(), first);
  rig.Run(1, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), first + 1);
  EXPECT_TRUE(rig.alarm.Active());
  rig.alarm.Acknowledge();
  // The hour on end is reached while in danger: another crossing, with its own words.
  rig.Run(1, HeatLevel::Danger, true);
  EXPECT_EQ(rig.Tones(), first + 2);
  EXPECT_NE(rig.alarm.Text().find("WBGT28/気温31以上が連続1時間に達しました"), std::string::npos) << rig.alarm.Text();
  rig.alarm.Acknowledge();
  // Four hours in the day, below danger.
  rig.Run(1, HeatLevel::SevereWarning, true, true);
  EXPECT_EQ(rig.Tones(), first + 3);
  EXPECT_EQ(rig.alarm.Causes(), (AlarmCauses{false, true, true}));
}

TEST(HeatAlarmTest, CrossingsBeforeTheAcknowledgementAddUpInOneBanner) {
  AlarmRig rig;
  rig.Run(1, HeatLevel::SevereWarning, true);
  EXPECT_EQ(rig.alarm.Causes(), (AlarmCauses{false, true, false}));
  rig.Run(1, HeatLevel::Danger, true);
  EXPECT_EQ(rig.alarm.Causes(), (AlarmCauses{true, true, false}));
  EXPECT_EQ(rig.alarm.Text(), "暑さ指数が「危険」になりました　WBGT28/気温31以上が連続1時間に達しました");
  // The level falls back meanwhile: what was reached stays on the banner until acknowledged.
  rig.Run(5, HeatLevel::Warning);
  EXPECT_TRUE(rig.alarm.Active());
  EXPECT_TRUE(rig.alarm.Causes().Danger);
  rig.alarm.Acknowledge();
  rig.Run(1, HeatLevel::Warning, false, true);
  EXPECT_EQ(rig.alarm.Causes(), (AlarmCauses{false, false, true})) << "a new banner starts afresh";
}

// Danger first, the level back below it, then a limit reached before anyone has pressed 確認:
// the banner names both, the danger it has not been told of yet included.
TEST(HeatAlarmTest, ALimitReachedAfterDangerHasPassedAddsToTheBanner) {
  struct Case {
    const char* Name;
    bool Hour;
    bool Day;
    AlarmCauses Expected;
    const char* Text;
  };
  const Case cases[] = {
      {"an hour on end", true, false, {true, true, false},
       "暑さ指数が「危険」になりました　WBGT28/気温31以上が連続1時間に達しました"},
      {"four hours in the day", false, true, {true, false, true},
       "暑さ指数が「危険」になりました　WBGT28/気温31以上が本日4時間を超えました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AlarmRig rig;
    rig.Run(1, HeatLevel::Danger);
    ASSERT_EQ(rig.alarm.Causes(), (AlarmCauses{true, false, false}));
    rig.Run(30, HeatLevel::SevereWarning);
    rig.Run(1, HeatLevel::SevereWarning, c.Hour, c.Day);
    EXPECT_TRUE(rig.alarm.Active());
    EXPECT_EQ(rig.alarm.Causes(), c.Expected);
    EXPECT_EQ(rig.alarm.Text(), c.Text);
  }
}

TEST(HeatAlarmTest, SoundOffKeepsTheBannerAndSilencesTheTone) {
  AlarmRig rig;
  rig.alarm.SetSoundOn(false);
  rig.Run(1, HeatLevel::Danger);
  EXPECT_TRUE(rig.alarm.Active());
  rig.Run(20, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), 0);
  // Switched on while the banner stands: the tone starts with the next tick.
  rig.alarm.SetSoundOn(true);
  rig.Run(0.2, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), 1);
  // And off again stops a tone that repeats.
  rig.alarm.SetSoundOn(false);
  rig.Run(20, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), 1);
}

TEST(HeatAlarmTest, AClockSetBackDoesNotSilenceIt) {
  AlarmRig rig;
  rig.Run(1, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), 1);
  rig.clock.AdvanceSeconds(-3600);
  rig.Run(0.2, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), 2) << "sounds at once, then every four seconds from there";
  rig.Run(4, HeatLevel::Danger);
  EXPECT_EQ(rig.Tones(), 3);
}

}  // namespace
}  // namespace orb
