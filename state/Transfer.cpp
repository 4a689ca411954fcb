#include "Transfer.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GLOB.h"
#include "Limits.h"
#include "MeterCopy.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Session.h"
#include "StatusLine.h"
#include "TransferStop.h"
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
  bool frame_due = false;
};

// Drawing the popup costs about a millisecond, a share of the transfer that
// the wire does not pay; ten frames a second show the progress, and take
// "Abbrechen" within a tenth of a second. A frame is drawn at the start of
// the next pause, inside it, unless no pause comes for a while.
constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};
constexpr std::chrono::milliseconds LONGEST_WAIT_FOR_PAUSE{300};

Progress& progress() {
  static Progress p;
  return p;
}

bool panel_loaded() { return upload_current_state_panel > 0 && ui::panel_exists(upload_current_state_panel); }

// The whole of a long job, for the line under the popup's own progress.
struct Overall {
  bool active = false;
  QString unit;
  int units = 0;
  int part = 0;
  double planned_per_unit = 0.0;
  double tail = 0.0;
  std::chrono::steady_clock::time_point start{}, part_start{};
  std::vector<double> part_seconds;   // measured, part by part
};

Overall& overall() {
  static Overall o;
  return o;
}

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Seconds one part takes: the first part of a backup also reads the logger
// blocks and labels, so the parts after it are the better measure.
double seconds_per_part(const Overall& o) {
  const auto& done = o.part_seconds;
  if (done.size() >= 2) {
    double sum = 0.0;
    for (std::size_t i = 1; i < done.size(); ++i) sum += done[i];
    return sum / static_cast<double>(done.size() - 1);
  }
  return done.empty() ? o.planned_per_unit : done[0];
}

double seconds_left() {
  const Overall& o = overall();
  const Progress& p = progress();
  const double step_share = p.maximum > 0 ? std::clamp(static_cast<double>(p.value) / p.maximum, 0.0, 1.0) : 0.0;
  if (o.units == 0) {
    if (p.value <= 0) return o.planned_per_unit + o.tail;
    const double elapsed = seconds_between(o.start, std::chrono::steady_clock::now());
    return elapsed / step_share * (1.0 - step_share) + o.tail;
  }
  const double parts_left = std::max(0.0, o.units - o.part - (o.part < o.units ? step_share : 0.0));
  return parts_left * seconds_per_part(o) + o.tail;
}

QString time_left_text(double seconds) {
  const int whole = std::max(1, static_cast<int>(std::ceil(seconds)));
  if (whole < 60) return QStringLiteral("noch etwa %1 s").arg(whole);
  return QStringLiteral("noch etwa %1 min %2 s").arg(whole / 60).arg(whole % 60);
}

void show_overall() {
  if (!panel_loaded()) return;
  const Overall& o = overall();
  ui::set_visible(upload_current_state_panel, "OVERALL", o.units > 0);
  if (o.units > 0) {
    ui::set_min_max(upload_current_state_panel, "OVERALL", 0, o.units);
    ui::set_int(upload_current_state_panel, "OVERALL", std::min(o.part, o.units));
  }
  if (!transfer_stop::requested()) ui::set_text(upload_current_state_panel, "TIME_LEFT", overall_text());
}

// A progress bar repaints itself at once when its value changes, which costs
// half a millisecond at every message; so the bar takes its value only when
// a frame is drawn. The slide stays full when a transfer takes more steps
// than its maximum.
void show_steps() {
  const Progress& p = progress();
  ui::set_int(upload_current_state_panel, "PROGRESS", std::min(p.value, p.maximum));
}

bool popup_up() { return panel_loaded() && ui::panel_visible(upload_current_state_panel); }

void draw_frame() {
  Progress& p = progress();
  p.drawn = std::chrono::steady_clock::now();
  p.frame_due = false;
  show_steps();
  show_overall();
  ui::process_events_for(upload_current_state_panel, "CANCEL");
}

void draw_due_frame() {
  if (progress().frame_due && popup_up()) draw_frame();
}

// The popup is modal and the transfer blocks the event loop, so changes are
// drawn by the transfer or not at all: a new label at once, the steps at a
// steady rate. The stop button is the one control that takes input meanwhile.
void progress_changed(bool at_once = false) {
  Progress& p = progress();
  if (p.listener) p.listener(p.label.c_str(), p.value, p.maximum);
  if (!popup_up()) return;
  const auto since = std::chrono::steady_clock::now() - p.drawn;
  if (at_once || since >= LONGEST_WAIT_FOR_PAUSE) draw_frame();
  else if (since >= REDRAW_INTERVAL) p.frame_due = true;
}

// "Abbrechen": taken at the next pause between two messages.
int CB_TransferCancel(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  transfer_stop::request();
  ui::set_dimmed(panel, "CANCEL", true);
  ui::set_text(panel, "TIME_LEFT", QString::fromUtf8("Wird nach der laufenden Meldung abgebrochen …"));
  ui::process_draw_events();
  return 0;
}

