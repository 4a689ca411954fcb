// The measurement panel in a running program against the simulated meter:
// the cycle, the stop and its results, the demonstration, the strip chart
// and the quick settings, as the operator sees them and as the meter
// receives them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EXPORT.h"
#include "MeasPanel.h"
#include "PanelLink.h"
#include "Screenshot.h"
#include "SimFixture.h"
#include "WaitUntil.h"
#include "WindowInput.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "measure_panel_fixture.h"
#include "../logger/export_fixture.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

class MeasurePanel : public apptest::MeasurePanelRun {
 protected:
  int operate(const char* control, int value) { return ui::test::operate(panel, control, value); }
  // Ticks until the switch goes off; false when it stays on.
  bool tick_until_stopped() {
    return tick_until([&] { return ui::get_int(panel, "START_STOP") == 0; });
  }
  // Ticks until `n` readings were shown whose text contains `wanted`.
  bool readings_shown(const char* wanted, int n) {
    int seen = 0;
    ui::set_text(panel, "VALUE", QString());
    return tick_until([&] {
      seen += value().contains(QLatin1String(wanted)) ? 1 : 0;
      ui::set_text(panel, "VALUE", QString());
      return seen >= n;
    });
  }
  QString value() const { return ui::get_text(panel, "VALUE"); }
  static bool has(const std::vector<std::string>& log, const std::string& message) {
    return std::find(log.begin(), log.end(), message) != log.end();
  }
  static long count(const std::vector<std::string>& log, const std::string& message) {
    return std::count(log.begin(), log.end(), message);
  }

};

// The captions beside the five class counters, as shown (a hidden one reads empty).
QStringList class_captions(int panel) {
  QStringList captions;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "CLASS_LABEL_" + std::to_string(i);
    captions << (ui::is_visible(panel, name) ? ui::label(panel, name) : QString());
  }
  return captions;
}

void single(tsim::MeterState& s) {
  s.settings.measure.continuous = false;
  s.settings.measure.auto_range = false;
  s.settings.measure.manual_range = 4;
}

TEST_F(MeasurePanel, ASingleMeasurementEndsByItselfAndReadsTheResultsOfTheFunctionsSwitchedOn) {
  start([](tsim::MeterState& s) {
    single(s);
    s.settings.measure.comparator_on = true;
    s.settings.measure.envelope_on = true;
    s.measure_rt.resistance_ohms = 100.0;
  });
  ASSERT_EQ(operate("START_STOP", 1), 0);
  EXPECT_EQ(measuring, 1);
  EXPECT_EQ(ui::get_int(panel, "LIGHT"), 1);
  EXPECT_EQ(ui::label(panel, "LIGHT"), QStringLiteral("Messung"));
  EXPECT_TRUE(ui::is_menu_dimmed(main_menubar, "MENU_SETTINGS"));
  EXPECT_TRUE(ui::is_display_only(panel, "RANGE"));
  EXPECT_TRUE(ui::is_dimmed(panel, "CLASS_COUNT_2"));
  EXPECT_TRUE(has(sent(), "IN"));

  ASSERT_TRUE(tick_until_stopped());
  EXPECT_EQ(measuring, 0);
  EXPECT_TRUE(value().endsWith(QStringLiteral(" Ohm"))) << value().toStdString();
  EXPECT_EQ(ui::get_int(panel, "LIGHT"), 0);
  EXPECT_TRUE(ui::label(panel, "LIGHT").isEmpty());
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "MENU_SETTINGS"));
  EXPECT_FALSE(ui::is_display_only(panel, "RANGE"));
  EXPECT_FALSE(ui::is_dimmed(panel, "CLASS_COUNT_2"));
  const auto log = sent();
  EXPECT_TRUE(has(log, "AB"));
  EXPECT_TRUE(has(log, "STAT:OPER?"));
  // The one reading counted in the "good" class of two limits.
  EXPECT_EQ(ui::get_int(panel, "CLASS_COUNT_2"), 1);
  EXPECT_EQ(class_captions(panel), (QStringList{"", QString::fromUtf8("über '>'"), "Gut", "unter '<'", ""}));
  EXPECT_EQ(state::compare.counts[2], 1);
  EXPECT_EQ(ui::get_text(panel, "STAT_COUNT"), QStringLiteral("1"));
}

