// The measurement panel under the operator's hand: real clicks and keys on
// its controls, against the simulated meter. What may be operated while a
// measurement runs, what the panel shows after the meter's whole state
// changed, the chart across range changes and runs, the numbers, the
// value display without a reading, the layout and the counts after a stop.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../dialogs/operator_input.h"
#include "Assistive.h"
#include "MeasConf.h"
#include "MeasPanel.h"
#include "PanelLink.h"
#include "Screenshot.h"
#include "SimFixture.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "measure_panel_fixture.h"
#include "records.h"
#include "ui.h"
#include "WindowInput.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;
using dlgtest::widget_of;

class PanelByHand : public apptest::MeasurePanelRun {
 protected:
  // A click where a person clicks: on a check box its box, else the middle.
  void click(const char* control, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* w = widget_of(panel, control);
    ASSERT_NE(w, nullptr) << control;
    wininput::click(w, button);
  }
  void key(const char* control, Qt::Key k) { dlgtest::press_key(panel, control, k); }
  // The event loop's passes: a layout request climbs one nesting level of
  // boxes per pass. A count of passes, not a wait: the requests are posted
  // events, as many as there are levels however busy the machine is.
  static void settle() {
    for (int pass = 0; pass < 3; ++pass) ui::process_events();
  }
  QString text(const char* control) const { return ui::get_text(panel, control); }
  // The commands the meter received since the last look; the running
  // cycle's own queries (its readings, their status) go on meanwhile, as
  // real clicks and keys let the timers run.
  std::vector<std::string> commands_sent() {
    std::vector<std::string> out;
    for (std::string& m : sent())
      if (m.find('?') == std::string::npos) out.push_back(std::move(m));
    return out;
  }
  std::vector<double> values_on_chart() const {
    const auto chart = ui::test::strip_chart(panel, "CHART");
    return chart.y.empty() ? std::vector<double>{} : chart.y[0];
  }

};

void two_hundred_ohms(tsim::MeterState& s) {
  s.settings.measure.auto_range = false;
  s.settings.measure.manual_range = 4;
  s.measure_rt.resistance_ohms = 100.0;
}

// ---- the lock while measuring ------------------------------------------------

struct LockCase {
  const char* control;
  bool locked;   // display-only while a measurement runs
};

// Every control an operator can reach on the panel, with the temperature
// compensation on (manual sensor), automatic ranging and the graph shown,
// so all are there.
const LockCase kControls[] = {
    {"STORE", true},     {"CONTINUOUS", true}, {"RANGE", true},    {"AUTO_LOW", true},
    {"AUTO_HIGH", true}, {"DISPLAY_MODE", true}, {"REF_VALUE", true}, {"BLOCK", true},
    {"LOG_SIZE", true},  {"ENV_CLEAR", true},  {"TEMP_COMP", true}, {"REF_TEMP", true},
    {"MEMORY", true},    {"DATALOG", false},   {"COMPARE", false},  {"ENVELOPE", false},
    {"PRINTER", false},  {"GRAPH", false},     {"GRAPH_MIN", false}, {"GRAPH_MAX", false},
    {"GRAPH_AUTO", false}, {"REMARK", false},  {"PRINT", false},    {"CLOSE", false},
    {"START_STOP", false},
};

// The main window, as the operator resizes it.
QWidget* main_window() { return qobject_cast<QWidget*>(ui::test::object_of(main_panel, 0))->window(); }

// The program's locale for one test, the usual one again after it.
struct LocaleFor {
  explicit LocaleFor(const QLocale& l) { QLocale::setDefault(l); }
  ~LocaleFor() { QLocale::setDefault(QLocale::c()); }
};

