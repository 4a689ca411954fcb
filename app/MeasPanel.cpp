#include "MeasPanel.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "ComConf.h"
#include "EXPORT.h"
#include "LogConf.h"
#include "MeasConf.h"
#include "MeterCopy.h"
#include "MeterWait.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Protocol.h"
#include "Reconnect.h"
#include "RemoteControl.h"
#include "Session.h"
#include "StatusLine.h"
#include "Connection.h"
#include "Window.h"
#include "desktop.h"
#include "records.h"
#include "ui.h"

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

// What the run has read, for the statistics and for comparing with the
// meter's own counts at the stop.
struct run_counts {
  long long readings = 0;          // every reading the meter gave, values included
  long long class_sum_before = 0;  // the class counters' sum before the start
  int logger_before = 0;           // the block's count before the start
  bool comparator_on = false, logger_on = false;
};
run_counts run;
// Decimals and unit of the value display's latest value.
display_format value_format;

// The line of the running measurement: consecutive ticks that failed on it,
// when the last reading came, and the recovery while the meter is lost (kept
// after the meter is back until the first reading closes the gap).
struct line_watch {
  int failed_ticks = 0;
  std::chrono::steady_clock::time_point last_reading = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point last_reading_wall = std::chrono::system_clock::now();
  std::optional<MeasureRecovery> recovery;
  bool resumed = false;   // the meter is back, the gap not yet closed
  int shown_seconds = -1;
  std::string other_meter;   // the serial number of a meter found instead
};
line_watch line;

