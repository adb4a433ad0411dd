#pragma once
// Which folder holds a program's files (the station's Port0.ini, BaseSetpoint.ini, Record/ and
// Publish/; the office's Site.ini and Site/), the same rules for orb-monitor and orb-site:
//   1. the folder given with --data-dir;
//   2. otherwise the program's own folder, when it runs from its build tree or a portable copy;
//   3. otherwise, for an installed program, the per-user data folder.
// A program counts as installed when its folder is the bin folder of the prefix it was built
// for, or a bin folder beside share/metainfo/<its own metadata file> (an install moved elsewhere
// with "cmake --install --prefix"). An installed program never writes beside itself.
#include <filesystem>
#include <optional>
#include <string>

namespace orb {

// The station's AppStream file that an install lays out beside bin/ (../share/metainfo/).
inline constexpr const char* kMetainfoFile = "jp.orb_monitor.OrbMonitor.metainfo.xml";

enum class DataFolderKind { Given, BesideProgram, PerUser };

struct DataFolder {
  std::filesystem::path Path;
  DataFolderKind Kind = DataFolderKind::BesideProgram;
};

// Where a program runs from, as the application object knows it (app/program_folder.h).
struct ProgramPlace {
  std::filesystem::path ProgramFolder;
  bool Installed = false;
  std::filesystem::path PerUser;  // empty when no home folder is known
};

// metainfoFile: the program's own AppStream file (the station's or the office's).
bool RunsInstalled(const std::filesystem::path& programFolder, const std::filesystem::path& installBinFolder,
                   const char* metainfoFile = kMetainfoFile);

// given: the --data-dir text (relative to the current folder); perUser: the per-user data folder.
DataFolder ChooseDataFolder(const std::optional<std::filesystem::path>& given,
                            const std::filesystem::path& programFolder, bool installed,
                            const std::filesystem::path& perUser);
inline DataFolder ChooseDataFolder(const std::optional<std::filesystem::path>& given, const ProgramPlace& place) {
  return ChooseDataFolder(given, place.ProgramFolder, place.Installed, place.PerUser);
}

// "/path (why)", for --help and the start line of a headless run.
std::string DataFolderLine(const DataFolder& folder);

// Makes the folder when it is missing. Throws std::runtime_error with the folder and the
// system's reason when it cannot be made or is not a folder.
void MakeDataFolder(const std::filesystem::path& folder);

}  // namespace orb
