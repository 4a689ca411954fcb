#include "MeasPanel.h"

#include <QString>

#include <cstdio>

#include "EXPORT.h"
#include "LogConf.h"
#include "MeasConf.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Protocol.h"
#include "RemoteControl.h"
#include "Session.h"
#include "Tes-4817.h"
#include "records.h"
#include "ui.h"

int measuring = 0;
int working_light_on = 0;
int panel_just_loaded = 0;
int err = 0;
measure_statistics meas_statistics;

namespace {

// The quick settings that cannot be operated while a measurement runs.
const char* const kLockedWhileMeasuring[] = {
    "STORE", "CONTINUOUS", "RANGE", "DISPLAY_MODE", "TEMP_COMP", "REF_TEMP", "REF_VALUE",
    "BLOCK", "LOG_SIZE",   "ENV_CLEAR", "AUTO_LOW", "AUTO_HIGH", "MEMORY",
};
const char* const kEnvelopeReports[] = {"ENV_REPORT_1", "ENV_REPORT_2", "ENV_REPORT_3"};
const char* const kLimitTexts[] = {"LIMIT_0", "LIMIT_1", "LIMIT_2", "LIMIT_3"};
// The settings menu, the data logger command and the info menu.
const char* const kMenusDimmedWhileMeasuring[] = {"MENU_SETTINGS", "DATALOGGER", "MENU_INFO"};

template <std::size_t N>
QString field_text(const char (&field)[N]) {
  return ui::from_latin1(field, N);
}

void set_menus_dimmed(bool dimmed) {
  for (const char* item : kMenusDimmedWhileMeasuring) ui::set_menu_dimmed(main_menubar, item, dimmed);
  protocol_set_measuring(dimmed);
}

void show_envelope(int panel) {
  ui::set_text(panel, kEnvelopeReports[0], field_text(state::env.report_field1));
  ui::set_text(panel, kEnvelopeReports[1], field_text(state::env.report_field2));
  ui::set_text(panel, kEnvelopeReports[2], field_text(state::env.report_field3));
}

void show_counters(int panel) {
  for (int i = 0; i < 5; ++i) ui::set_int(panel, MEAS_PANEL_CLASS_COUNTERS[i], state::compare.counts[i]);
}

void dim_counters(int panel, bool dimmed) {
  for (const char* counter : MEAS_PANEL_CLASS_COUNTERS) ui::set_dimmed(panel, counter, dimmed);
}

void dim_envelope(int panel, bool dimmed) {
  for (const char* report : kEnvelopeReports) ui::set_dimmed(panel, report, dimmed);
  ui::set_dimmed(panel, "ENV_CLEAR", dimmed);
}

void show_statistics(int panel) {
  const measure_statistics& s = meas_statistics;
  auto ohms = [&s](double v) {
    return s.count == 0 ? QString() : QString::number(v, 'g', 7) + QStringLiteral(" Ohm");
  };
  QString count = QString::number(s.count);
  if (s.status_count == 1) count += QStringLiteral(", 1 Statusmeldung");
  if (s.status_count > 1) count += QStringLiteral(", %1 Statusmeldungen").arg(s.status_count);
  ui::set_text(panel, "STAT_COUNT", count);
  ui::set_text(panel, "STAT_MIN", ohms(s.minimum));
  ui::set_text(panel, "STAT_MAX", ohms(s.maximum));
  ui::set_text(panel, "STAT_MEAN", ohms(s.mean));
  ui::set_text(panel, "STAT_DEV", ohms(s.deviation()));
}

void fill_selectors(int panel) {
  fill_range_rings(panel);
  ui::clear_items(panel, "BLOCK");
  for (int b = 0; b < state::LOGGER_BLOCKS; ++b) ui::insert_item(panel, "BLOCK", -1, QString::number(b), b);
}

void relabel_blocks(int panel) {
  for (int b = 0; b < state::LOGGER_BLOCKS; ++b)
    ui::replace_item(panel, "BLOCK", b,
                     QStringLiteral("%1,%2").arg(b).arg(field_text(state::datalog.block_name[b])), b);
}

void show_auto_range(int panel, bool visible) {
  for (const char* name : {"AUTO_LOW", "AUTO_LOW_LABEL", "AUTO_HIGH", "AUTO_HIGH_LABEL"})
    ui::set_visible(panel, name, visible);
}

void show_outer_limits(int panel, bool visible) {
  for (const char* name : {"LIMIT_0", "LIMIT_3", "CLASS_COUNT_0", "CLASS_COUNT_4"})
    ui::set_visible(panel, name, visible);
}

// The single measurement is done, or an error with inductive load: the
// switch goes off and the stop collects the results.
void end_measurement(int panel) {
  ui::set_int(panel, "START_STOP", 0);
  measuring = 0;
  stop_measure(panel);
}

void start_measurement(int panel) {
  // Without a session the start would only fail tick after tick.
  if (!require_session(tessaro)) {
    ui::set_int(panel, "START_STOP", 0);
    measuring = 0;
    return;
  }
  ui::set_int(panel, "LIGHT", 1);
  ui::set_label(panel, "LIGHT", QStringLiteral("Messung"));
  working_light_on = 1;
  const state::tempconf_record& t = state::tempconf;
  if (t.state == 1 && t.sensor != 0) {
    if (state::device.new_version == 1) ui::set_timer_enabled(panel, "TEMP_TIMER", true);
    double temperature = 0.0;
    if (nv4817_get_temp_value(tessaro, &temperature) != 0) temperature = -999.9;
    ui::set_double(panel, "TEMP_VALUE", temperature);
  }
  meas_statistics = measure_statistics{};
  show_statistics(panel);
  err = measure_start(tessaro, demo_4817_flag);
  if (err != 0) {
    errorhandler(err);
    return;
  }
  ui::set_display_only(panel, "TEMP_VALUE", true);
  if (t.sensor != 0) ui::set_dimmed(panel, "TEMP_VALUE", false);
  set_menus_dimmed(true);
  for (const char* name : kLockedWhileMeasuring) ui::set_display_only(panel, name, true);
  if (state::env.state == 1) dim_envelope(panel, true);
  if (state::compare.state == 1) dim_counters(panel, true);
  if (state::datalog.state == 1) ui::set_dimmed(panel, "LOG_SIZE", true);
}

void report_stop_unanswered(int status) {
  report_session_lost(tessaro, status,
                      QString::fromUtf8("Die Messung konnte nicht beendet werden; ihre Ergebnisse "
                                        "wurden nicht gelesen."));
}

// The stop's wait ended without the meter at rest: say so; the results are
// not read, as the meter would not give them either.
bool meter_came_to_rest() {
  int line_status = 0;
  switch (wait_until_idle(tessaro, IDLE_POLL_LIMIT, &line_status)) {
    case IdleWait::Idle:
      return true;
    case IdleWait::NoAnswer:
      report_stop_unanswered(line_status);
      return false;
    case IdleWait::StillMeasuring:
      ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                        QString::fromUtf8("Das Tessaro Typ 4817 beendet die laufende Messung nicht.\n"
                                          "Die Ergebnisse der Messung wurden nicht gelesen."));
      return false;
  }
  return false;
}