// The status that ended the running transfer, 0 while the line holds.
int line_failure = 0;
// The operator's stop was taken; what a write had finished by then.
bool stopped = false;
// Written areas, numbered ones (blocks, labels, coefficients) as a range.
struct WrittenArea {
  QString name;
  int first = -1, last = -1;
};
std::vector<WrittenArea> areas_written;

// What the meter refused in the running transfer, and the memory of a
// backup or restore it belongs to.
std::vector<TransferRefusal> refusals;
int refusal_memory = -1;

QString area_name(const char* utf8, int number) {
  const QString name = QString::fromUtf8(utf8);
  return number >= 0 ? QStringLiteral("%1 %2").arg(name).arg(number) : name;
}

// An area is written whole: noted, and the place where a stop is taken.
// Refusals among its commands take its name now.
bool area_done(const char* utf8, int number = -1) {
  const QString name = QString::fromUtf8(utf8);
  if (number >= 0 && !areas_written.empty() && areas_written.back().name == name)
    areas_written.back().last = number;
  else
    areas_written.push_back({name, number, number});
  for (auto r = refusals.rbegin(); r != refusals.rend() && r->area.isEmpty(); ++r) r->area = area_name(utf8, number);
  return transfer_safe_point();
}

void short_delay() { Delay(TRANSFER_SHORT_DELAY); }
void long_delay() { Delay(TRANSFER_LONG_DELAY); }

// One read of `record`: the driver fills a copy, field by field as the
// answers come, and the record takes it only when every answer came, so a
// refused read leaves no stand-in (a 0, half a text) in a field. A refusal
// of a working meter is asked once more; refused again, it is noted and the
// transfer goes on with the field as it was. Reads stop before any message:
// what was read is kept. False once the line failed or the operator stopped.
template <class Record, class Operation>
bool read_into(Record& record, const char* area, int number, Operation operation) {
  for (int asked = 1;; ++asked) {
    if (!transfer_safe_point()) return false;
    Record answer = record;
    const int status = operation(answer);
    if (!transfer_step(status)) return false;
    if (status == 0) {
      record = answer;
      return true;
    }
    if (asked == 2) {
      note_refusal(area_name(area, number), status);
      return true;
    }
    short_delay();
  }
}
template <class Record, class Operation>
bool read_into(Record& record, const char* area, Operation operation) {
  return read_into(record, area, -1, operation);
}

// Writes stop only between two areas (area_done), so each area is written
// whole or not at all and the operator can be told which ones were. A
// command the meter refuses is not sent again: noted, named by its area
// when that is done.
template <class Operation>
bool sent(Operation operation) {
  if (line_failure != 0 || stopped) return false;
  const int status = operation();
  if (!transfer_step(status)) return false;
  if (status != 0) note_refusal(QString(), status);
  return true;
}

// The same for a setting a lost meter is given again: the meter's copy takes
// it once the meter answered or acknowledged it.
template <class Record, class Operation>
bool read_into(Record& record, const char* area, MeterArea copy, Operation operation) {
  const std::size_t refused = refusals.size();
  const bool going = read_into(record, area, -1, operation);
  if (going && refusals.size() == refused) state::meter_copy_take(copy);
  return going;
}
template <class Operation>
bool sent(Operation operation, MeterArea copy) {
  const std::size_t refused = refusals.size();
  const bool going = sent(operation);
  if (going && refusals.size() == refused) state::meter_copy_take(copy);
  return going;
}

// The integer answer of a plain query; an answer without a number is one
// the meter cannot have meant.
int ask_int(int instr_id, const char* query, std::int32_t* out) {
  char answer[NV4817_ANSWER_SIZE] = "";
  int value = 0;
  const int status = nv4817_receive_scpi(instr_id, query, answer);
  if (status != 0) return status;
  if (!nv4817_leading_int(answer, &value)) return NV4817_ERR_BAD_ANSWER;
  *out = value;
  return 0;
}

const char ENVELOPE_CLEARED[] = "ENVELOPE CLEARED";
const char CLEARED_TEXT[] = "Gel\xF6scht";   // Latin-1

// Areas as a write names them; a read names what it was refused by them.
const char SCALES_AREA[] = "Skalierung und gewählter Koeffizient";

const char TRANSFER_LABEL[] = "\xDC" "bertragen der geladenen Einstellungen";   // Latin-1

const char LOGGER_QUESTION[] =
    "Sollen s\xE4mtliche Datalogger Einstellungen und die Messprogrammnamen auch "
    "\xFC" "bertragen werden?\n\nAchtung : Der Datenlogger wird dann gel\xF6scht!";

