// Application, event loop, panels and the delivery of control events.
#include "detail.h"
#include "graph.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QLocale>
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QUiLoader>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace ui::detail {

Registry& reg() {
  static Registry r;
  return r;
}

bool& modal_windows_cancelled_flag() {
  static bool cancelled = false;
  return cancelled;
}

void note_popup_at_end(const test::Shown& shown) {
  QString text = shown.title + QLatin1Char(' ') + shown.text;
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void report(const QString& what) {
  if (test::test_mode()) {
    test::fail(what);
    return;
  }
  std::fprintf(stderr, "ui: %s\n", what.toUtf8().constData());
}

PanelRec* find_panel(int panel) {
  auto it = reg().panels.find(panel);
  if (it == reg().panels.end() || !it->second.widget) {
    report(QStringLiteral("no panel with handle %1").arg(panel));
    return nullptr;
  }
  return &it->second;
}

ControlRec* find_control(int panel, const Ctrl& ctrl) {
  PanelRec* p = find_panel(panel);
  if (!p) return nullptr;
  int id = ctrl.id;
  if (!ctrl.name.empty()) {
    auto n = p->by_name.find(ctrl.name);
    if (n == p->by_name.end()) {
      report(QStringLiteral("panel %1 has no control \"%2\"").arg(p->ident, QString::fromStdString(ctrl.name)));
      return nullptr;
    }
    id = n->second;
  }
  auto c = p->controls.find(id);
  if (c == p->controls.end() || !c->second.obj) {
    report(QStringLiteral("panel %1 has no control with id %2").arg(p->ident).arg(id));
    return nullptr;
  }
  return &c->second;
}

QWidget* control_widget(int panel, const Ctrl& ctrl) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c) return nullptr;
  auto* w = qobject_cast<QWidget*>(c->obj.data());
  if (!w) report(QStringLiteral("control \"%1\" is not a widget").arg(QString::fromStdString(c->name)));
  return w;
}

QTimer* control_timer(int panel, const Ctrl& ctrl) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c) return nullptr;
  auto* t = qobject_cast<QTimer*>(c->obj.data());
  if (!t) report(QStringLiteral("control \"%1\" is not a timer").arg(QString::fromStdString(c->name)));
  return t;
}

int dispatch(int panel, int control, int event, int data1, int data2) {
  if (defer_during_wait([=] { dispatch(panel, control, event, data1, data2); }, panel, control, event)) return 0;
  if (event == EVENT_TIMER_TICK) run_deferred_first();
  auto it = reg().panels.find(panel);
  if (it == reg().panels.end()) return 0;
  CtrlCallback cb;
  if (control == 0) {
    cb = it->second.cb;
  } else {
    auto c = it->second.controls.find(control);
    if (c != it->second.controls.end()) cb = c->second.cb;
  }
  // A copy: the callback may discard its own panel.
  int result = cb ? cb(panel, control, event, data1, data2) : 0;
  if (event != EVENT_COMMIT || control == 0) return result;
  it = reg().panels.find(panel);
  if (it == reg().panels.end() || it->second.waiters.empty()) return result;
  Waiter* w = it->second.waiters.back();
  if (!w->done || w->take_last) {
    w->done = true;
    w->result = control;
    if (w->loop) w->loop->quit();
  }
  return result;
}