void refresh_measure_panel() {
  const int panel = meas_panel;
  if (panel <= 0) return;
  const state::measurement_configuration_record& m = state::measurement_configuration;
  if (panel_just_loaded == 1 || came_from_log_config == 1) {
    relabel_blocks(panel);
    panel_just_loaded = 0;
    came_from_log_config = 0;
    get_counts();
  }
  show_envelope(panel);
  ui::set_int(panel, "COMPARE", state::compare.state);
  ui::set_int(panel, "ENVELOPE", state::env.state);
  ui::set_int(panel, "INDUCTIVE", m.inductive);
  ui::set_int(panel, "VOLT_LIMIT", m.voltage_limit);
  const bool limited = m.voltage_limit == 1;
  for (const char* name : {"LIMITED_RANGE", "LIMITED_RANGE_LABEL"}) ui::set_visible(panel, name, limited);
  for (const char* name : {"RANGE", "RANGE_LABEL"}) ui::set_visible(panel, name, !limited);

  for (int i = 0; i < 4; ++i) ui::set_text(panel, kLimitTexts[i], field_text(state::compare.limit_text[i]));
  show_counters(panel);
  ui::set_int(panel, "CONTINUOUS", m.continuous);
  ui::set_int(panel, "RANGE", m.range);
  ui::set_int(panel, "AUTO_LOW", m.auto_range_low);
  ui::set_int(panel, "AUTO_HIGH", m.auto_range_high);
  ui::set_int(panel, "DISPLAY_MODE", m.display_mode);
  ui::set_double(panel, "REF_VALUE", m.reference_value);
  ui::set_text(panel, MEAS_PANEL_LOG_SIZE, field_text(state::datalog.size_text));
  ui::set_int(panel, "DATALOG", state::datalog.state);
  ui::set_int(panel, "BLOCK", state::datalog.active_block);
  ui::set_double(panel, "TEMP_VALUE", state::tempconf.manual_temperature);
  ui::set_double(panel, "REF_TEMP", state::tempconf.reference_temperature);
  ui::set_int(panel, "TEMP_COMP", state::tempconf.state);
  ui::set_int(panel, "SENSOR", state::tempconf.sensor);
  ui::set_int(panel, MEAS_PANEL_PRINTER_SWITCH, state::print.state);

  apply_display_mode(panel, true);
  show_auto_range(panel, m.range == 0);
  show_outer_limits(panel, state::compare.limit_count == 4);
  show_temperature_items(panel);
  if (graphic_ctrl_loaded == 1) set_graphic(1);
}

}  // namespace

