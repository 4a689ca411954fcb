#include "Transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "GLOB.h"
#include "Limits.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Session.h"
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

// The status that ended the running transfer, 0 while the line holds.
int line_failure = 0;

bool ok(int status) { return transfer_step(status); }

void short_delay() { Delay(TRANSFER_SHORT_DELAY); }
void long_delay() { Delay(TRANSFER_LONG_DELAY); }

// Reads an integer answer of a plain query; a failed query leaves `out`.
bool query_int(int instr_id, const char* query, std::int32_t* out) {
  char answer[NV4817_ANSWER_SIZE] = "";
  int value = 0;
  const int status = nv4817_receive_scpi(instr_id, query, answer);
  if (status == 0 && nv4817_leading_int(answer, &value)) *out = value;
  return ok(status);
}

const char ENVELOPE_CLEARED[] = "ENVELOPE CLEARED";
const char CLEARED_TEXT[] = "Gel\xF6scht";   // Latin-1

const char TRANSFER_LABEL[] = "\xDC" "bertragen der geladenen Einstellungen";   // Latin-1

const char LOGGER_QUESTION[] =
    "Sollen s\xE4mtliche Datalogger Einstellungen und die Messprogrammnamen auch "
    "\xFC" "bertragen werden?\n\nAchtung : Der Datenlogger wird dann gel\xF6scht!";

bool read_limits(int instr_id) {
  auto& c = compare;
  if (c.limit_count == 4) {
    if (!ok(nv4817_get_config_4_limit_comparator(instr_id, &c.limit[3], &c.limit[2], &c.limit[1], &c.limit[0])))
      return false;
    long_delay();
    if (!ok(nv4817_comparator_4_limit_report(instr_id, &c.counts[4], &c.counts[3], &c.counts[2],
                                             &c.counts[1], &c.counts[0])))
      return false;
    long_delay();
    return true;
  }
  if (!ok(nv4817_get_config_2_limit_comparator(instr_id, &c.limit[2], &c.limit[1]))) return false;
  long_delay();
  if (!ok(nv4817_comparator_2_limit_report(instr_id, &c.counts[3], &c.counts[2], &c.counts[1]))) return false;
  // The outer limits mean nothing in 2-limit mode; these keep the
  // comparator dialog's order rule satisfied when 4 limits are chosen there.
  c.limit[3] = 50.0;
  c.limit[0] = 190.0;
  return true;
}

// The texts are formatted from the meter's answer only: formatting the
// shown text again would change it with every failed read.
bool read_envelope_report(int instr_id) {
  char fields[3][NV4817_ANSWER_SIZE] = {"", "", ""};
  const int status = nv4817_envelope_read_report(instr_id, fields[0], fields[1], fields[2]);
  if (!ok(status)) return false;
  long_delay();
  progress_advance();
  if (status != 0) return true;
  set_record_text(env.report_field1, fields[0]);
  set_record_text(env.report_field2, fields[1]);
  set_record_text(env.report_field3, fields[2]);
  if (std::strcmp(env.report_field1, ENVELOPE_CLEARED) == 0) {
    set_record_text(env.report_field1, CLEARED_TEXT);
    set_record_text(env.report_field2, CLEARED_TEXT);
    set_record_text(env.report_field3, CLEARED_TEXT);
    return true;
  }
  format_for_display(env.report_field1);
  format_for_display(env.report_field2);
  format_for_display(env.report_field3);
  return true;
}

