// The operator's hand as the window system delivers it: clicks and keys sent
// to the top-level window (its QWindow) at the control's place, so that they
// pass every filter a real pointer or keyboard meets on the way (an input
// hold of long work filters at the first object that sees an event, and the
// window sees it before the button). New window tests use these.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>
#include <string>

#include "ui_test.h"

namespace wininput {

// Where a person clicks a control: a check box or radio button on its box,
// anything else in its middle.
inline QPoint point_of(QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable() &&
      (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control))) {
    QStyleOptionButton option;
    option.initFrom(control);
    const QStyle::SubElement box =
        qobject_cast<QCheckBox*>(control) ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator;
    return control->style()->subElementRect(box, &option, control).center();
  }
  return control->rect().center();
}

// The control scrolled into view, as the operator would before clicking it.
inline void scroll_to(QWidget* control) {
  for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(control);
}

// `at` in `control` as a place in its top-level window.
inline QPoint in_window(QWidget* control, QPoint at) { return control->mapTo(control->window(), at); }

// A click on `control` (at `at`, else where a person clicks it), given to
// its top-level window.
inline void click(QWidget* control, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = {},
                  Qt::KeyboardModifiers modifiers = {}) {
  ASSERT_NE(control, nullptr);
  QWidget* top = control->window();
  ASSERT_NE(top->windowHandle(), nullptr) << "the window is not shown";
  scroll_to(control);
  QTest::mouseClick(top->windowHandle(), button, modifiers, in_window(control, at.value_or(point_of(control))));
}

inline void click(int panel, const char* control, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* w = qobject_cast<QWidget*>(ui::test::object_of(panel, control));
  ASSERT_NE(w, nullptr) << control;
  click(w, button);
}

inline void double_click(QWidget* control, std::optional<QPoint> at = {}) {
  ASSERT_NE(control, nullptr);
  QWidget* top = control->window();
  ASSERT_NE(top->windowHandle(), nullptr) << "the window is not shown";
  scroll_to(control);
  QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, in_window(control, at.value_or(point_of(control))));
}

// A click made while the program is busy: the window takes it at the
// program's next look at its events, as it takes a real pointer's.
inline void click_later(QWidget* control, Qt::MouseButton button = Qt::LeftButton) {
  QPointer<QWidget> target(control);
  QTimer::singleShot(0, [target, button] {
    if (target) click(target, button);
  });
}

// The focus moved to `control` as Tab would move it. A control that takes
// no focus (dimmed, display-only, a label) gets none, and the window's
// focus goes nowhere: a key then reaches the window alone.
inline void focus(QWidget* control) {
  QWidget* top = control->window();
  if (control->isEnabled() && control->isVisible() && (control->focusPolicy() & Qt::TabFocus)) {
    control->setFocus(Qt::TabFocusReason);
  } else if (QWidget* had = top->focusWidget()) {
    had->clearFocus();
  }
}

// A key as the keyboard gives it: to the top-level window, which hands it
// to its focus widget (after `focus(control)`, the control when it can take
// the focus).
inline void key(QWidget* control, Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
  ASSERT_NE(control, nullptr);
  QWidget* top = control->window();
  ASSERT_NE(top->windowHandle(), nullptr) << "the window is not shown";
  focus(control);
  QTest::keyClick(top->windowHandle(), k, modifiers);
}

// Typed text (Latin-1), key by key, through the window to `control`.
inline void type(QWidget* control, const QString& text) {
  ASSERT_NE(control, nullptr);
  QWidget* top = control->window();
  ASSERT_NE(top->windowHandle(), nullptr) << "the window is not shown";
  focus(control);
  for (const QChar c : text) QTest::keyClick(top->windowHandle(), c.toLatin1());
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