QString counted(long long n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

long long class_sum() {
  long long sum = 0;
  for (int c : state::compare.counts) sum += c;
  return sum;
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

// The statistics in the unit and decimals of the value display, the
// standard deviation one decimal finer.
void show_statistics(int panel) {
  const measure_statistics& s = meas_statistics;
  auto ohms = [&s](double v, int extra) { return s.count == 0 ? QString() : format_ohms(v, value_format, extra); };
  ui::set_text(panel, "STAT_COUNT", QString::number(s.count));
  ui::set_text(panel, "STAT_MIN", ohms(s.minimum, 0));
  ui::set_text(panel, "STAT_MAX", ohms(s.maximum, 0));
  ui::set_text(panel, "STAT_MEAN", ohms(s.mean, 0));
  ui::set_text(panel, "STAT_DEV", ohms(s.deviation(), 1));
  ui::set_text(panel, "COUNT_NOTE",
               s.status_count == 0 ? QString() : counted(s.status_count, "Statusmeldung", "Statusmeldungen"));
}

// After the stop: the meter counts every reading it makes, the program only
// those it fetched at its ticks. A reading the meter finished between two
// ticks (it measures while the program waits) or after the last tick before
// the stop is counted by the meter's comparator and logger, never read here.
// The other way round, the comparator has no class for a status reading and
// a full logger block takes no more values.
void explain_counts(int panel, const measure_results& results) {
  QString note = QStringLiteral("Gelesen: ") + counted(meas_statistics.count, "Messwert", "Messwerte");
  if (meas_statistics.status_count > 0)
    note += QStringLiteral(", ") + counted(meas_statistics.status_count, "Statusmeldung", "Statusmeldungen");
  note += QLatin1Char('.');
  QStringList more, fewer;
  auto set_beside = [&](const char* function, long long counted_by_meter) {
    const QString figure = QStringLiteral("%1 %2").arg(QString::fromUtf8(function)).arg(counted_by_meter);
    if (counted_by_meter > run.readings) more << figure;
    else if (counted_by_meter < run.readings) fewer << figure;
  };
  if (results.comparator && run.comparator_on) set_beside("Komparator", class_sum() - run.class_sum_before);
  if (results.logger && run.logger_on) set_beside("Datenlogger", state::datalog.active_count - run.logger_before);
  if (!more.isEmpty())
    note += QString::fromUtf8("\nDas Gerät zählte mehr: %1.\nEs misst auch zwischen zwei Abfragen\n"
                              "und nach der letzten vor dem Stopp.")
                .arg(more.join(QStringLiteral(", ")));
  if (!fewer.isEmpty())
    note += QString::fromUtf8("\nDas Gerät zählte weniger: %1.\nStatusmeldungen haben keine Klasse,\n"
                              "ein voller Loggerblock nimmt nichts mehr.")
                .arg(fewer.join(QStringLiteral(", ")));
  ui::set_text(panel, "COUNT_NOTE", note);
}

void show_start_stop(int panel, int on) {
  ui::set_int(panel, "START_STOP", on);
  // The caption says what a click will do.
  ui::set_label(panel, "START_STOP", on ? QStringLiteral("Messung beenden") : QStringLiteral("Messung starten"));
}

void show_value(int panel, const QString& text) { ui::set_text(panel, "VALUE", text); }

// The operator's stop during a wait on the meter: shown at once; the stop
// itself follows when the exchange under way is over or given up.
bool stop_taken = false;

// The protocol marks the moment the operator's stop was taken.
void note_stop_taken() {
  if (stop_taken) return;
  stop_taken = true;
  nv4817_trace_note("Messung: Stopp vom Bediener");
}

void take_run_stop() {
  if (meas_panel <= 0) return;
  show_start_stop(meas_panel, 0);
  note_stop_taken();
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
  for (const char* name : {"LIMIT_0", "LIMIT_3", "CLASS_COUNT_0", "CLASS_COUNT_4", "CLASS_LABEL_0", "CLASS_LABEL_4"})
    ui::set_visible(panel, name, visible);
  // Beside each counter, which values it counts: the limits bound the
  // classes, the outer ones only with four limits.
  static const char* const kFourLimits[] = {"über '>>'", "'>' bis '>>'", "Gut", "'<<' bis '<'", "unter '<<'"};
  static const char* const kTwoLimits[] = {"", "über '>'", "Gut", "unter '<'", ""};
  for (int i = 0; i < 5; ++i)
    ui::set_label(panel, "CLASS_LABEL_" + std::to_string(i),
                  QString::fromUtf8(visible ? kFourLimits[i] : kTwoLimits[i]));
}

// The single measurement is done, or an error with inductive load: the
// switch goes off and the stop collects the results.
void end_measurement(int panel) {
  show_start_stop(panel, 0);
  measuring = 0;
  stop_measure(panel);
}

void start_measurement(int panel) {
  // Without a session the start would only fail tick after tick.
  if (!require_session(tessaro)) {
    show_start_stop(panel, 0);
    measuring = 0;
    show_value(panel, QString::fromUtf8(VALUE_NO_CONNECTION));
    return;
  }
  show_start_stop(panel, 1);
  stop_taken = false;
  ui::set_wait_stop(panel, "START_STOP", take_run_stop, false);
  show_value(panel, QString::fromUtf8(VALUE_NO_READING));
  graph_new_run(panel);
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
  run = run_counts{};
  line = line_watch{};
  run.class_sum_before = class_sum();
  run.logger_before = state::datalog.active_count;
  run.comparator_on = state::compare.state == 1;
  run.logger_on = state::datalog.state == 1;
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

// The measuring light goes off with the run; a failed stop switches it off
// before its message, so the message never stands beside a lit light.
void show_light_off(int panel) {
  if (working_light_on != 1) return;
  working_light_on = 0;
  ui::set_int(panel, "LIGHT", 0);
  ui::set_label(panel, "LIGHT", QString());
}

// The stop's wait ended without the meter at rest: say so; the results are
// not read, as the meter would not give them either.
bool meter_came_to_rest(int panel) {
  int line_status = 0;
  switch (wait_until_idle(tessaro, IDLE_POLL_LIMIT, &line_status)) {
    case IdleWait::Idle:
      return true;
    case IdleWait::NoAnswer:
      show_light_off(panel);
      report_stop_unanswered(line_status);
      return false;
    case IdleWait::StillMeasuring:
      show_light_off(panel);
      ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                        QString::fromUtf8("Das Tessaro Typ 4817 beendet die laufende Messung nicht.\n"
                                          "Die Ergebnisse der Messung wurden nicht gelesen."));
      return false;
  }
  return false;
}

// The controls locked while measuring take input again.
void release_controls(int panel) {
  set_menus_dimmed(false);
  for (const char* name : kLockedWhileMeasuring) ui::set_display_only(panel, name, false);
  const bool manual = state::tempconf.sensor == 0;
  ui::set_display_only(panel, "TEMP_VALUE", !manual);
  ui::set_dimmed(panel, "TEMP_VALUE", !manual);
}

// The run's results are final: their fields and the light say so.
void show_run_ended(int panel) {
  dim_envelope(panel, false);
  dim_counters(panel, false);
  show_light_off(panel);
}

// What the value display and the status bar say while the meter is lost.
void show_line_lost(int panel, int seconds) {
  QString text = QString::fromUtf8(VALUE_LINE_LOST) + QStringLiteral(" seit %1 s").arg(seconds);
  show_value(panel, text);
  if (!line.other_meter.empty())
    text += QString::fromUtf8(" – am Anschluss antwortet ein anderes Gerät (Seriennummer %1), es wird nicht verwendet")
                .arg(QString::fromStdString(line.other_meter));
  say_status_line(text);
}

// While a wait of the run serves the window: the time without the meter
// counts on, through a silent exchange and through an attempt to get the
// meter back.
void count_silence_during_wait(long long silent_ms) {
  const int panel = meas_panel;
  if (panel <= 0 || measuring == 0) return;
  const auto now = std::chrono::steady_clock::now();
  int seconds = -1;
  if (line.recovery) {
    if (!line.resumed) seconds = line.recovery->seconds_lost(now);
  } else if (silent_ms >= 1000) {
    // Not yet given up: only the value display says it, the next reading
    // takes its place.
    seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - line.last_reading).count());
    if (seconds != line.shown_seconds)
      show_value(panel, QString::fromUtf8(VALUE_LINE_LOST) + QStringLiteral(" seit %1 s").arg(seconds));
    line.shown_seconds = seconds;
    return;
  }
  if (seconds < 0 || seconds == line.shown_seconds) return;
  line.shown_seconds = seconds;
  show_line_lost(panel, seconds);
}