// The meter names the selected coefficient by its value; the record keeps its
// number. With equal values the highest number wins, without a match the
// record keeps its number.
bool read_active_coefficient(int instr_id) {
  int selection = 0;
  const int status = nv4817_get_active_temp_coefficient(instr_id, &selection);
  if (!ok(status)) return false;
  long_delay();
  progress_advance();
  if (status != 0) return true;
  for (int n = 1; n <= 10; ++n)
    if (tempconf.coefficient[n] == selection) tempconf.active_coefficient = n;
  return true;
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

namespace {

// The sizes come from the meter, or stay as a file brought them when the
// meter refuses a read: any value is possible, and the difference must not
// overflow. It saturates at the limits of the record field.
std::int32_t memory_left(std::int32_t free_memory, std::int32_t block_size) {
  const long long left = static_cast<long long>(free_memory) - block_size;
  return static_cast<std::int32_t>(std::clamp<long long>(left, INT32_MIN, INT32_MAX));
}

}  // namespace

bool read_logger_blocks_and_labels(int instr_id, bool measure_speed) {
  if (device.new_version) {
    if (!query_int(instr_id, "DAT:SIZE?", &datalog.free_memory)) return false;
    long_delay();
  } else {
    datalog.free_memory = 20000;
  }

  for (int b = 0; b < LOGGER_BLOCKS; ++b) {
    if (!ok(nv4817_get_datalogger_block_size(instr_id, b, &datalog.block_size[b]))) return false;
    short_delay();
    if (!ok(nv4817_get_datalogger_name(instr_id, b, datalog.block_name[b]))) return false;
    short_delay();
    if (!ok(nv4817_get_datalogger_filter(instr_id, b, &datalog.filter[b], &datalog.every_nth[b],
                                         &datalog.interval_hours[b], &datalog.interval_minutes[b],
                                         &datalog.interval_seconds[b], &datalog.delta[b])))
      return false;
    short_delay();
    datalog.free_memory = memory_left(datalog.free_memory, datalog.block_size[b]);
    progress_advance();
  }

  const auto start = std::chrono::steady_clock::now();
  for (int m = 0; m < MEMORY_COUNT; ++m) {
    if (!ok(nv4817_get_config_memory_label(instr_id, m, memory.label[m]))) return false;
    progress_advance();
    short_delay();
  }
  if (measure_speed) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    pc_speed_factor = elapsed.count() / MEMORY_COUNT / 15.0;
  }
  return true;
}

namespace {

bool read_logger_and_comparator(int instr_id) {
  if (!ok(nv4817_get_active_datalogger_block(instr_id, &datalog.active_block))) return false;
  progress_advance();
  long_delay();
  if (!ok(nv4817_get_datalogger_state(instr_id, &datalog.state))) return false;
  progress_advance();
  long_delay();

  if (!ok(nv4817_get_config_comparator_mode(instr_id, &compare.state, &compare.relative, &compare.fault_mode)))
    return false;
  long_delay();
  progress_advance();
  if (!query_int(instr_id, "CALC:LIM:COUN?", &compare.limit_count)) return false;
  long_delay();
  if (!read_limits(instr_id)) return false;
  format_limit_for_display();
  progress_advance();

  if (!ok(nv4817_get_envelope_state(instr_id, &env.state))) return false;
  long_delay();
  progress_advance();
  return read_envelope_report(instr_id);
}

bool read_temperature(int instr_id) {
  auto& t = tempconf;
  if (!ok(nv4817_get_config_temp_compensation(instr_id, &t.state, &t.sensor, &t.reference_temperature,
                                              &t.manual_temperature)))
    return false;
  long_delay();
  progress_advance();
  for (int n = 1; n <= 10; ++n) {
    if (!ok(nv4817_get_config_temp_coefficient(instr_id, n, &t.coefficient[n]))) return false;
    progress_advance();
    short_delay();
  }
  if (!ok(nv4817_get_config_scale_pt100(instr_id, &t.pt100_scale[0], &t.pt100_scale[1], &t.pt100_scale[2])))
    return false;
  progress_advance();
  long_delay();
  if (!ok(nv4817_get_config_scale_ui_input(instr_id, 0, &t.voltage_scale[0], &t.voltage_scale[1],
                                           &t.voltage_scale[2], &t.voltage_scale[3])))
    return false;
  long_delay();
  progress_advance();
  if (!ok(nv4817_get_config_scale_ui_input(instr_id, 1, &t.current_scale[0], &t.current_scale[1],
                                           &t.current_scale[2], &t.current_scale[3])))
    return false;
  long_delay();
  progress_advance();
  return read_active_coefficient(instr_id);
}

bool read_printer_measurement_access(int instr_id) {
  // The printer's run state is not a setting to restore: it stays off here.
  auto& p = print;
  p.state = 0;
  if (!ok(nv4817_get_config_printer_mode(instr_id, &p.item_temperature, &p.item_number, &p.item_label,
                                         &p.item_time, &p.item_date, &p.header_interval, p.label_text,
                                         &p.interval_hours, &p.interval_minutes, &p.interval_seconds)))
    return false;
  long_delay();
  progress_advance();

  auto& m = measurement_configuration;
  if (!ok(nv4817_get_config_meas(instr_id, &m.average_type, &m.average_count, &m.inductive, &m.continuous,
                                 &m.voltage_limit, &m.sequence, &m.speed)))
    return false;
  long_delay();
  progress_advance();
  if (!ok(nv4817_get_config_range(instr_id, &m.range))) return false;
  long_delay();
  if (!ok(nv4817_get_config_auto_range(instr_id, &m.auto_range_low, &m.auto_range_high))) return false;
  long_delay();
  if (!ok(nv4817_get_config_display_mode(instr_id, &m.display_mode, &m.reference_value, &m.resolution)))
    return false;
  long_delay();
  progress_advance();

  auto& a = state::access;
  if (!ok(nv4817_get_config_device_access(instr_id, &a.meas, &a.expr, &a.prin, &a.comp, &a.cont, &a.mem,
                                          &a.comm, &a.stat, &a.reg, &a.scal, &a.dat, &a.cal, &a.date,
                                          &a.fast, &a.lim_conf, &a.lim_eval, &a.env_conf, &a.env_eval,
                                          &a.manr)))
    return false;
  progress_advance();
  return true;
}

}  // namespace

