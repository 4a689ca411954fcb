// A lost line without the operator: a running measurement tries its meter
// again, takes back only that meter, gives it the settings it lost, goes on
// storing into the same file and reports the gap; outside a measurement an
// unplugged adapter is noticed (test_lost_meter.cpp).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QMenuBar>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../dialogs/operator_input.h"
#include "FilePaths.h"
#include "MeasPanel.h"
#include "NV4817.h"
#include "PanelLink.h"
#include "Reconnect.h"
#include "Screenshot.h"
#include "SimFixture.h"
#include "StatusLine.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "measure_panel_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"
#include "WindowInput.h"

namespace {

// ---- the rules ------------------------------------------------------------------

TEST(ReconnectRules, PausesDoubleFromOneSecondAndStopAtThirty) {
  const std::pair<int, double> cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 30}, {6, 30}, {40, 30}};
  for (const auto& [attempts, pause] : cases) EXPECT_EQ(reconnect_pause(attempts), pause) << attempts;
}

TEST(ReconnectRules, TheSerialNumberIsTheIdentificationsThirdField) {
  const std::pair<const char*, const char*> cases[] = {
      {"NORVANE,TESSARO 4817,48170815,V0605,0", "48170815"},
      {"NORVANE,TESSARO 4817, 48170815 ,V0605", "48170815"},
      {"NORVANE,TESSARO 4817,48170815\r\n", "48170815"},
      {"NORVANE,TESSARO 4817", ""},
      {"", ""},
  };
  for (const auto& [answer, serial] : cases) EXPECT_EQ(identification_serial(answer), serial) << answer;
}

TEST(ReconnectRules, TheGapSaysHowLongHowManyAndWhereTheyAre) {
  using namespace std::chrono;
  const system_clock::time_point t0{};
  struct Case {
    int seconds;
    long long missing;
    int block;
    const char* text;
  } const cases[] = {
      {12, 58, 3, "Unterbrechung 12 s, 58 Messwerte fehlen; der Datenlogger des Geräts enthält sie, Block 3"},
      {12, 58, -1, "Unterbrechung 12 s, 58 Messwerte fehlen"},
      {1, 1, 0, "Unterbrechung 1 s, 1 Messwert fehlt; der Datenlogger des Geräts enthält ihn, Block 0"},
      {0, 0, 2, "Unterbrechung 0 s, 0 Messwerte fehlen"},
  };
  for (const Case& c : cases) {
    measure_gap gap;
    gap.began = t0;
    gap.ended = t0 + seconds(c.seconds);
    gap.missing = c.missing;
    gap.logger_block = c.block;
    EXPECT_EQ(gap.text(), c.text);
  }
}

TEST(ReconnectRules, TheMissingReadingsAreTheTicksBetweenTheLastAndTheFirst) {
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  const auto w0 = system_clock::now();
  const MeasureRecovery r("48170815", 0.2, t0, w0);
  const measure_gap gap = r.gap(t0 + milliseconds(12000), w0 + milliseconds(12000));
  EXPECT_EQ(gap.missing, 59);   // readings at 0.2 s steps strictly between the two
  EXPECT_EQ(gap.seconds(), 12);
  EXPECT_EQ(r.gap(t0 + milliseconds(200), w0).missing, 0);
}

// ---- the measurement panel ---------------------------------------------------------