void errorhandler(int) {}

void reset_measure_panel_state() {
  measuring = 0;
  working_light_on = 0;
  panel_just_loaded = 0;
  graphic_ctrl_loaded = 0;
  measure_store_mode = 0;
  meas_panel_loaded = 0;
  meas_panel = 0;
  datalogflag = envelopeflag = compareflag = 0;
  set_measure_panel_refresh(nullptr);
}

void open_measure_panel() {
  if (meas_panel_loaded == 1 || !require_session(tessaro)) return;
  const int panel = ui::load_panel(main_panel, MEAS_PANEL_ID);
  if (panel <= 0) return;
  meas_panel = panel;
  if (messedemo_4817_start == 0) ui::set_visible(panel, "DEMO", false);
  ui::new_timer(panel, "MEAS_TIMER", MEAS_TIMER_INTERVAL, CB_TimerInterrupt, true);
  ui::new_timer(panel, "TEMP_TIMER", TEMP_TIMER_INTERVAL, CB_TempTimerInterrupt, false);
  ui::set_strip_chart_points(panel, "CHART", STRIP_CHART_POINTS);
  ui::set_axis_caption(panel, "CHART", ui::AXIS_X, QStringLiteral("Messwert-Nr."));
  ui::set_graph_caption(panel, "CHART", ui::from_latin1(remark_text));
  fill_selectors(panel);
  ui::set_label(panel, "LIGHT", QString());
  show_statistics(panel);
  ui::display_panel(panel);
  set_measure_panel_refresh(refresh_measure_panel);
  panel_just_loaded = 1;
  set_graphic(0);
  UpdateMeasurePanel();
  meas_panel_loaded = 1;
  ui::set_menu_dimmed(main_menubar, "MEASURE", true);
}

void close_measure_panel() {
  const int panel = meas_panel;
  if (panel <= 0) return;
  if (measure_store_mode == 1) {
    close_export_file();
    ui::set_int(panel, MEAS_PANEL_STORE_SWITCH, 0);
    measure_store_mode = 0;
  }
  ui::set_menu_dimmed(main_menubar, "MEASURE", false);
  measuring = 0;
  stop_measure(panel);
  meas_panel_loaded = 0;
  meas_panel = 0;
  graphic_ctrl_loaded = 0;
  set_measure_panel_refresh(nullptr);
  ui::discard_panel(panel);
}