bool read_limits(int instr_id) {
  const char area[] = "Komparator";
  if (compare.limit_count == 4) {
    if (!read_into(compare, area, [&](compare_record& c) {
          return nv4817_get_config_4_limit_comparator(instr_id, &c.limit[3], &c.limit[2], &c.limit[1], &c.limit[0]);
        }))
      return false;
    long_delay();
    if (!read_into(compare, area, [&](compare_record& c) {
          return nv4817_comparator_4_limit_report(instr_id, &c.counts[4], &c.counts[3], &c.counts[2], &c.counts[1],
                                                  &c.counts[0]);
        }))
      return false;
    long_delay();
    return true;
  }
  if (!read_into(compare, area, [&](compare_record& c) {
        const int status = nv4817_get_config_2_limit_comparator(instr_id, &c.limit[2], &c.limit[1]);
        // The outer limits mean nothing in 2-limit mode; these keep the
        // comparator dialog's order rule satisfied when 4 limits are chosen there.
        c.limit[3] = 50.0;
        c.limit[0] = 190.0;
        return status;
      }))
    return false;
  long_delay();
  return read_into(compare, area, [&](compare_record& c) {
    return nv4817_comparator_2_limit_report(instr_id, &c.counts[3], &c.counts[2], &c.counts[1]);
  });
}

// The texts are formatted from the meter's answer only: formatting the
// shown text again would change it with every failed read.
bool read_envelope_report(int instr_id) {
  if (!read_into(env, "Hüllkurve", [&](env_record& e) {
        char fields[3][NV4817_ANSWER_SIZE] = {"", "", ""};
        const int status = nv4817_envelope_read_report(instr_id, fields[0], fields[1], fields[2]);
        if (status != 0) return status;
        if (std::strcmp(fields[0], ENVELOPE_CLEARED) == 0) {
          set_record_text(e.report_field1, CLEARED_TEXT);
          set_record_text(e.report_field2, CLEARED_TEXT);
          set_record_text(e.report_field3, CLEARED_TEXT);
          return 0;
        }
        set_record_text(e.report_field1, fields[0]);
        set_record_text(e.report_field2, fields[1]);
        set_record_text(e.report_field3, fields[2]);
        format_for_display(e.report_field1);
        format_for_display(e.report_field2);
        format_for_display(e.report_field3);
        return 0;
      }))
    return false;
  long_delay();
  progress_advance();
  return true;
}

// The meter names the selected coefficient by its value; the record keeps its
// number. With equal values the highest number wins, without a match the
// record keeps its number.
bool read_active_coefficient(int instr_id) {
  if (!read_into(tempconf, SCALES_AREA, [&](tempconf_record& t) {
        int selection = 0;
        const int status = nv4817_get_active_temp_coefficient(instr_id, &selection);
        if (status != 0) return status;
        for (int n = 1; n <= 10; ++n)
          if (t.coefficient[n] == selection) t.active_coefficient = n;
        return 0;
      }))
    return false;
  long_delay();
  progress_advance();
  return true;
}

}  // namespace

// ---- progress popup ---------------------------------------------------------------

int load_upload_current_state_panel() {
  if (panel_loaded()) return upload_current_state_panel;
  const int panel = ui::load_panel(0, "UPLOAD");
  if (panel <= 0) return panel;
  upload_current_state_panel = panel;
  ui::bind(panel, "CANCEL", CB_TransferCancel);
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
  // A stage starting over (the next memory under its new label) shows its
  // empty slide at once, not the last one's full slide until a frame is due.
  const bool restart = value < progress().value;
  progress().value = value;
  if (restart && popup_up()) show_steps();
  progress_changed();
}

void progress_advance() { progress_set_value(progress().value + 1); }

void progress_show() {
  if (!panel_loaded()) return;
  ui::set_dimmed(upload_current_state_panel, "CANCEL", false);
  show_steps();
  show_overall();
  ui::display_popup(upload_current_state_panel);
  ui::process_draw_events();
  set_pause_work(draw_due_frame);
  // "Abbrechen" also ends a wait on a silent meter; nothing else takes input.
  ui::set_wait_stop(upload_current_state_panel, "CANCEL", [] { transfer_stop::request(); }, true);
}

void progress_remove() {
  set_pause_work(nullptr);
  progress().frame_due = false;
  if (!panel_loaded()) return;
  ui::clear_wait_stop(upload_current_state_panel, "CANCEL");
  show_steps();
  ui::remove_popup(upload_current_state_panel);
  ui::process_draw_events();
}

void set_progress_listener(ProgressListener listener) { progress().listener = std::move(listener); }

// ---- the whole of a long job ----------------------------------------------------------

void overall_begin(const QString& unit, int units, double planned_per_unit, double tail) {
  Overall& o = overall();
  o = Overall{};
  o.active = true;
  o.unit = unit;
  o.units = std::max(units, 0);
  o.planned_per_unit = planned_per_unit;
  o.tail = tail;
  o.start = o.part_start = std::chrono::steady_clock::now();
  show_overall();
}