TEST_F(PanelByHand, WhileMeasuringOnlyTheFunctionSwitchesTheGraphAndCloseTakeInput) {
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = true;
    s.settings.measure.tcomp_on = true;
    s.settings.measure.temp_source = tsim::TempSource::Manual;
  });
  click("GRAPH");
  for (const LockCase& c : kControls) {
    EXPECT_TRUE(ui::is_visible(panel, c.control)) << c.control;
    EXPECT_FALSE(ui::is_display_only(panel, c.control)) << "idle: " << c.control;
  }
  EXPECT_EQ(ui::label(panel, "START_STOP"), QStringLiteral("Messung starten"));
  EXPECT_EQ(ui::get_int(panel, "LIGHT"), 0);

  click("START_STOP");
  ASSERT_EQ(measuring, 1);
  EXPECT_EQ(ui::label(panel, "START_STOP"), QStringLiteral("Messung beenden"));
  EXPECT_EQ(ui::get_int(panel, "LIGHT"), 1);
  EXPECT_EQ(ui::label(panel, "LIGHT"), QStringLiteral("Messung"));
  for (const char* menu : {"MENU_SETTINGS", "DATALOGGER", "MENU_INFO"})
    EXPECT_TRUE(ui::is_menu_dimmed(main_menubar, menu)) << menu;
  for (const LockCase& c : kControls) {
    EXPECT_EQ(ui::is_display_only(panel, c.control), c.locked) << "running: " << c.control;
    if (!c.locked) {
      EXPECT_FALSE(ui::is_dimmed(panel, c.control)) << "running: " << c.control;
    }
  }

  // The operator tries every locked control by mouse and by keyboard: the
  // meter hears nothing, no value changes, no dialog opens.
  sent();
  for (const LockCase& c : kControls) {
    if (!c.locked) continue;
    SCOPED_TRACE(c.control);
    const QString before = text(c.control);
    const int value_before = ui::get_int(panel, c.control);
    click(c.control);
    click(c.control, Qt::RightButton);
    key(c.control, Qt::Key_Down);
    key(c.control, Qt::Key_Space);
    if (qobject_cast<QAbstractSpinBox*>(widget_of(panel, c.control))) {
      wininput::type(widget_of(panel, c.control), QStringLiteral("7"));
      key(c.control, Qt::Key_Return);
    }
    EXPECT_EQ(text(c.control), before);
    EXPECT_EQ(ui::get_int(panel, c.control), value_before);
    EXPECT_EQ(commands_sent(), std::vector<std::string>{});
    EXPECT_TRUE(ui::test::shown().empty());
    EXPECT_LT(ui::test::panel_named("MEMRECALL"), 0);
  }
  EXPECT_EQ(measuring, 1);

  click("START_STOP");
  ASSERT_EQ(measuring, 0);
  EXPECT_EQ(ui::label(panel, "START_STOP"), QStringLiteral("Messung starten"));
  EXPECT_EQ(ui::get_int(panel, "LIGHT"), 0);
  EXPECT_TRUE(ui::label(panel, "LIGHT").isEmpty());
  for (const LockCase& c : kControls) EXPECT_FALSE(ui::is_display_only(panel, c.control)) << "after: " << c.control;
  for (const char* menu : {"MENU_SETTINGS", "DATALOGGER", "MENU_INFO"})
    EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, menu)) << menu;
  // Free again: a key on the range selector reaches the meter.
  sent();
  key("AUTO_HIGH", Qt::Key_Up);
  EXPECT_FALSE(sent().empty());
}