class Reconnect : public apptest::MeasurePanelRun {
 protected:
  QString value() const { return ui::get_text(panel, "VALUE"); }
  QString connection() const { return ui::get_text(main_panel, "CONNECTION"); }
  // Ticks until `n` more readings were shown; their texts.
  std::vector<QString> readings(int n) {
    std::vector<QString> shown;
    ui::set_text(panel, "VALUE", QString());
    (void)tick_until([&] {
      const QString v = value();
      if (v.endsWith(QStringLiteral("Ohm"))) shown.push_back(v);
      ui::set_text(panel, "VALUE", QString());
      return static_cast<int>(shown.size()) >= n;
    });
    return shown;
  }
  // One tick after the shortened pause between two attempts has passed: an
  // attempt is due at each, however slowly the machine runs.
  void tick_attempt() {
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    tick();
  }
  void tick_attempts(int times) {
    for (int i = 0; i < times; ++i) tick_attempt();
  }
  // Attempts until `condition` holds; false when the deadline passed first.
  template <class Condition>
  bool attempts_until(Condition&& condition) {
    return testwait::wait_until(condition, [this] { tick_attempt(); });
  }
  // The count is the point: the run gives the meter up after this many
  // failed ticks, and on a dead line every tick fails, however slowly.
  void lose_line() {
    for (int i = 0; i < LOST_METER_TICKS; ++i) tick();
  }
  void click(const char* control) {
    QWidget* w = dlgtest::widget_of(panel, control);
    ASSERT_NE(w, nullptr) << control;
    wininput::click(w);
  }
  // Attempts after the shortened pause until the meter is back, or a
  // deadline that only a fault reaches.
  bool back_in_time() {
    return testwait::wait_until([] { return tessaro > 0; }, [this] { tick_attempt(); }, std::chrono::seconds(60));
  }
  std::size_t readings_in_time(int n) { return readings(n).size(); }
  // The meter's measuring settings and whether its logger runs.
  std::pair<tsim::MeasureSettings, bool> meter_settings() {
    std::pair<tsim::MeasureSettings, bool> held;
    sim.sim->meter().with_state([&](tsim::MeterState& s) { held = {s.settings.measure, s.settings.system.logger_on}; });
    return held;
  }
  // A configuration file saved at another meter: the records as read from
  // this one, changed by `other`. The program's records stay as they are.
  QString configuration_of_another_meter(const std::function<void()>& other) {
    QByteArray held(static_cast<qsizetype>(state::RECORD_SET_SIZE), '\0');
    QByteArray image(held.size(), '\0');
    state::write_record_set(held.data(), state::RECORD_SET_SIZE);
    state::set_record_text(state::device.serial_number, sizeof state::device.serial_number, "99990001");
    other();
    state::write_record_set(image.data(), state::RECORD_SET_SIZE);
    state::read_record_set(held.constData(), state::RECORD_SET_SIZE);
    const QString file = QDir(QString::fromLatin1(st_file_paths.config_path)).filePath(QStringLiteral("anderes.cfg"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
    return file;
  }
  // "Konfiguration laden..." with the file, and "Nein" to the transfer.
  void load_without_transfer(const QString& file) {
    ui::test::script().answer_next(ui::test::Answer::path(file)).answer_next(ui::test::Answer::no());
    QWidget* window = qobject_cast<QWidget*>(ui::test::object_of(main_panel, 0))->window();
    window->activateWindow();   // as the operator's desktop does
    const std::string letters = wininput::menu_letters(window->findChild<QMenuBar*>(), QStringLiteral("CONFIG_LOAD"));
    ASSERT_FALSE(letters.empty());
    wininput::type_menu_letters(window, letters);
    ASSERT_EQ(ui::test::shown().back().text,
              QString::fromUtf8("Wollen Sie die Konfiguration in das Gerät übertragen?"));
    ui::test::clear_shown();
  }
  static std::vector<std::string> settings_written(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (std::string m : log) {
      while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
      const bool set_up = m.rfind("STAT:", 0) == 0 || m.rfind("*SRE", 0) == 0 || m.rfind("*CLS", 0) == 0;
      if (m.find('?') == std::string::npos && m != "IN" && m != "AB" && !set_up)
        out.push_back(m);
    }
    return out;
  }
};

void logging_at_200_ohms(tsim::MeterState& s) {
  s.settings.measure.auto_range = false;
  s.settings.measure.manual_range = 4;
  s.settings.measure.comparator_on = true;
  s.settings.system.logger_on = true;
  s.measure_rt.resistance_ohms = 100.0;
}

TEST_F(Reconnect, ALineLostMidRunResumesIntoTheSameFileAndReportsTheGap) {
  copy_formats();
  start(logging_at_200_ohms);
  const QString file = QDir(QString::fromStdString(root())).filePath(QStringLiteral("werte.csv"));
  store_into(file);
  ui::test::clear_shown();
  // Slow enough that the logger block does not fill during the gap.
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(50));
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 1), 0);
  std::vector<QString> shown = readings(3);
  ASSERT_EQ(shown.size(), 3u);

  // The cable is pulled: the run goes on waiting, without a popup.
  sim.sim->set_fault(tsim::Fault::ClosedLine, -1);
  lose_line();
  EXPECT_TRUE(value().startsWith(QStringLiteral("Verbindung unterbrochen seit "))) << value().toStdString();
  EXPECT_TRUE(status_line_text().startsWith(QStringLiteral("Verbindung unterbrochen seit ")));
  EXPECT_EQ(connection(), QString::fromUtf8("Keine Verbindung zum Gerät"));
  EXPECT_EQ(tessaro, 0);
  EXPECT_EQ(measuring, 1);
  EXPECT_EQ(measure_store_mode, 1);
  // Still pulled: the attempts fail quietly. A count, as no attempt can
  // succeed; a slow machine only makes fewer.
  tick_attempts(2);
  EXPECT_EQ(tessaro, 0);
  for (const auto& m : messages()) ADD_FAILURE() << m.first.toStdString() << ": " << m.second.toStdString();
  // Not a wait for something to happen: the gap must span several tick
  // intervals for readings to be missing from it, and a sleep lasts at
  // least this long however busy the machine is.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // Plugged in again: the same meter, which kept its settings and went on
  // measuring into its logger.
  sim.sim->clear_fault();
  sent();
  EXPECT_TRUE(attempts_until([] { return tessaro > 0; }));
  ASSERT_GT(tessaro, 0);
  EXPECT_TRUE(connection().startsWith(QStringLiteral("GPIB, Adresse 8"))) << connection().toStdString();
  const std::vector<std::string> kept = settings_written(sent());
  EXPECT_TRUE(kept.empty()) << kept.front();
  const std::vector<QString> after = readings(3);
  ASSERT_EQ(after.size(), 3u);
  const QString gap = status_line_text();
  EXPECT_TRUE(gap.startsWith(QStringLiteral("Unterbrechung "))) << gap.toStdString();
  EXPECT_TRUE(gap.contains(QString::fromUtf8("der Datenlogger des Geräts enthält"))) << gap.toStdString();
  EXPECT_TRUE(gap.endsWith(QStringLiteral("Block %1").arg(state::datalog.active_block))) << gap.toStdString();
  EXPECT_TRUE(messages().empty());

  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 0), 0);
  ASSERT_EQ(ui::test::operate(panel, MEAS_PANEL_STORE_SWITCH, 0), 0);
  // Every reading before and after, one line each; nothing stands for the gap.
  shown.insert(shown.end(), after.begin(), after.end());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  QList<QByteArray> data;
  for (const QByteArray& l : lines)
    if (QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d ; ")).match(QString::fromLatin1(l)).hasMatch()) data << l;
  ASSERT_EQ(data.size(), static_cast<qsizetype>(shown.size()));
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_TRUE(data[static_cast<qsizetype>(i)].contains(shown[i].split(' ')[0].replace('.', ',').toLatin1()))
        << i;
}