// The run is over: its stop no longer ends waits.
void run_over(int panel) { ui::clear_wait_stop(panel, "START_STOP"); }

// The meter stopped answering in the middle of a run: the session is given
// up and tried again at growing intervals; the run, its file and its
// statistics stay as they are.
void begin_recovery(int panel) {
  line.recovery.emplace(held_meter_serial(), MEAS_TIMER_INTERVAL, line.last_reading, line.last_reading_wall);
  line.resumed = false;
  line.shown_seconds = -1;
  line.other_meter.clear();
  const std::string note = "Verbindung unterbrochen seit " + clock_text(line.last_reading_wall) +
                           "; neue Versuche in wachsenden Abständen";
  nv4817_trace_note(note.c_str());
  session_lost(tessaro);
  // The recovery is the reconnection; the menu's would read the whole state
  // in the middle of the run.
  ui::set_menu_dimmed(main_menubar, "RECONNECT", true);
  show_line_lost(panel, line.recovery->seconds_lost(std::chrono::steady_clock::now()));
}

// One tick while the meter is lost: the notice, and an attempt when due.
void recovery_tick(int panel) {
  MeasureRecovery& r = *line.recovery;
  const auto now = std::chrono::steady_clock::now();
  if (!r.attempt_due(now)) {
    const int seconds = r.seconds_lost(now);
    if (seconds != line.shown_seconds) {
      line.shown_seconds = seconds;
      show_line_lost(panel, seconds);
    }
    return;
  }
  const reopen_result found = r.attempt(open_stored_interface);
  if (found.kind == reopen_result::OtherMeter) {
    if (found.found_serial != line.other_meter) {
      const std::string note = "Anderes Gerät am Anschluss (Seriennummer " + found.found_serial +
                               "), erwartet " + r.serial() + ": nicht verwendet";
      nv4817_trace_note(note.c_str());
    }
    line.other_meter = found.found_serial;
    show_line_lost(panel, r.seconds_lost(now));
    return;
  }
  if (found.kind != reopen_result::Back) return;
  tessaro = found.handle;
  const int status = r.resume(tessaro, [](int h) { return measure_start(h, demo_4817_flag); },
                              state::meter_copy().logger_state == 1, state::meter_copy().logger_block);
  if (status != 0) {
    // The line failed again while settings were compared or the run started.
    session_lost(tessaro);
    ui::set_menu_dimmed(main_menubar, "RECONNECT", true);
    return;
  }
  mark_interface(state::com.interface == 0 ? 0 : 1);
  line.resumed = true;
  line.failed_ticks = 0;
  line.other_meter.clear();
  show_value(panel, QString::fromUtf8(VALUE_NO_READING));
  say_status_line(QString::fromUtf8("Verbindung wiederhergestellt, die Messung läuft weiter"));
}

