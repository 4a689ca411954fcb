#include "Transfer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "GLOB.h"
#include "Limits.h"
#include "NV4817.h"
#include "Pacing.h"
#include "ValueFormat.h"
#include "records.h"
#include "ui.h"

using namespace state;

double pc_speed_factor = 0.0;
int upload_current_state_panel = 0;

namespace {

// ---- progress ----------------------------------------------------------------

struct Progress {
  std::string label;   // Latin-1
  int value = 0;
  int maximum = TRANSFER_FULL_MAXIMUM;
  ProgressListener listener;
  std::chrono::steady_clock::time_point drawn{};
};

// Drawing the popup costs about a millisecond; more than 25 frames a second
// would show nothing more and only slow the transfer down.
constexpr std::chrono::milliseconds REDRAW_INTERVAL{40};

Progress& progress() {
  static Progress p;
  return p;
}

bool panel_loaded() { return upload_current_state_panel > 0 && ui::panel_exists(upload_current_state_panel); }

// The popup is modal and the transfer blocks the event loop, so changes are
// drawn here or not at all: a new label at once, the steps at a steady rate.
void progress_changed(bool at_once = false) {
  Progress& p = progress();
  if (p.listener) p.listener(p.label.c_str(), p.value, p.maximum);
  if (!panel_loaded() || !ui::panel_visible(upload_current_state_panel)) return;
  const auto now = std::chrono::steady_clock::now();
  if (!at_once && now - p.drawn < REDRAW_INTERVAL) return;
  p.drawn = now;
  ui::process_draw_events();
}

void short_delay() { Delay(TRANSFER_SHORT_DELAY); }
void long_delay() { Delay(TRANSFER_LONG_DELAY); }

// Reads an integer answer of a plain query; a failed query leaves `out`.
void query_int(int instr_id, const char* query, std::int32_t* out) {
  char answer[NV4817_ANSWER_SIZE] = "";
  int value = 0;
  if (nv4817_receive_scpi(instr_id, query, answer) == 0 && nv4817_leading_int(answer, &value))
    *out = value;
}

const char ENVELOPE_CLEARED[] = "ENVELOPE CLEARED";
const char CLEARED_TEXT[] = "Gel\xF6scht";   // Latin-1

const char TRANSFER_LABEL[] = "\xDC" "bertragen der geladenen Einstellungen";   // Latin-1

const char LOGGER_QUESTION[] =
    "Sollen s\xE4mtliche Datalogger Einstellungen und die Messprogrammnamen auch "
    "\xFC" "bertragen werden?\n\nAchtung : Der Datenlogger wird dann gel\xF6scht!";

void read_limits(int instr_id) {
  auto& c = compare;
  if (c.limit_count == 4) {
    nv4817_get_config_4_limit_comparator(instr_id, &c.limit[3], &c.limit[2], &c.limit[1], &c.limit[0]);
    long_delay();
    nv4817_comparator_4_limit_report(instr_id, &c.counts[4], &c.counts[3], &c.counts[2], &c.counts[1],
                                     &c.counts[0]);
    long_delay();
    return;
  }
  nv4817_get_config_2_limit_comparator(instr_id, &c.limit[2], &c.limit[1]);
  long_delay();
  nv4817_comparator_2_limit_report(instr_id, &c.counts[3], &c.counts[2], &c.counts[1]);
  // The outer limits mean nothing in 2-limit mode; these keep the
  // comparator dialog's order rule satisfied when 4 limits are chosen there.
  c.limit[3] = 50.0;
  c.limit[0] = 190.0;
}

void read_envelope_report(int instr_id) {
  nv4817_envelope_read_report(instr_id, env.report_field1, env.report_field2, env.report_field3);
  long_delay();
  progress_advance();
  if (std::strcmp(env.report_field1, ENVELOPE_CLEARED) == 0) {
    set_record_text(env.report_field1, CLEARED_TEXT);
    set_record_text(env.report_field2, CLEARED_TEXT);
    set_record_text(env.report_field3, CLEARED_TEXT);
    return;
  }
  format_for_display(env.report_field1);
  format_for_display(env.report_field2);
  format_for_display(env.report_field3);
}

// The meter names the selected coefficient by its value; the record keeps its
// number. With equal values the highest number wins, without a match the
// record keeps its number.
void read_active_coefficient(int instr_id) {
  int selection = 0;
  const int status = nv4817_get_active_temp_coefficient(instr_id, &selection);
  long_delay();
  progress_advance();
  if (status != 0) return;
  for (int n = 1; n <= 10; ++n)
    if (tempconf.coefficient[n] == selection) tempconf.active_coefficient = n;
}

}  // namespace

