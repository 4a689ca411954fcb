// The input hold of long work, under real input: clicks and keys given to
// the top-level window while the hold looks at the events. Only the one
// control it lets through takes them; everything else stays untouched.
#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "PanelTest.h"
#include "WindowInput.h"
#include "ui.h"

namespace {

using Seen = std::tuple<int, int>;   // control, event

// Fixture that loads TESTDLG, shows it and waits until it is the active window. It records the
// commit, value-changed, right-click and left-click events of six controls, and the panel's close
// event, into `seen`.
class InputHold : public PanelTest {
 public:
  void SetUp() override {
    PanelTest::SetUp();
    p = ui::load_panel(0, "TESTDLG");
    ASSERT_GT(p, 0);
    // Only these four event kinds are kept, so focus events do not enter `seen`; the expected
    // lists in the test can then stay exact.
    for (const char* name : {"OK", "CANCEL", "NAME", "ADDRESS", "ENABLE", "PORT"})
      ui::bind(p, name, [this](int, int control, int event, int, int) {
        if (event == ui::EVENT_COMMIT || event == ui::EVENT_VAL_CHANGED || event == ui::EVENT_RIGHT_CLICK ||
            event == ui::EVENT_LEFT_CLICK)
          seen.emplace_back(control, event);
        return 0;
      });
    ui::bind_panel(p, [this](int, int, int event, int, int) {
      // A close request is recorded with control 0, which stands for the panel itself, not for any
      // of its controls.
      if (event == ui::EVENT_CLOSE) seen.emplace_back(0, event);
      return 0;
    });
    ui::display_panel(p);
    // The input is sent to the window, so the tests start only once it is the active window;
    // before that, keys could land in another window.
    ASSERT_TRUE(events_until([this] { return window()->isActiveWindow(); }));
  }

  QWidget* widget(const char* name) const { return qobject_cast<QWidget*>(ui::test::object_of(p, name)); }
  QWidget* window() const { return qobject_cast<QWidget*>(ui::test::object_of(p, 0)); }
  QWindow* handle() const { return window()->windowHandle(); }
  // Takes the button's mnemonic (the letter after '&' in its text) and turns its key code into a
  // lowercase letter. For example, Qt::Key_C - Qt::Key_A = 2 gives 'a' + 2 = 'c'. This only holds
  // when the mnemonic is a letter A to Z.
  char letter_of(const char* button) const {
    const QKeySequence m = QKeySequence::mnemonic(qobject_cast<QAbstractButton*>(widget(button))->text());
    return static_cast<char>('a' + (m[0].key() - Qt::Key_A));
  }