TEST_F(MeasurePanel, TheDemonstrationStepsTheRegisterOutputsOneToFiveAndStartsAgain) {
  start(single, {"messedemo"});
  EXPECT_TRUE(ui::is_visible(panel, "DEMO"));
  ui::set_int(panel, "DEMO", 1);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  std::vector<std::string> outputs;
  EXPECT_TRUE(tick_until([&] {
    for (const std::string& m : sent())
      if (m.rfind("REG:OUTP ", 0) == 0) outputs.push_back(m.substr(9));
    return outputs.size() >= 6;
  }));
  // A single measurement does not end the demonstration.
  EXPECT_EQ(ui::get_int(panel, "START_STOP"), 1);
  EXPECT_EQ(outputs, (std::vector<std::string>{"1", "2", "3", "4", "5", "1"}));
  ASSERT_EQ(operate("START_STOP", 0), 0);
  EXPECT_EQ(measuring, 0);
}

TEST_F(MeasurePanel, TheDemonstrationSwitchIsHiddenWithoutTheCommandLineWord) {
  start(single);
  EXPECT_FALSE(ui::is_visible(panel, "DEMO"));
}

TEST_F(MeasurePanel, AReadingFaultShowsItsTextAndStopsOnlyWithInductiveLoad) {
  struct Case {
    bool inductive;
    bool stops;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.inductive);
    if (panel == 0) start();
    state::measurement_configuration.inductive = c.inductive ? 1 : 0;
    ASSERT_EQ(operate("START_STOP", 1), 0);
    sim.sim->meter().set_questionable_fres(1 << 5);   // the current source overloaded
    EXPECT_TRUE(tick_until([&] { return value() == QStringLiteral("I-Osiz.Error"); })) << value().toStdString();
    EXPECT_EQ(value(), QStringLiteral("I-Osiz.Error"));
    EXPECT_EQ(measuring == 0, c.stops);
    EXPECT_EQ(ui::get_int(panel, "START_STOP") == 0, c.stops);
    if (measuring) {
      ASSERT_EQ(operate("START_STOP", 0), 0);
    }
    ui::set_text(panel, "VALUE", QString());
  }
}

TEST_F(MeasurePanel, TheComparatorSwitchedOffWhileMeasuringIsStillReadAtTheStopUnlessLimitDisplayRefusesIt) {
  start([](tsim::MeterState& s) {
    s.settings.measure.comparator_on = true;
    s.settings.measure.auto_range = false;
  });
  ASSERT_EQ(operate("START_STOP", 1), 0);
  // Readings for the comparator to count.
  ASSERT_TRUE(tick_readings(3));
  ASSERT_EQ(operate("COMPARE", 0), 0);
  EXPECT_EQ(compareflag, 1);
  EXPECT_TRUE(has(sent(), "CALC:LIM:STAT 0"));
  ASSERT_EQ(operate("START_STOP", 0), 0);
  const auto log = sent();
  EXPECT_TRUE(has(log, "CALC:LIM:REP?"));
  EXPECT_EQ(compareflag, 0);
  EXPECT_GT(ui::get_int(panel, "CLASS_COUNT_2") + ui::get_int(panel, "CLASS_COUNT_1") +
                ui::get_int(panel, "CLASS_COUNT_3"),
            0);

  // In LIMIT display the comparator stays on while measuring.
  ASSERT_EQ(operate("COMPARE", 1), 0);
  ASSERT_EQ(operate("DISPLAY_MODE", DISPLAY_LIMIT), 0);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  sent();
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(operate("COMPARE", 0), 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().first, QString::fromUtf8("Messung läuft"));
  EXPECT_EQ(messages().back().second,
            QString::fromUtf8("Änderungen können nicht gemacht werden während das Gerät im Messmode ist"));
  EXPECT_EQ(ui::get_int(panel, "COMPARE"), 1);
  EXPECT_EQ(state::compare.state, 1);
  EXPECT_FALSE(has(sent(), "CALC:LIM:STAT 0"));
  ASSERT_EQ(operate("START_STOP", 0), 0);
}