namespace {

// A panel's layout, as Qt's, that leaves an invalidation out while
// LayoutsUnchanged is alive.
template <class Layout>
class PanelLayout : public Layout {
 public:
  using Layout::Layout;
  void invalidate() override {
    if (reg().layouts_unchanged == 0) Layout::invalidate();
  }
};

template <class Layout>
QLayout* new_layout(QObject* parent) {
  // As Qt's own loader: a layout inside a layout is added by the loader.
  if (auto* w = qobject_cast<QWidget*>(parent)) return new PanelLayout<Layout>(w);
  return new PanelLayout<Layout>();
}

// Builds the layer's own controls (the graph) and layouts where a .ui file
// names them.
class PanelLoader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& class_name, QWidget* parent, const QString& name) override {
    if (class_name != QLatin1String(kGraphClassName)) return QUiLoader::createWidget(class_name, parent, name);
    auto* w = new GraphWidget(parent);
    w->setObjectName(name);
    return w;
  }
  QLayout* createLayout(const QString& class_name, QObject* parent, const QString& name) override {
    QLayout* l = nullptr;
    if (class_name == QLatin1String("QGridLayout")) l = new_layout<QGridLayout>(parent);
    else if (class_name == QLatin1String("QHBoxLayout")) l = new_layout<QHBoxLayout>(parent);
    else if (class_name == QLatin1String("QVBoxLayout")) l = new_layout<QVBoxLayout>(parent);
    else if (class_name == QLatin1String("QFormLayout")) l = new_layout<QFormLayout>(parent);
    else return QUiLoader::createLayout(class_name, parent, name);
    l->setObjectName(name);
    return l;
  }
};

QUiLoader& loader() {
  static PanelLoader l;
  return l;
}

QStringList& panel_paths() {
  static QStringList paths;
  return paths;
}

QEventLoop* g_main_loop = nullptr;
bool g_quit_requested = false;
bool g_busy = false;

// Closes a panel as its close button would (the panel callback's close,
// then its close control), once while the program ends; the result is the
// close control, -1 when it has none or was closed so already, so a loop
// that waits on the panel ends whatever its callbacks do.
int close_for_end(int panel) {
  auto it = reg().panels.find(panel);
  if (it == reg().panels.end() || it->second.closed_for_end) return -1;
  it->second.closed_for_end = true;
  const int close = it->second.close_control;
  test::close_request(panel);
  return close > 0 ? close : -1;
}

// The modal panels still shown after the main loop ended for good.
void close_modal_panels_for_end() {
  std::vector<int> shown;
  for (const auto& [handle, p] : reg().panels)
    if (p.parent == 0 && p.widget && p.widget->isVisible() && p.widget->isModal() && !p.closed_for_end)
      shown.push_back(handle);
  for (const int handle : shown) close_for_end(handle);
}

// Delivers clicks and focus changes of one control (and of its inner,
// unnamed parts such as a spin box's editor).
class ControlFilter : public QObject {
 public:
  ControlFilter(int panel, int control, QObject* parent) : QObject(parent), panel_(panel), control_(control) {}

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    // A display-only control shows its value and takes no input at all:
    // neither a click nor a key nor the wheel may change it.
    if (display_only() && takes_input(e->type())) return true;
    if (comma_for_point(obj, e)) return true;
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        const bool right = m->button() == Qt::RightButton;
        const QPoint pos = m->position().toPoint();
        // A right click acts on the list entry under the pointer: the list
        // moves there first, reported like any choice, and a click beside
        // every entry acts on none.
        if (right && !select_entry_under(obj, pos)) break;
        dispatch(panel_, control_, right ? EVENT_RIGHT_CLICK : EVENT_LEFT_CLICK, pos.y(), pos.x());
        break;
      }
      case QEvent::FocusIn:
        focus(true);
        break;
      case QEvent::FocusOut:
        focus(false);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  bool display_only() const {
    auto* w = qobject_cast<QWidget*>(parent());
    return w && w->property("ui_display_only").toBool();
  }

  // A real field takes the point only; the comma of a German keypad's
  // decimal key becomes a point instead of a thousands separator.
  static bool comma_for_point(QObject* obj, QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->text() != QLatin1String(",")) return false;
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w || !(qobject_cast<QDoubleSpinBox*>(w) || qobject_cast<QDoubleSpinBox*>(w->parentWidget()))) return false;
    QKeyEvent point(e->type(), Qt::Key_Period, k->modifiers(), QStringLiteral("."), k->isAutoRepeat(), k->count());
    QCoreApplication::sendEvent(obj, &point);
    return true;
  }

  static bool takes_input(QEvent::Type t) {
    switch (t) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Shortcut:
        return true;
      default:
        return false;
    }
  }

  // A control and its focus proxy both see the change; report it once.
  void focus(bool in) {
    auto p = reg().panels.find(panel_);
    if (p == reg().panels.end()) return;
    auto c = p->second.controls.find(control_);
    if (c == p->second.controls.end() || c->second.has_focus == in) return;
    c->second.has_focus = in;
    dispatch(panel_, control_, in ? EVENT_GOT_FOCUS : EVENT_LOST_FOCUS);
  }

  // False when the control is a list and no entry lies under `pos` (in the
  // pixels of `receiver`, the list or its viewport).
  bool select_entry_under(QObject* receiver, const QPoint& pos) {
    auto p = reg().panels.find(panel_);
    if (p == reg().panels.end()) return false;
    auto c = p->second.controls.find(control_);
    if (c == p->second.controls.end()) return false;
    auto* list = qobject_cast<QWidget*>(c->second.obj.data());
    auto* from = qobject_cast<QWidget*>(receiver);
    if (!list || !from) return true;
    return choose_entry_at(list, list->mapFromGlobal(from->mapToGlobal(pos)));
  }

  int panel_, control_;
};

