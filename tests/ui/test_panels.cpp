// Panels by identifier, callbacks bound to control events, the commit wait of
// modal dialogs, timers and the event loop.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <tuple>
#include <vector>

#include "PanelTest.h"
#include "WindowInput.h"
#include "ui.h"

namespace {

using Seen = std::tuple<int, int, int>;   // panel, control, event

// Collects (panel, control, event) triples. The callback from cb() holds `this`, so the Recorder
// must live as long as the callback can be called.
struct Recorder {
  std::vector<Seen> events;
  ui::CtrlCallback cb() {
    return [this](int panel, int control, int event, int, int) {
      events.emplace_back(panel, control, event);
      return 0;
    };
  }
};

class Panels : public PanelTest {};

TEST_F(Panels, LoadByIdentifierFindsControlsByName) {
  const int p = ui::load_panel(0, "TESTDLG");
  ASSERT_GT(p, 0);
  EXPECT_EQ(ui::panel_constant_name(p), "TESTDLG");
  EXPECT_EQ(ui::panel_title(p), "Schnittstelle RS232");

  const int ok = ui::control_id(p, "OK");
  const int cancel = ui::control_id(p, "CANCEL");
  EXPECT_GT(ok, 0);
  EXPECT_NE(ok, cancel);
  EXPECT_EQ(ui::control_name(p, ok), "OK");
  EXPECT_TRUE(ui::is_control(p, ok, "OK"));
  EXPECT_FALSE(ui::is_control(p, cancel, "OK"));

  // A second copy of the same panel has controls of its own.
  const int q = ui::load_panel(0, "TESTDLG");
  // Each load makes a new panel. panel_named gives the newest copy of TESTDLG, and after q is
  // discarded it gives p again.
  EXPECT_NE(q, p);
  EXPECT_NE(ui::control_id(q, "OK"), ok);
  EXPECT_EQ(ui::test::panel_named("TESTDLG"), q);
  ui::discard_panel(q);
  EXPECT_EQ(ui::test::panel_named("TESTDLG"), p);

  CaptureUiFailures failures;
  EXPECT_LT(ui::control_id(p, "NO_SUCH_CONTROL"), 0);
  EXPECT_LT(ui::load_panel(0, "NO_SUCH_PANEL"), 0);
  // Each failure is reported once and in order, naming the control or panel that was not found.
  ASSERT_EQ(failures.messages.size(), 2u);
  EXPECT_TRUE(failures.messages[0].contains("NO_SUCH_CONTROL"));
  EXPECT_TRUE(failures.messages[1].contains("NO_SUCH_PANEL"));
}

TEST_F(Panels, PanelFolderComesBeforeResources) {
  QTemporaryDir dir;
  QFile src(":/panels/TESTDLG.ui");
  ASSERT_TRUE(src.open(QIODevice::ReadOnly));
  QByteArray text = src.readAll();
  // The copied panel gets a changed title, so the test can tell which source was loaded.
  text.replace("Schnittstelle RS232", "aus dem Ordner");
  QFile dst(dir.filePath("TESTDLG.ui"));
  ASSERT_TRUE(dst.open(QIODevice::WriteOnly));
  dst.write(text);
  dst.close();

  ui::add_panel_path(dir.path());
  const int p = ui::load_panel(0, "TESTDLG");
  EXPECT_EQ(ui::panel_title(p), "aus dem Ordner");
  // Once the file is gone, the next load takes the resource again, so the folder is looked up at
  // each load.
  dst.remove();   // the resource serves again once the file is gone
  EXPECT_EQ(ui::panel_title(ui::load_panel(0, "TESTDLG")), "Schnittstelle RS232");
}

TEST_F(Panels, ChildPanelLivesInsideItsParentAndGoesWithIt) {
  const int parent = ui::load_panel(0, "TESTDLG");
  const int child = ui::load_panel(parent, "CHILD");
  ASSERT_GT(child, 0);
  auto* child_widget = qobject_cast<QWidget*>(ui::test::object_of(child, 0));
  auto* host = qobject_cast<QWidget*>(ui::test::object_of(parent, "CHILD"));
  ASSERT_TRUE(child_widget && host);
  EXPECT_TRUE(host->isAncestorOf(child_widget));   // in the scroll area the host holds
  // The child panel's own controls are reached through the child's handle, not through its
  // parent's.
  EXPECT_EQ(ui::get_text(child, "VALUE"), "0,000 Ω");

  // Discarding the parent must take the child panel with it.
  ui::discard_panel(parent);
  EXPECT_FALSE(ui::panel_exists(parent));
  EXPECT_FALSE(ui::panel_exists(child));
}

TEST_F(Panels, RealWidgetSignalsBecomeEvents) {
  const int p = ui::load_panel(0, "TESTDLG");
  ui::display_panel(p);
  Recorder rec;
  for (const char* name : {"OK", "PORT", "ADDRESS", "ENABLE", "NAME"}) ui::bind(p, name, rec.cb());
  const int ok = ui::control_id(p, "OK"), port = ui::control_id(p, "PORT"),
            address = ui::control_id(p, "ADDRESS"), enable = ui::control_id(p, "ENABLE");

  // A plain click() sends no mouse press, so OK raises only a commit. A real mouse click would
  // also raise a left click.
  qobject_cast<QAbstractButton*>(ui::test::object_of(p, "OK"))->click();
  qobject_cast<QAbstractButton*>(ui::test::object_of(p, "ENABLE"))->click();
  auto* combo = qobject_cast<QComboBox*>(ui::test::object_of(p, "PORT"));
  // setCurrentIndex alone is expected to raise nothing; the events come from the activated signal
  // that follows it.
  combo->setCurrentIndex(2);
  emit combo->activated(2);   // what the operator's choice emits
  // Setting the spin box widget directly is treated as an operator action, unlike ui::set_int, and
  // raises a value change and a commit.
  qobject_cast<QSpinBox*>(ui::test::object_of(p, "ADDRESS"))->setValue(7);
  wininput::click(qobject_cast<QWidget*>(ui::test::object_of(p, "OK")), Qt::RightButton, QPoint(3, 4));

  const std::vector<Seen> expected{
      {p, ok, ui::EVENT_COMMIT},
      {p, enable, ui::EVENT_VAL_CHANGED}, {p, enable, ui::EVENT_COMMIT},
      {p, port, ui::EVENT_VAL_CHANGED},   {p, port, ui::EVENT_COMMIT},
      {p, address, ui::EVENT_VAL_CHANGED}, {p, address, ui::EVENT_COMMIT},
      {p, ok, ui::EVENT_RIGHT_CLICK}, {p, ok, ui::EVENT_GOT_FOCUS},   // a real click gives the focus too
  };
  EXPECT_EQ(rec.events, expected);
  EXPECT_EQ(ui::get_int(p, "PORT"), 2);
  EXPECT_EQ(ui::get_int(p, "ADDRESS"), 7);
}

// The list moves to the entry under the pointer, and says so, before the
// right click arrives; beside the entries a right click raises nothing.
TEST_F(Panels, RightClickInAListActsOnTheEntryUnderThePointer) {
  const int p = ui::load_panel(0, "TESTDLG");
  // Entries get the values 10 to 13, so row 2 holds 12, and the list starts at row 0.
  for (int i = 0; i < 4; ++i) ui::insert_item(p, "LIST", -1, QStringLiteral("Block %1").arg(i), 10 + i);
  ui::set_index(p, "LIST", 0);
  ui::display_panel(p);
  std::vector<std::pair<int, int>> seen;   // event, the list's value then
  ui::bind(p, "LIST", [&seen](int panel, int control, int event, int, int) {
    seen.emplace_back(event, ui::get_int(panel, control));
    return 0;
  });
  auto* list = qobject_cast<QListWidget*>(ui::test::object_of(p, "LIST"));
  auto right_click = [list](QPoint at) { wininput::click(list->viewport(), Qt::RightButton, at); };
  auto centre_of = [list](int row) { return list->visualItemRect(list->item(row)).center(); };

  // The first click moves the list to row 2 and raises a value change first, then the right click,
  // then the focus. Each event sees the value 12.
  right_click(centre_of(2));   // the list takes the focus with the first
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {ui::EVENT_VAL_CHANGED, 12}, {ui::EVENT_RIGHT_CLICK, 12}, {ui::EVENT_GOT_FOCUS, 12}}));
  seen.clear();
  right_click(centre_of(2));   // already chosen: only the click
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{ui::EVENT_RIGHT_CLICK, 12}}));
  seen.clear();
  const QRect last = list->visualItemRect(list->item(3));
  // The point below the last entry must still lie in the viewport; otherwise the click would miss
  // the list entirely.
  ASSERT_LT(last.bottom() + 5, list->viewport()->height());
  right_click(QPoint(last.center().x(), last.bottom() + 5));
  EXPECT_TRUE(seen.empty());
  // The click beside the entries left the list on row 2.
  EXPECT_EQ(ui::get_int(p, "LIST"), 12);
}