void overall_part(int n) {
  Overall& o = overall();
  if (!o.active) return;
  const auto now = std::chrono::steady_clock::now();
  if (n > o.part) o.part_seconds.push_back(seconds_between(o.part_start, now));
  o.part = n;
  o.part_start = now;
  show_overall();
}

void overall_end() {
  overall() = Overall{};
  if (panel_loaded()) ui::set_text(upload_current_state_panel, "TIME_LEFT", QString());
}

QString overall_text() {
  const Overall& o = overall();
  if (!o.active) return QString();
  const QString left = time_left_text(seconds_left());
  if (o.units == 0) return left;
  return QStringLiteral("%1 %2 von %3 – %4").arg(o.unit).arg(std::min(o.part + 1, o.units)).arg(o.units).arg(left);
}

int overall_value() { return overall().part; }
int overall_units() { return overall().units; }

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
  // The free memory is the total less every block, from a total the meter
  // gave only.
  std::int32_t free_memory = 20000;
  bool total_given = true;
  if (device.new_version) {
    const std::size_t refused_before = refusals.size();
    if (!read_into(free_memory, "Datenlogger",
                   [&](std::int32_t& total) { return ask_int(instr_id, "DAT:SIZE?", &total); }))
      return false;
    total_given = refusals.size() == refused_before;
    long_delay();
  }

  const char block[] = "Datenlogger-Block";
  for (int b = 0; b < LOGGER_BLOCKS; ++b) {
    if (!read_into(datalog, block, b, [&](datalog_record& d) {
          return nv4817_get_datalogger_block_size(instr_id, b, &d.block_size[b]);
        }))
      return false;
    short_delay();
    if (!read_into(datalog, block, b,
                   [&](datalog_record& d) { return nv4817_get_datalogger_name(instr_id, b, d.block_name[b]); }))
      return false;
    short_delay();
    if (!read_into(datalog, block, b, [&](datalog_record& d) {
          return nv4817_get_datalogger_filter(instr_id, b, &d.filter[b], &d.every_nth[b], &d.interval_hours[b],
                                              &d.interval_minutes[b], &d.interval_seconds[b], &d.delta[b]);
        }))
      return false;
    short_delay();
    free_memory = memory_left(free_memory, datalog.block_size[b]);
    progress_advance();
  }
  if (total_given) datalog.free_memory = free_memory;

  const auto start = std::chrono::steady_clock::now();
  for (int m = 0; m < MEMORY_COUNT; ++m) {
    if (!read_into(memory, "Name von Gerätespeicher", m,
                   [&](memory_record& r) { return nv4817_get_config_memory_label(instr_id, m, r.label[m]); }))
      return false;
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
  const char logger[] = "Datenlogger";
  if (!read_into(datalog, logger, MeterArea::LoggerBlock,
                 [&](datalog_record& d) { return nv4817_get_active_datalogger_block(instr_id, &d.active_block); }))
    return false;
  progress_advance();
  long_delay();
  if (!read_into(datalog, logger, MeterArea::LoggerState, [&](datalog_record& d) {
        return nv4817_get_datalogger_state(instr_id, &d.state);
      }))
    return false;
  progress_advance();
  long_delay();

  const char comparator[] = "Komparator";
  if (!read_into(compare, comparator, MeterArea::ComparatorMode, [&](compare_record& c) {
        return nv4817_get_config_comparator_mode(instr_id, &c.state, &c.relative, &c.fault_mode);
      }))
    return false;
  long_delay();
  progress_advance();
  // The count and the limits are one setting: known only when both came.
  const std::size_t refused = refusals.size();
  if (!read_into(compare, comparator,
                 [&](compare_record& c) { return ask_int(instr_id, "CALC:LIM:COUN?", &c.limit_count); }))
    return false;
  long_delay();
  if (!read_limits(instr_id)) return false;
  if (refusals.size() == refused) state::meter_copy_take(MeterArea::Limits);
  format_limit_for_display();
  progress_advance();

  if (!read_into(env, "Hüllkurve", MeterArea::Envelope, [&](env_record& e) {
        return nv4817_get_envelope_state(instr_id, &e.state);
      }))
    return false;
  long_delay();
  progress_advance();
  return read_envelope_report(instr_id);
}

