// Internal to the ui layer: the handle tables behind panels, controls and
// menu bars, and the one place events are delivered.
#pragma once

#include "ui.h"
#include "ui_end.h"
#include "ui_test.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVariant>

#include <map>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QEventLoop;
class QLabel;
class QMenuBar;
class QObject;
class QTimer;
class QWidget;

namespace ui::detail {

struct ControlRec {
  int id = 0;
  std::string name;
  QPointer<QObject> obj;   // a QWidget, or a QTimer for timer controls
  CtrlCallback cb;
  bool has_focus = false;
};

struct Waiter {
  QEventLoop* loop = nullptr;
  int result = -1;
  bool done = false;
  bool take_last = false;   // a test's input: its last commit counts
  bool cancelled = false;   // ended by cancel_modal_windows(): the panel is closed
};

struct PanelRec {
  int handle = 0;
  int parent = 0;
  QString ident;
  QPointer<QWidget> widget;
  std::map<std::string, int> by_name;
  std::map<int, ControlRec> controls;
  CtrlCallback cb;
  int close_control = 0;
  int menubar = 0;
  std::vector<Waiter*> waiters;
  bool closed_for_end = false;   // closed as cancelled once by cancel_modal_windows()
  // A panel inside another's window: the scroll area it lives in, and the
  // window's size before it came, given back when it goes.
  QPointer<QWidget> scroll;
  QSize window_before;
};

struct MenuItemRec {
  int id = 0;
  std::string name;
  QPointer<QAction> action;
  bool is_submenu = false;
  MenuCallback cb;
  void* data = nullptr;
  bool checked = false;
};

struct MenuBarRec {
  int handle = 0;
  int panel = 0;
  QPointer<QMenuBar> bar;
  std::map<std::string, int> by_name;
  std::map<int, MenuItemRec> items;
};

struct Registry {
  std::map<int, PanelRec> panels;
  std::map<int, MenuBarRec> menubars;
  std::map<int, int> control_panel;   // control id -> panel handle
  std::map<std::string, CtrlCallback> named_callbacks;
  std::map<std::string, MenuCallback> named_menu_callbacks;
  int next_panel = 1;
  int next_control = 1;
  int next_menubar = 1;
  int programmatic = 0;   // > 0 while the program sets values: no events then
  int layouts_unchanged = 0;   // > 0: see LayoutsUnchanged
};

Registry& reg();

// Misuse by the program (unknown handle or name): the test failure handler
// in test mode, a warning otherwise.
void report(const QString& what);

PanelRec* find_panel(int panel);          // reports when missing
ControlRec* find_control(int panel, const Ctrl& ctrl);   // reports when missing
QWidget* control_widget(int panel, const Ctrl& ctrl);    // reports when missing or not a widget
QTimer* control_timer(int panel, const Ctrl& ctrl);

// During a wait on the meter: keeps `call` (the delivery of `event` to
// `control` of `panel`) for when the wait is over and says true.
bool defer_during_wait(std::function<void()> call, int panel, int control, int event);
// Before a timer's tick: the operator's input of a finished wait goes first.
void run_deferred_first();

// Delivers one event: the control's callback (control 0: the panel's), then
// the end of a wait_commit() on a commit. Returns the callback's result.
int dispatch(int panel, int control, int event, int data1 = 0, int data2 = 0);

// A display-only control's value stays what the program set: a change
// that got past the lock anyway is put back at once.
void keep_locked_value(QWidget* w);
// Names each control of a freshly loaded panel for assistive tools by the
// caption an operator sees for it; a caption's new text renames them, and
// a label that shows a value tells it as its description.
void name_controls(QWidget* panel);
void caption_changed(QObject* caption);
void show_value_to_assistive_tools(QWidget* w);
// Hooks a freshly loaded panel's named widgets up as controls.
void hook_controls(PanelRec& p);
// The caption as the operator reads it: without the '&' of its Alt+letter.
QString strip_mnemonic(const QString& text);
// A push button without an Alt+letter gets the first free one of its window.
void give_mnemonic(QAbstractButton* b);
void give_mnemonics(QWidget* panel);
void hook_menubar(PanelRec& p);
void forget_menubars_of(int panel);

// While alive, value changes made by the program raise no events.
struct Programmatic {
  Programmatic() { ++reg().programmatic; }
  ~Programmatic() { --reg().programmatic; }
  Programmatic(const Programmatic&) = delete;
  Programmatic& operator=(const Programmatic&) = delete;
};

// A new text for a label: its window is laid out again only when the text
// changes the room the label asks for (a reading shown every 200 ms would
// otherwise lay out the whole main window each time). set_label_text()
// uses it for a label that does not break its lines.
void relabel(QLabel* label, const QString& text);
// While alive, the layouts of the panels ignore the invalidation a widget
// sends when its content changed (relabel() decides itself).
struct LayoutsUnchanged {
  LayoutsUnchanged() { ++reg().layouts_unchanged; }
  ~LayoutsUnchanged() { --reg().layouts_unchanged; }
  LayoutsUnchanged(const LayoutsUnchanged&) = delete;
  LayoutsUnchanged& operator=(const LayoutsUnchanged&) = delete;
};

// The program is ending without the operator (cancel_modal_windows()).
bool& modal_windows_cancelled_flag();
// A popup given its cancel answer at once while the program ends: its text
// goes to stderr, so that what it said is not lost.
void note_popup_at_end(const test::Shown& shown);

// Shared between popups and the script: take the scripted answer for a popup
// in test mode, reporting when none is queued.
std::optional<test::Answer> scripted_answer(const test::Shown& shown);
void record(const test::Shown& shown);

// Can the operator reach this control (enabled, shown, not display-only)?
bool operable(int panel, const Ctrl& ctrl, QString* why);

// Windows on the screen (window_fit.cpp). A panel shown inside another
// panel's window goes into a scroll area that keeps its full width and lets
// its height shrink: a screen too low for it scrolls it instead of
// squeezing its controls. Returns the area, placed where the panel goes.
QWidget* scroll_for_embedded(QWidget* panel, QWidget* host);
// The layouts from `w` up to its window settle now, not one level per pass
// of the event loop.
void settle_layouts(QWidget* w);
// Grows `window` toward its size hint, as far as the screen's available area
// (less the window's frame) allows, and keeps it on that area.
void fit_to_screen(QWidget* window);
QRect available_area(const QWidget* window);
// A label with the dynamic property "breakLines" has its text broken into
// lines at its width: a long text makes it taller, never wider, so it never
// widens its window. Its text is what the program set, breaks aside.
void set_label_text(QLabel* label, const QString& text);
QString label_text(const QLabel* label);
constexpr const char* kBreakLines = "breakLines";

// Rings and lists (lists.cpp).
void install_column_stop_delegate(QWidget* list);
int item_count_of(QWidget* w);
QString list_label(QWidget* w, int index);
QVariant item_value(QWidget* w, int index);   // the index when the item has none
int find_item(QWidget* w, const QVariant& value);
bool is_list(QWidget* w);
int current_index(QWidget* w);
// For a right click at `pos` (pixels of the control): a list selects the
// entry there as the operator's choice (events raised) and says whether
// there was one; any other control answers true.
bool choose_entry_at(QWidget* w, const QPoint& pos);

// Sets a control's value without raising events; false when it takes none.
bool set_value(QWidget* w, const QVariant& v);

}  // namespace ui::detail