// The window itself: close requests go to the program instead of closing it.
class PanelFilter : public QObject {
 public:
  PanelFilter(int panel, QObject* parent) : QObject(parent), panel_(panel) {}

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Close) {
      e->ignore();
      close_request();
      return true;
    }
    if (e->type() == QEvent::WindowActivate) {
      dispatch(panel_, 0, EVENT_GOT_FOCUS);
      return false;
    }
    // A dialog would hide itself on Escape; here Escape means "close".
    if (e->type() == QEvent::KeyPress && qobject_cast<QDialog*>(obj) &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
      close_request();
      return true;
    }
    return false;
  }

 private:
  void close_request() { test::close_request(panel_); }
  int panel_;
};

bool programmatic() { return reg().programmatic > 0; }

void connect_signals(int panel, int id, QWidget* w) {
  auto user = [panel, id, w](std::initializer_list<int> events) {
    if (programmatic()) return;
    // Whatever got past the input filter of a display-only control (an
    // assistive tool, say) changes nothing the program acts on.
    if (w->property("ui_display_only").toBool()) return;
    for (int ev : events) dispatch(panel, id, ev);
  };
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->isCheckable()) {
      // toggled, not clicked: assistive technology switches a check box
      // without a click. A radio button reports only being chosen.
      QObject::connect(b, &QAbstractButton::toggled, b, [user, b](bool on) {
        if (on || !qobject_cast<QRadioButton*>(b)) user({EVENT_VAL_CHANGED, EVENT_COMMIT});
      });
    } else {
      QObject::connect(b, &QAbstractButton::clicked, b, [user](bool) { user({EVENT_COMMIT}); });
    }
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    QObject::connect(cb, &QComboBox::activated, cb, [user](int) { user({EVENT_VAL_CHANGED, EVENT_COMMIT}); });
  } else if (auto* sb = qobject_cast<QSpinBox*>(w)) {
    sb->setKeyboardTracking(false);   // one event per entered value, not per keystroke
    QObject::connect(sb, &QSpinBox::valueChanged, sb, [user](int) { user({EVENT_VAL_CHANGED, EVENT_COMMIT}); });
  } else if (auto* ds = qobject_cast<QDoubleSpinBox*>(w)) {
    ds->setKeyboardTracking(false);
    QObject::connect(ds, &QDoubleSpinBox::valueChanged, ds, [user](double) { user({EVENT_VAL_CHANGED, EVENT_COMMIT}); });
  } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
    QObject::connect(le, &QLineEdit::textEdited, le, [user](const QString&) { user({EVENT_VAL_CHANGED}); });
    // A command line commits on Enter only, never by losing the focus.
    if (le->property("commit_on_enter").toBool()) {
      QObject::connect(le, &QLineEdit::returnPressed, le, [user] { user({EVENT_COMMIT}); });
      return;
    }
    QObject::connect(le, &QLineEdit::editingFinished, le, [user, le] {
      if (!le->isModified()) return;
      le->setModified(false);
      user({EVENT_COMMIT});
    });
  } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
    sl->setTracking(false);
    QObject::connect(sl, &QAbstractSlider::valueChanged, sl, [user](int) { user({EVENT_VAL_CHANGED, EVENT_COMMIT}); });
  } else if (auto* lw = qobject_cast<QListWidget*>(w)) {
    install_column_stop_delegate(lw);
    QObject::connect(lw, &QListWidget::currentRowChanged, lw, [user](int) { user({EVENT_VAL_CHANGED}); });
    QObject::connect(lw, &QListWidget::itemActivated, lw, [user](QListWidgetItem*) { user({EVENT_COMMIT}); });
  } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
    QObject::connect(te, &QTextEdit::textChanged, te, [user] { user({EVENT_VAL_CHANGED}); });
  } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
    QObject::connect(pe, &QPlainTextEdit::textChanged, pe, [user] { user({EVENT_VAL_CHANGED}); });
  }
}

