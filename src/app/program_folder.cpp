#include "app/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace orb {

DataFolder ResolveDataFolder(const MonitorOptions& options) {
  std::optional<std::filesystem::path> given;
  if (options.DataDir) given = std::filesystem::path(*options.DataDir);
  const std::filesystem::path programFolder = QDir(QCoreApplication::applicationDirPath()).filesystemAbsolutePath();
  // The bin folder of the prefix this build installs into (CMake's CMAKE_INSTALL_FULL_BINDIR).
  const bool installed = RunsInstalled(programFolder, std::filesystem::path(ORB_INSTALL_BINDIR));
  const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // No per-user folder known (no home folder) stays empty: QDir("") would be the working folder.
  return ChooseDataFolder(given, programFolder, installed,
                          perUser.isEmpty() ? std::filesystem::path() : QDir(perUser).filesystemAbsolutePath());
}

}  // namespace orb
