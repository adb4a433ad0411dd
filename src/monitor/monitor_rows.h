#pragma once
// The monitor list's 28 rows: a name and the live value in its format.
#include <array>
#include <cstddef>
#include <string>

#include "polling/measurement.h"

namespace orb {

inline constexpr std::size_t kMonitorRowCount = 28;

struct MonitorRow {
  std::string Name;
  std::string Value;
};

// Row 0 the header ("Name", "Data"), rows 11 and 19 separators, the rest one field each. A field
// without a measurement reads "---"; so does every field while the values are not current (the
// sensor silent, the port being reopened).
std::array<MonitorRow, kMonitorRowCount> MonitorListRows(const MeasurementRecord& live, bool current);

}  // namespace orb