// ---- progress popup ---------------------------------------------------------------

int load_upload_current_state_panel() {
  if (panel_loaded()) return upload_current_state_panel;
  const int panel = ui::load_panel(0, "UPLOAD");
  if (panel > 0) upload_current_state_panel = panel;
  return panel;
}

void progress_set_label(const char* text) {
  progress().label = text ? text : "";
  if (panel_loaded()) ui::set_text(upload_current_state_panel, "LABEL", ui::from_latin1(text));
  progress_changed(true);
}

void progress_set_maximum(int maximum) {
  progress().maximum = maximum;
  if (panel_loaded()) ui::set_min_max(upload_current_state_panel, "PROGRESS", 0, maximum);
  progress_changed();
}

void progress_set_value(int value) {
  progress().value = value;
  // The slide stays full when a transfer takes more steps than its maximum.
  if (panel_loaded())
    ui::set_int(upload_current_state_panel, "PROGRESS", value < progress().maximum ? value : progress().maximum);
  progress_changed();
}

void progress_advance() { progress_set_value(progress().value + 1); }

void progress_show() {
  if (!panel_loaded()) return;
  ui::display_popup(upload_current_state_panel);
  ui::process_draw_events();
}

void progress_remove() {
  if (!panel_loaded()) return;
  ui::remove_popup(upload_current_state_panel);
  ui::process_draw_events();
}

void set_progress_listener(ProgressListener listener) { progress().listener = std::move(listener); }

// ---- reading ---------------------------------------------------------------------

void read_logger_blocks_and_labels(int instr_id, bool measure_speed) {
  if (device.new_version) {
    query_int(instr_id, "DAT:SIZE?", &datalog.free_memory);
    long_delay();
  } else {
    datalog.free_memory = 20000;
  }

  for (int b = 0; b < LOGGER_BLOCKS; ++b) {
    nv4817_get_datalogger_block_size(instr_id, b, &datalog.block_size[b]);
    short_delay();
    nv4817_get_datalogger_name(instr_id, b, datalog.block_name[b]);
    short_delay();
    nv4817_get_datalogger_filter(instr_id, b, &datalog.filter[b], &datalog.every_nth[b],
                                 &datalog.interval_hours[b], &datalog.interval_minutes[b],
                                 &datalog.interval_seconds[b], &datalog.delta[b]);
    short_delay();
    datalog.free_memory -= datalog.block_size[b];
    progress_advance();
  }

  const auto start = std::chrono::steady_clock::now();
  for (int m = 0; m < MEMORY_COUNT; ++m) {
    nv4817_get_config_memory_label(instr_id, m, memory.label[m]);
    progress_advance();
    short_delay();
  }
  if (measure_speed) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    pc_speed_factor = elapsed.count() / MEMORY_COUNT / 15.0;
  }
}