bool is_internal_name(const QString& n) { return n.isEmpty() || n.startsWith(QLatin1String("qt_")); }

int add_control(PanelRec& p, const std::string& name, QObject* obj) {
  const int id = reg().next_control++;
  ControlRec c;
  c.id = id;
  c.name = name;
  c.obj = obj;
  p.controls[id] = c;
  p.by_name[name] = id;
  reg().control_panel[id] = p.handle;
  return id;
}

CtrlCallback named_callback(QObject* obj) {
  const QVariant v = obj->property("callback");
  if (!v.isValid()) return {};
  const std::string name = v.toString().toStdString();
  auto it = reg().named_callbacks.find(name);
  if (it == reg().named_callbacks.end()) {
    report(QStringLiteral("callback %1 of %2 is not registered").arg(v.toString(), obj->objectName()));
    return {};
  }
  return it->second;
}

QWidget* load_widget(const char* id, QWidget* parent, QString* error) {
  const QString file = QString::fromUtf8(id) + QStringLiteral(".ui");
  QStringList candidates;
  for (const QString& dir : panel_paths()) candidates << QDir(dir).filePath(file);
  candidates << QStringLiteral(":/panels/") + file;
  for (const QString& path : candidates) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    QWidget* w = loader().load(&f, parent);
    if (!w) *error = QStringLiteral("%1: %2").arg(path, loader().errorString());
    return w;
  }
  *error = QStringLiteral("no panel file %1").arg(file);
  return nullptr;
}

// Returns the scroll area the child went into.
QWidget* embed(QWidget* child, QWidget* parent_widget) {
  QWidget* host = parent_widget->findChild<QWidget*>(child->objectName());
  if (!host || host == child) host = parent_widget;
  if (!host->layout()) {
    if (host != parent_widget) new QVBoxLayout(host);
  }
  QWidget* scroll = scroll_for_embedded(child, host);
  if (host->layout()) host->layout()->addWidget(scroll);
  scroll->show();
  // The window grows to show the new panel whole, as far as the screen allows.
  settle_layouts(child);
  fit_to_screen(host->window());
  return scroll;
}

void discard_now(int panel) {
  // Children first: they live inside this panel's window.
  std::vector<int> children;
  for (auto& [h, rec] : reg().panels)
    if (rec.parent == panel) children.push_back(h);
  for (int h : children) discard_now(h);
  auto it = reg().panels.find(panel);
  if (it == reg().panels.end()) return;
  PanelRec& p = it->second;
  for (Waiter* w : p.waiters) {
    w->done = true;
    w->result = -1;
    if (w->loop) w->loop->quit();
  }
  for (auto& [id, c] : p.controls) reg().control_panel.erase(id);
  forget_menubars_of(panel);
  QPointer<QWidget> w = p.widget;
  QPointer<QWidget> scroll = p.scroll;
  const QSize window_before = p.window_before;
  reg().panels.erase(it);
  if (w) {
    w->hide();
    w->deleteLater();   // may be inside one of its own signal handlers
  }
  if (scroll) {
    QPointer<QWidget> window = scroll->window();
    QWidget* host = scroll->parentWidget();
    scroll->hide();
    scroll->deleteLater();
    // The window goes back to its size from before the panel came.
    if (host) settle_layouts(host);
    if (window && window_before.isValid() && !window->isMaximized() && !window->isFullScreen())
      window->resize(window_before);
  }
}

