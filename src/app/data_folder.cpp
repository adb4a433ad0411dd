/*
 * Settles which folder a run keeps its data in, words the reason for the choice, and makes sure
 * the folder exists. RunsInstalled answers the question behind the installed flag of
 * ChooseDataFolder. Choosing creates nothing on disk, so MakeDataFolder has to run before anything
 * is written there.
 */
#include "app/data_folder.h"

#include <stdexcept>
#include <system_error>

namespace orb {

namespace {

// UTF-8 on every platform; the bytes are copied because a char8_t string does not convert to
// std::string.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  // Through links as well: /bin and /usr/bin are one folder on a merged system.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // equivalent fails when a folder does not exist; weakly_canonical resolves the part that does
  // and normalises the rest, so such paths still compare.
  const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const std::filesystem::path cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

bool RunsInstalled(const std::filesystem::path& programFolder, const std::filesystem::path& installBinFolder,
                   const char* metainfoFile) {
  if (SameFolder(programFolder, installBinFolder)) return true;
  std::error_code ec;
  // For /opt/orb/bin this looks in /opt/orb/share/metainfo. With ec, a lookup that fails counts as
  // not installed instead of throwing.
  return std::filesystem::is_regular_file(programFolder.parent_path() / "share" / "metainfo" / metainfoFile, ec);
}

DataFolder ChooseDataFolder(const std::optional<std::filesystem::path>& given,
                            const std::filesystem::path& programFolder, bool installed,
                            const std::filesystem::path& perUser) {
  if (given) {
    std::filesystem::path folder = std::filesystem::absolute(*given).lexically_normal();
    // "st2/" and "st2/x/.." name the folder "st2": shown and locked as such.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return {folder, DataFolderKind::Given};
  }
  if (!installed) return {programFolder, DataFolderKind::BesideProgram};
  // perUser may be empty here; MakeDataFolder is what refuses it.
  return {perUser, DataFolderKind::PerUser};
}

std::string DataFolderLine(const DataFolder& folder) {
  const char* why = "";
  switch (folder.Kind) {
    case DataFolderKind::Given:
      why = "given with --data-dir";
      break;
    case DataFolderKind::BesideProgram:
      why = "the program's own folder: a build tree or portable copy";
      break;
    case DataFolderKind::PerUser:
      why = "the per-user data folder of an installed program";
      break;
  }
  return Utf8(folder.Path) + " (" + why + ")";
}

void MakeDataFolder(const std::filesystem::path& folder) {
  // No per-user folder is known without a home folder.
  if (folder.empty()) throw std::runtime_error("no data folder is known here: give one with --data-dir");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The result of create_directories is not used, since false also means the folder was already
  // there.
  if (!ec && std::filesystem::is_directory(folder, ec)) return;
  const std::string name = Utf8(folder);
  if (!ec) throw std::runtime_error("the data folder " + name + " is not a folder");
  throw std::runtime_error("cannot make the data folder " + name + ": " + ec.message());
}

}  // namespace orb