// The first reading after the meter came back closes the gap.
void report_gap() {
  const measure_gap gap = line.recovery->gap(line.last_reading, line.last_reading_wall);
  nv4817_trace_note(gap.text_with_times().c_str());
  say_status_line(QString::fromUtf8(gap.text().c_str()));
  line.recovery.reset();
  line.resumed = false;
}

// The operator ends a run whose meter is lost: no stop can reach it.
void end_recovery(int panel) {
  line.recovery.reset();
  line.resumed = false;
  say_status_line(QString::fromUtf8("Messung beendet, das Gerät ist nicht wiedergekommen"));
  release_controls(panel);
  show_run_ended(panel);
  show_value(panel, QString::fromUtf8(VALUE_NO_CONNECTION));
  mark_interface(-1);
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

  if (tessaro <= 0) show_value(panel, QString::fromUtf8(VALUE_NO_CONNECTION));
  else if (measuring == 0 && ui::get_text(panel, "VALUE") == QString::fromUtf8(VALUE_NO_CONNECTION))
    show_value(panel, QString::fromUtf8(VALUE_NO_READING));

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
  line = line_watch{};
  set_measure_panel_refresh(nullptr);
}

bool measure_reconnecting() { return line.recovery.has_value() && !line.resumed; }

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
  ui::set_graph_caption(panel, "CHART", remark_typed);
  fill_selectors(panel);
  ui::set_int(panel, "LIGHT", 0);
  ui::set_label(panel, "LIGHT", QString());
  show_start_stop(panel, 0);
  show_value(panel, QString::fromUtf8(VALUE_NO_READING));
  graph_new_run(0);
  // A panel opened again starts without the figures of an earlier run.
  meas_statistics = measure_statistics{};
  run = run_counts{};
  value_format = display_format{};
  ui::set_control_shortcut(panel, "START_STOP", QStringLiteral("F5"));
  show_statistics(panel);
  ui::display_panel(panel);
  set_measure_panel_refresh(refresh_measure_panel);
  set_meter_wait_refresher(count_silence_during_wait);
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
  set_meter_wait_refresher(nullptr);
  ui::discard_panel(panel);
}

void stop_measure(int panel) {
  if (measure_reconnecting()) {
    end_recovery(panel);
    run_over(panel);
    return;
  }
  line.recovery.reset();
  err = nv4817_meas_stop(tessaro);
  // A stop the line did not carry: the meter is gone, and waiting for it to
  // come to rest would only wait out further time-outs.
  const bool meter_lost = err != 0 && line_failed;
  if (err != 0 && !meter_lost) errorhandler(err);
  release_controls(panel);

  if (meter_lost && tessaro > 0) {
    show_light_off(panel);
    report_stop_unanswered(err);
  } else if (tessaro > 0 && meter_came_to_rest(panel)) {
    const measure_results results = measure_collect_results(tessaro);
    if (results.logger) {
      ui::set_text(panel, MEAS_PANEL_LOG_SIZE, field_text(state::datalog.size_text));
      ui::set_dimmed(panel, MEAS_PANEL_LOG_SIZE, false);
    }
    if (results.envelope) show_envelope(panel);
    if (results.comparator) show_counters(panel);
    explain_counts(panel, results);
  }
  show_run_ended(panel);
  if (tessaro <= 0) show_value(panel, QString::fromUtf8(VALUE_NO_CONNECTION));
  run_over(panel);
}

