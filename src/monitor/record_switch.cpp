#include "monitor/record_switch.h"

#include <exception>

#include "common/inifile.h"

namespace orb {

void LoadRecordSwitch(const std::filesystem::path& path, bool& secRec) {
  try {
    secRec = IniFile(path).ReadBool("Record", "SecRec", false);
  } catch (const std::exception&) {
    // An unreadable file leaves the switch as it was.
  }
}

void SaveRecordSwitch(const std::filesystem::path& path, bool secRec) {
  try {
    IniFile(path).WriteBool("Record", "SecRec", secRec);
  } catch (const std::exception&) {
    // Nobody is told: the switch is written again at the next close and at exit.
  }
}

}  // namespace orb