TEST_F(MeasurePanel, ALoggerThatSwitchesItselfOffTurnsThePanelSwitchOffAndIsReadAtTheStop) {
  start([](tsim::MeterState& s) { s.settings.measure.auto_range = false; });
  ASSERT_EQ(operate("DATALOG", 1), 0);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  // The logger is asked after each reading.
  std::vector<std::string> log;
  EXPECT_TRUE(tick_until([&] {
    for (std::string& m : sent()) log.push_back(std::move(m));
    return has(log, "DAT:STAT?");
  }));
  EXPECT_EQ(ui::get_int(panel, "DATALOG"), 1);
  // The meter's block is full: its logger answers "0" from now on.
  sim.sim->meter().execute("DAT:STAT 0");
  EXPECT_TRUE(tick_until([&] { return ui::get_int(panel, "DATALOG") == 0; }));
  EXPECT_EQ(ui::get_int(panel, "DATALOG"), 0);
  EXPECT_EQ(state::datalog.state, 0);
  EXPECT_EQ(datalogflag, 1);
  ASSERT_EQ(operate("START_STOP", 0), 0);
  EXPECT_EQ(datalogflag, 0);
  EXPECT_FALSE(ui::get_text(panel, MEAS_PANEL_LOG_SIZE).isEmpty());
}

TEST_F(MeasurePanel, ClosingWhileMeasuringStopsClosesTheFileAndGivesTheMenuCommandBack) {
  start();
  EXPECT_TRUE(ui::is_menu_dimmed(main_menubar, "MEASURE"));
  const QString file = QDir(QString::fromStdString(root())).filePath(QStringLiteral("open.txt"));
  ASSERT_EQ(open_export_file(file), 1);
  ASSERT_EQ(publish_export_file(true), 1);
  measure_store_mode = 1;
  ui::set_int(panel, MEAS_PANEL_STORE_SWITCH, 1);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  ASSERT_TRUE(tick_readings(2));
  ASSERT_EQ(ui::test::commit(panel, "CLOSE"), 0);
  EXPECT_TRUE(has(sent(), "AB"));
  EXPECT_EQ(measuring, 0);
  EXPECT_EQ(measure_store_mode, 0);
  EXPECT_EQ(export_measure_value("1 Ohm"), -1);   // the file is closed
  EXPECT_EQ(meas_panel_loaded, 0);
  EXPECT_FALSE(ui::panel_exists(panel));
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "MEASURE"));
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "MENU_SETTINGS"));
}

TEST_F(MeasurePanel, TheGraphScalesByTheRangeAndLeavesOverRangeReadingsOut) {
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 1;   // 200 mOhm
    s.measure_rt.resistance_ohms = 0.150;
  });
  ASSERT_EQ(operate("GRAPH", 1), 0);
  EXPECT_EQ(graphic_ctrl_loaded, 1);
  EXPECT_EQ(ui::axis_caption(panel, "CHART", ui::AXIS_Y), QStringLiteral("mOhm"));
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "GRAPH_MAX"), 200.0);
  EXPECT_DOUBLE_EQ(ui::graph_view(panel, "CHART").y_max, 200.0);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  EXPECT_TRUE(tick_until([&] { return !ui::test::strip_chart(panel, "CHART").y.at(0).empty(); }));
  auto chart = ui::test::strip_chart(panel, "CHART");
  ASSERT_EQ(chart.traces.size(), 1u);   // comparator off: the value only
  ASSERT_FALSE(chart.y[0].empty());
  EXPECT_NEAR(chart.y[0].back(), 150.0, 0.01);
  EXPECT_EQ(chart.traces[0].colour, ui::COLOUR_GREEN);
  EXPECT_TRUE(chart.traces[0].x_markers);

  // An over-range reading has no value and leaves a gap.
  measure_tick over;
  over.shown = true;
  plot_reading(panel, over);
  chart = ui::test::strip_chart(panel, "CHART");
  EXPECT_TRUE(std::isnan(chart.y[0].back()));

  // A minimum equal to the maximum leaves the axis as it is.
  ui::set_double(panel, "GRAPH_MIN", 50.0);
  ASSERT_EQ(operate("GRAPH_MAX", 50), 0);
  EXPECT_DOUBLE_EQ(ui::graph_view(panel, "CHART").y_min, 0.0);
  EXPECT_DOUBLE_EQ(ui::graph_view(panel, "CHART").y_max, 200.0);
  ASSERT_EQ(operate("GRAPH_MAX", 100), 0);
  EXPECT_DOUBLE_EQ(ui::graph_view(panel, "CHART").y_min, 50.0);
  EXPECT_DOUBLE_EQ(ui::graph_view(panel, "CHART").y_max, 100.0);
  ASSERT_EQ(operate("START_STOP", 0), 0);
}