// An assistive tool works past every filter of the window: while a
// measurement runs, each locked control tells it that it cannot be
// operated, and whatever it tries leaves the control, the records and the
// meter as they were.
TEST_F(PanelByHand, WhileMeasuringTheLockedControlsRefuseAnAssistiveTool) {
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = true;
    s.settings.measure.tcomp_on = true;
    s.settings.measure.temp_source = tsim::TempSource::Manual;
  });
  click("START_STOP");
  ASSERT_EQ(measuring, 1);
  const state::measurement_configuration_record config = state::measurement_configuration;
  const state::tempconf_record temperature = state::tempconf;
  const int store = measure_store_mode, block = state::datalog.active_block;
  shoot(panel, "measure_panel_locked");   // the locked controls look locked, not dimmed
  sent();
  for (const LockCase& c : kControls) {
    if (!c.locked) continue;
    SCOPED_TRACE(c.control);
    QWidget* w = widget_of(panel, c.control);
    EXPECT_TRUE(assistive::says_not_operable(w));
    const QString before = text(c.control);
    const double value_before = ui::get_double(panel, c.control);
    assistive::try_every_change(w);
    settle();
    EXPECT_EQ(text(c.control), before);
    EXPECT_EQ(ui::get_double(panel, c.control), value_before);
    EXPECT_EQ(std::memcmp(&state::measurement_configuration, &config, sizeof config), 0);
    EXPECT_EQ(std::memcmp(&state::tempconf, &temperature, sizeof temperature), 0);
    EXPECT_EQ(measure_store_mode, store);
    EXPECT_EQ(state::datalog.active_block, block);
    EXPECT_EQ(commands_sent(), std::vector<std::string>{});
    EXPECT_TRUE(ui::test::shown().empty());
    EXPECT_LT(ui::test::panel_named("MEMRECALL"), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
  EXPECT_EQ(measuring, 1);

  click("START_STOP");
  ASSERT_EQ(measuring, 0);
  for (const char* control : {"CONTINUOUS", "RANGE", "REF_TEMP", "MEMORY"})
    EXPECT_FALSE(assistive::says_not_operable(widget_of(panel, control))) << control;
}

// ---- one rule for freshness ------------------------------------------------------

TEST_F(PanelByHand, ARecallOrARestoreShowsWhatTheMeterHoldsThen) {
  start([](tsim::MeterState& s) {
    two_hundred_ohms(s);
    s.memories[5] = s.settings;
    s.memories[5].measure.auto_range = true;
    s.memories[5].measure.comparator_on = true;
    s.memories[5].measure.limit_count = 4;
    s.memories[5].measure.average_count = 7;
    s.memories[0] = s.settings;
    s.memories[0].measure.manual_range = 5;   // 2 kOhm
  });
  ASSERT_EQ(text("RANGE"), QStringLiteral("200 Ohm"));
  ASSERT_EQ(ui::get_int(panel, "COMPARE"), 0);

  // The recall through the panel's own button.
  click("MEMORY");
  const int recall = ui::test::panel_named("MEMRECALL");
  ASSERT_GT(recall, 0);
  dlgtest::click_entry(recall, "MEMORY_LIST", 5);
  ui::test::script().answer_next(Answer::ok());
  dlgtest::click(recall, "ACTIVATE");
  EXPECT_EQ(ui::get_int(panel, "RANGE"), 0);
  EXPECT_EQ(text("RANGE"), QStringLiteral("Automatisch"));
  EXPECT_EQ(ui::get_int(panel, "COMPARE"), 1);
  EXPECT_TRUE(ui::is_visible(panel, "LIMIT_0"));
  EXPECT_TRUE(ui::is_visible(panel, "AUTO_LOW"));
  EXPECT_EQ(state::measurement_configuration.average_count, 7);

  // A backup ends with memory 0 at work; a restore too, after the operator
  // chose another range on the panel.
  const QString file = QString::fromStdString(root() + "/panel.bak");
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(file));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_MAKE"), 0);
  EXPECT_EQ(text("RANGE"), QStringLiteral("2 kOhm"));
  EXPECT_EQ(ui::get_int(panel, "COMPARE"), 0);
  key("RANGE", Qt::Key_Down);
  ASSERT_EQ(text("RANGE"), QStringLiteral("20 kOhm"));
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(file));
  ui::test::script().answer_next(Answer::no());   // the logger's blocks stay
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_LOAD"), 0);
  EXPECT_EQ(text("RANGE"), QStringLiteral("2 kOhm"));
  int meter_range = 0;
  sim.sim->meter().with_state([&](tsim::MeterState& s) { meter_range = s.settings.measure.manual_range; });
  EXPECT_EQ(meter_range, 5);
}

// ---- the chart ---------------------------------------------------------------------

