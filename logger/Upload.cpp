#include "Upload.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "EXPORT.h"
#include "GLOB.h"
#include "LogConf.h"
#include "LoggerGraph.h"
#include "MeterCopy.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Session.h"
#include "StatusLine.h"
#include "TransferStop.h"
#include "Transfer.h"
#include "ValueFormat.h"
#include "list_header.h"
#include "records.h"
#include "ui.h"

namespace {

constexpr int kDateWidthNew = 10;  // "dd,mm,yyyy"
constexpr int kDateWidthOld = 8;   // "dd,mm,yy"
constexpr int kTimeWidth = 11;     // "hh,mm,ss,hh"
constexpr int kAnswerSize = 500;

constexpr char kRangeMessage[] = "Auswahl nicht zulässig \n'von' muss keiner sein als 'bis'";
constexpr char kNoMemoryMessage[] = "Kann keinen Speicher zuweisen";

// The driver's single-value request takes value numbers up to this; a meter
// with the larger memory holds up to 32000, asked for with the same query.
constexpr int kDriverIndexMax = 20000;

int upload_panel = 0;

// ---- splitting ----------------------------------------------------------------------

// Copies `length` bytes of `text` into a field of `size`, cut to fit.
void copy_cut(char* field, int size, const char* text, std::size_t length) {
  const std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(size) - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// The next `width` characters (fewer where the answer ends) into `field`.
const char* take_fixed(const char* p, int width, char* field, int size) {
  const std::size_t length = strnlen(p, static_cast<std::size_t>(width));
  copy_cut(field, size, p, length);
  return p + length;
}

// Up to the next comma (or the end) into `field`; returns what follows the comma.
const char* take_to_comma(const char* p, char* field, int size) {
  const std::size_t length = std::strcspn(p, ",");
  copy_cut(field, size, p, length);
  p += length;
  return *p == ',' ? p + 1 : p;
}

// ---- reading --------------------------------------------------------------------------

struct Reader {
  int instr_id;
  int block;
  const ReadoutProgress& progress;
  readout_outcome outcome;
  char answer[kAnswerSize];

  void report(int v) {
    if (progress) progress(v);
  }
  // One request for values v..last: `attempt` returns its status. A refusal
  // of a working meter (NAK, an odd answer) is asked once more; false when
  // the readout ends here, refused twice or the line failed.
  template <class Attempt>
  bool request(int v, int last, Attempt attempt) {
    if (!go_on(v)) return false;
    int status = attempt();
    if (status != 0 && !transport_failure(status)) {
      Delay(READOUT_REQUEST_DELAY);
      status = attempt();
    }
    if (status == 0) return true;
    outcome = {transport_failure(status) ? -2 : -3, status, v, last};
    return false;
  }
  // Before a request: false when the operator asked for a stop, the values
  // before `next` then read.
  bool go_on(int next) {
    transfer_stop::passed_safe_point();
    if (!transfer_stop::requested()) return true;
    outcome = {-4, 0, next, state::upload.to};
    return false;
  }
  // A query into `answer`; true when the meter answered.
  bool ask(const char* format, int v, int* status) {
    char query[64];
    std::snprintf(query, sizeof query, format, block, v);
    answer[0] = '\0';
    *status = nv4817_receive_scpi(instr_id, query, answer);
    return *status == 0;
  }
};

// One stored value with date and time. Above the driver's index limit the
// meter is asked the driver's query directly; its answer is one record.
int read_one_record(Reader& r, int v, dl_record& rec, int date_width) {
  if (v <= kDriverIndexMax) return nv4817_datalogger_read_block(r.instr_id, r.block, v, rec.value, rec.date, rec.time);
  int status = 0;
  if (r.ask("dat:data:all? %d,%d", v, &status)) split_records_answer(r.answer, &rec, 1, date_width);
  return status;
}

void read_with_date(Reader& r, int from, int to, int n) {
  const int date_width = state::device.new_version ? kDateWidthNew : kDateWidthOld;
  const int last_block_start = (n / READOUT_RECORDS_PER_REQUEST) * READOUT_RECORDS_PER_REQUEST + from - 1;
  int k = 0;
  int v = from;
  for (; v <= last_block_start; v += READOUT_RECORDS_PER_REQUEST, k += READOUT_RECORDS_PER_REQUEST) {
    const bool read = r.request(v, v + READOUT_RECORDS_PER_REQUEST - 1, [&] {
      int status = 0;
      // Fewer records than asked for is a garbled answer, asked again like a refusal.
      if (r.ask("DV? %d,%d", v, &status) &&
          split_records_answer(r.answer, &dl_data[k], READOUT_RECORDS_PER_REQUEST, date_width) <
              READOUT_RECORDS_PER_REQUEST)
        status = NV4817_ERR_BAD_ANSWER;
      return status;
    });
    Delay(READOUT_REQUEST_DELAY);
    if (!read) return;
    r.report(v + READOUT_RECORDS_PER_REQUEST);
  }
  for (; v <= to; ++v, ++k) {
    if (!r.request(v, v, [&] { return read_one_record(r, v, dl_data[k], date_width); })) return;
    r.report(v + 1);
    Delay(READOUT_REQUEST_DELAY);
  }
}

void read_values_only(Reader& r, int from, int to, int n) {
  const int last_block_start = (n / READOUT_VALUES_PER_REQUEST) * READOUT_VALUES_PER_REQUEST + from - 1;
  int k = 0;
  int v = from;
  for (; v <= last_block_start; v += READOUT_VALUES_PER_REQUEST, k += READOUT_VALUES_PER_REQUEST) {
    const bool read = r.request(v, v + READOUT_VALUES_PER_REQUEST - 1, [&] {
      int status = 0;
      if (r.ask("DA? %d,%d", v, &status) &&
          split_values_answer(r.answer, &dl_data[k], READOUT_VALUES_PER_REQUEST) < READOUT_VALUES_PER_REQUEST)
        status = NV4817_ERR_BAD_ANSWER;
      return status;
    });
    if (!read) return;
    r.report(v + READOUT_VALUES_PER_REQUEST);
    Delay(READOUT_REQUEST_DELAY);
  }
  for (; v <= to; ++v, ++k) {
    const bool read = r.request(v, v, [&] {
      int status = 0;
      if (r.ask("DAT:DATA:FRES? %d,%d", v, &status)) {
        dl_record& rec = dl_data[k];
        copy_cut(rec.value, sizeof rec.value, r.answer, std::strlen(r.answer));
      }
      return status;
    });
    if (!read) return;
    r.report(v + 1);
    Delay(READOUT_REQUEST_DELAY);
  }
}

void convert_statistics() {
  state::datalog_record& d = state::datalog;
  dblmin = format_for_display(d.stat_minimum);
  dblmax = format_for_display(d.stat_maximum);
  dblavg = format_for_display(d.stat_average);
  dbldev = format_for_display(d.stat_deviation);
}

void convert_values(int values_only) {
  for (int k = 0; k < dl_mem_counts; ++k) {
    dl_record& rec = dl_data[k];
    const float ohms = format_for_display(rec.value);
    // Over-range and other texts without a value are a gap, never 0 Ohm.
    dl_num_value[k] = is_ohm_value(rec.value) ? ohms : std::numeric_limits<float>::quiet_NaN();
    if (!values_only && !state::device.new_version) widen_year(rec.date, sizeof rec.date);
  }
}

bool allocate_buffers(int count) {
  free_logger_buffers();
  try {
    // Value-initialised: a record no answer reaches stays empty, its value 0.
    dl_data.assign(static_cast<std::size_t>(count) + 1, dl_record{});
    dl_num_value.assign(static_cast<std::size_t>(count) + 1, 0.0f);
  } catch (const std::bad_alloc&) {
    free_logger_buffers();
    return false;
  } catch (const std::length_error&) {
    free_logger_buffers();
    return false;
  }
  dl_buffers_allocated = 1;
  return true;
}

std::string text_of(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// ---- splitting the meter's answers ---------------------------------------------------

int split_records_answer(const char* answer, dl_record* records, int count, int date_width) {
  const char* p = answer;
  int filled = 0;
  for (; filled < count && *p != '\0'; ++filled) {
    dl_record& rec = records[filled];
    p = take_to_comma(p, rec.value, sizeof rec.value);
    p = take_fixed(p, date_width, rec.date, sizeof rec.date);
    if (*p == ',') ++p;
    p = take_fixed(p, kTimeWidth, rec.time, sizeof rec.time);
    strtrans(rec.date, ',', '.');
    strtrans(rec.time, ',', ':');
    if (*p == ',') ++p;
  }
  return filled;
}

int split_values_answer(const char* answer, dl_record* records, int count) {
  const char* p = answer;
  int filled = 0;
  for (; filled < count && *p != '\0'; ++filled)
    p = take_to_comma(p, records[filled].value, sizeof records[filled].value);
  return filled;
}

void widen_year(char* date, int size) {
  char* dot = std::strrchr(date, '.');
  if (!dot) return;
  char* year = dot + 1;
  const bool two_digits = std::strlen(year) == 2 && year[0] >= '0' && year[0] <= '9' &&
                          year[1] >= '0' && year[1] <= '9';
  const std::size_t used = std::strlen(date);
  if (!two_digits || used + 2 >= static_cast<std::size_t>(size)) return;
  const bool nineties = year[0] == '9';
  std::memmove(year + 2, year, 3);  // the two digits and the terminator
  year[0] = nineties ? '1' : '2';
  year[1] = nineties ? '9' : '0';
}

// ---- without a window -----------------------------------------------------------------

readout_requests readout_request_counts(int count, int values_only) {
  if (count <= 0) return {};
  const int per = values_only ? READOUT_VALUES_PER_REQUEST : READOUT_RECORDS_PER_REQUEST;
  return {count / per, count % per};
}

double transfer_time_estimate(int whole_block, int values_only, int active_count, int from, int to) {
  const int count = whole_block == 1 ? active_count : to - from + 1;
  if (count <= 0) return 0.0;
  const int requests = count / (values_only == 1 ? READOUT_VALUES_PER_REQUEST : READOUT_RECORDS_PER_REQUEST);
  const double per_request = 120.0 * pc_speed_factor * (whole_block == 1 ? 0.7 : 1.0);
  return requests * per_request;
}

readout_outcome read_logger_values(int instr_id, const ReadoutProgress& progress) {
  const state::upload_record& u = state::upload;
  dl_mem_counts = std::max(u.to - u.from + 1, 0);
  if (!allocate_buffers(dl_mem_counts)) return {-1, 0, 0, 0};
  dl_readout = {state::datalog.active_block, u.from, u.to, u.values_only, u.with_statistics};

  transfer_stop::clear();
  Reader reader{instr_id, state::datalog.active_block, progress, {}, {}};
  if (u.with_statistics == 1) {
    state::datalog_record& d = state::datalog;
    // A refused statistics read shows empty texts, not those of another block.
    d.stat_minimum[0] = d.stat_maximum[0] = d.stat_average[0] = d.stat_deviation[0] = '\0';
    const int status = nv4817_datalogger_read_eval_values(instr_id, d.active_block, d.stat_minimum,
                                                          d.stat_maximum, d.stat_average, d.stat_deviation);
    Delay(READOUT_STATISTICS_DELAY);
    if (transport_failure(status)) return {-2, status, u.from, u.from};
  }
  if (u.values_only == 1)
    read_values_only(reader, u.from, u.to, dl_mem_counts);
  else
    read_with_date(reader, u.from, u.to, dl_mem_counts);
  // Stopped: the readout is what was read, for the list, graph and export.
  if (reader.outcome.result == -4) {
    dl_mem_counts = reader.outcome.stopped_at - u.from;
    dl_readout.to = reader.outcome.stopped_at - 1;
  }

  if (u.with_statistics == 1) convert_statistics();
  convert_values(u.values_only == 1);
  return reader.outcome;
}

std::vector<readout_row> readout_rows() {
  std::vector<readout_row> rows;
  if (!dl_buffers_allocated) return rows;
  const state::datalog_record& d = state::datalog;
  if (dl_readout.with_statistics == 1) {
    const struct {
      const char* name;
      const char* text;
      std::size_t size;
    } stats[] = {{"Minimum", d.stat_minimum, sizeof d.stat_minimum},
                 {"Maximum", d.stat_maximum, sizeof d.stat_maximum},
                 {"Mittelwert", d.stat_average, sizeof d.stat_average},
                 {"Std.Abweichung", d.stat_deviation, sizeof d.stat_deviation}};
    for (const auto& s : stats) rows.push_back({true, {"Statistik", s.name, text_of(s.text, s.size)}});
  }
  for (int k = 0; k < dl_mem_counts; ++k) {
    const dl_record& rec = dl_data[k];
    readout_row row{false, {std::to_string(dl_readout.from + k), text_of(rec.value, sizeof rec.value)}};
    if (dl_readout.values_only != 1) {
      row.fields.push_back(text_of(rec.date, sizeof rec.date));
      row.fields.push_back(text_of(rec.time, sizeof rec.time));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string readout_failure_text(const readout_outcome& outcome, int from, int to) {
  const QString asked = outcome.request_to > outcome.stopped_at
                            ? QStringLiteral("Werte %1 bis %2").arg(outcome.stopped_at).arg(outcome.request_to)
                            : QStringLiteral("Wert %1").arg(outcome.stopped_at);
  QString text;
  if (outcome.result == -4)
    return QString::fromUtf8("Datenlogger auslesen abgebrochen: unvollständig, Werte %1 bis %2 nicht gelesen.")
        .arg(outcome.stopped_at)
        .arg(to)
        .toStdString();
  if (outcome.result == -3)
    text = QString::fromUtf8("Datenlogger auslesen: Das Gerät hat die Anfrage nach %1 zweimal abgelehnt (Status %2).\n")
               .arg(asked)
               .arg(outcome.line_status);
  else
    text = QString::fromUtf8("Datenlogger auslesen: abgebrochen bei Wert %1 von %2 bis %3.\n")
               .arg(outcome.stopped_at)
               .arg(from)
               .arg(to);
  text += QString::fromUtf8("Nicht gelesen: Werte %1 bis %2; es wird nichts exportiert.").arg(outcome.stopped_at).arg(to);
  return text.toStdString();
}

QString readout_left_text(int next_value, int from, int to, int values_only, double elapsed_seconds) {
  const int count = std::max(to - from + 1, 0);
  const int done = std::clamp(next_value - from, 0, count);
  double left = 0.0;
  if (done > 0) {
    left = elapsed_seconds / done * (count - done);
  } else {
    // A request's pause, and its answer of some 280 bytes at 38400 baud.
    const readout_requests r = readout_request_counts(count, values_only);
    left = (r.block + r.single) * (READOUT_REQUEST_DELAY + 0.08);
  }
  const int whole = std::max(1, static_cast<int>(std::ceil(left)));
  const QString time = whole < 60 ? QStringLiteral("noch etwa %1 s").arg(whole)
                                  : QStringLiteral("noch etwa %1 min %2 s").arg(whole / 60).arg(whole % 60);
  return QStringLiteral("Wert %1 von %2 \u2013 %3").arg(std::min(done + 1, count)).arg(count).arg(time);
}

std::string list_line(const readout_row& row) {
  if (row.statistic) return row.fields[0] + ' ' + row.fields[1] + "   " + row.fields[2];
  static const char* const stops[] = {"\033p20c", "\033p80c", "\033p155c", "\033p230c"};
  std::string line;
  for (std::size_t i = 0; i < row.fields.size() && i < 4; ++i) line += stops[i] + row.fields[i];
  return line;
}

// ---- the dialog -------------------------------------------------------------------------

namespace {

void error_message(const char* utf8) {
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), QString::fromUtf8(utf8));
}

void show_size(int panel) {
  ui::set_text(panel, "SIZE_TEXT", ui::from_latin1(state::datalog.size_text, sizeof state::datalog.size_text));
}

QString block_entry(int b) {
  return QStringLiteral("%1, %2").arg(b).arg(
      ui::from_meter_text(state::datalog.block_name[b], sizeof state::datalog.block_name[b]));
}

// The range numerics follow the whole-block choice.
void show_range_controls(int panel) {
  const bool range = state::upload.whole_block == 0;
  if (range) {
    const int maximum = std::max(state::datalog.active_count, 1);
    ui::set_min_max(panel, "FROM", 1, maximum);
    ui::set_min_max(panel, "TO", 1, maximum);
  }
  ui::set_visible(panel, "FROM", range);
  ui::set_visible(panel, "TO", range);
}

void whole_block_chosen(int panel) {
  state::upload.whole_block = ui::get_int(panel, "WHOLE_BLOCK");
  caluculate_transfer_time();
  show_range_controls(panel);
}

// From and to as the operator set them; false (after the message) when to
// lies before from, the records then unchanged.
bool take_range(int panel) {
  const int from = ui::get_int(panel, "FROM");
  const int to = ui::get_int(panel, "TO");
  if (to < from) {
    error_message(kRangeMessage);
    return false;
  }
  state::upload.from = from;
  state::upload.to = to;
  return true;
}

void block_chosen(int panel) {
  const int b = ui::get_int(panel, "BLOCK_LIST");
  if (b >= 0 && b < state::LOGGER_BLOCKS && b != state::datalog.active_block) {
    state::datalog.active_block = b;
    char command[32];
    std::snprintf(command, sizeof command, "DAT:SEL:BLOC %d", b);
    if (nv4817_send_scpi(tessaro, command) == 0) state::meter_copy_take(state::MeterArea::LoggerBlock);
    Delay(0.05);
    get_counts();
    show_size(panel);
    const bool empty = state::datalog.active_count == 0;
    ui::set_dimmed(panel, "READ", empty);
    ui::set_dimmed(panel, "TIME", empty);
    if (empty) {
      ui::set_dimmed(panel, "EXPORT", true);
      ui::set_dimmed(panel, "GRAPH", true);
    }
    caluculate_transfer_time();
  }
  whole_block_chosen(panel);
}

void read_chosen(int panel) {
  // After a lost line the dialog stays open, but nothing is read without a session.
  if (!require_session(tessaro)) return;
  state::upload_record& u = state::upload;
  u.whole_block = ui::get_int(panel, "WHOLE_BLOCK");
  if (u.whole_block == 0) {
    if (!take_range(panel)) return;
  } else {
    u.from = 1;
    u.to = state::datalog.active_count;
  }
  u.values_only = ui::get_int(panel, "VALUES_ONLY");
  u.with_statistics = ui::get_int(panel, "STATISTICS");
  read_data_logger();
}

// The stop button and the line over it show only while a readout runs.
void show_stop(int panel, bool reading) {
  ui::set_visible(panel, "STOP", reading);
  ui::set_dimmed(panel, "STOP", false);
  ui::set_visible(panel, "READ_LEFT", reading);
}

// "Abbrechen": taken between two requests.
int CB_UploadStop(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  transfer_stop::request();
  ui::set_dimmed(panel, "STOP", true);
  ui::set_text(panel, "READ_LEFT", QString::fromUtf8("Wird nach der laufenden Anfrage abgebrochen …"));
  return 0;
}

void close_dialog(int panel) {
  if (dl_buffers_allocated) free_logger_buffers();
  ui::discard_panel(panel);
  upload_panel = 0;
}

// The readout ended early: what was read stays listed, but nothing of it
// can be exported or drawn. A lost line also gives up the session.
void report_readout_failure(const readout_outcome& outcome) {
  const QString text = QString::fromStdString(readout_failure_text(outcome, dl_readout.from, dl_readout.to));
  if (outcome.result == -2)
    report_session_lost(tessaro, outcome.line_status, text);
  else
    ui::message_popup(QStringLiteral("Fehler-Meldung :"), text);
}

}  // namespace

void caluculate_transfer_time() {
  const int panel = upload_panel;
  if (panel <= 0) return;
  state::upload_record& u = state::upload;
  u.whole_block = ui::get_int(panel, "WHOLE_BLOCK");
  u.values_only = ui::get_int(panel, "VALUES_ONLY");
  // The range as the fields show it: the record takes it only when committed.
  ui::set_double(panel, "TIME",
                 transfer_time_estimate(u.whole_block, u.values_only, state::datalog.active_count,
                                        ui::get_int(panel, "FROM"), ui::get_int(panel, "TO")));
}

int read_data_logger() {
  const int panel = upload_panel;
  ui::clear_items(panel, "VALUES");
  // Until this readout is whole, there is nothing to export or draw.
  ui::set_dimmed(panel, "EXPORT", true);
  ui::set_dimmed(panel, "GRAPH", true);
  ui::set_label(panel, "VALUES", QStringLiteral("Gelesene Werte"));
  ui::process_draw_events();

  ui::set_busy(true);
  const state::upload_record& u = state::upload;
  ui::set_min_max(panel, "PROGRESS", u.from, std::max(u.to, u.from));
  ui::set_int(panel, "PROGRESS", u.from);
  ui::set_visible(panel, "PROGRESS", true);
  show_stop(panel, true);
  ui::set_text(panel, "READ_LEFT", readout_left_text(u.from, u.from, u.to, u.values_only, 0.0));
  ui::process_draw_events();

  // Drawing costs a millisecond or so; a few frames a second are enough.
  // The stop button is the one control that takes input meanwhile.
  const auto start = std::chrono::steady_clock::now();
  auto drawn = start;
  const int from = u.from, to = u.to, values_only = u.values_only;
  // The bar takes its value only with a frame: it repaints itself at once
  // whenever its value changes.
  // "Abbrechen" also ends a wait on a silent meter; nothing else takes input.
  ui::set_wait_stop(panel, "STOP", [] { transfer_stop::request(); }, true);
  const readout_outcome outcome = read_logger_values(tessaro, [&](int v) {
    const auto now = std::chrono::steady_clock::now();
    if (now - drawn < std::chrono::milliseconds(100)) return;
    drawn = now;
    ui::set_int(panel, "PROGRESS", std::min(v, to));
    if (!transfer_stop::requested())
      ui::set_text(panel, "READ_LEFT",
                   readout_left_text(v, from, to, values_only, std::chrono::duration<double>(now - start).count()));
    ui::process_events_for(panel, "STOP");
  });
  ui::clear_wait_stop(panel, "STOP");
  const int seconds = seconds_since(start);
  ui::set_visible(panel, "PROGRESS", false);
  show_stop(panel, false);
  if (outcome.result == -1) {
    ui::set_busy(false);
    error_message(kNoMemoryMessage);
    return -1;
  }

  ui::clear_items(panel, "VALUES");
  for (const readout_row& row : readout_rows())
    ui::insert_item(panel, "VALUES", -1, ui::from_latin1(list_line(row).c_str()), 0);
  // What each column holds, over the columns themselves.
  readout_row header;
  header.fields = {"Nr.", "Messwert"};
  if (state::upload.values_only == 0) header.fields.insert(header.fields.end(), {"Datum", "Uhrzeit"});
  ui::set_list_header(panel, "VALUES", QString::fromStdString(list_line(header)));
  ui::process_draw_events();
  ui::set_busy(false);
  if (outcome.result == -4) {
    // What was read stays, marked; the export and graph take it only when asked.
    const QString incomplete = QString::fromStdString(readout_failure_text(outcome, from, to));
    ui::insert_item(panel, "VALUES", -1, incomplete, 0);
    ui::set_label(panel, "VALUES", QString::fromUtf8("Gelesene Werte (unvollständig)"));
    ui::set_dimmed(panel, "EXPORT", dl_mem_counts == 0);
    ui::set_dimmed(panel, "GRAPH", dl_mem_counts == 0);
    say_status_line(QString::fromUtf8("Datenlogger Block %1: abgebrochen, %2 von %3 Werten gelesen")
                        .arg(dl_readout.block)
                        .arg(dl_mem_counts)
                        .arg(to - from + 1));
    return -1;
  }
  if (outcome.result != 1) {
    report_readout_failure(outcome);
    return -1;
  }
  ui::set_dimmed(panel, "EXPORT", false);
  ui::set_dimmed(panel, "GRAPH", false);
  say_status_line(QString::fromUtf8("Datenlogger Block %1 ausgelesen: %2 Werte (%3 s)")
                      .arg(dl_readout.block)
                      .arg(dl_mem_counts)
                      .arg(seconds));
  return 1;
}

int CB_Upload(int panel, int control, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  if (ui::is_control(panel, control, "BLOCK_LIST")) {
    block_chosen(panel);
  } else if (ui::is_control(panel, control, "WHOLE_BLOCK")) {
    whole_block_chosen(panel);
  } else if (ui::is_control(panel, control, "FROM") || ui::is_control(panel, control, "TO") ||
             ui::is_control(panel, control, "VALUES_ONLY")) {
    if (take_range(panel)) caluculate_transfer_time();
  } else if (ui::is_control(panel, control, "GRAPH")) {
    show_graphic();
  } else if (ui::is_control(panel, control, "EXPORT")) {
    show_export_panel();
  } else if (ui::is_control(panel, control, "READ")) {
    read_chosen(panel);
  } else if (ui::is_control(panel, control, "CLOSE")) {
    close_dialog(panel);
  }
  return 0;
}

void upload_menue() {
  get_counts();
  const int panel = ui::load_panel(0, UPLOAD_PANEL);
  if (panel <= 0) return;
  upload_panel = panel;
  ui::set_panel_sizable(panel, false, false, false);
  ui::set_close_control(panel, "CLOSE");
  for (const char* name : {"BLOCK_LIST", "WHOLE_BLOCK", "FROM", "TO", "VALUES_ONLY", "STATISTICS", "READ",
                           "GRAPH", "EXPORT", "CLOSE"})
    ui::bind(panel, name, CB_Upload);
  ui::bind(panel, "STOP", CB_UploadStop);
  ui::display_popup(panel);

  state::upload_record& u = state::upload;
  const int count = state::datalog.active_count;
  // The range last chosen, where the block still holds it; otherwise the
  // fields offer the whole block. Only a commit of the range or a readout
  // writes the record, so opening the dialog changes no saved configuration.
  const bool kept = u.from >= 1 && u.to >= u.from && u.to <= count;
  ui::set_min_max(panel, "FROM", 1, std::max(count, 1));
  ui::set_min_max(panel, "TO", 1, std::max(count, 1));
  ui::set_int(panel, "FROM", kept ? u.from : 1);
  ui::set_int(panel, "TO", kept ? u.to : std::max(count, 1));

  caluculate_transfer_time();
  show_size(panel);
  ui::set_visible(panel, "PROGRESS", false);
  show_stop(panel, false);
  u.whole_block = ui::get_int(panel, "WHOLE_BLOCK");
  ui::set_dimmed(panel, "GRAPH", true);
  ui::set_dimmed(panel, "EXPORT", true);
  ui::set_dimmed(panel, "READ", count == 0);
  ui::set_dimmed(panel, "TIME", count == 0);
  show_range_controls(panel);
  ui::clear_items(panel, "BLOCK_LIST");
  for (int b = 0; b < state::LOGGER_BLOCKS; ++b) ui::insert_item(panel, "BLOCK_LIST", -1, block_entry(b), b);
  const int active = state::datalog.active_block;
  if (active >= 0 && active < state::LOGGER_BLOCKS) ui::set_int(panel, "BLOCK_LIST", active);

  while (ui::panel_exists(panel) && ui::wait_commit(panel) >= 0) {
  }
  upload_panel = 0;
}
