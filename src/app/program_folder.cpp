#include "app/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace orb {

ProgramPlace LocateProgram(const char* metainfoFile) {
  ProgramPlace place;
  place.ProgramFolder = QDir(QCoreApplication::applicationDirPath()).filesystemAbsolutePath();
  // The bin folder of the prefix this build installs into (CMake's CMAKE_INSTALL_FULL_BINDIR).
  place.Installed = RunsInstalled(place.ProgramFolder, std::filesystem::path(ORB_INSTALL_BINDIR), metainfoFile);
  const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // No per-user folder known (no home folder) stays empty: QDir("") would be the working folder.
  if (!perUser.isEmpty()) place.PerUser = QDir(perUser).filesystemAbsolutePath();
  return place;
}

DataFolder ResolveDataFolder(const MonitorOptions& options) {
  std::optional<std::filesystem::path> given;
  if (options.DataDir) given = std::filesystem::path(*options.DataDir);
  return ChooseDataFolder(given, LocateProgram(kMetainfoFile));
}

}  // namespace orb
