#pragma once
// Modal messages and file dialogs, behind an interface so that tests can answer them.
#include <optional>
#include <string>

namespace orb {

struct FileDialogRequest {
  std::string Title;
  std::string FilterDescription;  // e.g. "CSV File"
  std::string FilterPattern;      // e.g. "*.csv"
  std::string DefaultExtension;   // without the dot, added when the user types none
  std::string InitialName;
  // Where the dialog starts when no folder has been used in this run yet (UTF-8); the working
  // folder is never the start.
  std::string InitialFolder;
};

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual void Information(const std::string& text) = 0;
  virtual void Warning(const std::string& text) = 0;
  virtual void Error(const std::string& text) = 0;
  // The chosen path, or nullopt when cancelled. The save dialog confirms overwriting.
  virtual std::optional<std::string> SaveFile(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> OpenFile(const FileDialogRequest& request) = 0;
};

}  // namespace orb