// Runs the operator's input on a waiting panel; the wait ends with the last
// commit it makes (the callbacks of the ones before have run as they came).
// 0 when it committed nothing.
int commit_of_input(int panel, const std::function<void(int)>& act) {
  Waiter w;
  w.take_last = true;
  reg().panels[panel].waiters.push_back(&w);
  act(panel);
  auto it = reg().panels.find(panel);
  if (it != reg().panels.end()) std::erase(it->second.waiters, &w);
  return w.done ? w.result : 0;
}

}  // namespace

void hook_controls(PanelRec& p) {
  const QList<QWidget*> all = p.widget->findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (is_internal_name(w->objectName())) continue;
    if (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)) continue;
    const std::string name = w->objectName().toStdString();
    if (p.by_name.count(name)) continue;
    const int id = add_control(p, name, w);
    p.controls[id].cb = named_callback(w);
    // Numbers in fields take the decimal point the meter's values show,
    // whatever the user's locale, and no thousands separator.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) spin->setLocale(QLocale::c());
    connect_signals(p.handle, id, w);
    keep_locked_value(w);
    auto* f = new ControlFilter(p.handle, id, w);
    w->installEventFilter(f);
    for (QWidget* inner : w->findChildren<QWidget*>())
      if (is_internal_name(inner->objectName())) inner->installEventFilter(f);
  }
}

}  // namespace ui::detail

namespace ui {

using namespace detail;

void init(int& argc, char** argv) {
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt adopts the user's locale; the meter's texts and our files always use
  // a decimal point, so the C library's number formatting must not follow it.
  std::setlocale(LC_NUMERIC, "C");
  load_german_translations();
}

// Qt's own dialogs and buttons (file selection, print dialog, "OK",
// "Abbrechen") speak the program's language. Without the translation
// files (another platform, a bare install) they stay English: harmless.
bool load_german_translations() {
  static QTranslator* loaded[2] = {nullptr, nullptr};
  if (loaded[0] || loaded[1]) return true;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const char* const names[] = {"qtbase_de", "qtserialport_de"};
  for (int i = 0; i < 2; ++i) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QString::fromLatin1(names[i]), folder) && QCoreApplication::installTranslator(translator))
      loaded[i] = translator;
    else
      delete translator;
  }
  return loaded[0] != nullptr;
}

void run_event_loop() {
  if (!g_quit_requested) {
    QEventLoop loop;
    QEventLoop* outer = g_main_loop;
    g_main_loop = &loop;
    loop.exec();
    g_main_loop = outer;
  }
  g_quit_requested = false;
  // Here no callback is under way: the panels that run on the main loop's
  // callbacks can be closed now without cutting one short.
  if (modal_windows_cancelled_flag()) close_modal_panels_for_end();
}

void quit_event_loop() {
  if (g_main_loop) g_main_loop->quit();
  else g_quit_requested = true;
}

void cancel_modal_windows() {
  modal_windows_cancelled_flag() = true;
  // A panel waiting in wait_commit(): its loop ends, and wait_commit()
  // closes the panel where the program waited for it, not in here.
  std::set<const QWidget*> panel_windows;
  for (auto& [handle, p] : reg().panels) {
    panel_windows.insert(p.widget.data());
    for (Waiter* w : p.waiters) {
      if (w->done) continue;
      w->done = true;
      w->cancelled = true;
      w->result = -1;
      if (w->loop) w->loop->quit();
    }
  }
  // The popups of this layer and Qt's dialogs (file, print): each exec()
  // returns with its cancel answer once control is back in its loop.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && dialog->isVisible() && !panel_windows.count(dialog)) dialog->reject();
  }
  // A context menu runs a loop of its own too. Bounded: a menu that refused
  // to close must not hold the end.
  for (int i = 0; i < 8; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
}