// The run's statistics take values only; every other reading shown is a
// status reading, counted apart.
TEST(MeasureStatistics, StatusReadingsAreCountedApart) {
  const struct {
    const char* reading;
    int status;
  } readings[] = {
      {"12.5OHM", 0}, {"000", 0}, {">>>", 0}, {"LOW", 0}, {"", 312}, {"", 301}, {"13.5OHM", 0},
  };
  measure_statistics stats;
  for (const auto& r : readings) {
    measure_tick tick;
    tick.status = r.status;
    if (r.status == 0) {
      const reading_display shown = display_of_reading(r.reading, DISPLAY_OHM);
      tick.shown = true;
      tick.has_value = shown.has_value;
      tick.ohms = shown.ohms;
    } else {
      tick.shown = reading_status_text(r.status, tick.text);
    }
    stats.note(tick);
  }
  EXPECT_EQ(stats.count, 2);
  EXPECT_EQ(stats.status_count, 4);   // "Ref.Mess.", over range, "LOW", "I-Osiz.Error"; 301 shows nothing
  EXPECT_DOUBLE_EQ(stats.minimum, 12.5);
  EXPECT_DOUBLE_EQ(stats.mean, 13.0);
}

// Over-range readings are counted apart, leave gaps in the chart and never
// enter the statistics as 0 Ohm.
TEST_F(MeasurePanel, StatusReadingsAreCountedApartAndLeaveGaps) {
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 1;   // 200 mOhm
    s.measure_rt.resistance_ohms = 0.150;
  });
  // A meter that measures often leaves few ticks between a change and its
  // first reading, so the run stays within the chart's 500 readings.
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(5));
  ASSERT_EQ(operate("GRAPH", 1), 0);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  ASSERT_TRUE(readings_shown("mOhm", 2));
  sim.sim->meter().with_state([](tsim::MeterState& s) { s.measure_rt.resistance_ohms = 0.5; });
  // The meter's over-range condition, as the panel words it.
  ASSERT_TRUE(readings_shown("\xDC" "bersteuert", 3)) << value().toStdString();
  sim.sim->meter().with_state([](tsim::MeterState& s) { s.measure_rt.resistance_ohms = 0.150; });
  ASSERT_TRUE(readings_shown("mOhm", 2));
  ASSERT_EQ(operate("START_STOP", 0), 0);

  // After the stop: "Gelesen: N Messwerte, M Statusmeldungen." and the values' count.
  const QString note = ui::get_text(panel, "COUNT_NOTE");
  const QRegularExpressionMatch read =
      QRegularExpression(QStringLiteral("^Gelesen: (\\d+) Messwerte, (\\d+) Statusmeldungen\\.")).match(note);
  ASSERT_TRUE(read.hasMatch()) << note.toStdString();
  const int values = read.captured(1).toInt(), statuses = read.captured(2).toInt();
  EXPECT_GE(statuses, 3) << note.toStdString();
  EXPECT_GE(values, 4);
  EXPECT_EQ(ui::get_text(panel, "STAT_COUNT").toInt(), values);
  // The smallest value is the resistance (in the range's mOhm), not a 0 of an over-range reading.
  const QString minimum = ui::get_text(panel, "STAT_MIN");
  EXPECT_EQ(minimum.section(' ', 1), QStringLiteral("mOhm")) << minimum.toStdString();
  EXPECT_NEAR(minimum.section(' ', 0, 0).toDouble(), 150.0, 10.0) << minimum.toStdString();
  const auto chart = ui::test::strip_chart(panel, "CHART");
  const auto gaps = std::count_if(chart.y[0].begin(), chart.y[0].end(), [](double y) { return std::isnan(y); });
  EXPECT_EQ(gaps, statuses);
  EXPECT_EQ(static_cast<long>(chart.y[0].size()) - gaps, values);
}

