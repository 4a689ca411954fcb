// The SCPI server in the running program: switched on from its dialog by the
// operator's hand, shown in the status line, and served between two ticks of
// a running measurement without costing the measurement a reading.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "MeasPanel.h"
#include "PanelLink.h"
#include "Protocol.h"
#include "RemoteControl.h"
#include "Screenshot.h"
#include "SimFixture.h"
#include "SiteSettings.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "../dialogs/operator_input.h"
#include "ui.h"
#include "ui_test.h"

namespace {

// A port nobody listens on at the moment.
quint16 free_port() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
  return probe.serverPort();
}

class RemoteControl : public apptest::ProgramRun {
 protected:
  void start(bool remote_on) {
    sim.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
    write_com(com_for_gpib(8));
    route_gpib(sim.gpib_socket);
    port = free_port();
    if (remote_on) {
      RemoteSettings s;
      s.enabled = true;
      s.port = port;
      ASSERT_EQ(save_remote_settings(s), 1);
    }
    ASSERT_EQ(start_program(options()), 1);
    ASSERT_GT(tessaro, 0);
  }
  QString status_line() const { return ui::get_text(main_panel, "REMOTE_STATUS"); }
  long meter_got(const std::string& message) const {
    const auto log = sim.sim->received();
    return std::count(log.begin(), log.end(), message + "\n");
  }

  SimFixture sim;
  quint16 port = 0;
};

TEST_F(RemoteControl, OffByDefaultAndSwitchedOnFromItsDialogByTheOperator) {
  start(false);
  EXPECT_EQ(remote_server(), nullptr);
  EXPECT_TRUE(status_line().isEmpty());

  ASSERT_EQ(ui::test::choose_menu(main_menubar, "REMOTE"), 0);
  const int dialog = ui::test::panel_named("REMOTE");
  ASSERT_GT(dialog, 0);
  EXPECT_EQ(ui::get_int(dialog, "ENABLED"), 0);
  EXPECT_EQ(ui::get_text(dialog, "LISTEN"), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(ui::get_int(dialog, "ALLOW_CAL"), 0);
  dlgtest::click(dialog, "ENABLED");
  shoot(dialog, "remote_control_dialog");
  dlgtest::enter_into(dialog, "PORT", QString::number(port));   // Enter: OK

  ASSERT_NE(remote_server(), nullptr);
  EXPECT_EQ(remote_server()->port(), port);
  EXPECT_EQ(status_line(), QStringLiteral("Fernsteuerung: Port %1, 0 Verbindungen").arg(port));
  QSettings ini(QString::fromStdString(root()) + "/" + SITE_SETTINGS_FILE, QSettings::IniFormat);
  EXPECT_TRUE(ini.value("remote/enabled").toBool());
  EXPECT_EQ(ini.value("remote/port").toInt(), port);
  EXPECT_FALSE(ini.value("remote/allow-calibration").toBool());

  QTcpSocket client;
  client.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  ASSERT_TRUE(events_until([&] { return remote_server()->clients() == 1; }));
  EXPECT_EQ(status_line(), QStringLiteral("Fernsteuerung: Port %1, 1 Verbindung").arg(port));
  shoot(main_panel, "remote_control_status_line");

  // Another address without an allow list: refused, the dialog stays open.
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "REMOTE"), 0);
  const int again = ui::test::panel_named("REMOTE");
  ASSERT_GT(again, 0);
  ui::test::script().answer_next(ui::test::Answer::ok());
  auto* listen = dlgtest::widget_of(again, "LISTEN");
  wininput::key(listen, Qt::Key_A, Qt::ControlModifier);
  wininput::type(listen, QStringLiteral("0.0.0.0"));
  dlgtest::click(again, "OK");
  ASSERT_FALSE(ui::test::shown().empty());
  EXPECT_TRUE(ui::test::shown().back().text.contains(QStringLiteral("Liste erlaubter")));
  EXPECT_TRUE(ui::panel_exists(again));
  EXPECT_EQ(remote_server()->clients(), 1);   // the running server is left as it was
  dlgtest::click(again, "CANCEL");
  EXPECT_FALSE(ui::panel_exists(again));
}