void read_device_areas(int instr_id) {
  nv4817_get_active_datalogger_block(instr_id, &datalog.active_block);
  progress_advance();
  long_delay();
  nv4817_get_datalogger_state(instr_id, &datalog.state);
  progress_advance();
  long_delay();

  nv4817_get_config_comparator_mode(instr_id, &compare.state, &compare.relative, &compare.fault_mode);
  long_delay();
  progress_advance();
  query_int(instr_id, "CALC:LIM:COUN?", &compare.limit_count);
  long_delay();
  read_limits(instr_id);
  format_limit_for_display();
  progress_advance();

  nv4817_get_envelope_state(instr_id, &env.state);
  long_delay();
  progress_advance();
  read_envelope_report(instr_id);

  auto& t = tempconf;
  nv4817_get_config_temp_compensation(instr_id, &t.state, &t.sensor, &t.reference_temperature,
                                      &t.manual_temperature);
  long_delay();
  progress_advance();
  for (int n = 1; n <= 10; ++n) {
    nv4817_get_config_temp_coefficient(instr_id, n, &t.coefficient[n]);
    progress_advance();
    short_delay();
  }
  nv4817_get_config_scale_pt100(instr_id, &t.pt100_scale[0], &t.pt100_scale[1], &t.pt100_scale[2]);
  progress_advance();
  long_delay();
  nv4817_get_config_scale_ui_input(instr_id, 0, &t.voltage_scale[0], &t.voltage_scale[1],
                                   &t.voltage_scale[2], &t.voltage_scale[3]);
  long_delay();
  progress_advance();
  nv4817_get_config_scale_ui_input(instr_id, 1, &t.current_scale[0], &t.current_scale[1],
                                   &t.current_scale[2], &t.current_scale[3]);
  long_delay();
  progress_advance();
  read_active_coefficient(instr_id);

  // The printer's run state is not a setting to restore: it stays off here.
  auto& p = print;
  p.state = 0;
  nv4817_get_config_printer_mode(instr_id, &p.item_temperature, &p.item_number, &p.item_label,
                                 &p.item_time, &p.item_date, &p.header_interval, p.label_text,
                                 &p.interval_hours, &p.interval_minutes, &p.interval_seconds);
  long_delay();
  progress_advance();

  auto& m = measurement_configuration;
  nv4817_get_config_meas(instr_id, &m.average_type, &m.average_count, &m.inductive, &m.continuous,
                         &m.voltage_limit, &m.sequence, &m.speed);
  long_delay();
  progress_advance();
  nv4817_get_config_range(instr_id, &m.range);
  long_delay();
  nv4817_get_config_auto_range(instr_id, &m.auto_range_low, &m.auto_range_high);
  long_delay();
  nv4817_get_config_display_mode(instr_id, &m.display_mode, &m.reference_value, &m.resolution);
  long_delay();
  progress_advance();

  auto& a = state::access;
  nv4817_get_config_device_access(instr_id, &a.meas, &a.expr, &a.prin, &a.comp, &a.cont, &a.mem,
                                  &a.comm, &a.stat, &a.reg, &a.scal, &a.dat, &a.cal, &a.date,
                                  &a.fast, &a.lim_conf, &a.lim_eval, &a.env_conf, &a.env_eval,
                                  &a.manr);
  progress_advance();
}

int upload_current_state(int instr_id, int mode) {
  progress_set_label(TRANSFER_LABEL);
  progress_set_maximum(TRANSFER_FULL_MAXIMUM);
  progress_set_value(0);
  progress_show();
  if (mode == 1)
    read_logger_blocks_and_labels(instr_id, true);
  else
    progress_set_maximum(TRANSFER_PARTIAL_MAXIMUM);
  read_device_areas(instr_id);
  progress_remove();
  return 0;
}

// ---- writing ---------------------------------------------------------------------

int ask_write_logger_settings() { return LG_ConfirmPopup("Frage :", LOGGER_QUESTION) == 1 ? 1 : 0; }

void write_logger_blocks_and_labels(int instr_id) {
  // The driver turns blanks into underscores in the texts it is given; the
  // records keep that, as the meter does.
  for (int b = 0; b < LOGGER_BLOCKS; ++b) {
    nv4817_datalogger_clear_block(instr_id, b);
    short_delay();
    nv4817_set_datalogger_block_size(instr_id, b, datalog.block_size[b]);
    short_delay();
    nv4817_set_datalogger_name(instr_id, b, datalog.block_name[b]);
    short_delay();
    nv4817_set_datalogger_filter(instr_id, b, datalog.filter[b], datalog.every_nth[b],
                                 datalog.interval_hours[b], datalog.interval_minutes[b],
                                 datalog.interval_seconds[b], datalog.delta[b]);
    short_delay();
    progress_set_value(b + 1);
  }
  for (int m = 0; m < MEMORY_COUNT; ++m) {
    nv4817_set_config_memory_label(instr_id, m, memory.label[m]);
    progress_advance();
    short_delay();
  }
}