TEST_F(Reconnect, AMeterSwitchedOffAndOnGetsBackOnlyTheSettingsItLost) {
  start(logging_at_200_ohms);
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 1), 0);
  ASSERT_EQ(readings(2).size(), 2u);
  sim.switch_off();
  lose_line();
  ASSERT_EQ(tessaro, 0);
  // On again with its factory settings: automatic ranging, comparator and
  // logger off; what the program set up and the meter kept is not written.
  sim.switch_on();
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
  EXPECT_TRUE(attempts_until([] { return tessaro > 0; }));
  ASSERT_GT(tessaro, 0);
  const auto [m, logger] = meter_settings();
  EXPECT_FALSE(m.auto_range);
  EXPECT_EQ(m.manual_range, 4);
  EXPECT_TRUE(m.comparator_on);
  EXPECT_TRUE(logger);
  const std::vector<std::string> written = settings_written(sim.sim->received());
  EXPECT_FALSE(written.empty());
  for (const std::string& w : written) EXPECT_EQ(w.find("TEMP"), std::string::npos) << w;   // kept: not written

  ASSERT_EQ(readings(2).size(), 2u);
  const QString gap = status_line_text();
  EXPECT_TRUE(gap.startsWith(QStringLiteral("Unterbrechung "))) << gap.toStdString();
  // Switched off, the meter measured nothing meanwhile.
  EXPECT_FALSE(gap.contains(QStringLiteral("Datenlogger"))) << gap.toStdString();
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 0), 0);
}

