// The operator's hand as the window system delivers it: clicks and keys sent
// to the top-level window (its QWindow) at the control's place, so that they
// pass every filter a real pointer or keyboard meets on the way (an input
// hold of long work filters at the first object that sees an event, and the
// window sees it before the button). New window tests use these.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>

#include "ui_test.h"

namespace wininput {

// Where a person clicks: a check box or radio button on its box (its text
// may end well before the control does), anything else in the middle.
inline QPoint click_point(QWidget* control) {
  QStyleOptionButton option;
  option.initFrom(control);
  if (qobject_cast<QCheckBox*>(control))
    return control->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, control).center();
  if (qobject_cast<QRadioButton*>(control))
    return control->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, control).center();
  return control->rect().center();
}

// A click on `control` (see click_point), given to its top-level window; a
// control in a scrolled part of the window is scrolled into view first, as
// the operator would.
inline void click(QWidget* control, Qt::MouseButton button = Qt::LeftButton) {
  ASSERT_NE(control, nullptr);
  for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(control);
  QWidget* top = control->window();
  ASSERT_NE(top->windowHandle(), nullptr) << "the window is not shown";
  QTest::mouseClick(top->windowHandle(), button, {}, control->mapTo(top, click_point(control)));
}

inline void click(int panel, const char* control, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* w = qobject_cast<QWidget*>(ui::test::object_of(panel, control));
  ASSERT_NE(w, nullptr) << control;
  click(w, button);
}

// The letters that reach a menu command from the menu bar: Alt+first, then
// one per submenu and the command's own. Empty when it has none.
inline std::string menu_letters(QMenuBar* bar, const QString& command) {
  std::function<std::string(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> std::string {
    for (QAction* action : actions) {
      const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
      if (mnemonic.isEmpty()) continue;
      const char letter = static_cast<char>('a' + (mnemonic[0].key() - Qt::Key_A));
      if (action->objectName() == command) return std::string(1, letter);
      if (action->menu()) {
        const std::string rest = find(action->menu()->actions());
        if (!rest.empty()) return letter + rest;
      }
    }
    return {};
  };
  return find(bar->actions());
}

// Alt and the letters, each key given to the window that has the keyboard:
// the main window first, then the menu open at the time.
inline void type_menu_letters(QWidget* window, const std::string& letters) {
  if (letters.empty() || !window->windowHandle()) return;
  QTest::keyClick(window->windowHandle(), letters[0], Qt::AltModifier);
  for (std::size_t i = 1; i < letters.size(); ++i) {
    QWidget* menu = QApplication::activePopupWidget();
    if (!menu || !menu->windowHandle()) return;
    QTest::keyClick(menu->windowHandle(), letters[i]);
  }
}

}  // namespace wininput
