// The quick settings of the measurement panel: each change goes into the
// records and to the meter at once.
#include "MeasPanel.h"

#include <QString>

#include <cstdio>
#include <cstring>

#include "EXPORT.h"
#include "LogConf.h"
#include "MeasConf.h"
#include "Memory.h"
#include "MeterCopy.h"
#include "NV4817.h"
#include "PanelLink.h"
#include "Session.h"
#include "records.h"
#include "ui.h"

namespace {

// A setting the meter acknowledged is what it holds (the meter's copy).
void send_formatted(const char* format, int value, state::MeterArea area) {
  // snprintf truncates at the buffer's size instead of overrunning it.
  char command[64];
  std::snprintf(command, sizeof command, format, value);
  // The meter copy takes the area only when the send succeeds (status 0); after a failure the
  // records hold the new value, but the copy keeps the old one.
  if (nv4817_send_scpi(tessaro, command) == 0) state::meter_copy_take(area);
}

// Sends all four temperature fields in one call; only a successful call marks the Temperature area
// in the meter copy.
void send_temperature_compensation() {
  const state::tempconf_record& t = state::tempconf;
  if (nv4817_set_config_temp_compensation(tessaro, t.state, t.sensor, t.reference_temperature,
                                          t.manual_temperature) == 0)
    state::meter_copy_take(state::MeterArea::Temperature);
}

// The value 1 hands over to the export panel; any other value closes the export file and sets the
// mode to exactly 0.
void store_switch(int panel) {
  measure_store_mode = ui::get_int(panel, MEAS_PANEL_STORE_SWITCH);
  if (measure_store_mode == 1) {
    // The export panel opens the file with its head, or switches storing off.
    show_export_panel();
    return;
  }
  close_export_file();
  measure_store_mode = 0;
}

void range_selector(int panel) {
  state::measurement_configuration_record& m = state::measurement_configuration;
  m.range = ui::get_int(panel, "RANGE");
  // When transmit_meas_config does not return 1, both the record and the control fall back to
  // range 1, and nothing is sent again.
  if (transmit_meas_config() != 1) {
    m.range = 1;
    ui::set_int(panel, "RANGE", 1);
  }
  for (const char* name : {"AUTO_LOW", "AUTO_LOW_LABEL", "AUTO_HIGH", "AUTO_HIGH_LABEL"})
    ui::set_visible(panel, name, m.range == 0);
  // The graph's axis follows the range only while the graph is loaded.
  if (graphic_ctrl_loaded == 1) set_axis_for_range(panel, m.range);
}

void auto_range_selectors(int panel) {
  state::measurement_configuration_record& m = state::measurement_configuration;
  m.auto_range_low = ui::get_int(panel, "AUTO_LOW");
  m.auto_range_high = ui::get_int(panel, "AUTO_HIGH");
  // The low bound must be strictly below the high one. For example, low 3 and high 3 send nothing,
  // reset the controls to 1 and 7, and show the error.
  if (m.auto_range_low < m.auto_range_high) {
    transmit_meas_config();
    return;
  }
  m.auto_range_low = 1;
  m.auto_range_high = 7;
  ui::set_int(panel, "AUTO_LOW", 1);
  ui::set_int(panel, "AUTO_HIGH", 7);
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), QStringLiteral("Auto-Range Min >= Max ist nicht erlaubt"));
}

void temperature_switch(int panel) {
  state::tempconf.state = ui::get_int(panel, "TEMP_COMP");
  send_temperature_compensation();
  show_temperature_items(panel);
}

void temperatures(int panel) {
  state::tempconf.reference_temperature = ui::get_double(panel, "REF_TEMP");
  state::tempconf.manual_temperature = ui::get_double(panel, "TEMP_VALUE");
  send_temperature_compensation();
}

void clear_envelope(int panel) {
  // The driver's status is not checked; the three report fields show the text regardless.
  nv4817_envelope_clear(tessaro);
  state::env_record& e = state::env;
  // At most 25 characters into each 30-character field.
  for (char* report : {e.report_field1, e.report_field2, e.report_field3})
    ui::to_latin1(QString::fromUtf8("Gelöscht"), report, 26);
  ui::set_text(panel, "ENV_REPORT_1", ui::from_latin1(e.report_field1));
  ui::set_text(panel, "ENV_REPORT_2", ui::from_latin1(e.report_field2));
  ui::set_text(panel, "ENV_REPORT_3", ui::from_latin1(e.report_field3));
}