void write_device_areas(int instr_id) {
  char no_name[NV4817_NAME_SIZE] = "";
  nv4817_set_active_datalogger_block(instr_id, 0, datalog.active_block, no_name);
  long_delay();
  progress_advance();
  nv4817_set_datalogger_state(instr_id, datalog.state);
  progress_advance();
  long_delay();

  const auto& c = compare;
  nv4817_set_config_comparator_mode(instr_id, c.state, c.relative, c.fault_mode);
  progress_advance();
  long_delay();
  char command[40];
  std::snprintf(command, sizeof command, "CALC:LIM:COUN %d", static_cast<int>(c.limit_count));
  nv4817_send_scpi(instr_id, command);
  long_delay();
  if (c.limit_count == 4)
    nv4817_set_config_4_limit_comparator(instr_id, c.limit[3], c.limit[2], c.limit[1], c.limit[0]);
  else
    nv4817_set_config_2_limit_comparator(instr_id, c.limit[2], c.limit[1]);
  progress_advance();
  long_delay();

  nv4817_set_envelope_state(instr_id, env.state);
  progress_advance();

  const auto& t = tempconf;
  nv4817_set_config_temp_compensation(instr_id, t.state, t.sensor, t.reference_temperature,
                                      t.manual_temperature);
  progress_advance();
  long_delay();
  for (int n = 1; n <= 10; ++n) {
    nv4817_set_config_temp_coefficient(instr_id, n, t.coefficient[n]);
    progress_advance();
    short_delay();
  }
  nv4817_set_config_scale_pt100(instr_id, t.pt100_scale[0], t.pt100_scale[1], t.pt100_scale[2]);
  progress_advance();
  long_delay();
  nv4817_set_config_scale_ui_input(instr_id, 0, t.voltage_scale[0], t.voltage_scale[1],
                                   t.voltage_scale[2], t.voltage_scale[3]);
  progress_advance();
  long_delay();
  nv4817_set_config_scale_ui_input(instr_id, 1, t.current_scale[0], t.current_scale[1],
                                   t.current_scale[2], t.current_scale[3]);
  progress_advance();
  long_delay();
  nv4817_set_active_temp_coefficient(instr_id, t.active_coefficient);
  long_delay();

  // Starting the meter's printer is the operator's decision, never a file's.
  auto& p = print;
  p.state = 0;
  nv4817_set_config_printer_mode(instr_id, p.item_temperature, p.item_number, p.item_label,
                                 p.item_time, p.item_date, p.header_interval, p.label_text,
                                 p.interval_hours, p.interval_minutes, p.interval_seconds);
  long_delay();
  progress_advance();

  const auto& m = measurement_configuration;
  nv4817_set_config_meas(instr_id, m.average_type, m.average_count, m.inductive, m.continuous,
                         m.voltage_limit, m.sequence, m.speed);
  long_delay();
  progress_advance();
  nv4817_set_config_range(instr_id, m.range);
  long_delay();
  nv4817_set_config_auto_range(instr_id, m.auto_range_low, m.auto_range_high);
  long_delay();
  nv4817_set_config_display_mode(instr_id, m.display_mode, m.reference_value, m.resolution);
  long_delay();
  progress_advance();

  const auto& a = state::access;
  nv4817_set_config_device_access(instr_id, a.meas, a.expr, a.prin, a.comp, a.cont, a.mem, a.comm,
                                  a.stat, a.reg, a.scal, a.dat, a.cal, a.date, a.fast, a.lim_conf,
                                  a.lim_eval, a.env_conf, a.env_eval, a.manr);
  long_delay();
  progress_advance();
}

int download_current_state(int instr_id) {
  progress_set_label(TRANSFER_LABEL);
  progress_set_maximum(TRANSFER_FULL_MAXIMUM);
  progress_set_value(0);
  progress_show();
  if (ask_write_logger_settings())
    write_logger_blocks_and_labels(instr_id);
  else
    read_logger_blocks_and_labels(instr_id, false);   // so the records agree with the meter
  write_device_areas(instr_id);
  progress_remove();
  return 0;
}