void stop_measure(int panel) {
  err = nv4817_meas_stop(tessaro);
  // A stop the line did not carry: the meter is gone, and waiting for it to
  // come to rest would only wait out further time-outs.
  const bool meter_lost = err != 0 && line_failed;
  if (err != 0 && !meter_lost) errorhandler(err);
  set_menus_dimmed(false);
  for (const char* name : kLockedWhileMeasuring) ui::set_display_only(panel, name, false);
  const bool manual = state::tempconf.sensor == 0;
  ui::set_display_only(panel, "TEMP_VALUE", !manual);
  ui::set_dimmed(panel, "TEMP_VALUE", !manual);

  if (meter_lost && tessaro > 0) {
    report_stop_unanswered(err);
  } else if (tessaro > 0 && meter_came_to_rest()) {
    const measure_results results = measure_collect_results(tessaro);
    if (results.logger) {
      ui::set_text(panel, MEAS_PANEL_LOG_SIZE, field_text(state::datalog.size_text));
      ui::set_dimmed(panel, MEAS_PANEL_LOG_SIZE, false);
    }
    if (results.envelope) show_envelope(panel);
    if (results.comparator) show_counters(panel);
  }
  dim_envelope(panel, false);
  dim_counters(panel, false);
  if (working_light_on == 1) {
    working_light_on = 0;
    ui::set_int(panel, "LIGHT", 0);
    ui::set_label(panel, "LIGHT", QString());
  }
}

int CB_STARTorSTOP(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT && event != ui::EVENT_VAL_CHANGED) return 0;
  const int wanted = ui::get_int(panel, "START_STOP");
  // A click brings both events; the second finds the switch already served.
  if (wanted == measuring) return 0;
  measuring = wanted;
  demo_4817_flag = ui::get_int(panel, "DEMO");
  if (measuring == 0) stop_measure(panel);
  else start_measurement(panel);
  return 0;
}

int CB_TimerInterrupt(int panel, int, int event, int, int) {
  if (event != ui::EVENT_TIMER_TICK || measuring == 0) return 0;
  const RemoteTurnAfterTick remote_turn;   // remote messages go to the meter when this tick is done
  const measure_tick tick = measure_one_tick(tessaro, graphic_ctrl_loaded == 1);
  if (tick.shown) ui::set_text(panel, "VALUE", ui::from_latin1(tick.text));
  // A reading without a value is counted apart and leaves a gap in the chart.
  meas_statistics.note(tick);
  if (tick.shown) show_statistics(panel);
  if (tick.status != 0) {
    if (tick.shown && graphic_ctrl_loaded == 1) plot_reading(panel, tick);
    if (tick.stop) end_measurement(panel);
    return 0;
  }
  if (tick.store_failed) ui::set_int(panel, MEAS_PANEL_STORE_SWITCH, 0);
  if (graphic_ctrl_loaded == 1) plot_reading(panel, tick);
  if (tick.logger_off) ui::set_int(panel, "DATALOG", 0);
  if (tick.stop) end_measurement(panel);
  return 0;
}

int CB_TempTimerInterrupt(int panel, int, int event, int, int) {
  if (event != ui::EVENT_TIMER_TICK || measuring != 1) return 0;
  double temperature = 0.0;
  if (nv4817_get_temp_value(tessaro, &temperature) != 0) temperature = -999.9;
  ui::set_double(panel, "TEMP_VALUE", temperature);
  return 0;
}

void register_measure_panel_callbacks() {
  ui::register_callback("CB_STARTorSTOP", CB_STARTorSTOP);
  ui::register_callback("CB_BasicConfig", CB_BasicConfig);
  ui::register_callback("CB_INTERACTIVE", CB_INTERACTIVE);
}
