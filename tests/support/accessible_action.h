#pragma once
// A button pressed the way a screen reader presses it: through the accessibility tree, by the
// action its interface offers (Toggle for a checkable button, Press for a plain one), not by a
// call on the widget.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QString>
#include <QStringList>

namespace orb::test {

// Runs the button's Toggle or Press action and returns its name; empty when the button offers
// neither, which the caller asserts against.
inline QString DoAccessibleAction(QAbstractButton* button) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
  QAccessibleActionInterface* actions = node != nullptr ? node->actionInterface() : nullptr;
  if (actions == nullptr) return {};
  const QStringList offered = actions->actionNames();
  for (const QString& name : {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
    if (offered.contains(name)) {
      actions->doAction(name);
      return name;
    }
  }
  return {};
}

}  // namespace orb::test
