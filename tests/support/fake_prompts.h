#pragma once
// Records every message and answers file dialogs from a script.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/prompts.h"

namespace orb::test {

class FakePrompts final : public Prompts {
 public:
  struct Shown {
    std::string Kind;  // "information", "warning", "error"
    std::string Text;
  };
  void Information(const std::string& text) override { Messages.push_back({"information", text}); }
  void Warning(const std::string& text) override { Messages.push_back({"warning", text}); }
  void Error(const std::string& text) override { Messages.push_back({"error", text}); }
  std::optional<std::string> SaveFile(const FileDialogRequest& request) override {
    Dialogs.push_back(request);
    return Next();
  }
  std::optional<std::string> OpenFile(const FileDialogRequest& request) override {
    Dialogs.push_back(request);
    return Next();
  }

  std::vector<Shown> Messages;
  std::vector<FileDialogRequest> Dialogs;
  // Answers for the next dialogs, in order; an empty queue cancels.
  std::deque<std::optional<std::string>> DialogAnswers;

 private:
  std::optional<std::string> Next() {
    if (DialogAnswers.empty()) return std::nullopt;
    auto answer = DialogAnswers.front();
    DialogAnswers.pop_front();
    return answer;
  }
};

}  // namespace orb::test