// A click on a check box's box, given to its window as the pointer gives it.
void click_box(int panel, const char* control) {
  auto* box = qobject_cast<QWidget*>(ui::test::object_of(panel, control));
  ASSERT_NE(box, nullptr) << control;
  QWidget* window = box->window();
  ASSERT_NE(window->windowHandle(), nullptr);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, box->mapTo(window, QPoint(8, box->height() / 2)));
}

// The remark as typed on the chart; Latin-1 with stand-ins for the files.
TEST_F(MeasurePanel, TheChartShowsTheRemarkAsTyped) {
  start();
  click_box(panel, "GRAPH");
  ASSERT_TRUE(ui::is_visible(panel, "REMARK"));
  const QString typed = QString::fromUtf8("Prüfling 100 Ω");
  ui::test::script().answer_next(Answer::type_text(typed));
  wininput::click(panel, "REMARK");
  EXPECT_EQ(ui::graph_caption(panel, "CHART"), typed);
  EXPECT_EQ(QByteArray(remark_text), QString::fromUtf8("Prüfling 100 Ohm").toLatin1());
}

TEST_F(MeasurePanel, TheRemarkLabelsTheChartAndThePrintGoesToAPdfWithoutAPrinter) {
  start();
  ASSERT_EQ(operate("GRAPH", 1), 0);
  ui::test::script().answer_next(Answer::type_text(QString::fromUtf8("Prüfling 7")));
  ASSERT_EQ(ui::test::commit(panel, "REMARK"), 0);
  EXPECT_EQ(ui::graph_caption(panel, "CHART"), QString::fromUtf8("Prüfling 7"));
  EXPECT_EQ(QByteArray(remark_text), QString::fromUtf8("Prüfling 7").toLatin1());
  const QString pdf = QDir(QString::fromStdString(root())).filePath(QStringLiteral("grafik.pdf"));
  ui::set_print_output_file(pdf);
  ui::test::script().answer_next(Answer::yes());
  ASSERT_EQ(ui::test::commit(panel, "PRINT"), 0);
  ui::set_print_output_file(QString());
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5).startsWith("%PDF"));
  // Escape gives an empty remark, and so an empty label.
  ui::test::script().answer_next(Answer::escape());
  ASSERT_EQ(ui::test::commit(panel, "REMARK"), 0);
  EXPECT_TRUE(ui::graph_caption(panel, "CHART").isEmpty());
}

TEST_F(MeasurePanel, QuickSettingsSendAtOnceAndRefuseWhatTheMeterCannotDo) {
  start();
  // Automatic ranging from 7 to 7 is no range at all.
  ui::set_int(panel, "RANGE", 0);
  ui::set_int(panel, "AUTO_HIGH", 7);
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(operate("AUTO_LOW", 7), 0);
  EXPECT_EQ(messages().back(), std::make_pair(QStringLiteral("Fehler-Meldung :"),
                                              QStringLiteral("Auto-Range Min >= Max ist nicht erlaubt")));
  EXPECT_EQ(ui::get_int(panel, "AUTO_LOW"), 1);
  EXPECT_EQ(ui::get_int(panel, "AUTO_HIGH"), 7);
  EXPECT_TRUE(sent().empty());

  // LIMIT display: the comparator comes on, the graph goes, storing is dimmed.
  ASSERT_EQ(operate("GRAPH", 1), 0);
  ASSERT_EQ(operate("DISPLAY_MODE", DISPLAY_LIMIT), 0);
  EXPECT_EQ(ui::get_int(panel, "COMPARE"), 1);
  EXPECT_EQ(graphic_ctrl_loaded, 0);
  EXPECT_TRUE(ui::is_dimmed(panel, MEAS_PANEL_STORE_SWITCH));
  EXPECT_TRUE(ui::is_dimmed(panel, "GRAPH"));
  EXPECT_TRUE(has(sent(), "CALC:LIM:STAT 1"));
  ASSERT_EQ(operate("DISPLAY_MODE", DISPLAY_OHM), 0);

  // The meter's printer shares the serial line: said, but still sent.
  state::com.interface = 1;
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(operate(MEAS_PANEL_PRINTER_SWITCH, 1), 0);
  EXPECT_EQ(messages().back().first, QStringLiteral("Meldung :"));
  EXPECT_EQ(messages().back().second,
            QString::fromUtf8("Sie können den seriellen Drucker während der Kommunikation mit dem PC nicht verwenden"));
  EXPECT_EQ(state::print.state, 1);
  EXPECT_FALSE(sent().empty());

  // Automatic ranging with inductive load is refused: range 1 stays.
  state::measurement_configuration.inductive = 1;
  ui::test::script().set_responder([](const ui::test::Shown&) { return Answer::ok(); });
  ASSERT_EQ(operate("RANGE", 0), 0);
  EXPECT_EQ(ui::get_int(panel, "RANGE"), 1);
  EXPECT_EQ(state::measurement_configuration.range, 1);
  EXPECT_FALSE(ui::is_visible(panel, "AUTO_LOW"));

  // A click on the logger size while measuring does nothing.
  ASSERT_EQ(operate("START_STOP", 1), 0);
  ui::test::clear_shown();
  EXPECT_EQ(ui::test::click(panel, MEAS_PANEL_LOG_SIZE), -1);
  EXPECT_TRUE(ui::test::shown().empty());
  ASSERT_EQ(operate("START_STOP", 0), 0);
}

