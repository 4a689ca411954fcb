// Which input passes while only one control takes input: through the
// window to the widget each event is headed for.
#include "input_hold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

// A widget that `o` is, or lies inside: the allowed control's own parts
// (a spin box's editor, say) are the control too.
bool within(QObject* o, const QWidget* allowed) {
  auto* w = qobject_cast<QWidget*>(o);
  return w && (w == allowed || allowed->isAncestorOf(w));
}

QWidget* top_level_of(const QWindow* window) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == window) return w;
  return nullptr;
}

// The widget a window hands a pointer event on to, as Qt picks it: the
// grabber, else the widget under the pointer, else the window itself.
QWidget* pointer_target(const QWindow* window, const QSinglePointEvent* e) {
  if (QWidget* grabber = QWidget::mouseGrabber()) return grabber;
  QWidget* top = top_level_of(window);
  if (!top) return nullptr;
  QWidget* under = top->childAt(e->position().toPoint());
  return under ? under : top;
}

// The widget a window hands a key on to: the grabber, else its focus widget.
QWidget* key_target(const QWindow* window) {
  if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
  QWidget* top = top_level_of(window);
  if (!top) return nullptr;
  QWidget* focus = top->focusWidget();
  return focus ? focus : top;
}

// A button pressed on the control and released beside it: the release goes
// to the control (its grab), which then comes up without a click.
bool pressed_down(const QWidget* allowed) {
  const auto* button = qobject_cast<const QAbstractButton*>(allowed);
  return button && button->isDown();
}

}  // namespace

bool admits(QObject* watched, QEvent* event, QWidget* allowed) {
  const QEvent::Type type = event->type();
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      if (!allowed) return false;
      if (auto* window = qobject_cast<QWindow*>(watched)) {
        if (within(pointer_target(window, static_cast<QSinglePointEvent*>(event)), allowed)) return true;
        return type == QEvent::MouseButtonRelease && pressed_down(allowed);
      }
      return within(watched, allowed);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
      if (!allowed) return false;
      if (auto* window = qobject_cast<QWindow*>(watched)) return within(key_target(window), allowed);
      return within(watched, allowed);
    case QEvent::Shortcut:      // an Alt+letter, a menu command's keys: at its owner
    case QEvent::ContextMenu:
    case QEvent::InputMethod:   // text composed for the focus widget
      return allowed && within(watched, allowed);
    default:
      return true;
  }
}

}  // namespace ui
