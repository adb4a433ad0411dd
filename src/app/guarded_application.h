#pragma once
// The application object: an exception that reaches the top of an event handler is shown in an
// error box with its own text, and the program goes on.
#include <QApplication>

namespace orb {

class Prompts;

class GuardedApplication final : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  void SetPrompts(Prompts* prompts) { prompts_ = prompts; }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  Prompts* prompts_ = nullptr;
};

// Shows an escaped error; used for handlers and for start-up.
void ShowEscapedError(Prompts* prompts, const char* text);

}  // namespace orb