// The way a lab opens it: a VISA client (pyvisa) through the running program.
TEST_F(RemoteControl, AVisaClientOpensTheMeterThroughTheProgram) {
  start(true);
  ASSERT_NE(remote_server(), nullptr);
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "PROTOCOL"), 0);
  const int protocol = ui::test::panel_named(PROTOCOL_PANEL_ID);
  ASSERT_GT(protocol, 0);
  QProcess visa;
  // Debian's interpreter, for which python3-pyvisa is installed.
  visa.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESSARO_VISA_CLIENT), QString::number(port)});
  ASSERT_TRUE(visa.waitForStarted(testwait::kDeadlineMs));
  // The program's event loop serves while the client runs.
  ASSERT_TRUE(events_until([&] { return visa.state() == QProcess::NotRunning; }));
  ASSERT_EQ(visa.exitCode(), 0) << visa.readAllStandardError().toStdString();
  const QList<QByteArray> answers = visa.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(answers.size(), 3);
  EXPECT_TRUE(answers[0].startsWith("NORVANE,TESSARO 4817,48170815"));
  EXPECT_EQ(answers[1], QByteArray("20OHM"));
  EXPECT_EQ(answers[2], QByteArray("-203,\"Command protected\""));
  EXPECT_EQ(meter_got(":SENSE:FRES:RANG:MAN 20OHM"), 1);
  EXPECT_EQ(meter_got("CAL:STAT ON"), 0);

  // The protocol window shows the remote messages marked with their client, and the refusal.
  ui::test::tick(protocol, "FLUSH_TIMER");
  const QString trace = ui::get_text(protocol, "LOG");
  EXPECT_TRUE(trace.contains(QRegularExpression(QStringLiteral("> \\[remote 127\\.0\\.0\\.1:\\d+\\] .*\\*IDN\\?"))))
      << trace.toStdString();
  EXPECT_TRUE(trace.contains(QRegularExpression(QStringLiteral("# Fernsteuerung: 127\\.0\\.0\\.1:\\d+: CAL:STAT ON abgewiesen"))))
      << trace.toStdString();
}

// A dialog holds the meter: a remote query waits until it is closed.
TEST_F(RemoteControl, AQueryWaitsWhileADialogIsOpen) {
  start(true);
  ASSERT_NE(remote_server(), nullptr);
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "REMOTE"), 0);
  const int dialog = ui::test::panel_named("REMOTE");
  ASSERT_GT(dialog, 0);
  QTcpSocket client;
  client.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  ASSERT_TRUE(events_until([&] { return remote_server()->clients() == 1; }));
  sim.sim->clear_received();
  client.write("*IDN?\n");
  client.flush();
  ASSERT_TRUE(events_until([&] { return remote_server()->waiting() == 1; }));
  // It stays waiting while the dialog is open: a look of 300 ms, which a
  // busy machine can only make longer.
  QTest::qWait(300);
  EXPECT_EQ(remote_server()->waiting(), 1);
  EXPECT_EQ(meter_got("*IDN?"), 0);
  dlgtest::click(dialog, "CANCEL");
  ASSERT_TRUE(events_until([&] { return client.canReadLine(); }));
  EXPECT_TRUE(client.readLine().startsWith("NORVANE"));
}

TEST_F(RemoteControl, AQueryWhileThePanelMeasuresIsServedAfterATickAndNoTickIsLost) {
  start(true);
  ASSERT_NE(remote_server(), nullptr);
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "MEASURE"), 0);
  const int panel = meas_panel;
  ASSERT_GT(panel, 0);
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 1), 0);
  ASSERT_EQ(measuring, 1);
  // The test gives the ticks; the panel's own timer would add more while it waits.
  ui::set_timer_enabled(panel, "MEAS_TIMER", false);

  QTcpSocket client;
  client.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  ASSERT_TRUE(events_until([&] { return remote_server()->clients() == 1; }));
  const long readings_before = meter_got("FE?");
  constexpr int kTicks = 5;
  for (int i = 0; i < kTicks; ++i) {
    client.write("SENS:FRES:RANG?\n");
    client.flush();
    // The query waits for the end of the measurement's next tick.
    ASSERT_TRUE(events_until([&] { return remote_server()->waiting() == 1; }));
    EXPECT_FALSE(client.waitForReadyRead(50));   // no answer before the tick: a short look suffices
    ui::test::tick(panel, "MEAS_TIMER");
    ASSERT_TRUE(events_until([&] { return client.canReadLine(); })) << "tick " << i;
    EXPECT_FALSE(client.readLine().trimmed().isEmpty());
  }
  // Every tick brought its reading; the remote queries came after them.
  EXPECT_EQ(meter_got("FE?") - readings_before, kTicks);
  EXPECT_EQ(meter_got("SENS:FRES:RANG?"), kTicks);
  const auto log = sim.sim->received();
  const auto last_reading = std::find(log.rbegin(), log.rend(), std::string("FE?\n"));
  const auto last_remote = std::find(log.rbegin(), log.rend(), std::string("SENS:FRES:RANG?\n"));
  EXPECT_LT(last_remote - log.rbegin(), last_reading - log.rbegin());
  EXPECT_EQ(meas_statistics.count + meas_statistics.status_count, kTicks);
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 0), 0);
}

}  // namespace