TEST_F(MeasurePanel, StoredValuesFileHasItsHeadAndOneLinePerReading) {
  copy_formats();
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 4;
    s.measure_rt.resistance_ohms = 100.0;
  });
  set_export_clock(exporttest::fixed_clock);
  const QString file = QDir(QString::fromStdString(root())).filePath(QStringLiteral("werte.csv"));
  store_into(file);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  std::vector<QString> shown;
  ui::set_text(panel, "VALUE", QString());
  EXPECT_TRUE(tick_until([&] {
    if (!value().isEmpty()) shown.push_back(value());
    ui::set_text(panel, "VALUE", QString());
    return shown.size() >= 3;
  }));
  ASSERT_EQ(shown.size(), 3u);
  ASSERT_EQ(operate("START_STOP", 0), 0);
  ASSERT_EQ(operate(MEAS_PANEL_STORE_SWITCH, 0), 0);
  set_export_clock(nullptr);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray expected = "norvane Tessaro Typ 4817 : ; 15.01.2013 ;\r\nKommentar : ; Serie A ;\r\n\r\n"
                        "Uhrzeit ; Wert ; Einheit ; Komparator Status ;\r\n";
  for (const QString& v : shown) {
    const QStringList parts = v.split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(parts.size(), 2) << v.toStdString();
    expected += "16:18:17 ; " + parts[0].toLatin1().replace('.', ',') + " ; " + parts[1].toLatin1() + " ;  ;\r\n";
  }
  EXPECT_EQ(f.readAll(), expected);
}

TEST_F(MeasurePanel, AFileThatCannotBeWrittenEndsStoringAndKeepsEveryLineBefore) {
  copy_formats();
  start([](tsim::MeterState& s) { s.settings.measure.auto_range = false; });
  const QString file = QDir(QString::fromStdString(root())).filePath(QStringLiteral("voll.csv"));
  store_into(file);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  ASSERT_TRUE(tick_readings(3));   // lines in the file before it fills
  const QByteArray before = [&] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_TRUE(before.endsWith("\r\n"));
  // The disk is full: no byte more fits into the file.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit full = old;
  full.rlim_cur = static_cast<rlim_t>(before.size());
  setrlimit(RLIMIT_FSIZE, &full);
  const bool ended = tick_until([] { return measure_store_mode == 0; });
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(ended);
  EXPECT_EQ(measure_store_mode, 0);
  EXPECT_EQ(ui::get_int(panel, MEAS_PANEL_STORE_SWITCH), 0);
  EXPECT_EQ(measuring, 1);   // the measurement goes on
  ASSERT_TRUE(tick_readings(2));
  ASSERT_EQ(operate("START_STOP", 0), 0);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(MeasurePanel, RendersWhileMeasuringWithTheStripChartAndFourLimits) {
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 4;
    s.settings.measure.comparator_on = true;
    s.settings.measure.limit_count = 4;
    s.settings.measure.limits = {90.0, 98.0, 102.0, 110.0};
    s.measure_rt.resistance_ohms = 100.0;
  });
  ASSERT_EQ(operate("GRAPH", 1), 0);
  ASSERT_EQ(operate("START_STOP", 1), 0);
  for (int i = 0; i < 30; ++i) {
    sim.sim->meter().set_resistance(100.0 + 9.0 * std::sin(i / 3.0));
    ASSERT_TRUE(tick_readings(1)) << i;
  }
  const auto chart = ui::test::strip_chart(panel, "CHART");
  ASSERT_EQ(chart.traces.size(), 5u);
  EXPECT_EQ(chart.traces[1].colour, ui::COLOUR_RED);
  EXPECT_EQ(chart.traces[3].colour, ui::COLOUR_BLUE);
  EXPECT_TRUE(ui::is_visible(panel, "CLASS_COUNT_0"));
  EXPECT_TRUE(ui::is_visible(panel, "LIMIT_3"));
  EXPECT_EQ(class_captions(panel), (QStringList{QString::fromUtf8("über '>>'"), "'>' bis '>>'", "Gut", "'<<' bis '<'",
                                                "unter '<<'"}));
  shoot(main_panel, "measure_panel", 900, 500);
  ASSERT_EQ(operate("START_STOP", 0), 0);
}

