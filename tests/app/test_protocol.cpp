// The service technician's tools in the program: the "Protokoll" window with
// the live trace and its command line, and getting a lost meter back from the
// settings menu without a restart.
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

#include <string>
#include <vector>

#include "MeasPanel.h"
#include "PanelLink.h"
#include "Protocol.h"
#include "Screenshot.h"
#include "SimFixture.h"
#include "Simulator.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

class ProtocolWindow : public apptest::ProgramRun {
 protected:
  void start_over_serial() {
    write_com(com_for_serial(2, 38400));
    route_serial(2, sim.pty_link);
    ASSERT_EQ(start_program(options()), 1);
    ASSERT_GT(tessaro, 0);
  }
  void open_window() {
    ASSERT_EQ(ui::test::choose_menu(main_menubar, "PROTOCOL"), 0);
    panel = ui::test::panel_named(PROTOCOL_PANEL_ID);
    ASSERT_GT(panel, 0);
    ASSERT_EQ(panel, protocol_panel());
  }
  int send(const char* text) { return ui::test::operate(panel, "COMMAND", QString::fromLatin1(text)); }
  QString result() const { return ui::get_text(panel, "RESULT"); }
  QString log() {
    ui::test::tick(panel, "FLUSH_TIMER");
    return ui::get_text(panel, "LOG");
  }
  // What the meter received since the last call.
  std::vector<std::string> received() {
    std::vector<std::string> r = sim.sim->received();
    sim.sim->clear_received();
    return r;
  }
  QString connection() const { return ui::get_text(main_panel, "CONNECTION"); }
  bool reconnect_offered() const { return !ui::is_menu_dimmed(main_menubar, "RECONNECT"); }

  SimFixture sim;
  int panel = 0;
};

TEST_F(ProtocolWindow, TheCommandLineAsksAndCommandsAndTheTraceShowsTheExchange) {
  start_over_serial();
  open_window();
  received();

  ASSERT_EQ(send("*IDN?"), 0);
  EXPECT_TRUE(result().startsWith(QStringLiteral("Antwort: ") + ui::from_latin1(state::device.manufacturer)))
      << result().toStdString();
  ASSERT_EQ(send("*CLS"), 0);
  EXPECT_EQ(result(), QStringLiteral("Befehl gesendet."));
  // A query by its header, with a parameter after it.
  ASSERT_EQ(send("DAT:STATE:NAME? 3"), 0);
  EXPECT_EQ(result(), QStringLiteral("Antwort: BLOCK_03"));
  EXPECT_EQ(received(), (std::vector<std::string>{"*IDN?\n", "*CLS\n", "DAT:STATE:NAME? 3\n"}));
  const QString shown = log();
  EXPECT_TRUE(shown.contains(QStringLiteral(" > \\x02*IDN?\\n\\x03"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral(" > \\x02*CLS\\n\\x03")));
  EXPECT_TRUE(shown.contains(QStringLiteral(" < \\x06")));

  // A refused command: the status in words, and the failure in the trace.
  sim.sim->set_fault(tsim::Fault::Nak, 1);
  ASSERT_EQ(send("*CLS"), 0);
  EXPECT_EQ(result(), QString::fromUtf8("Das Gerät hat die Nachricht abgewiesen (NAK) (Status 300)"));
  EXPECT_TRUE(log().endsWith(QStringLiteral(" ! Status 300")));

  // Paused, the view stands still; going on shows what came meanwhile.
  ASSERT_EQ(ui::test::operate(panel, "PAUSE", 1), 0);
  const QString before = log();
  ASSERT_EQ(send("*OPC?"), 0);
  EXPECT_EQ(log(), before);
  ASSERT_EQ(ui::test::operate(panel, "PAUSE", 0), 0);
  EXPECT_TRUE(log().contains(QStringLiteral("*OPC?")));

  // Saved as shown, then cleared.
  const QString file = QString::fromStdString(root() + "/trace.txt");
  ui::test::script().answer_next(Answer::path(file));
  ASSERT_EQ(ui::test::commit(panel, "SAVE"), 0);
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLatin1(saved.readAll()), log() + QStringLiteral("\n"));
  shoot(panel, "protocol_window", 300, 200);
  ASSERT_EQ(ui::test::commit(panel, "CLEAR"), 0);
  EXPECT_TRUE(log().isEmpty());

  ASSERT_EQ(ui::test::commit(panel, "CLOSE"), 0);
  EXPECT_EQ(protocol_panel(), 0);
}