bool read_device_areas(int instr_id) {
  return read_logger_and_comparator(instr_id) && read_temperature(instr_id) &&
         read_printer_measurement_access(instr_id);
}

int upload_current_state(int instr_id, int mode) {
  if (!require_session(instr_id)) return -1;
  begin_transfer();
  progress_set_label(TRANSFER_LABEL);
  progress_set_maximum(TRANSFER_FULL_MAXIMUM);
  progress_set_value(0);
  progress_show();
  bool held = true;
  if (mode == 1)
    held = read_logger_blocks_and_labels(instr_id, true);
  else
    progress_set_maximum(TRANSFER_PARTIAL_MAXIMUM);
  held = held && read_device_areas(instr_id);
  progress_remove();
  return held ? 0 : end_transfer_lost(instr_id, QString());
}

// ---- writing ---------------------------------------------------------------------

int ask_write_logger_settings() { return LG_ConfirmPopup("Frage :", LOGGER_QUESTION) == 1 ? 1 : 0; }

bool write_logger_blocks_and_labels(int instr_id) {
  // The driver turns blanks into underscores in the texts it is given; the
  // records keep that, as the meter does.
  for (int b = 0; b < LOGGER_BLOCKS; ++b) {
    if (!ok(nv4817_datalogger_clear_block(instr_id, b))) return false;
    short_delay();
    if (!ok(nv4817_set_datalogger_block_size(instr_id, b, datalog.block_size[b]))) return false;
    short_delay();
    if (!ok(nv4817_set_datalogger_name(instr_id, b, datalog.block_name[b]))) return false;
    short_delay();
    if (!ok(nv4817_set_datalogger_filter(instr_id, b, datalog.filter[b], datalog.every_nth[b],
                                         datalog.interval_hours[b], datalog.interval_minutes[b],
                                         datalog.interval_seconds[b], datalog.delta[b])))
      return false;
    short_delay();
    progress_set_value(b + 1);
  }
  for (int m = 0; m < MEMORY_COUNT; ++m) {
    if (!ok(nv4817_set_config_memory_label(instr_id, m, memory.label[m]))) return false;
    progress_advance();
    short_delay();
  }
  return true;
}

