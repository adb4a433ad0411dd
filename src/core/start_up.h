#pragma once
// What the windows do to the program core when they are made, in one place for a program with or
// without them.
namespace orb {

class ProgramCore;

// The main window's part: the saved port settings, the live values cleared, the poll switch on,
// maintenance mode off. Throws std::runtime_error("Failed to load settings") when Port0.ini cannot
// be read.
void PrepareToPoll(ProgramCore& core);
// The Monitor List's part: the record and link switches from BaseSetpoint.ini.
void LoadRecordAndLinkSwitches(ProgramCore& core);
// Both, for a program without windows.
void PrepareProgramCore(ProgramCore& core);

}  // namespace orb