int CB_STARTorSTOP(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT && event != ui::EVENT_VAL_CHANGED) return 0;
  const int wanted = ui::get_int(panel, "START_STOP");
  // A click brings both events; the second finds the switch already served.
  if (wanted == measuring) return 0;
  measuring = wanted;
  demo_4817_flag = ui::get_int(panel, "DEMO");
  if (measuring == 0) {
    show_start_stop(panel, 0);
    note_stop_taken();
    stop_measure(panel);
  } else {
    start_measurement(panel);
  }
  return 0;
}

int CB_TimerInterrupt(int panel, int, int event, int, int) {
  if (event != ui::EVENT_TIMER_TICK || measuring == 0) return 0;
  const RemoteTurnAfterTick remote_turn;   // remote messages go to the meter when this tick is done
  if (measure_reconnecting()) {
    recovery_tick(panel);
    return 0;
  }
  // The line was given up: nothing more to read until the operator reconnects.
  if (tessaro <= 0) {
    show_value(panel, QString::fromUtf8(VALUE_NO_CONNECTION));
    end_measurement(panel);
    return 0;
  }
  const measure_tick tick = measure_one_tick(tessaro, graphic_ctrl_loaded == 1);
  // A wait the operator gave up on a silent meter: the line counts as lost
  // at once, and the stop that follows needs no meter.
  if (tick.line_failed && meter_wait_given_up()) {
    begin_recovery(panel);
    return 0;
  }
  if (tick.shown) {
    show_value(panel, ui::from_latin1(tick.text));
    if (tick.has_value) display_format_of(tick.text, &value_format);
  }
  if (is_reading(tick)) {
    line.last_reading = std::chrono::steady_clock::now();
    line.last_reading_wall = std::chrono::system_clock::now();
    if (line.resumed) report_gap();
    ++run.readings;
    // A reading without a value is counted apart and leaves a gap in the chart.
    meas_statistics.note(tick);
    show_statistics(panel);
    if (graphic_ctrl_loaded == 1) plot_reading(panel, tick);
  }
  // A dead line is not waited on tick after tick: the meter is tried again
  // until it is back (one bad frame is only retried).
  line.failed_ticks = tick.line_failed ? line.failed_ticks + 1 : 0;
  if (line.failed_ticks >= LOST_METER_TICKS || (tick.line_failed && !stored_device_present())) {
    begin_recovery(panel);
    return 0;
  }
  if (tick.status != 0) {
    if (tick.stop) end_measurement(panel);
    return 0;
  }
  if (tick.store_failed) ui::set_int(panel, MEAS_PANEL_STORE_SWITCH, 0);
  if (tick.logger_off) ui::set_int(panel, "DATALOG", 0);
  if (tick.stop) end_measurement(panel);
  return 0;
}

bool display_format_of(const char* text, display_format* out) {
  // A number and one of the units the formatter writes; a status text is none.
  static const QRegularExpression kValue(
      QStringLiteral("^\\s*[-+]?\\d+(?:\\.(\\d*))?(?:[eE][-+]?\\d+)?\\s+(mOhm|Ohm|kOhm)\\s*$"));
  const QRegularExpressionMatch m = kValue.match(QString::fromLatin1(text));
  if (!m.hasMatch() || !out) return false;
  const int decimals = static_cast<int>(m.capturedLength(1));
  const QString unit = m.captured(2);
  if (unit == QLatin1String("mOhm")) *out = display_format{decimals, 1000.0, "mOhm"};
  else if (unit == QLatin1String("kOhm")) *out = display_format{decimals, 0.001, "kOhm"};
  else *out = display_format{decimals, 1.0, "Ohm"};
  return true;
}

QString format_ohms(double ohms, const display_format& format, int extra) {
  return QString::number(ohms * format.factor, 'f', format.decimals + extra) + QLatin1Char(' ') +
         QString::fromLatin1(format.unit);
}

int CB_TempTimerInterrupt(int panel, int, int event, int, int) {
  if (event != ui::EVENT_TIMER_TICK || measuring != 1 || tessaro <= 0) return 0;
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
