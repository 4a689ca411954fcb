// Test mode: scripted answers, the record of popups, operator actions.
#include "detail.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace ui {

using namespace detail;

namespace test {

namespace {

// Set only by set_test_mode() and read back by test_mode(); nothing else in this file consults it.
bool g_test_mode = false;
// Appended by detail::record() and emptied by clear_shown() and reset(); shown() hands it out by
// reference, so a later record can move its elements.
std::vector<Shown> g_shown;
// While empty, fail() falls back to default_failure().
std::function<void(const QString&)> g_failure;

void default_failure(const QString& what) {
  std::fprintf(stderr, "ui test failure: %s\n", what.toUtf8().constData());
  std::abort();
}

// Gives the popup as its quoted title and quoted text joined by " / ", for failure messages.
QString describe(const Shown& s) {
  return QStringLiteral("\"%1\" / \"%2\"").arg(s.title, s.text);
}

// An operator action on a control that a person could not take is refused.
bool refuse(int panel, const Ctrl& ctrl) {
  // operable() fills in a reason, but it is dropped here; callers only learn -1.
  QString why;
  return !operable(panel, ctrl, &why);
}

int operate_with(int panel, const Ctrl& ctrl, const QVariant& v) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c || refuse(panel, ctrl)) return -1;
  auto* w = qobject_cast<QWidget*>(c->obj.data());
  const int id = c->id;
  bool ok = false;
  // A string on a list or ring picks the first item whose label, with column stops stripped,
  // equals it exactly; when none matches, set_value() below gets the string instead.
  if (w && is_list(w) && v.typeId() == QMetaType::QString) {
    // The operator picks an item by what it reads.
    for (int i = 0; i < item_count_of(w) && !ok; ++i) {
      if (strip_column_stops(list_label(w, i)) != v.toString()) continue;
      Programmatic quiet;
      if (auto* cb = qobject_cast<QComboBox*>(w)) cb->setCurrentIndex(i);
      else qobject_cast<QListWidget*>(w)->setCurrentRow(i);
      ok = true;
    }
  }
  // Also reached for non-list widgets and non-string values; a failed set raises no event.
  if (!ok && w) ok = set_value(w, v);
  if (!ok) {
    report(QStringLiteral("the operator cannot set %1 to \"%2\"").arg(QString::fromStdString(c->name), v.toString()));
    return -1;
  }
  // Cleared so that the field does not count as still changed by the operator and commit again
  // when it later loses focus.
  if (auto* le = qobject_cast<QLineEdit*>(w)) le->setModified(false);
  // The callback's result for the change is dropped; only the commit's result reaches the caller.
  dispatch(panel, id, EVENT_VAL_CHANGED);
  return dispatch(panel, id, EVENT_COMMIT);
}

}  // namespace

Script& Script::answer_next(Answer a) {
  queue_.push_back(std::move(a));
  return *this;
}

int Script::pending() const { return static_cast<int>(queue_.size()); }

void Script::clear() {
  queue_.clear();
  responder_ = nullptr;
}

void Script::set_responder(std::function<std::optional<Answer>(const Shown&)> r) { responder_ = std::move(r); }

// Queued answers go first, oldest first; the responder is asked only once the queue is empty, and
// may also return nothing.
std::optional<Answer> Script::take(const Shown& shown) {
  if (!queue_.empty()) {
    Answer a = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return a;
  }
  if (responder_) return responder_(shown);
  return std::nullopt;
}

void set_test_mode(bool on) { g_test_mode = on; }
bool test_mode() { return g_test_mode; }

Script& script() {
  static Script s;
  return s;
}

const std::vector<Shown>& shown() { return g_shown; }
void clear_shown() { g_shown.clear(); }

void set_failure_handler(std::function<void(const QString&)> handler) { g_failure = std::move(handler); }

void fail(const QString& what) {
  if (g_failure) g_failure(what);
  else default_failure(what);
}

