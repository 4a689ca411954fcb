// The window while the meter is silent: a wait on it serves the window, so
// the display counts on and the operator's stop or "Abbrechen" ends the
// work at once instead of after the meter's time-out (10 s here).
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>
#include <QFileInfo>
#include <QMetaObject>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include "MeasPanel.h"
#include "Session.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "WaitUntil.h"
#include "WindowInput.h"
#include "measure_panel_fixture.h"
#include "ui.h"
#include "ui_test.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ui::test::Answer;

// The operator's hand in the middle of a wait: a posted event is delivered
// while a wait serves the window (a timer is not), so `act` runs then, each
// time the window is served, until it says it is done. Its click goes the
// window system's way.
void while_waiting(std::function<bool()> act) {
  QMetaObject::invokeMethod(
      qApp, [act] { if (!act()) while_waiting(act); }, Qt::QueuedConnection);
}

// Runs `act` once the window has been served by waits, without a break,
// for `silent` (the meter has not answered for that long).
void after_silence(Clock::duration silent, std::function<void()> act) {
  auto since = std::make_shared<Clock::time_point>();
  while_waiting([=] {
    if (!ui::serving_window_during_wait()) {
      *since = Clock::time_point{};
      return false;
    }
    if (*since == Clock::time_point{}) *since = Clock::now();
    if (Clock::now() - *since < silent) return false;
    act();
    return true;
  });
}

void pump() {
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(1ms);
}

class SilentMeter : public MeasurePanelRun {
 protected:
  QString value() const { return ui::get_text(panel, "VALUE"); }
};

TEST_F(SilentMeter, TheRunsStopEndsTheWaitAtOnceAndTheDisplayCountsMeanwhile) {
  start();
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 1), 0);
  ASSERT_TRUE(tick_readings(2));
  sim.sim->set_fault(tsim::Fault::NoAnswer, -1);
  sent();

  std::set<QString> counted;   // what the value display said while waiting
  Clock::time_point clicked{};
  auto since = std::make_shared<Clock::time_point>();
  while_waiting([&] {
    if (!ui::serving_window_during_wait()) return false;
    if (*since == Clock::time_point{}) *since = Clock::now();
    if (value().startsWith(QString::fromUtf8(VALUE_LINE_LOST))) counted.insert(value());
    if (Clock::now() - *since < 2500ms) return false;
    clicked = Clock::now();
    wininput::click(panel, "START_STOP");
    return true;
  });
  tick();   // its read waits on the silent meter
  ASSERT_NE(clicked, Clock::time_point{}) << "the wait never served the window";
  ASSERT_TRUE(testwait::wait_until([] { return measuring == 0; }, pump));
  const auto took = Clock::now() - clicked;

  // Within the bound, and long before the meter's time-out would have ended
  // the wait (the benchmark holds the tight figure).
  EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // The seconds counted on while the read waited: two of them at least.
  EXPECT_GE(counted.size(), 2u);
  for (const QString& c : counted) EXPECT_TRUE(c.startsWith(QStringLiteral("Verbindung unterbrochen seit "))) << c.toStdString();
  // The given-up exchange is a lost line: the run ends without a stop the
  // meter could not take, and without a popup.
  EXPECT_EQ(ui::label(panel, "START_STOP"), QStringLiteral("Messung starten"));
  EXPECT_EQ(value(), QString::fromUtf8(VALUE_NO_CONNECTION));
  EXPECT_EQ(status_line_text(), QString::fromUtf8("Messung beendet, das Gerät ist nicht wiedergekommen"));
  EXPECT_EQ(tessaro, 0);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "MENU_SETTINGS"));
}

TEST_F(SilentMeter, ClosingTheWindowEndsTheWaitAndAsksAtOnce) {
  start();
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 1), 0);
  ASSERT_TRUE(tick_readings(2));
  sim.sim->set_fault(tsim::Fault::NoAnswer, -1);
  Clock::time_point closed{}, asked{};
  after_silence(1s, [&] {
    closed = Clock::now();
    // The window manager's close, as the window system hands it over.
    QWindow* window = qobject_cast<QWidget*>(ui::test::object_of(panel, "START_STOP"))->window()->windowHandle();
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);
  });
  ui::test::script().answer_next(Answer::no());
  tick();
  ASSERT_NE(closed, Clock::time_point{}) << "the wait never served the window";
  ASSERT_TRUE(testwait::wait_until(
      [&] {
        if (asked == Clock::time_point{} && ui::test::script().pending() == 0) asked = Clock::now();
        return asked != Clock::time_point{};
      },
      pump));
  EXPECT_LT(asked - closed, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(asked - closed).count()
                                << " ms";
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().second, QStringLiteral("Wollen Sie das Programm beenden"));
  // "Nein": the program stays; the given-up exchange left the meter lost
  // and the run waits for it, as after a pulled cable.
  EXPECT_GT(main_panel, 0);
  EXPECT_TRUE(measure_reconnecting());
  sim.sim->clear_fault();
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 0), 0);
  EXPECT_EQ(measuring, 0);
}

TEST_F(SilentMeter, AbbrechenEndsABackupWaitingOnASilentMeterAtOnce) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_GT(tessaro, 0);
  const QString file = QString::fromStdString(root() + "/m.bak");
  // The meter falls silent in the middle of the backup.
  sim.sim->set_fault(tsim::Fault::NoAnswer, -1, 0, 60);
  Clock::time_point clicked{};
  after_silence(1s, [&] {
    clicked = Clock::now();
    wininput::click(upload_current_state_panel, "CANCEL");
  });
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(file));
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_MAKE"), 0);

  const auto ended = Clock::now();
  ASSERT_NE(clicked, Clock::time_point{}) << "the wait never served the window";
  EXPECT_LT(ended - clicked, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(ended - clicked).count()
                                 << " ms";
  // No half backup; the line counts as lost, the reconnection takes over.
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_EQ(tessaro, 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_TRUE(messages().back().second.contains(QStringLiteral("antwortet nicht mehr"))) << messages().back().second.toStdString();
}

}  // namespace
}  // namespace apptest
