#pragma once
// The data folder of this run, by the rules of app/data_folder.h, from the facts only the
// application object knows: the program's own folder and the per-user data folder.
#include "app/data_folder.h"
#include "app/options.h"

namespace orb {

// The name under which the per-user data folder is made (~/.local/share/orb-monitor).
inline constexpr const char* kApplicationName = "orb-monitor";
// The menu entry, without ".desktop"; its AppStream metadata has the same name.
inline constexpr const char* kDesktopFileName = "jp.orb_monitor.OrbMonitor";

// Where this program runs from; its per-user folder is named by the application name, which
// main() sets first. metainfoFile: the program's own AppStream file. Needs the application object.
ProgramPlace LocateProgram(const char* metainfoFile);

// orb-monitor's data folder. Needs the application object.
DataFolder ResolveDataFolder(const MonitorOptions& options);

}  // namespace orb