void reset() {
  detail::modal_windows_cancelled_flag() = false;
  script().clear();
  clear_shown();
  // Top-level handles are collected first so that discarding does not change the map while it is
  // being walked.
  std::vector<int> top;
  for (const auto& [h, p] : reg().panels)
    if (p.parent == 0) top.push_back(h);
  for (int h : top)
    if (panel_exists(h)) discard_panel(h);
  set_busy(false);
  set_print_output_file({});
  // These restore the header's defaults: the whole paper height, a width in proportion, 300 dpi
  // each way, portrait and colour.
  set_print_attr(PRINT_AREA_HEIGHT, -1);
  set_print_attr(PRINT_AREA_WIDTH, 0);
  set_print_attr(PRINT_X_RESOLUTION, 300);
  set_print_attr(PRINT_Y_RESOLUTION, 300);
  set_print_attr(PRINT_ORIENTATION, 0);
  set_print_attr(PRINT_COLOR_MODE, 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // discarded windows go now
}

int commit(int panel, Ctrl ctrl) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c || refuse(panel, ctrl)) return -1;
  return dispatch(panel, c->id, EVENT_COMMIT);
}

int operate(int panel, Ctrl ctrl, int value) { return operate_with(panel, ctrl, value); }
int operate(int panel, Ctrl ctrl, double value) { return operate_with(panel, ctrl, value); }
int operate(int panel, Ctrl ctrl, const QString& text) { return operate_with(panel, ctrl, text); }

int click(int panel, Ctrl ctrl, bool right_button, int x, int y) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c || refuse(panel, ctrl)) return -1;
  // The event data go as y then x, the order EVENT_LEFT_CLICK documents.
  return dispatch(panel, c->id, right_button ? EVENT_RIGHT_CLICK : EVENT_LEFT_CLICK, y, x);
}

int focus(int panel, Ctrl ctrl) {
  // A Ctrl with id 0 and no name stands for the panel itself, so the panel callback gets the focus
  // event with control 0.
  if (ctrl.id == 0 && ctrl.name.empty()) {
    if (!find_panel(panel)) return -1;
    return dispatch(panel, 0, EVENT_GOT_FOCUS);
  }
  ControlRec* c = find_control(panel, ctrl);
  if (!c || refuse(panel, ctrl)) return -1;
  return dispatch(panel, c->id, EVENT_GOT_FOCUS);
}

int close_request(int panel) {
  if (!find_panel(panel)) return -1;
  const int result = dispatch(panel, 0, EVENT_CLOSE);
  auto it = reg().panels.find(panel);
  // The close control is committed after the panel callback, but its result is dropped; without a
  // close control only EVENT_CLOSE is raised.
  if (it != reg().panels.end() && it->second.close_control > 0) dispatch(panel, it->second.close_control, EVENT_COMMIT);
  return result;
}

int panel_named(const char* ident) {
  const QString id = QString::fromUtf8(ident);
  // Walks the map from its last key backwards, so the last matching handle in key order wins;
  // panels whose widget is gone are skipped.
  for (auto it = reg().panels.rbegin(); it != reg().panels.rend(); ++it)
    if (it->second.ident == id && it->second.widget) return it->first;
  return -1;
}

QObject* object_of(int panel, Ctrl ctrl) {
  if (ctrl.id == 0 && ctrl.name.empty()) {
    PanelRec* p = find_panel(panel);
    return p ? p->widget.data() : nullptr;
  }
  ControlRec* c = find_control(panel, ctrl);
  return c ? c->obj.data() : nullptr;
}

int tick(int panel, Ctrl timer) {
  if (!control_timer(panel, timer)) return -1;
  return dispatch(panel, find_control(panel, timer)->id, EVENT_TIMER_TICK);
}

}  // namespace test

namespace detail {

std::optional<test::Answer> scripted_answer(const test::Shown& shown) {
  std::optional<test::Answer> a = test::script().take(shown);
  // If the failure handler returns instead of aborting, the caller still gets nothing.
  if (!a) test::fail(QStringLiteral("nobody answered the popup %1").arg(test::describe(shown)));
  return a;
}

void record(const test::Shown& shown) { test::g_shown.push_back(shown); }

}  // namespace detail

}  // namespace ui