bool modal_windows_cancelled() { return modal_windows_cancelled_flag(); }

void process_draw_events() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
void process_events() { QCoreApplication::processEvents(); }

void set_busy(bool on) {
  if (on == g_busy) return;
  g_busy = on;
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

bool is_busy() { return g_busy; }

bool modal_active() { return QApplication::activeModalWidget() != nullptr; }

void add_panel_path(const QString& folder) {
  if (!panel_paths().contains(folder)) panel_paths().prepend(folder);
}

int load_panel(int parent, const char* id) {
  QWidget* parent_widget = nullptr;
  if (parent != 0) {
    PanelRec* pp = find_panel(parent);
    if (!pp) return -1;
    parent_widget = pp->widget;
  }
  QString error;
  QWidget* w = load_widget(id, nullptr, &error);
  if (!w) {
    report(QStringLiteral("cannot load panel %1: %2").arg(QString::fromUtf8(id), error));
    return -2;
  }
  w->setObjectName(QString::fromUtf8(id));
  QWidget* scroll = nullptr;
  QSize window_before;
  if (parent_widget) {
    window_before = parent_widget->window()->size();
    scroll = embed(w, parent_widget);
  }

  PanelRec p;
  p.scroll = scroll;
  p.window_before = window_before;
  p.handle = reg().next_panel++;
  p.parent = parent;
  p.ident = QString::fromUtf8(id);
  p.widget = w;
  PanelRec& rec = reg().panels[p.handle] = p;
  rec.cb = named_callback(w);
  hook_controls(rec);
  hook_menubar(rec);
  give_mnemonics(w);
  name_controls(w);
  w->installEventFilter(new PanelFilter(rec.handle, w));
  return rec.handle;
}

int display_panel(int panel) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  p->widget->show();
  p->widget->raise();
  p->widget->activateWindow();
  return 0;
}

int display_popup(int panel) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  p->widget->setWindowModality(Qt::ApplicationModal);
  return display_panel(panel);
}

int remove_popup(int panel) { return hide_panel(panel); }

int hide_panel(int panel) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  p->widget->hide();
  return 0;
}

int discard_panel(int panel) {
  if (!find_panel(panel)) return -1;
  discard_now(panel);
  return 0;
}

bool panel_exists(int panel) {
  auto it = reg().panels.find(panel);
  return it != reg().panels.end() && it->second.widget;
}

bool panel_visible(int panel) { return panel_exists(panel) && reg().panels[panel].widget->isVisible(); }

QString panel_constant_name(int panel) {
  PanelRec* p = find_panel(panel);
  return p ? p->ident : QString();
}

int set_panel_title(int panel, const QString& title) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  p->widget->setWindowTitle(title);
  caption_changed(p->widget);
  return 0;
}

QString panel_title(int panel) {
  PanelRec* p = find_panel(panel);
  return p ? p->widget->windowTitle() : QString();
}

int set_panel_sizable(int panel, bool can_minimize, bool can_maximize, bool resizable) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  QWidget* w = p->widget;
  Qt::WindowFlags f = w->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
  f.setFlag(Qt::WindowMinimizeButtonHint, can_minimize);
  f.setFlag(Qt::WindowMaximizeButtonHint, can_maximize);
  const bool shown = w->isVisible();
  w->setWindowFlags(f);
  if (resizable) {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    w->adjustSize();
    w->setFixedSize(w->size());
  }
  if (shown) w->show();   // changing the flags hides a window
  return 0;
}

int set_close_control(int panel, Ctrl ctrl) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c) return -1;
  reg().panels[panel].close_control = c->id;
  return 0;
}

