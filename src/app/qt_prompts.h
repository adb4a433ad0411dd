#pragma once
// Prompts shown as real message boxes and file dialogs.
#include <QString>
#include <QWidget>

#include "common/prompts.h"

namespace orb {

class QtPrompts final : public Prompts {
 public:
  // Boxes are centred on the window that is active when they are shown.
  QtPrompts() = default;
  void Information(const std::string& text) override;
  void Warning(const std::string& text) override;
  void Error(const std::string& text) override;
  std::optional<std::string> SaveFile(const FileDialogRequest& request) override;
  std::optional<std::string> OpenFile(const FileDialogRequest& request) override;

  // The folder of the last file chosen in any of these dialogs; empty before the first.
  const QString& LastFolder() const { return lastFolder_; }

 private:
  std::optional<std::string> Run(const FileDialogRequest& request, bool save);
  QString lastFolder_;
};

// Where a file dialog starts: the last folder used, else the request's folder (or, while that does
// not exist yet, the nearest folder above it that does), else the user's home; never the working
// folder, which is wherever the program happened to be started from.
QString DialogStartFolder(const FileDialogRequest& request, const QString& lastFolder);

// The toolkit's own Japanese texts (standard buttons, file dialogs), from the system's Qt
// translations; false when they are not installed, and the toolkit then speaks English.
bool InstallToolkitJapanese();

}  // namespace orb