TEST_F(PanelByHand, TheChartKeepsOhmsAcrossRangeChangesAndEachRunStartsANewTrace) {
  start([](tsim::MeterState& s) {
    two_hundred_ohms(s);
    s.settings.measure.comparator_on = true;
    s.settings.measure.limit_count = 2;
  });
  click("GRAPH");
  ASSERT_EQ(graphic_ctrl_loaded, 1);
  click("START_STOP");
  ASSERT_TRUE(tick_until([&] { return values_on_chart().size() >= 4; })) << values_on_chart().size();
  click("START_STOP");
  const std::vector<double> first_run = values_on_chart();
  ASSERT_GE(first_run.size(), 4u);
  for (double v : first_run) EXPECT_NEAR(v, 100.0, 0.1);

  // Limits: dashed, labelled, apart from the value's solid line.
  const auto chart = ui::test::strip_chart(panel, "CHART");
  ASSERT_EQ(chart.traces.size(), 3u);
  EXPECT_FALSE(chart.traces[0].dashed);
  EXPECT_GT(chart.traces[0].line_width, chart.traces[1].line_width);
  for (int t : {1, 2}) {
    EXPECT_TRUE(chart.traces[t].dashed);
    EXPECT_TRUE(chart.traces[t].label.startsWith(QStringLiteral("Grenze "))) << chart.traces[t].label.toStdString();
  }

  // 200 Ohm -> 2 kOhm -> 200 Ohm: the same readings, drawn in each unit.
  key("RANGE", Qt::Key_Down);
  ASSERT_EQ(text("RANGE"), QStringLiteral("2 kOhm"));
  EXPECT_EQ(ui::axis_caption(panel, "CHART", ui::AXIS_Y), QStringLiteral("kOhm"));
  std::vector<double> in_kohm = values_on_chart();
  ASSERT_EQ(in_kohm.size(), first_run.size());
  for (std::size_t i = 0; i < in_kohm.size(); ++i) EXPECT_NEAR(in_kohm[i], first_run[i] / 1000.0, 1e-6);
  key("RANGE", Qt::Key_Up);
  ASSERT_EQ(text("RANGE"), QStringLiteral("200 Ohm"));
  std::vector<double> back = values_on_chart();
  ASSERT_EQ(back.size(), first_run.size());
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], first_run[i], 1e-4);

  // The next start begins an empty trace.
  click("START_STOP");
  EXPECT_TRUE(values_on_chart().empty());
  // A count where the count is the point: three ticks draw three readings
  // at most, however many or few the meter made meanwhile.
  tick(3);
  EXPECT_LE(values_on_chart().size(), 3u);
  click("START_STOP");
}