void logger_switch(int panel) {
  state::datalog.state = ui::get_int(panel, "DATALOG");
  // The meter copy takes the logger state only when the meter acknowledged it.
  if (nv4817_set_datalogger_state(tessaro, state::datalog.state) == 0)
    state::meter_copy_take(state::MeterArea::LoggerState);
  // During a measurement the block size is locked, and switching the logger off sets datalogflag.
  if (measuring != 1) return;
  ui::set_dimmed(panel, MEAS_PANEL_LOG_SIZE, true);
  if (state::datalog.state == 0) datalogflag = 1;
}

void comparator_switch(int panel) {
  state::compare_record& c = state::compare;
  state::measurement_configuration_record& m = state::measurement_configuration;
  c.state = ui::get_int(panel, "COMPARE");
  // With display mode LIMIT, the comparator cannot be switched off during a measurement: the
  // control goes back to 1, and nothing is sent.
  if (measuring == 1 && c.state == 0 && m.display_mode == DISPLAY_LIMIT) {
    c.state = 1;
    ui::set_int(panel, "COMPARE", 1);
    ui::message_popup(QString::fromUtf8("Messung läuft"),
                      QString::fromUtf8("Änderungen können nicht gemacht werden während das Gerät im Messmode ist"));
    return;
  }
  send_formatted("CALC:LIM:STAT %d", c.state, state::MeterArea::ComparatorState);
  // The graph is told each time the comparator state is sent.
  graph_limits_changed(panel);
  if (measuring == 1 && c.state == 0) compareflag = 1;
  // Leaving the comparator off in LIMIT mode moves the record to OHM, and apply_display_mode is
  // called with false so that the comparator is not switched back on.
  if (m.display_mode == DISPLAY_LIMIT && c.state == 0) {
    // In the record only: the meter keeps its display mode until the next
    // measurement configuration is sent.
    m.display_mode = DISPLAY_OHM;
    ui::set_int(panel, "DISPLAY_MODE", DISPLAY_OHM);
    apply_display_mode(panel, false);
  }
  // Once the comparator state has changed during a measurement, the class counters stay dimmed.
  if (measuring == 1)
    for (const char* counter : MEAS_PANEL_CLASS_COUNTERS) ui::set_dimmed(panel, counter, true);
}

void envelope_switch(int panel) {
  state::env.state = ui::get_int(panel, "ENVELOPE");
  // Once the envelope state has changed during a measurement, its reports and the clear button are
  // dimmed, and switching it off sets envelopeflag.
  send_formatted("SENS:ENV:STAT %d", state::env.state, state::MeterArea::Envelope);
  if (measuring != 1) return;
  if (state::env.state == 0) envelopeflag = 1;
  for (const char* name : {"ENV_REPORT_1", "ENV_REPORT_2", "ENV_REPORT_3", "ENV_CLEAR"})
    ui::set_dimmed(panel, name, true);
}

void printer_switch(int panel) {
  state::print.state = ui::get_int(panel, MEAS_PANEL_PRINTER_SWITCH);
  // The driver's status is ignored and the meter copy is not updated. When state::com.interface is
  // 1, the warning pops up after the state has already been sent.
  nv4817_set_config_printer_state(tessaro, state::print.state);
  if (state::print.state == 1 && state::com.interface == 1)
    ui::message_popup(QStringLiteral("Meldung :"),
                      QString::fromUtf8("Sie können den seriellen Drucker während der Kommunikation mit dem PC "
                                        "nicht verwenden"));
}

}  // namespace

// Any mode other than OHM switches the graph off and dims the graph and store controls; the
// reference value can be edited only in DELTA.
void apply_display_mode(int panel, bool send_comparator) {
  const int mode = state::measurement_configuration.display_mode;
  const bool ohm = mode == DISPLAY_OHM;
  if (!ohm) set_graphic(0);
  ui::set_dimmed(panel, "REF_VALUE", mode != DISPLAY_DELTA);
  ui::set_dimmed(panel, "GRAPH", !ohm);
  ui::set_dimmed(panel, MEAS_PANEL_STORE_SWITCH, !ohm);
  if (mode != DISPLAY_LIMIT || !send_comparator) return;
  // LIMIT shows the comparator's classes: it must be on.
  state::compare.state = 1;
  ui::set_int(panel, "COMPARE", 1);
  send_formatted("CALC:LIM:STAT %d", state::compare.state, state::MeterArea::ComparatorState);
}

