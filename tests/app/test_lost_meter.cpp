// The program with a meter that stops answering: the window tells the truth
// about the session, commands that need the meter refuse to run, and the
// interface command brings the meter back without a restart; an unplugged
// adapter is noticed and its meter taken back when it returns.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "SimFixture.h"
#include "StatusLine.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

const QString kError = QStringLiteral("Fehler-Meldung :");

class LostMeter : public apptest::ProgramRun {
 protected:
  QString connection() const { return ui::get_text(main_panel, "CONNECTION"); }
  void watch() { ui::test::tick(main_panel, "LINE_WATCH"); }
  SimFixture sim;
};

TEST_F(LostMeter, ALostLineLeavesNoSessionUntilTheOperatorReconnects) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_GT(tessaro, 0);
  ASSERT_TRUE(connection().startsWith(QStringLiteral("RS-232, COM2")));

  // The cable is pulled during a backup.
  const QString file = QString::fromStdString(root() + "/m.bak");
  sim.sim->set_fault(tsim::Fault::ClosedLine, -1, 0, 100);
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(file));
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_MAKE"), 0);
  EXPECT_EQ(messages().back().first, kError);
  EXPECT_TRUE(messages().back().second.contains(QStringLiteral("antwortet nicht mehr")));
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_EQ(tessaro, 0);
  EXPECT_EQ(connection(), QString::fromUtf8("Keine Verbindung zum Gerät"));
  EXPECT_FALSE(checked("RS232"));
  EXPECT_FALSE(checked("GPIB"));

  // Every command that needs the meter now says so and sends nothing.
  sim.sim->clear_fault();
  sim.sim->clear_received();
  for (const char* item : {"BACKUP_MAKE", "BACKUP_LOAD", "MEAS_CONFIG", "MEMORY_RECALL"}) {
    SCOPED_TRACE(item);
    ui::test::clear_shown();
    ui::test::script().answer_next(Answer::ok());
    ASSERT_EQ(ui::test::choose_menu(main_menubar, item), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].first, kError);
    EXPECT_TRUE(messages()[0].second.startsWith(QStringLiteral("Keine Verbindung zum Tessaro Typ 4817")));
  }
  EXPECT_TRUE(sim.sim->received().empty());

  // The interface command connects again, without a restart.
  ui::test::script().answer_next(Answer::commit("OK"));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "RS232"), 0);
  EXPECT_GT(tessaro, 0);
  EXPECT_TRUE(checked("RS232"));
  EXPECT_TRUE(connection().startsWith(QStringLiteral("RS-232, COM2")));
}

// Outside a measurement: the adapter unplugged and plugged in again.
TEST_F(LostMeter, AnUnpluggedAdapterIsNoticedAndOnlyItsOwnMeterIsTakenBack) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_GT(tessaro, 0);
  ui::test::clear_shown();

  sim.switch_off();   // the adapter and its device go
  watch();
  EXPECT_EQ(tessaro, 0);
  EXPECT_EQ(connection(), QString::fromUtf8("Keine Verbindung zum Gerät"));

  tsim::Identity other;
  other.serial_number = "99990001";
  sim.switch_on(other);
  watch();
  EXPECT_EQ(tessaro, 0);
  EXPECT_TRUE(status_line_text().contains(QStringLiteral("99990001"))) << status_line_text().toStdString();

  sim.switch_off();
  watch();
  sim.switch_on();
  watch();
  EXPECT_GT(tessaro, 0);
  EXPECT_TRUE(connection().startsWith(QStringLiteral("RS-232, COM2"))) << connection().toStdString();
  EXPECT_TRUE(messages().empty());
}

}  // namespace