TEST_F(PanelByHand, InAutomaticRangingTheAxisFollowsTheDataUntilSetByHand) {
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = true;
    s.measure_rt.resistance_ohms = 100.0;
  });
  click("GRAPH");
  EXPECT_EQ(ui::get_int(panel, "GRAPH_AUTO"), 1);
  EXPECT_TRUE(ui::is_visible(panel, "GRAPH_MIN"));
  click("START_STOP");
  ASSERT_TRUE(tick_until([&] { return values_on_chart().size() >= 6; })) << values_on_chart().size();
  // A 100 Ohm part: an axis of a few milliohms around it, not 0 to 200.
  ui::GraphRange view = ui::graph_view(panel, "CHART");
  EXPECT_LT(view.y_min, 100.0);
  EXPECT_GT(view.y_max, 100.0);
  EXPECT_LT(view.y_max - view.y_min, 0.1);
  EXPECT_NEAR(ui::get_double(panel, "GRAPH_MAX"), view.y_max, 1e-3);
  // A bound half typed stays as typed while the readings come in.
  QWidget* min_field = widget_of(panel, "GRAPH_MIN");
  QApplication::setActiveWindow(main_window());   // as the operator's desktop does
  click("GRAPH_MIN");
  ASSERT_TRUE(ui::has_focus(panel, "GRAPH_MIN"));
  qobject_cast<QAbstractSpinBox*>(min_field)->selectAll();
  wininput::type(min_field, QStringLiteral("99"));
  ASSERT_TRUE(tick_readings(3));
  EXPECT_EQ(text("GRAPH_MIN"), QStringLiteral("99"));
  key("GRAPH_MIN", Qt::Key_Return);
  EXPECT_EQ(ui::get_int(panel, "GRAPH_AUTO"), 0);
  EXPECT_DOUBLE_EQ(ui::graph_view(panel, "CHART").y_min, 99.0);
  min_field->clearFocus();

  // The comparator's limits (99 and 101 Ohm) come at once; far from the
  // data, they are marked at the edges and leave the data the whole plot.
  click("GRAPH_AUTO");
  click("COMPARE");
  ASSERT_TRUE(tick_readings(2));
  view = ui::graph_view(panel, "CHART");
  EXPECT_LT(view.y_max - view.y_min, 0.1);
  const auto chart = ui::test::strip_chart(panel, "CHART");
  EXPECT_EQ(chart.marked_above, QStringList{QStringLiteral("Grenze 101 Ohm")});
  EXPECT_EQ(chart.marked_below, QStringList{QStringLiteral("Grenze 99 Ohm")});
  click("START_STOP");

  // Bounds typed by hand hold; "Automatisch" gives the following axis back.
  dlgtest::enter_into(panel, "GRAPH_MIN", QStringLiteral("95"));
  dlgtest::enter_into(panel, "GRAPH_MAX", QStringLiteral("105"));
  EXPECT_EQ(ui::get_int(panel, "GRAPH_AUTO"), 0);
  view = ui::graph_view(panel, "CHART");
  EXPECT_DOUBLE_EQ(view.y_min, 95.0);
  EXPECT_DOUBLE_EQ(view.y_max, 105.0);
  click("GRAPH_AUTO");
  EXPECT_EQ(ui::get_int(panel, "GRAPH_AUTO"), 1);
  EXPECT_NE(ui::graph_view(panel, "CHART").y_min, 95.0);
}

// ---- numbers -------------------------------------------------------------------------

