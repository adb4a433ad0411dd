#pragma once
// A whole day of minute records from the weather model, written by the monitor's own recorder as
// if it had collected from midnight to midnight: the review window and the daily report can then
// be shown for a simulated day without waiting for one.
#include <cstdint>
#include <filesystem>
#include <string>

#include "orb-sim/sim_physics.h"

namespace orb::sim {

struct DayFileRequest {
  int Year = 2025;
  int Month = 8;
  int Day = 5;
  Scenario Scene = Scenario::Hot;
  std::uint64_t Seed = 1;
  bool LongLayout = false;  // the maintenance layout (21 quantities)
};

// Writes <programFolder>/Record/RT_yyyymmdd.RCD (appending when it exists, as the monitor would)
// and returns its path. Throws std::invalid_argument for a date outside the calendar.
std::filesystem::path WriteSimulatedDay(const std::filesystem::path& programFolder, const DayFileRequest& request);

}  // namespace orb::sim
