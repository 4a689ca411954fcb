// The operator's own hand on a dialog: real mouse clicks at a control's or
// a list entry's rectangle, keys and typed text, given to the dialog's
// top-level window as the window system gives them.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QListWidget>
#include <QString>
#include <QWidget>

#include "WindowInput.h"
#include "ui.h"
#include "ui_test.h"

namespace dlgtest {

inline QWidget* widget_of(int panel, const char* control) {
  return qobject_cast<QWidget*>(ui::test::object_of(panel, control));
}

// Clicks list entry `row`, scrolled into view first as the operator would.
inline void click_entry(int panel, const char* list, int row, Qt::MouseButton button = Qt::LeftButton) {
  auto* lw = qobject_cast<QListWidget*>(widget_of(panel, list));
  ASSERT_NE(lw, nullptr) << list;
  ASSERT_LT(row, lw->count()) << list;
  lw->doItemsLayout();
  lw->scrollToItem(lw->item(row));
  wininput::click(lw->viewport(), button, lw->visualItemRect(lw->item(row)).center());
}

inline void click(int panel, const char* control, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* w = widget_of(panel, control);
  ASSERT_NE(w, nullptr) << control;
  wininput::click(w, button);
}

// A key for `control`: the focus moves to it as Tab would (a control that
// takes no focus gets none), and the window hands the key on.
inline void press_key(int panel, const char* control, Qt::Key key) {
  QWidget* w = widget_of(panel, control);
  ASSERT_NE(w, nullptr) << control;
  wininput::key(w, key);
}

// Replaces a field's text by typing and ends with Enter, which in a dialog
// also presses its default button, OK.
inline void enter_into(int panel, const char* field, const QString& text) {
  auto* box = qobject_cast<QAbstractSpinBox*>(widget_of(panel, field));
  ASSERT_NE(box, nullptr) << field;
  wininput::focus(box);
  box->selectAll();
  wininput::type(box, text);
  wininput::key(box, Qt::Key_Return);
}

}  // namespace dlgtest