TEST(DisplayFormat, TheStatisticsTakeUnitAndDecimalsFromTheValueDisplay) {
  struct Case {
    const char* text;
    bool value;
    int decimals;
    const char* unit;
    double ohms;
    const char* shown;   // `ohms` as format_ohms writes it, one decimal more
  };
  const Case cases[] = {
      {"99.9985 Ohm", true, 4, "Ohm", 0.0024715, "0.00247 Ohm"},
      {"150.12345 mOhm", true, 5, "mOhm", 0.15, "150.000000 mOhm"},
      {"  1.23456 kOhm", true, 5, "kOhm", 1234.5, "1.234500 kOhm"},
      {"-0.0012 Ohm", true, 4, "Ohm", -0.0012, "-0.00120 Ohm"},
      {">>> Over Range", false, 0, "", 0.0, ""},
      {"I-Osiz.Error", false, 0, "", 0.0, ""},
      {"Ref.Mess.", false, 0, "", 0.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    display_format f;
    f.decimals = 99;
    ASSERT_EQ(display_format_of(c.text, &f), c.value);
    if (!c.value) {
      EXPECT_EQ(f.decimals, 99);   // the format of the last value stays
      continue;
    }
    EXPECT_EQ(f.decimals, c.decimals);
    EXPECT_STREQ(f.unit, c.unit);
    EXPECT_EQ(format_ohms(c.ohms, f, 1), QString::fromLatin1(c.shown));
  }
}

TEST_F(PanelByHand, UnderAGermanLocaleEveryNumberUsesTheValueDisplaysPoint) {
  const LocaleFor german(QLocale(QLocale::German, QLocale::Germany));
  start(two_hundred_ohms);
  key("DISPLAY_MODE", Qt::Key_Down);
  ASSERT_EQ(state::measurement_configuration.display_mode, DISPLAY_DELTA);
  // Typed with the point, or with the comma of a German keypad: a point.
  for (const char* typed : {"99.5", "98,25"}) {
    SCOPED_TRACE(typed);
    dlgtest::enter_into(panel, "REF_VALUE", QString::fromLatin1(typed));
    const double wanted = QString::fromLatin1(typed).replace(',', '.').toDouble();
    EXPECT_DOUBLE_EQ(state::measurement_configuration.reference_value, wanted);
    EXPECT_EQ(text("REF_VALUE"), QString::number(wanted, 'f', 6));
  }
  key("DISPLAY_MODE", Qt::Key_Up);
  ASSERT_EQ(state::measurement_configuration.display_mode, DISPLAY_OHM);

  click("START_STOP");
  ASSERT_TRUE(tick_until([] { return meas_statistics.count >= 5; })) << meas_statistics.count;
  click("START_STOP");
  const QString value = text("VALUE");
  const QRegularExpression four(QStringLiteral("^\\d+\\.\\d{4} Ohm$"));
  const QRegularExpression five(QStringLiteral("^\\d+\\.\\d{5} Ohm$"));
  EXPECT_TRUE(four.match(value).hasMatch()) << value.toStdString();
  for (const char* stat : {"STAT_MIN", "STAT_MAX", "STAT_MEAN"})
    EXPECT_TRUE(four.match(text(stat)).hasMatch()) << stat << ": " << text(stat).toStdString();
  EXPECT_TRUE(five.match(text("STAT_DEV")).hasMatch()) << text("STAT_DEV").toStdString();
}

// ---- the value display ------------------------------------------------------------------

TEST_F(PanelByHand, TheValueDisplaySaysWhenThereIsNoReadingAndReconnectsWithTheStoredInterface) {
  sim.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_GT(tessaro, 0);
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "MEASURE"), 0);
  panel = meas_panel;
  EXPECT_EQ(text("VALUE"), QString::fromUtf8("Noch kein Messwert"));

  // The operator tries COM3, where no meter is: the session is given up.
  ui::test::script()
      .answer_next(Answer::commit("OK", [](int p) { ui::set_index(p, "PORT", 2); }))
      .answer_next(Answer::ok());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "RS232"), 0);
  ASSERT_EQ(tessaro, 0);
  EXPECT_EQ(text("VALUE"), QString::fromUtf8("Keine Verbindung zum Gerät"));
  ui::test::script().answer_next(Answer::ok());
  click("START_STOP");
  EXPECT_EQ(measuring, 0);
  EXPECT_EQ(ui::label(panel, "START_STOP"), QStringLiteral("Messung starten"));
  EXPECT_EQ(text("VALUE"), QString::fromUtf8("Keine Verbindung zum Gerät"));

  // Getting the meter back takes COM2, the port that worked.
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "RECONNECT"), 0);
  ASSERT_GT(tessaro, 0);
  EXPECT_EQ(state::com.com_port, 2);
  EXPECT_EQ(text("VALUE"), QString::fromUtf8("Noch kein Messwert"));
  click("START_STOP");
  EXPECT_TRUE(tick_until([&] { return text("VALUE").endsWith(QStringLiteral("Ohm")); }))
      << text("VALUE").toStdString();
  click("START_STOP");
}

// ---- layout ------------------------------------------------------------------------------

TEST_F(PanelByHand, AGrowingWindowGrowsTheChartNotTheBoxes) {
  start(two_hundred_ohms);
  QWidget* window = main_window();
  window->resize(1200, 950);
  settle();
  for (const char* box : {"MEAS_GROUP", "COMP_GROUP", "ENV_GROUP", "LOG_GROUP", "PRN_GROUP"}) {
    QWidget* w = widget_of(panel, box);
    EXPECT_LE(w->height(), w->sizeHint().height() + 2) << box;
  }
  QWidget* counter = widget_of(panel, "CLASS_COUNT_2");
  EXPECT_LE(counter->height(), counter->sizeHint().height() + 2);

  click("GRAPH");
  settle();
  QWidget* chart = widget_of(panel, "CHART");
  const int chart_height = chart->height();
  window->resize(1200, 1100);
  settle();
  EXPECT_GE(chart->height(), chart_height + 140);
  EXPECT_LE(widget_of(panel, "MEAS_GROUP")->height(), widget_of(panel, "MEAS_GROUP")->sizeHint().height() + 2);
}