bool read_temperature(int instr_id) {
  if (!read_into(tempconf, "Temperaturkompensation", MeterArea::Temperature, [&](tempconf_record& t) {
        return nv4817_get_config_temp_compensation(instr_id, &t.state, &t.sensor, &t.reference_temperature,
                                                   &t.manual_temperature);
      }))
    return false;
  long_delay();
  progress_advance();
  for (int n = 1; n <= 10; ++n) {
    if (!read_into(tempconf, "Temperaturkoeffizient", n, [&](tempconf_record& t) {
          return nv4817_get_config_temp_coefficient(instr_id, n, &t.coefficient[n]);
        }))
      return false;
    progress_advance();
    short_delay();
  }
  if (!read_into(tempconf, SCALES_AREA, [&](tempconf_record& t) {
        return nv4817_get_config_scale_pt100(instr_id, &t.pt100_scale[0], &t.pt100_scale[1], &t.pt100_scale[2]);
      }))
    return false;
  progress_advance();
  long_delay();
  if (!read_into(tempconf, SCALES_AREA, [&](tempconf_record& t) {
        return nv4817_get_config_scale_ui_input(instr_id, 0, &t.voltage_scale[0], &t.voltage_scale[1],
                                                &t.voltage_scale[2], &t.voltage_scale[3]);
      }))
    return false;
  long_delay();
  progress_advance();
  if (!read_into(tempconf, SCALES_AREA, [&](tempconf_record& t) {
        return nv4817_get_config_scale_ui_input(instr_id, 1, &t.current_scale[0], &t.current_scale[1],
                                                &t.current_scale[2], &t.current_scale[3]);
      }))
    return false;
  long_delay();
  progress_advance();
  return read_active_coefficient(instr_id);
}

bool read_printer_measurement_access(int instr_id) {
  // The printer's run state is not a setting to restore: it stays off here.
  print.state = 0;
  if (!read_into(print, "Drucker", [&](print_record& p) {
        return nv4817_get_config_printer_mode(instr_id, &p.item_temperature, &p.item_number, &p.item_label,
                                              &p.item_time, &p.item_date, &p.header_interval, p.label_text,
                                              &p.interval_hours, &p.interval_minutes, &p.interval_seconds);
      }))
    return false;
  long_delay();
  progress_advance();

  const char measurement[] = "Messeinstellungen";
  auto& m = measurement_configuration;
  if (!read_into(m, measurement, MeterArea::Measuring, [&](measurement_configuration_record& r) {
        return nv4817_get_config_meas(instr_id, &r.average_type, &r.average_count, &r.inductive, &r.continuous,
                                      &r.voltage_limit, &r.sequence, &r.speed);
      }))
    return false;
  long_delay();
  progress_advance();
  if (!read_into(m, measurement, MeterArea::Range,
                 [&](measurement_configuration_record& r) { return nv4817_get_config_range(instr_id, &r.range); }))
    return false;
  long_delay();
  if (!read_into(m, measurement, MeterArea::AutoRange, [&](measurement_configuration_record& r) {
        return nv4817_get_config_auto_range(instr_id, &r.auto_range_low, &r.auto_range_high);
      }))
    return false;
  long_delay();
  if (!read_into(m, measurement, MeterArea::Display, [&](measurement_configuration_record& r) {
        return nv4817_get_config_display_mode(instr_id, &r.display_mode, &r.reference_value, &r.resolution);
      }))
    return false;
  long_delay();
  progress_advance();

  if (!read_into(state::access, "Tastensperren", [&](access_record& a) {
        return nv4817_get_config_device_access(instr_id, &a.meas, &a.expr, &a.prin, &a.comp, &a.cont, &a.mem,
                                               &a.comm, &a.stat, &a.reg, &a.scal, &a.dat, &a.cal, &a.date, &a.fast,
                                               &a.lim_conf, &a.lim_eval, &a.env_conf, &a.env_eval, &a.manr);
      }))
    return false;
  progress_advance();
  return true;
}

}  // namespace

bool read_device_areas(int instr_id) {
  return read_logger_and_comparator(instr_id) && read_temperature(instr_id) &&
         read_printer_measurement_access(instr_id);
}

bool read_whole_state(int instr_id, bool with_logger) {
  if (!with_logger) progress_set_maximum(TRANSFER_PARTIAL_MAXIMUM);
  return (!with_logger || read_logger_blocks_and_labels(instr_id, true)) && read_device_areas(instr_id);
}

namespace {

// Both directions start alike: a working line, and the popup from nought.
void open_transfer() {
  begin_transfer();
  progress_set_label(TRANSFER_LABEL);
  progress_set_maximum(TRANSFER_FULL_MAXIMUM);
  progress_set_value(0);
  progress_show();
}

}  // namespace

int upload_current_state(int instr_id, int mode) {
  if (!require_session(instr_id)) return -1;
  const auto start = std::chrono::steady_clock::now();
  // Within a backup or restore the job's own line goes on and says the word.
  const bool own_job = !overall().active;
  if (own_job) overall_begin(QString(), 0, transfer_planned_seconds(mode == 1));
  open_transfer();
  const bool held = read_whole_state(instr_id, mode == 1);
  progress_remove();
  if (own_job) overall_end();
  if (held && transfer_refused()) {
    ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                      QString::fromUtf8("Das Gerät hat beim Lesen der Einstellungen Meldungen abgewiesen, auch beim "
                                        "zweiten Fragen:\n") +
                          refusals_text() +
                          QString::fromUtf8("\nDiese Einstellungen zeigt das Programm, wie sie vorher waren."));
    say_status_line(QString::fromUtf8("Einstellungen nicht vollständig aus dem Gerät gelesen: %1 abgewiesen")
                        .arg(transfer_refusals().size()));
    return TRANSFER_REFUSED;
  }
  if (held) {
    if (own_job)
      say_status_line(QString::fromUtf8("Einstellungen aus dem Gerät gelesen (%1 s)").arg(seconds_since(start)));
    return 0;
  }
  if (!transfer_stopped()) return end_transfer_lost(instr_id, QString());
  // What was read is kept; the rest of the records is as before.
  say_status_line(QString::fromUtf8("Lesen der Einstellungen abgebrochen bei Schritt %1 von %2: die Einstellungen "
                                    "im Programm sind nur zum Teil die des Geräts")
                      .arg(progress().value)
                      .arg(progress().maximum));
  return TRANSFER_STOPPED;
}