// The records may stop mirroring the meter: a configuration loaded without
// its transfer names another meter and holds other settings. The meter that
// comes back is the one the session identified, and it gets back what it
// held itself, never the declined file.
TEST_F(Reconnect, AFileLoadedWithoutTransferNeitherNamesTheMeterNorReachesIt) {
  start(logging_at_200_ohms);
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(50));
  const QString file = configuration_of_another_meter([] {
    state::measurement_configuration.range = 6;   // 20 kOhm
    state::measurement_configuration.average_count = 10;
  });
  load_without_transfer(file);
  ASSERT_EQ(std::string(state::device.serial_number), "99990001");
  ASSERT_EQ(state::measurement_configuration.range, 6);
  wininput::click(panel, "START_STOP");
  ASSERT_EQ(measuring, 1);
  ASSERT_EQ(readings_in_time(2), 2u);

  // The cable is pulled and put back: the meter kept its settings.
  sim.sim->set_fault(tsim::Fault::ClosedLine, -1);
  lose_line();
  ASSERT_EQ(tessaro, 0);
  sim.sim->clear_fault();
  sent();
  ASSERT_TRUE(back_in_time()) << status_line_text().toStdString();
  EXPECT_FALSE(status_line_text().contains(QString::fromUtf8("anderes Gerät"))) << status_line_text().toStdString();
  const std::vector<std::string> kept = settings_written(sent());
  EXPECT_TRUE(kept.empty()) << kept.front();
  ASSERT_EQ(readings_in_time(2), 2u);
  EXPECT_TRUE(status_line_text().startsWith(QStringLiteral("Unterbrechung "))) << status_line_text().toStdString();

  // Switched off and on it lost them: it gets its own 200 Ohm range back.
  sim.switch_off();
  lose_line();
  ASSERT_EQ(tessaro, 0);
  sim.switch_on();
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
  ASSERT_TRUE(back_in_time()) << status_line_text().toStdString();
  const auto [m, logger] = meter_settings();
  EXPECT_FALSE(m.auto_range);
  EXPECT_EQ(m.manual_range, 4);
  EXPECT_EQ(m.average_count, 0);
  EXPECT_TRUE(m.comparator_on);
  EXPECT_TRUE(logger);
  const std::string declined_range = range_commands[6];
  const std::vector<std::string> written = settings_written(sim.sim->received());
  EXPECT_FALSE(written.empty());
  for (const std::string& w : written) {
    EXPECT_NE(w, declined_range);
    EXPECT_EQ(w.find("coun 10"), std::string::npos) << w;
  }
  ASSERT_EQ(readings_in_time(2), 2u);
  wininput::click(panel, "START_STOP");
  EXPECT_EQ(measuring, 0);
  for (const auto& m : messages()) ADD_FAILURE() << m.first.toStdString() << ": " << m.second.toStdString();
}

TEST_F(Reconnect, AnotherMeterIsReportedNotUsedAndTheOperatorEndsTheWait) {
  start(logging_at_200_ohms);
  ASSERT_EQ(ui::test::operate(panel, "START_STOP", 1), 0);
  ASSERT_EQ(readings(1).size(), 1u);
  sim.switch_off();
  lose_line();
  tsim::Identity other;
  other.serial_number = "99990001";
  sim.switch_on(other);
  EXPECT_TRUE(attempts_until([] { return status_line_text().contains(QStringLiteral("anderes Gerät")); }));
  tick_attempts(2);   // and it stays so at the attempts that follow
  EXPECT_EQ(tessaro, 0);
  EXPECT_TRUE(status_line_text().contains(QStringLiteral("anderes Gerät (Seriennummer 99990001)")))
      << status_line_text().toStdString();
  EXPECT_TRUE(value().startsWith(QStringLiteral("Verbindung unterbrochen")));
  shoot(main_panel, "measure_panel_line_lost", 900, 500);
  // Asked who it is, and neither set up nor started.
  EXPECT_TRUE(settings_written(sim.sim->received()).empty());
  for (const std::string& m : sim.sim->received()) EXPECT_NE(m, "IN\n");

  // The operator ends the wait with the switch.
  click("START_STOP");
  EXPECT_EQ(measuring, 0);
  EXPECT_EQ(value(), QString::fromUtf8(VALUE_NO_CONNECTION));
  EXPECT_TRUE(messages().empty());
  const std::size_t asked = sim.sim->received().size();
  // A count where nothing may happen: a slow machine cannot make attempts appear.
  tick_attempts(2);
  EXPECT_EQ(sim.sim->received().size(), asked);   // no more attempts
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "RECONNECT"));
}

}  // namespace