TEST_F(MeasurePanel, AMeterThatStopsAnsweringShowsEachFailedReadingAndTheStopEndsWithAMessage) {
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_GT(tessaro, 0);
  rs232::SetComTime(2, 0.3);   // the program's 10 s, shortened for the test
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "MEASURE"), 0);
  panel = meas_panel;
  ASSERT_EQ(operate("START_STOP", 1), 0);
  ASSERT_TRUE(tick_readings(2));
  sim.sim->set_fault(tsim::Fault::ClosedLine, -1);
  // Tick by tick where the count is the point: each tick on the closed line
  // fails at once and shows its error, and the run goes on.
  tick();
  EXPECT_TRUE(value().startsWith(QStringLiteral("Error 23"))) << value().toStdString();
  tick();
  EXPECT_TRUE(value().startsWith(QStringLiteral("Error 23"))) << value().toStdString();
  EXPECT_EQ(measuring, 1);
  ui::test::clear_shown();
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(operate("START_STOP", 0), 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_TRUE(messages()[0].second.contains(QStringLiteral("antwortet nicht mehr")));
  EXPECT_EQ(tessaro, 0);
  // The panel stays usable and closes; the program can be quit.
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "MENU_SETTINGS"));
  ASSERT_EQ(ui::test::commit(panel, "CLOSE"), 0);
  EXPECT_EQ(meas_panel_loaded, 0);
}

// A stop the meter does not answer ends with a message; the light is out
// before the message stands (it says the run is over).
TEST_F(MeasurePanel, AFailedStopPutsTheLightOutBeforeItsMessage) {
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_GT(tessaro, 0);
  rs232::SetComTime(2, 0.3);   // the program's 10 s, shortened for the test
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "MEASURE"), 0);
  panel = meas_panel;
  wininput::click(panel, "START_STOP");
  ASSERT_EQ(measuring, 1);
  ASSERT_EQ(ui::get_int(panel, "LIGHT"), 1);
  ASSERT_TRUE(tick_readings(1));
  sim.sim->set_fault(tsim::Fault::ClosedLine, -1);
  tick();   // one failed reading: the meter is not yet given up
  ASSERT_EQ(measuring, 1);

  ui::test::clear_shown();
  int light_at_message = -1;
  QString caption_at_message = QStringLiteral("unseen");
  ui::test::script().set_responder([&](const ui::test::Shown&) -> std::optional<Answer> {
    light_at_message = ui::get_int(panel, "LIGHT");
    caption_at_message = ui::label(panel, "LIGHT");
    return Answer::ok();
  });
  wininput::click(panel, "START_STOP");
  EXPECT_TRUE(testwait::wait_until([&] { return !messages().empty(); }, [] { ui::process_events(); }));
  ui::test::script().set_responder({});
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_EQ(light_at_message, 0);
  EXPECT_TRUE(caption_at_message.isEmpty()) << caption_at_message.toStdString();
  EXPECT_EQ(measuring, 0);
}

}  // namespace