// ---- writing ---------------------------------------------------------------------

int ask_write_logger_settings() { return LG_ConfirmPopup("Frage :", LOGGER_QUESTION) == 1 ? 1 : 0; }

bool write_logger_blocks_and_labels(int instr_id) {
  // The driver turns blanks into underscores in the texts it is given; the
  // records keep that, as the meter does.
  for (int b = 0; b < LOGGER_BLOCKS; ++b) {
    if (!sent([&] { return nv4817_datalogger_clear_block(instr_id, b); })) return false;
    short_delay();
    if (!sent([&] { return nv4817_set_datalogger_block_size(instr_id, b, datalog.block_size[b]); })) return false;
    short_delay();
    if (!sent([&] { return nv4817_set_datalogger_name(instr_id, b, datalog.block_name[b]); })) return false;
    short_delay();
    if (!sent([&] { return nv4817_set_datalogger_filter(instr_id, b, datalog.filter[b], datalog.every_nth[b],
                                         datalog.interval_hours[b], datalog.interval_minutes[b],
                                         datalog.interval_seconds[b], datalog.delta[b]); }))
      return false;
    short_delay();
    progress_set_value(b + 1);
    if (!area_done("Datenlogger-Block", b)) return false;
  }
  for (int m = 0; m < MEMORY_COUNT; ++m) {
    if (!sent([&] { return nv4817_set_config_memory_label(instr_id, m, memory.label[m]); })) return false;
    progress_advance();
    short_delay();
    if (!area_done("Name von Gerätespeicher", m)) return false;
  }
  return true;
}

namespace {

bool write_logger_and_comparator(int instr_id) {
  char no_name[NV4817_NAME_SIZE] = "";
  if (!sent([&] { return nv4817_set_active_datalogger_block(instr_id, 0, datalog.active_block, no_name); },
            MeterArea::LoggerBlock))
    return false;
  long_delay();
  progress_advance();
  if (!sent([&] { return nv4817_set_datalogger_state(instr_id, datalog.state); }, MeterArea::LoggerState)) return false;
  progress_advance();
  long_delay();
  if (!area_done("Datenlogger")) return false;

  const auto& c = compare;
  if (!sent([&] { return nv4817_set_config_comparator_mode(instr_id, c.state, c.relative, c.fault_mode); },
            MeterArea::ComparatorMode))
    return false;
  progress_advance();
  long_delay();
  char command[40];
  std::snprintf(command, sizeof command, "CALC:LIM:COUN %d", static_cast<int>(c.limit_count));
  if (!sent([&] { return nv4817_send_scpi(instr_id, command); })) return false;
  long_delay();
  if (!sent([&] {
        return c.limit_count == 4
                   ? nv4817_set_config_4_limit_comparator(instr_id, c.limit[3], c.limit[2], c.limit[1], c.limit[0])
                   : nv4817_set_config_2_limit_comparator(instr_id, c.limit[2], c.limit[1]);
      }, MeterArea::Limits))
    return false;
  progress_advance();
  long_delay();
  if (!area_done("Komparator")) return false;

  if (!sent([&] { return nv4817_set_envelope_state(instr_id, env.state); }, MeterArea::Envelope)) return false;
  progress_advance();
  return area_done("Hüllkurve");
}

bool write_temperature(int instr_id) {
  const auto& t = tempconf;
  if (!sent([&] { return nv4817_set_config_temp_compensation(instr_id, t.state, t.sensor, t.reference_temperature,
                                              t.manual_temperature); }, MeterArea::Temperature))
    return false;
  progress_advance();
  long_delay();
  if (!area_done("Temperaturkompensation")) return false;
  for (int n = 1; n <= 10; ++n) {
    if (!sent([&] { return nv4817_set_config_temp_coefficient(instr_id, n, t.coefficient[n]); })) return false;
    progress_advance();
    short_delay();
    if (!area_done("Temperaturkoeffizient", n)) return false;
  }
  if (!sent([&] { return nv4817_set_config_scale_pt100(instr_id, t.pt100_scale[0], t.pt100_scale[1], t.pt100_scale[2]); }))
    return false;
  progress_advance();
  long_delay();
  if (!sent([&] { return nv4817_set_config_scale_ui_input(instr_id, 0, t.voltage_scale[0], t.voltage_scale[1],
                                           t.voltage_scale[2], t.voltage_scale[3]); }))
    return false;
  progress_advance();
  long_delay();
  if (!sent([&] { return nv4817_set_config_scale_ui_input(instr_id, 1, t.current_scale[0], t.current_scale[1],
                                           t.current_scale[2], t.current_scale[3]); }))
    return false;
  progress_advance();
  long_delay();
  if (!sent([&] { return nv4817_set_active_temp_coefficient(instr_id, t.active_coefficient); })) return false;
  long_delay();
  return area_done(SCALES_AREA);
}

bool write_printer_measurement_access(int instr_id) {
  // Starting the meter's printer is the operator's decision, never a file's.
  auto& p = print;
  p.state = 0;
  if (!sent([&] { return nv4817_set_config_printer_mode(instr_id, p.item_temperature, p.item_number, p.item_label,
                                         p.item_time, p.item_date, p.header_interval, p.label_text,
                                         p.interval_hours, p.interval_minutes, p.interval_seconds); }))
    return false;
  long_delay();
  progress_advance();
  if (!area_done("Drucker")) return false;

  const auto& m = measurement_configuration;
  if (!sent([&] { return nv4817_set_config_meas(instr_id, m.average_type, m.average_count, m.inductive, m.continuous,
                                 m.voltage_limit, m.sequence, m.speed); }, MeterArea::Measuring))
    return false;
  long_delay();
  progress_advance();
  if (!sent([&] { return nv4817_set_config_range(instr_id, m.range); }, MeterArea::Range)) return false;
  long_delay();
  if (!sent([&] { return nv4817_set_config_auto_range(instr_id, m.auto_range_low, m.auto_range_high); },
            MeterArea::AutoRange))
    return false;
  long_delay();
  if (!sent([&] { return nv4817_set_config_display_mode(instr_id, m.display_mode, m.reference_value, m.resolution); },
            MeterArea::Display))
    return false;
  long_delay();
  progress_advance();
  if (!area_done("Messeinstellungen")) return false;

  const auto& a = state::access;
  if (!sent([&] { return nv4817_set_config_device_access(instr_id, a.meas, a.expr, a.prin, a.comp, a.cont, a.mem, a.comm,
                                          a.stat, a.reg, a.scal, a.dat, a.cal, a.date, a.fast, a.lim_conf,
                                          a.lim_eval, a.env_conf, a.env_eval, a.manr); }))
    return false;
  long_delay();
  progress_advance();
  return area_done("Tastensperren");
}

}  // namespace

