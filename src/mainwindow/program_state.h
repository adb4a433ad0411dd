#pragma once
// The program-wide objects, created once at start-up and handed by reference to their users.
#include "polling/measurement.h"

namespace orb {

struct ProgramState {
  MeasurementStore Measurements;
  // Set by either Shift gesture of the main window and never cleared while the program runs.
  bool MaintenanceMode = false;
};

}  // namespace orb