namespace {

bool write_logger_and_comparator(int instr_id) {
  char no_name[NV4817_NAME_SIZE] = "";
  if (!ok(nv4817_set_active_datalogger_block(instr_id, 0, datalog.active_block, no_name))) return false;
  long_delay();
  progress_advance();
  if (!ok(nv4817_set_datalogger_state(instr_id, datalog.state))) return false;
  progress_advance();
  long_delay();

  const auto& c = compare;
  if (!ok(nv4817_set_config_comparator_mode(instr_id, c.state, c.relative, c.fault_mode))) return false;
  progress_advance();
  long_delay();
  char command[40];
  std::snprintf(command, sizeof command, "CALC:LIM:COUN %d", static_cast<int>(c.limit_count));
  if (!ok(nv4817_send_scpi(instr_id, command))) return false;
  long_delay();
  const int limits = c.limit_count == 4
                         ? nv4817_set_config_4_limit_comparator(instr_id, c.limit[3], c.limit[2], c.limit[1], c.limit[0])
                         : nv4817_set_config_2_limit_comparator(instr_id, c.limit[2], c.limit[1]);
  if (!ok(limits)) return false;
  progress_advance();
  long_delay();

  if (!ok(nv4817_set_envelope_state(instr_id, env.state))) return false;
  progress_advance();
  return true;
}

bool write_temperature(int instr_id) {
  const auto& t = tempconf;
  if (!ok(nv4817_set_config_temp_compensation(instr_id, t.state, t.sensor, t.reference_temperature,
                                              t.manual_temperature)))
    return false;
  progress_advance();
  long_delay();
  for (int n = 1; n <= 10; ++n) {
    if (!ok(nv4817_set_config_temp_coefficient(instr_id, n, t.coefficient[n]))) return false;
    progress_advance();
    short_delay();
  }
  if (!ok(nv4817_set_config_scale_pt100(instr_id, t.pt100_scale[0], t.pt100_scale[1], t.pt100_scale[2])))
    return false;
  progress_advance();
  long_delay();
  if (!ok(nv4817_set_config_scale_ui_input(instr_id, 0, t.voltage_scale[0], t.voltage_scale[1],
                                           t.voltage_scale[2], t.voltage_scale[3])))
    return false;
  progress_advance();
  long_delay();
  if (!ok(nv4817_set_config_scale_ui_input(instr_id, 1, t.current_scale[0], t.current_scale[1],
                                           t.current_scale[2], t.current_scale[3])))
    return false;
  progress_advance();
  long_delay();
  if (!ok(nv4817_set_active_temp_coefficient(instr_id, t.active_coefficient))) return false;
  long_delay();
  return true;
}

bool write_printer_measurement_access(int instr_id) {
  // Starting the meter's printer is the operator's decision, never a file's.
  auto& p = print;
  p.state = 0;
  if (!ok(nv4817_set_config_printer_mode(instr_id, p.item_temperature, p.item_number, p.item_label,
                                         p.item_time, p.item_date, p.header_interval, p.label_text,
                                         p.interval_hours, p.interval_minutes, p.interval_seconds)))
    return false;
  long_delay();
  progress_advance();

  const auto& m = measurement_configuration;
  if (!ok(nv4817_set_config_meas(instr_id, m.average_type, m.average_count, m.inductive, m.continuous,
                                 m.voltage_limit, m.sequence, m.speed)))
    return false;
  long_delay();
  progress_advance();
  if (!ok(nv4817_set_config_range(instr_id, m.range))) return false;
  long_delay();
  if (!ok(nv4817_set_config_auto_range(instr_id, m.auto_range_low, m.auto_range_high))) return false;
  long_delay();
  if (!ok(nv4817_set_config_display_mode(instr_id, m.display_mode, m.reference_value, m.resolution)))
    return false;
  long_delay();
  progress_advance();

  const auto& a = state::access;
  if (!ok(nv4817_set_config_device_access(instr_id, a.meas, a.expr, a.prin, a.comp, a.cont, a.mem, a.comm,
                                          a.stat, a.reg, a.scal, a.dat, a.cal, a.date, a.fast, a.lim_conf,
                                          a.lim_eval, a.env_conf, a.env_eval, a.manr)))
    return false;
  long_delay();
  progress_advance();
  return true;
}

}  // namespace

bool write_device_areas(int instr_id) {
  return write_logger_and_comparator(instr_id) && write_temperature(instr_id) &&
         write_printer_measurement_access(instr_id);
}

int download_current_state(int instr_id) {
  if (!require_session(instr_id)) return -1;
  begin_transfer();
  progress_set_label(TRANSFER_LABEL);
  progress_set_maximum(TRANSFER_FULL_MAXIMUM);
  progress_set_value(0);
  progress_show();
  const bool held = (ask_write_logger_settings() ? write_logger_blocks_and_labels(instr_id)
                                                 // so the records agree with the meter
                                                 : read_logger_blocks_and_labels(instr_id, false)) &&
                    write_device_areas(instr_id);
  progress_remove();
  return held ? 0 : end_transfer_lost(instr_id, QString());
}

// ---- a failed line ------------------------------------------------------------------

bool transport_failure(int status) { return status >= 220 && status <= 237; }

void begin_transfer() { line_failure = 0; }

bool transfer_step(int status) {
  if (line_failure != 0) return false;
  if (!transport_failure(status)) return true;
  line_failure = status;
  return false;
}

int transfer_failure() { return line_failure; }

int end_transfer_lost(int instr_id, const QString& consequence) {
  const int status = line_failure != 0 ? line_failure : NV4817_ERR_READ;
  const Progress& p = progress();
  QString where = QString::fromUtf8("%1: abgebrochen bei Schritt %2 von %3.")
                      .arg(ui::from_latin1(p.label.c_str()))
                      .arg(p.value)
                      .arg(p.maximum);
  if (!consequence.isEmpty()) where += QStringLiteral("\n") + consequence;
  report_session_lost(instr_id, status, where);
  line_failure = 0;
  return status;
}