bool write_device_areas(int instr_id) {
  return write_logger_and_comparator(instr_id) && write_temperature(instr_id) &&
         write_printer_measurement_access(instr_id);
}

bool write_whole_state(int instr_id, bool with_logger) {
  return (with_logger ? write_logger_blocks_and_labels(instr_id)
                      // so the records agree with the meter
                      : read_logger_blocks_and_labels(instr_id, false)) &&
         write_device_areas(instr_id);
}

int download_current_state(int instr_id) {
  if (!require_session(instr_id)) return -1;
  const auto start = std::chrono::steady_clock::now();
  overall_begin(QString(), 0, transfer_planned_seconds(true));
  open_transfer();
  const bool held = write_whole_state(instr_id, ask_write_logger_settings() != 0);
  progress_remove();
  overall_end();
  if (held && transfer_refused()) {
    const int refused = static_cast<int>(transfer_refusals().size());
    offer_read_back(instr_id, refused_write_text(QString::fromUtf8("Die Konfiguration wurde nicht vollständig in das "
                                                                   "Gerät geschrieben.")));
    say_status_line(QString::fromUtf8("Konfiguration nicht vollständig in das Gerät geschrieben: %1 abgewiesen")
                        .arg(refused));
    return TRANSFER_REFUSED;
  }
  if (held) {
    say_status_line(QString::fromUtf8("Konfiguration in das Gerät übertragen (%1 s)").arg(seconds_since(start)));
    return 0;
  }
  if (!transfer_stopped()) return end_transfer_lost(instr_id, QString());
  offer_read_back(instr_id, stopped_write_text(QString::fromUtf8("Die Übertragung der Konfiguration wurde abgebrochen.")));
  say_status_line(QString::fromUtf8("Übertragung der Konfiguration abgebrochen"));
  return TRANSFER_STOPPED;
}

// ---- a failed line ------------------------------------------------------------------

bool transport_failure(int status) { return status >= 220 && status <= 237; }

void begin_transfer() {
  line_failure = 0;
  stopped = false;
  areas_written.clear();
  refusals.clear();
  refusal_memory = -1;
  transfer_stop::clear();
}

bool transfer_step(int status) {
  if (line_failure != 0 || stopped) return false;
  if (transport_failure(status)) {
    line_failure = status;
    return false;
  }
  return true;
}