// A dialog's wait ends with what the operator's real input commits.
TEST_F(Panels, TheWaitEndsWithTheControlTheInputCommits) {
  const int p = ui::load_panel(0, "TESTDLG");
  ui::display_panel(p);
  // The scripted input makes a real mouse click on CANCEL while wait_commit is waiting.
  ui::test::script().answer_next(ui::test::Answer::input([](int panel) {
    wininput::click(qobject_cast<QWidget*>(ui::test::object_of(panel, "CANCEL")));
  }));
  EXPECT_EQ(ui::wait_commit(p), ui::control_id(p, "CANCEL"));

  CaptureUiFailures failures;
  ui::set_close_control(p, "OK");
  // Input that commits nothing: the wait ends with the close control, here OK, and the failure is
  // reported.
  ui::test::script().answer_next(ui::test::Answer::input([](int) {}));
  EXPECT_EQ(ui::wait_commit(p), ui::control_id(p, "OK"));
  EXPECT_EQ(failures.messages.size(), 1u) << "input that commits nothing is a test fault";
}

TEST_F(Panels, ValuesSetByTheProgramRaiseNoEvents) {
  const int p = ui::load_panel(0, "TESTDLG");
  Recorder rec;
  // Programmatic setters on every kind of control must leave the recorder empty.
  for (const char* name : {"PORT", "ADDRESS", "RESOLUTION", "ENABLE", "NAME", "LIST"}) ui::bind(p, name, rec.cb());
  ui::set_int(p, "PORT", 1);
  ui::set_int(p, "ADDRESS", 12);
  ui::set_double(p, "RESOLUTION", 300.5);
  ui::set_int(p, "ENABLE", 1);
  ui::set_text(p, "NAME", "Probe");
  ui::insert_item(p, "LIST", -1, "eins", 1);
  ui::set_index(p, "LIST", 0);
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(Panels, OperatorActionsRaiseEventsInOrder) {
  const int p = ui::load_panel(0, "TESTDLG");
  Recorder rec;
  ui::bind(p, "ADDRESS", rec.cb());
  ui::bind(p, "OK", rec.cb());
  ui::bind_panel(p, rec.cb());
  const int address = ui::control_id(p, "ADDRESS"), ok = ui::control_id(p, "OK");

  // The test helpers act as the operator. operate raises a value change and then a commit, commit
  // raises a commit, and focus with control 0 raises the panel's focus event.
  EXPECT_EQ(ui::test::operate(p, "ADDRESS", 9), 0);
  EXPECT_EQ(ui::test::commit(p, "OK"), 0);
  EXPECT_EQ(ui::test::focus(p, 0), 0);
  const std::vector<Seen> expected{{p, address, ui::EVENT_VAL_CHANGED}, {p, address, ui::EVENT_COMMIT},
                                   {p, ok, ui::EVENT_COMMIT}, {p, 0, ui::EVENT_GOT_FOCUS}};
  EXPECT_EQ(rec.events, expected);
  EXPECT_EQ(ui::get_int(p, "ADDRESS"), 9);
}

TEST_F(Panels, ShownPopupTellsItsPanelCallbackItHasTheFocus) {
  const int p = ui::load_panel(0, "TESTDLG");
  Recorder rec;
  ui::bind_panel(p, rec.cb());
  ui::display_popup(p);
  // Activation comes through the window system's event queue.
  QTRY_VERIFY_WITH_TIMEOUT(!rec.events.empty(), testwait::kDeadlineMs);
  EXPECT_EQ(rec.events.front(), Seen(p, 0, ui::EVENT_GOT_FOCUS));
}

TEST_F(Panels, CallbackNamedInThePanelFileIsBound) {
  int calls = 0;
  // The callback is registered by name before the load, so that the panel file's reference to
  // CB_TestOk is bound.
  ui::register_callback("CB_TestOk", [&calls](int, int, int event, int, int) {
    if (event == ui::EVENT_COMMIT) ++calls;
    return 0;
  });
  const int p = ui::load_panel(0, "TESTDLG");
  ui::test::commit(p, "OK");
  EXPECT_EQ(calls, 1);
}

TEST_F(Panels, CloseRequestGoesToTheProgramNotTheWindow) {
  const int p = ui::load_panel(0, "TESTDLG");
  ui::display_panel(p);
  Recorder panel_rec, cancel_rec;
  ui::bind_panel(p, panel_rec.cb());
  ui::bind(p, "CANCEL", cancel_rec.cb());
  auto* window = qobject_cast<QWidget*>(ui::test::object_of(p, 0));

  // The close request goes to the panel callback as EVENT_CLOSE, and the window stays shown.
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(panel_rec.events, (std::vector<Seen>{{p, 0, ui::EVENT_CLOSE}}));
  EXPECT_TRUE(cancel_rec.events.empty());

  // With a close control set, the same request commits CANCEL instead.
  ui::set_close_control(p, "CANCEL");
  window->close();
  EXPECT_EQ(cancel_rec.events, (std::vector<Seen>{{p, ui::control_id(p, "CANCEL"), ui::EVENT_COMMIT}}));
}

TEST_F(Panels, CallbackMayDiscardItsOwnPanel) {
  const int p = ui::load_panel(0, "TESTDLG");
  ui::bind(p, "OK", [](int panel, int, int event, int, int) {
    // Discarding the panel from inside its own control's callback must leave the panel gone once
    // click() returns.
    if (event == ui::EVENT_COMMIT) ui::discard_panel(panel);
    return 0;
  });
  ui::display_popup(p);
  qobject_cast<QAbstractButton*>(ui::test::object_of(p, "OK"))->click();
  EXPECT_FALSE(ui::panel_exists(p));
}

TEST_F(Panels, RefusedOperatorActionsRaiseNothing) {
  const int p = ui::load_panel(0, "TESTDLG");
  Recorder rec;
  ui::bind(p, "OK", rec.cb());
  ui::bind(p, "NAME", rec.cb());
  ui::bind(p, "ADDRESS", rec.cb());
  // Each refusal has its own cause: dimmed, display-only and hidden controls all return -1 and
  // raise nothing.
  ui::set_dimmed(p, "OK", true);
  ui::set_display_only(p, "NAME", true);
  ui::set_visible(p, "ADDRESS", false);
  EXPECT_EQ(ui::test::commit(p, "OK"), -1);
  EXPECT_EQ(ui::test::operate(p, "NAME", QString("x")), -1);
  EXPECT_EQ(ui::test::operate(p, "ADDRESS", 3), -1);
  EXPECT_TRUE(rec.events.empty());

  // After undimming, OK takes the commit again and raises exactly one event.
  ui::set_dimmed(p, "OK", false);
  EXPECT_EQ(ui::test::commit(p, "OK"), 0);
  EXPECT_EQ(rec.events.size(), 1u);
}

TEST_F(Panels, WaitCommitInTestModeTakesTheScriptedStep) {
  const int p = ui::load_panel(0, "TESTDLG");
  Recorder rec;
  ui::bind(p, "OK", rec.cb());
  ui::display_popup(p);
  // The scripted step runs the lambda first and then commits OK. PORT is not bound, so only OK's
  // commit is recorded.
  ui::test::script().answer_next(ui::test::Answer::commit("OK", [](int panel) { ui::test::operate(panel, "PORT", 2); }));

  EXPECT_EQ(ui::wait_commit(p), ui::control_id(p, "OK"));
  EXPECT_EQ(ui::get_int(p, "PORT"), 2);
  EXPECT_EQ(rec.events, (std::vector<Seen>{{p, ui::control_id(p, "OK"), ui::EVENT_COMMIT}}));
}

TEST_F(Panels, UnscriptedWaitCommitFailsAndClosesTheDialog) {
  const int p = ui::load_panel(0, "TESTDLG");
  // Without a script, wait_commit reports one failure that names the panel's title and returns the
  // close control.
  ui::set_close_control(p, "CANCEL");
  CaptureUiFailures failures;
  EXPECT_EQ(ui::wait_commit(p), ui::control_id(p, "CANCEL"));
  ASSERT_EQ(failures.messages.size(), 1u);
  EXPECT_TRUE(failures.messages[0].contains("Schnittstelle RS232"));
}

TEST_F(Panels, WaitCommitRunsItsOwnLoopUntilACommit) {
  // RealDialogs makes wait_commit run its own loop. The guard timer discards the panel at the
  // deadline, so an action that never arrives ends the wait instead of hanging the test.
  RealDialogs real;
  const int p = ui::load_panel(0, "TESTDLG");
  ui::display_popup(p);
  auto* cancel = qobject_cast<QAbstractButton*>(ui::test::object_of(p, "CANCEL"));
  auto* address = qobject_cast<QSpinBox*>(ui::test::object_of(p, "ADDRESS"));
  QTimer guard;   // ends the wait should the operator's action never arrive
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [p] { ui::discard_panel(p); });

  // The click is posted with zero delay, so it only runs once wait_commit's loop is taking events.
  QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
  guard.start(testwait::kDeadlineMs);
  EXPECT_EQ(ui::wait_commit(p), ui::control_id(p, "CANCEL"));

  // The loop ends at the first commit, whichever control it comes from.
  QTimer::singleShot(0, address, [address] { address->setValue(4); });
  guard.start(testwait::kDeadlineMs);
  EXPECT_EQ(ui::wait_commit(p), ui::control_id(p, "ADDRESS"));
}

