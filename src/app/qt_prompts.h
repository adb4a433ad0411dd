#pragma once
// Prompts shown as real message boxes and file dialogs.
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
};

}  // namespace orb