// All temperature items are hidden while compensation is off. Sensor 0 is manual, and its value
// can be edited only when no measurement runs. A measured sensor's value is display-only, and it
// is dimmed only while idle.
void show_temperature_items(int panel) {
  const state::tempconf_record& t = state::tempconf;
  const bool on = t.state == 1;
  for (const char* name : {"SENSOR", "SENSOR_LABEL", "REF_TEMP", "TEMP_ITEM_1", "TEMP_ITEM_2", "TEMP_VALUE"})
    ui::set_visible(panel, name, on);
  if (!on) return;
  ui::set_int(panel, "SENSOR", t.sensor);
  const bool manual = t.sensor == 0;
  ui::set_label(panel, "TEMP_VALUE", manual ? QStringLiteral("Man.Temp.") : QStringLiteral("Mess.Temp."));
  // While measuring the value stays display-only (the start made it so).
  ui::set_display_only(panel, "TEMP_VALUE", !manual || measuring == 1);
  ui::set_dimmed(panel, "TEMP_VALUE", !manual && measuring != 1);
}

// A right click on BLOCK and a left click on the block size are handled before the commit filter,
// and the block size changes only when measuring is 0. Commits on controls this function does not
// know go to the graph.
int CB_BasicConfig(int panel, int control, int event, int, int) {
  auto is = [&](const char* name) { return ui::is_control(panel, control, name); };
  if (event == ui::EVENT_RIGHT_CLICK && is("BLOCK")) {
    change_block_label(panel, control);
    return 0;
  }
  if (event == ui::EVENT_LEFT_CLICK && is(MEAS_PANEL_LOG_SIZE)) {
    if (measuring == 0) set_block_size(panel, control);
    return 0;
  }
  if (event != ui::EVENT_COMMIT) return 0;
  state::measurement_configuration_record& m = state::measurement_configuration;
  if (is(MEAS_PANEL_STORE_SWITCH)) {
    store_switch(panel);
  } else if (is("CONTINUOUS")) {
    m.continuous = ui::get_int(panel, "CONTINUOUS");
    transmit_meas_config();
  } else if (is("RANGE")) {
    range_selector(panel);
  } else if (is("AUTO_LOW") || is("AUTO_HIGH")) {
    auto_range_selectors(panel);
  } else if (is("DISPLAY_MODE")) {
    m.display_mode = ui::get_int(panel, "DISPLAY_MODE");
    // The display mode is applied first, which may switch the comparator on, and only then is the
    // measurement configuration sent.
    apply_display_mode(panel, true);
    transmit_meas_config();
  } else if (is("REF_VALUE")) {
    m.reference_value = ui::get_double(panel, "REF_VALUE");
    transmit_meas_config();
  } else if (is("BLOCK")) {
    new_block_index(panel, control);
  } else if (is("ENV_CLEAR")) {
    clear_envelope(panel);
  } else if (is("TEMP_COMP")) {
    temperature_switch(panel);
  } else if (is("REF_TEMP") || is("TEMP_VALUE")) {
    temperatures(panel);
  } else if (is("MEMORY")) {
    activate_memory();
  } else {
    graph_control_event(panel, control);
  }
  return 0;
}

// Commit handler for the switches that can still change during a measurement; any other control
// goes to the graph.
int CB_INTERACTIVE(int panel, int control, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  auto is = [&](const char* name) { return ui::is_control(panel, control, name); };
  if (is("DATALOG")) logger_switch(panel);
  else if (is("COMPARE")) comparator_switch(panel);
  else if (is("ENVELOPE")) envelope_switch(panel);
  else if (is(MEAS_PANEL_PRINTER_SWITCH)) printer_switch(panel);
  else if (is("CLOSE")) close_measure_panel();
  else graph_control_event(panel, control);
  return 0;
}
