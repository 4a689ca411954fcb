// Driving the user interface without a person: scripted popup answers, the
// record of every popup shown, and operator actions on controls and menus.
//
// In test mode no popup and no wait_commit() blocks: each takes the next
// scripted answer. A popup without a queued answer (and no responder) is
// reported to the failure handler, which by default prints it and aborts, so
// a test never hangs on a forgotten dialog.
#pragma once

#include "ui.h"

#include <QString>
#include <QStringList>

class QObject;

#include <functional>
#include <optional>
#include <vector>

namespace ui::test {

// Panel: a dialog waiting in wait_commit() (asked of the script, not recorded).
enum class Kind { Message, Confirm, Prompt, Generic, FileSelect, DirSelect, Print, Panel };

// One popup as the operator saw it, and how it was answered.
struct Shown {
  Kind kind;
  QString title;
  QString text;
  QStringList buttons;   // generic: its labels; confirm: "Ja", "Nein"
  int result = 0;        // the button/answer code returned
  QString answer;        // prompt text or chosen path
};

struct Answer {
  enum Type { Button, Label, Enter, Escape, Text, Path, Commit };
  Type type = Enter;
  int button = 0;
  QString text;                       // Label, Text, Path; Commit: control name
  std::function<void(int panel)> before;   // Commit: the operator's edits before it

  static Answer choose(int n) { Answer a; a.type = Button; a.button = n; return a; }
  static Answer choose(const QString& label) { Answer a; a.type = Label; a.text = label; return a; }
  static Answer yes() { return choose(1); }      // confirm / print dialog OK
  static Answer no() { return choose(2); }
  static Answer ok() { return enter(); }         // message popup
  static Answer enter() { return Answer{}; }
  static Answer escape() { Answer a; a.type = Escape; return a; }
  static Answer cancel() { return escape(); }
  static Answer type_text(const QString& s) { Answer a; a.type = Text; a.text = s; return a; }
  static Answer path(const QString& p) { Answer a; a.type = Path; a.text = p; return a; }
  // For wait_commit(): run `before` on the panel (set values as the operator
  // would), then commit `control`.
  static Answer commit(const QString& control, std::function<void(int panel)> before = {}) {
    Answer a; a.type = Commit; a.text = control; a.before = std::move(before); return a;
  }
  // For wait_commit(): the operator's own input on the panel (real mouse
  // clicks and keys, e.g. through QTest); each commit reaches its callback
  // as it comes, and the wait ends with the last control committed.
  static Answer input(std::function<void(int panel)> act) {
    Answer a; a.type = Commit; a.before = std::move(act); return a;
  }
};

class Script {
 public:
  Script& answer_next(Answer a);
  int pending() const;
  void clear();
  // Asked when the queue is empty; return nothing to leave it unanswered.
  void set_responder(std::function<std::optional<Answer>(const Shown&)> r);
  std::optional<Answer> take(const Shown& shown);
 private:
  std::vector<Answer> queue_;
  std::function<std::optional<Answer>(const Shown&)> responder_;
};

void set_test_mode(bool on);
bool test_mode();
Script& script();
const std::vector<Shown>& shown();
void clear_shown();
// Called with a description of each misuse (unanswered popup, wrong kind of
// answer, unknown control name). Default: print and abort.
void set_failure_handler(std::function<void(const QString& what)> handler);
void fail(const QString& what);
// Back to a clean state between tests: script, record, responder, print
// settings, busy cursor and the program's end (cancel_modal_windows())
// reset, every panel discarded.
void reset();

// Operator actions. Each refuses (returns -1, no event) when the control is
// dimmed, hidden or display-only, as a person could not do it either;
// otherwise returns the callback's result (0 without a callback).
int commit(int panel, Ctrl ctrl);                   // press a button / confirm a field
int operate(int panel, Ctrl ctrl, int value);       // set as the operator: VAL_CHANGED, then COMMIT
int operate(int panel, Ctrl ctrl, double value);
int operate(int panel, Ctrl ctrl, const QString& text);
int click(int panel, Ctrl ctrl, bool right_button = false, int x = 1, int y = 1);
int focus(int panel, Ctrl ctrl);                    // ctrl 0: the panel's window got the focus
int close_request(int panel);                       // the window's close button
int tick(int panel, Ctrl timer);                    // one timer tick now
// Chooses a menu command; -1 when it (or its menu) is dimmed.
int choose_menu(int menubar, Ctrl item);

// The newest existing panel loaded under this identifier, -1 when none: how a
// test reaches a dialog that a module keeps in a variable of its own.
int panel_named(const char* ident);

// What a graph control holds, plot by plot in the order plotted.
struct GraphPlot {
  enum Kind { Curve, Line, Text };
  Kind kind = Curve;
  int handle = 0;
  std::vector<double> y;      // Curve: its values
  double x1 = 0.0, y1 = 0.0;  // Curve: its first x and lowest value; Line: start; Text: position
  double x2 = 0.0, y2 = 0.0;  // Curve: its last x and highest value; Line: end
  QString text;
  int colour = 0;             // 0xRRGGBB
  int width = 1;
};
std::vector<GraphPlot> graph_plots(int panel, Ctrl ctrl);
// What a strip chart holds: its traces and, per trace, the kept points,
// oldest first; `first_x` is the x of the oldest. The levels (dashed traces)
// outside the view, by the texts of their marks at the top and bottom edge.
struct StripChartState {
  int points_shown = 0;
  long long first_x = 0;
  std::vector<StripTrace> traces;
  std::vector<std::vector<double>> y;
  QStringList marked_above, marked_below;
};
StripChartState strip_chart(int panel, Ctrl ctrl);
// The labels of the graph's context menu, and choosing one (as the operator
// would, popups included); -1 when there is no such command.
QStringList graph_menu(int panel, Ctrl ctrl);
int choose_graph_menu(int panel, Ctrl ctrl, const QString& label);

// Stands in for the screen's available area (the screen less its task bar)
// where windows are fitted to it, at the screen's top left: a laptop's
// screen on any test machine. An empty size gives the real screen back.
void set_available_area(int width, int height);

// The Qt object behind a control (ctrl 0: the panel's window), for tests of
// this layer that drive real widgets; nullptr when there is none.
QObject* object_of(int panel, Ctrl ctrl);

}  // namespace ui::test