TEST_F(Panels, WaitCommitEndsWhenThePanelIsDiscarded) {
  RealDialogs real;
  const int p = ui::load_panel(0, "TESTDLG");
  // The discard runs inside the wait's loop, and the wait must then return a negative value.
  QTimer::singleShot(0, [p] { ui::discard_panel(p); });
  EXPECT_LT(ui::wait_commit(p), 0);
}

TEST_F(Panels, TimerCallsItsCallbackEveryInterval) {
  const int p = ui::load_panel(0, "TESTDLG");
  Recorder rec;
  const int timer = ui::new_timer(p, "TIMER", 0.001, rec.cb(), true);
  ASSERT_GT(timer, 0);
  EXPECT_TRUE(ui::timer_enabled(p, "TIMER"));
  // Ticks arrive through the event loop; wait for two, at most a generous while.
  QTRY_VERIFY_WITH_TIMEOUT(rec.events.size() >= 2, testwait::kDeadlineMs);
  EXPECT_EQ(rec.events.front(), Seen(p, timer, ui::EVENT_TIMER_TICK));

  // Disabling stops the periodic ticks, yet test::tick still calls the callback once.
  ui::set_timer_enabled(p, "TIMER", false);
  EXPECT_FALSE(ui::timer_enabled(p, "TIMER"));
  const auto before = rec.events.size();
  ui::test::tick(p, "TIMER");
  EXPECT_EQ(rec.events.size(), before + 1);
}

