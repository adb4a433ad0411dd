#pragma once
// What the windows do to the program core when they are made, for a program with or without
// them: the saved port settings, the live values cleared, the poll switch on, and the record and
// link switches from BaseSetpoint.ini.
namespace orb {

class ProgramCore;

// Throws std::runtime_error("Failed to load settings") when Port0.ini cannot be read.
void PrepareProgramCore(ProgramCore& core);

}  // namespace orb
