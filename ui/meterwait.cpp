// The window while the program waits on the meter: the wait runs on the one
// thread, so it serves the window's events itself between two slices of the
// wait. The window draws and takes input, but no program callback runs
// until the wait is over: each would talk to the meter in the middle of an
// exchange. Timers and sockets wait as well (their work is the meter's).
#include "detail.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

namespace ui {

namespace {

struct WaitStop {
  int panel = 0;
  int control = 0;
  QPointer<QWidget> widget;
  void (*take)() = nullptr;
  bool only = false;
};

struct WaitState {
  std::vector<WaitStop> stops;
  std::deque<std::function<void()>> deferred;
  int serving = 0;
  bool end_asked = false;
  QPointer<QTimer> flush;
};

WaitState& state() {
  static WaitState s;
  return s;
}

bool is_input(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

bool within(QObject* watched, const QWidget* w) {
  auto* target = qobject_cast<QWidget*>(watched);
  return target && w && (target == w || w->isAncestorOf(target));
}

const WaitStop* stop_of(QObject* watched) {
  for (const WaitStop& s : state().stops)
    if (within(watched, s.widget)) return &s;
  return nullptr;
}

bool only_stops() {
  for (const WaitStop& s : state().stops)
    if (s.only) return true;
  return false;
}

// Input passes (events on the window, a real pointer's first stop, pass on
// to the widget under the pointer, where they are judged) unless a stop
// control holds the rest; a close request counts as the operator's end.
class WaitHold : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    // A context menu runs a loop of its own inside the wait.
    if (t == QEvent::ContextMenu) return true;
    if (t == QEvent::Close && watched->isWidgetType()) {
      const auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && w->windowType() != Qt::Popup) state().end_asked = true;
      return false;
    }
    if (!is_input(t) || !watched->isWidgetType()) return false;
    if (stop_of(watched)) return false;
    return only_stops() && t != QEvent::MouseMove;
  }
};

// The control's id, 0 when its panel is gone (no misuse: the panel may
// have been discarded before the work's end).
int control_id(int panel, const Ctrl& ctrl) {
  auto p = detail::reg().panels.find(panel);
  if (p == detail::reg().panels.end()) return 0;
  if (!ctrl.name.empty()) {
    auto n = p->second.by_name.find(ctrl.name);
    return n == p->second.by_name.end() ? 0 : n->second;
  }
  return p->second.controls.count(ctrl.id) ? ctrl.id : 0;
}

// The operator's end asked during the wait has been served with them.
void flush_deferred() {
  WaitState& w = state();
  if (w.deferred.empty()) return;
  while (!w.deferred.empty() && w.serving == 0) {
    std::function<void()> call = std::move(w.deferred.front());
    w.deferred.pop_front();
    call();
  }
  if (w.deferred.empty()) w.end_asked = false;
}

}  // namespace

namespace detail {

bool defer_during_wait(std::function<void()> call, int panel, int control, int event) {
  WaitState& w = state();
  if (w.serving == 0) return false;
  // The stop of the work under way is taken at once; its callback, like
  // every other, runs when the wait is over.
  if (event == EVENT_COMMIT || event == EVENT_VAL_CHANGED) {
    for (const WaitStop& s : w.stops) {
      if (s.panel != panel || s.control != control) continue;
      w.end_asked = true;
      if (s.take) s.take();
    }
  }
  call_when_waits_are_over(std::move(call));
  return true;
}

void run_deferred_first() {
  if (state().serving == 0 && !state().deferred.empty()) flush_deferred();
}

}  // namespace detail

void serve_window_during_wait() {
  WaitState& w = state();
  if (w.serving > 0 || !qApp) return;
  ++w.serving;
  WaitHold hold;
  qApp->installEventFilter(&hold);
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
  qApp->removeEventFilter(&hold);
  --w.serving;
}

void call_when_waits_are_over(std::function<void()> call) {
  WaitState& w = state();
  w.deferred.push_back(std::move(call));
  if (!qApp) return;
  if (!w.flush) {
    // A timer: it fires only once the wait is over (a wait serves no timers).
    w.flush = new QTimer(qApp);
    w.flush->setSingleShot(true);
    w.flush->setInterval(0);
    QObject::connect(w.flush, &QTimer::timeout, w.flush, [] { flush_deferred(); });
  }
  w.flush->start();
}

bool serving_window_during_wait() { return state().serving > 0; }

void set_wait_stop(int panel, Ctrl ctrl, void (*take)(), bool only) {
  WaitState& w = state();
  clear_wait_stop(panel, ctrl);
  QWidget* widget = detail::control_widget(panel, ctrl);
  if (!widget) return;
  w.stops.push_back({panel, control_id(panel, ctrl), widget, take, only});
  w.end_asked = false;
}

void clear_wait_stop(int panel, Ctrl ctrl) {
  WaitState& w = state();
  std::erase_if(w.stops, [&](const WaitStop& s) {
    return s.panel == panel && (s.control == control_id(panel, ctrl) || !s.widget);
  });
  w.end_asked = false;
}

bool wait_end_asked() { return state().end_asked; }

bool callbacks_deferred() { return !state().deferred.empty(); }

}  // namespace ui
