// An assistive tool's hand (a screen reader, an automation tool): it works
// through the accessibility interface of a control, not through the window
// system, so no input filter of a window sees it.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace assistive {

inline QAccessibleInterface* of(QWidget* w) {
  QAccessible::setActive(true);
  return QAccessible::queryAccessibleInterface(w);
}

// Whether the interface says the control cannot be operated now.
inline bool says_not_operable(QWidget* w) {
  const QAccessible::State state = of(w)->state();
  return state.disabled || state.readOnly;
}

// Every way the interface offers to change the control, tried once: each
// action (and press, toggle and show-menu besides, as a tool may send them
// unasked), the value at both ends of its range, text typed into it and
// set as its value, and the actions of its parts (the entries of a
// selector's list).
inline void try_every_change(QWidget* w) {
  QAccessibleInterface* iface = of(w);
  if (!iface) return;
  auto act = [](QAccessibleInterface* i) {
    QAccessibleActionInterface* a = i->actionInterface();
    if (!a) return;
    QStringList names = a->actionNames();
    for (const QString& n : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction(),
                             QAccessibleActionInterface::showMenuAction(),
                             QAccessibleActionInterface::increaseAction()})
      if (!names.contains(n)) names << n;
    for (const QString& n : names) a->doAction(n);
  };
  act(iface);
  if (QAccessibleValueInterface* v = iface->valueInterface()) {
    v->setCurrentValue(v->maximumValue());
    v->setCurrentValue(v->minimumValue());
  }
  if (QAccessibleEditableTextInterface* e = iface->editableTextInterface()) {
    const int length = iface->textInterface() ? iface->textInterface()->characterCount() : 0;
    e->insertText(0, QStringLiteral("7"));
    e->replaceText(0, length, QStringLiteral("123"));
  }
  iface->setText(QAccessible::Value, QStringLiteral("9"));
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (!child) continue;
    act(child);
    for (int k = 0; k < child->childCount(); ++k)
      if (QAccessibleInterface* entry = child->child(k)) act(entry);
  }
  QCoreApplication::processEvents();
}

}  // namespace assistive
