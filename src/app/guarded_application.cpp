/*
 * Catches exceptions where Qt delivers events, reports them on stderr and in an error box, and
 * lets the event loop carry on.
 */
#include "app/guarded_application.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "common/prompts.h"

namespace orb {

void ShowEscapedError(Prompts* prompts, const char* text) {
  std::fprintf(stderr, "orb-monitor: %s\n", text);
  if (prompts != nullptr) {
    prompts->Error(text);
  } else {
    // Used until SetPrompts has been called, so early errors still get a box.
    QMessageBox::critical(nullptr, QStringLiteral("ORB monitor"), QString::fromUtf8(text));
  }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowEscapedError(prompts_, e.what());
  } catch (...) {
    ShowEscapedError(prompts_, "");
  }
  return false;
}

}  // namespace orb