int wait_commit(int panel) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  if (modal_windows_cancelled_flag()) return close_for_end(panel);
  if (test::test_mode()) {
    test::Shown s{test::Kind::Panel, p->widget->windowTitle(), p->ident, {}, 0, {}};
    std::optional<test::Answer> a = scripted_answer(s);
    if (a && a->type != test::Answer::Commit) {
      report(QStringLiteral("panel %1 waits for a commit, the script gives another answer").arg(p->ident));
      a.reset();
    }
    if (a && a->text.isEmpty() && a->before) {
      const int control = commit_of_input(panel, a->before);
      if (control != 0) return control;
      report(QStringLiteral("the input on panel %1 committed nothing").arg(p->ident));
      a.reset();
    }
    int control = a ? control_id(panel, a->text.toUtf8().constData()) : -1;
    if (control <= 0) {
      // Leaving it unanswered would loop for ever in the caller: close it.
      const int close = panel_exists(panel) ? reg().panels[panel].close_control : 0;
      if (close > 0) {
        dispatch(panel, close, EVENT_COMMIT);
        return close;
      }
      std::fprintf(stderr, "ui: panel %s waits for a commit nobody scripted\n", p->ident.toUtf8().constData());
      std::abort();
    }
    if (a->before) a->before(panel);
    QString why;
    if (!operable(panel, control, &why)) report(why);
    dispatch(panel, control, EVENT_COMMIT);
    return control;
  }
  Waiter w;
  QEventLoop loop;
  w.loop = &loop;
  p->waiters.push_back(&w);
  if (!w.done) loop.exec();
  auto it = reg().panels.find(panel);
  if (it != reg().panels.end()) std::erase(it->second.waiters, &w);
  if (w.cancelled) return close_for_end(panel);
  return w.result;
}

int bind(int panel, Ctrl ctrl, CtrlCallback cb) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c) return -1;
  c->cb = std::move(cb);
  return 0;
}

int bind_panel(int panel, CtrlCallback cb) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  p->cb = std::move(cb);
  return 0;
}

void register_callback(const char* name, CtrlCallback cb) { reg().named_callbacks[name] = std::move(cb); }
void register_menu_callback(const char* name, MenuCallback cb) { reg().named_menu_callbacks[name] = std::move(cb); }

int control_id(int panel, const char* name) {
  ControlRec* c = find_control(panel, Ctrl(name));
  return c ? c->id : -1;
}

std::string control_name(int panel, int control) {
  ControlRec* c = find_control(panel, Ctrl(control));
  return c ? c->name : std::string();
}

bool is_control(int panel, int control, const char* name) {
  auto it = reg().panels.find(panel);
  if (it == reg().panels.end()) return false;
  auto n = it->second.by_name.find(name);
  return n != it->second.by_name.end() && n->second == control;
}

// ---- timers ----

int new_timer(int panel, const char* name, double interval_s, CtrlCallback cb, bool enabled) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  if (p->by_name.count(name)) {
    report(QStringLiteral("panel %1 has a control \"%2\" already").arg(p->ident, QString::fromUtf8(name)));
    return -1;
  }
  auto* t = new QTimer(p->widget);
  t->setObjectName(QString::fromUtf8(name));
  const int id = add_control(*p, name, t);
  p->controls[id].cb = std::move(cb);
  QObject::connect(t, &QTimer::timeout, t, [panel, id] { dispatch(panel, id, EVENT_TIMER_TICK); });
  set_timer_interval(panel, id, interval_s);
  if (enabled) t->start();
  return id;
}

int set_timer_interval(int panel, Ctrl timer, double interval_s) {
  QTimer* t = control_timer(panel, timer);
  if (!t) return -1;
  t->setInterval(std::max(1, static_cast<int>(interval_s * 1000.0 + 0.5)));
  return 0;
}

int set_timer_enabled(int panel, Ctrl timer, bool enabled) {
  QTimer* t = control_timer(panel, timer);
  if (!t) return -1;
  if (enabled && !t->isActive()) t->start();
  if (!enabled) t->stop();
  return 0;
}

bool timer_enabled(int panel, Ctrl timer) {
  QTimer* t = control_timer(panel, timer);
  return t && t->isActive();
}

int reset_timer(int panel, Ctrl timer) {
  QTimer* t = control_timer(panel, timer);
  if (!t) return -1;
  if (t->isActive()) t->start();
  return 0;
}

}  // namespace ui