// ---- counts -------------------------------------------------------------------------------

TEST_F(PanelByHand, AfterTheStopThePanelSaysWhatItReadAndWhyTheMetersCountsDiffer) {
  start([](tsim::MeterState& s) {
    two_hundred_ohms(s);
    s.settings.measure.comparator_on = true;
    s.measure_rt.class_counts = {};
  });
  click("START_STOP");
  ASSERT_TRUE(tick_readings(3));
  sim.sim->meter().set_questionable_fres(1 << 5);   // the current source overloads
  EXPECT_TRUE(tick_until([&] { return !text("COUNT_NOTE").isEmpty(); }));
  EXPECT_EQ(text("COUNT_NOTE"), QStringLiteral("1 Statusmeldung"));
  // A few more ticks, whether they find readings or not: the note counts
  // what was read.
  tick(3);
  // The meter goes on measuring between the last tick and the stop.
  const auto meter_count_now = [&] {
    long long n = 0;
    sim.sim->meter().with_state([&](tsim::MeterState& s) {
      for (int c : s.measure_rt.class_counts) n += c;
    });
    return n;
  };
  const long long counted_at_last_tick = meter_count_now();
  ASSERT_TRUE(testwait::poll_until([&] { return meter_count_now() > counted_at_last_tick; }));
  click("START_STOP");

  // The meter measures every 2 ms, the program reads at its ticks: the
  // meter's counter is ahead, and the panel says so with the numbers.
  long long meter_count = 0;
  sim.sim->meter().with_state([&](tsim::MeterState& s) {
    for (int c : s.measure_rt.class_counts) meter_count += c;
  });
  const QString note = text("COUNT_NOTE");
  EXPECT_TRUE(note.startsWith(QStringLiteral("Gelesen: %1 Messwerte, 1 Statusmeldung.").arg(meas_statistics.count)))
      << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("Komparator %1").arg(meter_count))) << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("Es misst auch zwischen zwei Abfragen"))) << note.toStdString();
}

TEST_F(PanelByHand, AFullLoggerBlockIsSaidToHoldFewerValuesThanWereRead) {
  start([](tsim::MeterState& s) {
    two_hundred_ohms(s);
    s.settings.system.logger_on = true;
    s.settings.system.active_block = 0;
    s.system_rt.blocks[0].size = 3;
    s.system_rt.blocks[0].values.clear();
  });
  click("START_STOP");
  EXPECT_TRUE(tick_until([&] { return ui::get_int(panel, "DATALOG") == 0; }));
  ASSERT_EQ(ui::get_int(panel, "DATALOG"), 0);   // the block is full
  ASSERT_TRUE(tick_until([] { return meas_statistics.count >= 6; })) << meas_statistics.count;
  click("START_STOP");
  const QString note = text("COUNT_NOTE");
  EXPECT_TRUE(note.contains(QString::fromUtf8("Das Gerät zählte weniger: Datenlogger 3."))) << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("ein voller Loggerblock nimmt nichts mehr"))) << note.toStdString();
}

// ---- pictures -------------------------------------------------------------------------------

TEST_F(PanelByHand, RendersIdleRunningInAutomaticRangingAndAfterTheStop) {
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = true;
    s.settings.measure.comparator_on = true;
    s.settings.measure.limits = {90.0, 99.98, 100.02, 110.0};
    s.measure_rt.resistance_ohms = 100.0;
  });
  main_window()->resize(1000, 720);
  shoot(main_panel, "measure_panel_idle", 900, 500);
  click("GRAPH");
  click("START_STOP");
  for (int i = 0; i < 40; ++i) {
    sim.sim->meter().set_resistance(100.0 + 0.004 * std::sin(i / 4.0));
    ASSERT_TRUE(tick_readings(1)) << i;
  }
  shoot(main_panel, "measure_panel_running_auto", 900, 500);
  click("START_STOP");
  shoot(main_panel, "measure_panel_stopped", 900, 500);
}

}  // namespace