  // `input` given while only "Abbrechen" takes input, as long work holds it:
  // it looks at the events again and again, so a button pressed by its
  // Alt+letter comes up (and clicks) under the hold.
  void during_hold(const std::function<void()>& input) {
    // The input is posted with a zero delay, so it runs inside the event processing that
    // process_events_for starts, not before the hold begins.
    QTimer::singleShot(0, input);
    ASSERT_EQ(ui::process_events_for(p, "CANCEL"), 0);
    auto* cancel = qobject_cast<QAbstractButton*>(widget("CANCEL"));
    // The hold is called again, with 1 ms pauses, until Abbrechen is no longer shown pressed. Each
    // case thus ends with the button up, and the next case starts from the same state.
    ASSERT_TRUE(testwait::wait_until([cancel] { return !cancel->isDown(); }, [this] {
      ui::process_events_for(p, "CANCEL");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
  }

  // Panel handle from load_panel; it stays 0 until SetUp has run.
  int p = 0;
  // The recorded (control, event) pairs in the order they arrived; they are cleared before each
  // case.
  std::vector<Seen> seen;
};

TEST_F(InputHold, OnlyTheAllowedControlTakesRealInput) {
  struct Case {
    const char* what;
    std::function<void(InputHold&)> input;
    std::vector<int> cancel_events;   // what "Abbrechen" raised; nothing else may raise any
  };
  // A mouse click on Abbrechen raises a left click and then a commit; activating it by keyboard
  // raises only the commit.
  const std::vector<int> none, commit{ui::EVENT_COMMIT}, click{ui::EVENT_LEFT_CLICK, ui::EVENT_COMMIT};
  const Case cases[] = {
      {"a click on Abbrechen", [](InputHold& t) { wininput::click(t.widget("CANCEL")); }, click},
      {"Alt and the letter of Abbrechen",
       [](InputHold& t) { QTest::keyClick(t.handle(), t.letter_of("CANCEL"), Qt::AltModifier); }, commit},
      {"Space on Abbrechen with the focus", [](InputHold& t) { wininput::key(t.widget("CANCEL"), Qt::Key_Space); },
       commit},
      {"a click on OK", [](InputHold& t) { wininput::click(t.widget("OK")); }, none},
      {"a right click on OK", [](InputHold& t) { wininput::click(t.widget("OK"), Qt::RightButton); }, none},
      {"Alt and the letter of OK", [](InputHold& t) { QTest::keyClick(t.handle(), t.letter_of("OK"), Qt::AltModifier); },
       none},
      {"Space on OK with the focus", [](InputHold& t) { wininput::key(t.widget("OK"), Qt::Key_Space); }, none},
      {"a click on the check box", [](InputHold& t) { wininput::click(t.widget("ENABLE")); }, none},
      {"a click into the name field and typing",
       [](InputHold& t) {
         // Click, typing and Return together must leave NAME empty and raise nothing, as the
         // checks after the hold require.
         wininput::click(t.widget("NAME"));
         wininput::type(t.widget("NAME"), QStringLiteral("xy"));
         wininput::key(t.widget("NAME"), Qt::Key_Return);
       },
       none},
      {"the arrow key on the address field", [](InputHold& t) { wininput::key(t.widget("ADDRESS"), Qt::Key_Up); },
       none},
      {"the wheel over the address field",
       [](InputHold& t) {
         QWidget* field = t.widget("ADDRESS");
         const QPointF at = wininput::in_window(field, field->rect().center());
         // The wheel event is built in window coordinates and sent straight to the window handle,
         // as wheel input from the system would arrive. The angle delta (0, 120) is one notch
         // upward.
         QWheelEvent wheel(at, t.handle()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(t.handle(), &wheel);
       },
       none},
      {"pressed on Abbrechen and released on OK",
       [](InputHold& t) {
         // The press on Abbrechen and the release over OK give Abbrechen only its left click.
         // There is no commit, because the release lands outside the button.
         QTest::mousePress(t.handle(), Qt::LeftButton, {}, wininput::in_window(t.widget("CANCEL"), {5, 5}));
         QTest::mouseRelease(t.handle(), Qt::LeftButton, {}, wininput::in_window(t.widget("OK"), {5, 5}));
       },
       {ui::EVENT_LEFT_CLICK}},
      {"the window's close button", [](InputHold& t) { t.handle()->close(); }, none},
  };
  // Abbrechen's control id, used to build each case's expected (control, event) pairs.
  const int cancel = ui::control_id(p, "CANCEL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    // Every case starts with the focus on PORT, so focus left behind by one case does not carry
    // into the next.
    ui::set_active_control(p, "PORT");
    during_hold([&] { c.input(*this); });
    std::vector<Seen> expected;
    for (const int event : c.cancel_events) expected.emplace_back(cancel, event);
    EXPECT_EQ(seen, expected);
    // Covers the close-button case: the window must still be shown after it.
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(widget("CANCEL"))->isDown());
    // NAME, ENABLE and ADDRESS keep their starting values (empty, 0, and the spin box minimum),
    // which shows that no input reached them.
    EXPECT_EQ(ui::get_text(p, "NAME"), QString());
    EXPECT_EQ(ui::get_int(p, "ENABLE"), 0);
    EXPECT_EQ(ui::get_int(p, "ADDRESS"), qobject_cast<QSpinBox*>(widget("ADDRESS"))->minimum());
  }

  // The hold over, the same hand reaches every control again.
  seen.clear();
  // Outside the hold, a real click on OK raises a left click and a commit. A click on the check
  // box raises a left click, a value change and a commit.
  wininput::click(widget("OK"));
  wininput::click(widget("ENABLE"));
  const int ok = ui::control_id(p, "OK"), enable = ui::control_id(p, "ENABLE");
  EXPECT_EQ(seen, (std::vector<Seen>{{ok, ui::EVENT_LEFT_CLICK}, {ok, ui::EVENT_COMMIT}, {enable, ui::EVENT_LEFT_CLICK},
                                    {enable, ui::EVENT_VAL_CHANGED}, {enable, ui::EVENT_COMMIT}}));
}

}  // namespace
