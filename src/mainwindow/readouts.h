#pragma once
// What the main window's read-outs and status panel say, worked out without a window.
#include <array>
#include <string>
#include <string_view>

#include "polling/measurement.h"

namespace orb {

struct ReadoutLayout {
  const char* Name;        // the read-out panel
  const char* Caption;     // the label beside it
  float MeasurementRecord::*Field;
  const char* Unit;        // after one blank
  int Left, Top, Width, Height;
  int Red, Green, Blue;    // text colour
  int CaptionLeft, CaptionTop;
};

// In the order UpdateDisplay sets them.
extern const std::array<ReadoutLayout, 7> kReadouts;

// "%1.1f" of the field, a blank, the unit: "-3.4 ℃", "45.2 %"; "---" without a measurement.
std::string ReadoutText(const ReadoutLayout& readout, const MeasurementRecord& record);

// "Sensor Model %1.2f | Ver. %1.2f".
std::string SensorStatusText(const MeasurementRecord& record);

}  // namespace orb