bool transfer_safe_point() {
  if (line_failure != 0 || stopped) return false;
  transfer_stop::passed_safe_point();
  if (!transfer_stop::requested()) return true;
  stopped = true;
  return false;
}

bool transfer_stopped() { return stopped; }

QStringList written_areas() {
  QStringList names;
  for (const WrittenArea& a : areas_written) {
    if (a.first < 0) names << a.name;
    else if (a.first == a.last) names << QStringLiteral("%1 %2").arg(a.name).arg(a.first);
    else names << QStringLiteral("%1 %2 bis %3").arg(a.name).arg(a.first).arg(a.last);
  }
  return names;
}

void begin_written_areas() { areas_written.clear(); }

namespace {

// The end of a write's word: what the meter refused, if anything, and that
// it now holds old and new settings.
QString refused_and_mixed() {
  const QString refused =
      transfer_refused() ? QString::fromUtf8("\nDas Gerät hat abgewiesen:\n") + refusals_text() : QString();
  return refused + QString::fromUtf8("\nDas Gerät enthält jetzt eine Mischung aus alten und neuen Einstellungen.");
}

}  // namespace

QString stopped_write_text(const QString& head) {
  const QStringList areas = written_areas();
  if (areas.isEmpty()) return head + QString::fromUtf8("\nIn das Gerät wurde noch nichts geschrieben.");
  return head + QString::fromUtf8("\nBereits geschrieben: ") + areas.join(QStringLiteral(", ")) + QStringLiteral(".") +
         refused_and_mixed();
}

double transfer_planned_seconds(bool with_logger) {
  // A message with its answer and handshakes on a 38400 baud line.
  constexpr double kMessage = 0.008;
  double seconds = 10 * TRANSFER_SHORT_DELAY + 18 * TRANSFER_LONG_DELAY + 27 * kMessage;
  if (with_logger) seconds += 129 * TRANSFER_SHORT_DELAY + TRANSFER_LONG_DELAY + 130 * kMessage;
  return seconds;
}

// Line breaks stay: ui::to_latin1 would make them blanks.
int offer_read_back(int instr_id, const QString& what) {
  const QString question =
      what + QString::fromUtf8("\n\nSollen die Einstellungen jetzt aus dem Gerät gelesen werden, damit das "
                               "Programm zeigt, was das Gerät enthält?");
  if (LG_ConfirmPopup("Frage :", question.toLatin1().constData()) != 1) return 0;
  ui::set_busy(true);
  const int status = upload_current_state(instr_id, 1);
  ui::set_busy(false);
  return status == 0 ? 1 : 0;
}

int transfer_failure() { return line_failure; }

// ---- refused by the meter ------------------------------------------------------------

void note_refusal(const QString& area, int status) {
  refusals.push_back({area, refusal_memory, QString::fromLatin1(nv4817_last_message()), status});
}

void set_refusal_memory(int n) { refusal_memory = n; }

const std::vector<TransferRefusal>& transfer_refusals() { return refusals; }

bool transfer_refused() { return !refusals.empty(); }

namespace {

QString refusal_reason(int status) {
  switch (status) {
    case NV4817_ERR_NAK: return QString::fromUtf8("abgewiesen, NAK");
    case NV4817_ERR_EOT: return QString::fromUtf8("ohne Antwort, EOT");
    case NV4817_ERR_BAD_ANSWER: return QString::fromUtf8("unverständliche Antwort");
    case NV4817_ERR_LIMITS_NOT_ACK: return QString::fromUtf8("Grenzwerte nicht bestätigt");
    default: break;
  }
  return status < 0 ? QString::fromUtf8("Wert außerhalb des Bereichs, nicht gesendet, Status %1").arg(status)
                    : QString::fromUtf8("Status %1").arg(status);
}

// Enough to find them; a meter that refuses everything would fill a screen.
// The texts stay within Latin-1: the questions that show them take no more.
constexpr std::size_t REFUSALS_NAMED = 10;

}  // namespace

QString refusals_text() {
  QStringList lines;
  for (std::size_t i = 0; i < refusals.size() && i < REFUSALS_NAMED; ++i) {
    const TransferRefusal& r = refusals[i];
    QString line = r.memory >= 0 ? QString::fromUtf8("Gerätespeicher %1, ").arg(r.memory) : QString();
    line += r.area.isEmpty() ? QString::fromUtf8("ein unfertiger Bereich") : r.area;
    if (!r.message.isEmpty()) line += QStringLiteral(": ") + r.message;
    lines << line + QStringLiteral(" (") + refusal_reason(r.status) + QStringLiteral(")");
  }
  if (refusals.size() > REFUSALS_NAMED)
    lines << QString::fromUtf8("und %1 weitere").arg(refusals.size() - REFUSALS_NAMED);
  return lines.join(QLatin1Char('\n'));
}

QString refused_write_text(const QString& head) { return head + refused_and_mixed(); }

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