TEST_F(Panels, TimerCanBeBoundByNameLikeAnyControl) {
  const int p = ui::load_panel(0, "TESTDLG");
  // A timer made without a callback can be bound later by its name, and control_id gives its id.
  ui::new_timer(p, "TEMP_TIMER", 1.0, {}, false);
  Recorder rec;
  ui::bind(p, "TEMP_TIMER", rec.cb());
  ui::test::tick(p, "TEMP_TIMER");
  EXPECT_EQ(rec.events, (std::vector<Seen>{{p, ui::control_id(p, "TEMP_TIMER"), ui::EVENT_TIMER_TICK}}));
}

TEST_F(Panels, EventLoopRunsUntilQuit) {
  // A quit asked for before the loop runs makes run_event_loop return at once.
  ui::quit_event_loop();   // asked before it runs: it returns at once
  ui::run_event_loop();

  const int p = ui::load_panel(0, "TESTDLG");
  int ticks = 0;
  ui::new_timer(p, "QUIT_TIMER", 0.001, [&ticks](int, int, int, int, int) {
    // The third tick ends the loop. The guard timer ends it at the deadline if the ticks stop
    // coming.
    if (++ticks == 3) ui::quit_event_loop();
    return 0;
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { ui::quit_event_loop(); });
  guard.start(testwait::kDeadlineMs);
  ui::run_event_loop();
  EXPECT_EQ(ticks, 3);
}

}  // namespace