TEST_F(ProtocolWindow, TheCommandLineIsDimmedWhileAMeasurementRuns) {
  start_over_serial();
  open_window();
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "MEASURE"), 0);
  ASSERT_GT(meas_panel, 0);
  ASSERT_EQ(ui::test::operate(meas_panel, "START_STOP", 1), 0);
  ASSERT_EQ(measuring, 1);
  received();

  EXPECT_TRUE(ui::is_dimmed(panel, "COMMAND"));
  EXPECT_TRUE(ui::is_dimmed(panel, "SEND"));
  EXPECT_EQ(send("*CLS"), -1);
  EXPECT_EQ(ui::test::commit(panel, "SEND"), -1);
  EXPECT_TRUE(received().empty());

  ASSERT_EQ(ui::test::operate(meas_panel, "START_STOP", 0), 0);
  EXPECT_FALSE(ui::is_dimmed(panel, "COMMAND"));
  received();
  ASSERT_EQ(send("*CLS"), 0);
  EXPECT_EQ(received(), (std::vector<std::string>{"*CLS\n"}));
}

TEST_F(ProtocolWindow, ALostMeterComesBackFromTheSettingsMenuWithoutARestart) {
  start_over_serial();
  EXPECT_FALSE(reconnect_offered());
  open_window();

  // The simulated meter goes away: the command line tells the status, and
  // the next transfer of the program gives up the session.
  sim.sim->stop();
  ASSERT_EQ(send("*IDN?"), 0);
  EXPECT_TRUE(result().contains(QStringLiteral("(Status 23"))) << result().toStdString();
  EXPECT_GT(tessaro, 0);
  ui::test::clear_shown();
  ui::test::script()
      .answer_next(Answer::choose(QStringLiteral("Ja")))
      .answer_next(Answer::path(QString::fromStdString(root() + "/m.bak")))
      .answer_next(Answer::ok());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_MAKE"), 0);
  EXPECT_TRUE(messages().back().second.contains(QStringLiteral("antwortet nicht mehr")));
  EXPECT_EQ(tessaro, 0);
  EXPECT_EQ(connection(), QString::fromUtf8("Keine Verbindung zum Gerät"));
  EXPECT_TRUE(reconnect_offered());

  // Without a session the command line says so and sends nothing.
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(send("*CLS"), 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_TRUE(messages().back().second.startsWith(QStringLiteral("Keine Verbindung zum Tessaro Typ 4817")));

  // Still gone: the attempt says why and leaves the offer.
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "RECONNECT"), 0);
  EXPECT_EQ(tessaro, 0);
  EXPECT_EQ(messages().back().first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_TRUE(messages().back().second.contains(QString::fromUtf8("Schnittstelleneinstellungen")));
  EXPECT_TRUE(reconnect_offered());

  // The meter is back: identified and its whole state read, as after a start.
  ASSERT_TRUE(sim.sim->start());
  sim.sim->clear_received();
  std::memset(&state::device, 0, sizeof state::device);
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "RECONNECT"), 0);
  ASSERT_GT(tessaro, 0);
  EXPECT_TRUE(connection().startsWith(QStringLiteral("RS-232, COM2")));
  EXPECT_GT(std::strlen(state::device.manufacturer), 0u);
  const std::vector<std::string> after = received();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), "*IDN?\n");
  EXPECT_GT(after.size(), 50u);   // the whole-state read
  EXPECT_EQ(after.back(), "HCOP:ABOR\n");
  EXPECT_FALSE(reconnect_offered());

  ASSERT_EQ(send("*CLS"), 0);
  EXPECT_EQ(result(), QStringLiteral("Befehl gesendet."));
}

}  // namespace
