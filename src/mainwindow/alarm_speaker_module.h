#pragma once
// What the alarm speaker module exports: one function that makes a speaker playing the given
// sound file (a Qt URL, e.g. the tone embedded in the program). The caller owns the speaker and
// keeps the module loaded while it lives.
#include "monitor/heat_alarm.h"

inline constexpr const char* kAlarmSpeakerModule = "orb_alarm_speaker";
inline constexpr const char* kAlarmSpeakerFactory = "orb_make_alarm_speaker";

using MakeAlarmSpeaker = orb::AlarmSound* (*)(const char* source);
