/*
 * Runs the data-logger dialog over state::datalog. log_config reads the active block's count and
 * fills the panel. CB_LogConfig routes each event to choosing, renaming, resizing or clearing a
 * block, switching the logger, or sending a filter. new_block_index and get_counts also serve the
 * measurement panel. The meter copy, and the block size in the record, follow a change only when
 * the meter returns 0.
 */
#include "LogConf.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Dialogs.h"
#include "MeterCopy.h"
#include "GLOB.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Session.h"
#include "records.h"
#include "ui.h"

namespace {

// Longest answer the rename and size prompts accept; the trimmed Latin-1 buffer holds 10 × 2 + 2 =
// 22 bytes.
constexpr int kAnswerChars = 10;
// Highest filter with parameters: 3 shows EVERY_NTH, 4 the hours, minutes and seconds, 5 DELTA.
constexpr int kLastFilter = 5;
const char* const kFilterParams[] = {"EVERY_NTH", "HOURS", "MINUTES", "SECONDS", "DELTA"};

state::datalog_record& logger() { return state::datalog; }

// Guards every index into the per-block arrays, active_block included.
bool is_block(int b) { return b >= 0 && b < state::LOGGER_BLOCKS; }

void error_message(const QString& text) { ui::message_popup(QStringLiteral("Fehler-Meldung :"), text); }
void error_message(const char* utf8) { error_message(QString::fromUtf8(utf8)); }

// Gives "index,name", e.g. "2,ABC" for block 2 named ABC; change_block_label splits it at the
// first comma.
QString block_label(int b) {
  return QString::number(b) + QLatin1Char(',') +
         ui::from_latin1(logger().block_name[b], sizeof logger().block_name[b]);
}

// A prompt's answer as Latin-1 without its leading and trailing blanks.
void trimmed_answer(const QString& answer, char (&text)[kAnswerChars * 2 + 2]) {
  // An empty result means a blank or empty answer, and callers then change nothing.
  ui::to_latin1(answer, text, sizeof text);
  str_kill_space(text);
}

// The whole answer must be a whole number that fits an int.
bool parse_int(const char* text, int* value) {
  // Allows only digits and signs, so "12a" fails here, and "1-2" fails on the end pointer after
  // strtol.
  if (text[0] == '\0' || std::strspn(text, "0123456789+-") != std::strlen(text)) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Accepts −2147483647 to 2147483647.
  if (end == text || *end != '\0' || errno == ERANGE || v < -2147483647L || v > 2147483647L)
    return false;
  *value = static_cast<int>(v);
  return true;
}

void show_statistics(int panel) {
  ui::set_busy(true);
  const char* shown[4] = {"", "", "", ""};
  get_statistics(tessaro, shown);
  ui::set_text(panel, "STAT_MIN", ui::from_latin1(shown[0]));
  ui::set_text(panel, "STAT_MAX", ui::from_latin1(shown[1]));
  ui::set_text(panel, "STAT_AVG", ui::from_latin1(shown[2]));
  ui::set_text(panel, "STAT_DEV", ui::from_latin1(shown[3]));
  ui::set_busy(false);
}

void show_size(int panel, int control) {
  ui::set_text(panel, control, ui::from_latin1(logger().size_text, sizeof logger().size_text));
}

void show_block_filter(int panel, int b) {
  if (!is_block(b)) return;
  const state::datalog_record& d = logger();
  // A filter number out of range leaves the FILTER control as it was, while the parameters are
  // shown regardless.
  if (d.filter[b] >= 0 && d.filter[b] <= kLastFilter) ui::set_int(panel, "FILTER", d.filter[b]);
  ui::set_int(panel, "EVERY_NTH", d.every_nth[b]);
  ui::set_int(panel, "HOURS", d.interval_hours[b]);
  ui::set_int(panel, "MINUTES", d.interval_minutes[b]);
  ui::set_int(panel, "SECONDS", d.interval_seconds[b]);
  ui::set_double(panel, "DELTA", d.delta[b]);
}

// The record takes every value before the send, and the parameters shown follow the new filter
// whatever the meter returns.
void send_filter(int panel) {
  state::datalog_record& d = logger();
  const int b = d.active_block;
  if (!is_block(b)) return;
  d.filter[b] = ui::get_int(panel, "FILTER");
  d.every_nth[b] = ui::get_int(panel, "EVERY_NTH");
  d.interval_hours[b] = ui::get_int(panel, "HOURS");
  d.interval_minutes[b] = ui::get_int(panel, "MINUTES");
  d.interval_seconds[b] = ui::get_int(panel, "SECONDS");
  d.delta[b] = ui::get_double(panel, "DELTA");
  nv4817_set_datalogger_filter(tessaro, b, d.filter[b], d.every_nth[b], d.interval_hours[b],
                               d.interval_minutes[b], d.interval_seconds[b], d.delta[b]);
  hide_filter_params(panel);
}

void clear_block(int panel) {
  if (ui::confirm_popup(QString::fromUtf8("Bitte löschen bestätigen"),
                        QString::fromUtf8("Block löschen?")) == 1)
    nv4817_datalogger_clear_block(tessaro, logger().active_block);
  // Confirmed or not, the display shows the meter's present count.
  get_counts();
  show_size(panel, ui::control_id(panel, "SIZE_TEXT"));
  show_statistics(panel);
}

void close_dialog(int panel) {
  // Makes the measurement panel, if open, rebuild its block list and count on this refresh.
  came_from_log_config = 1;
  if (meas_panel_loaded) UpdateMeasurePanel();
  ui::discard_panel(panel);
}

bool is_filter_control(int panel, int control) {
  if (ui::is_control(panel, control, "FILTER")) return true;
  for (const char* name : kFilterParams)
    if (ui::is_control(panel, control, name)) return true;
  return false;
}

}  // namespace

// Reads the active block's stored count and rebuilds size_text, e.g. size 500 with 37 stored gives
// "500(37)". size_text is rebuilt whatever status the read returns.
int get_counts() {
  state::datalog_record& d = logger();
  const int status = nv4817_datalogger_read_num_counts(tessaro, d.active_block, &d.active_count);
  if (is_block(d.active_block))
    std::snprintf(d.size_text, sizeof d.size_text, "%d(%d)", d.block_size[d.active_block],
                  d.active_count);
  return status;
}

int log_config() {
  // Checked before get_counts, so no exchange starts without a session.
  if (!require_session(tessaro)) return -1;
  get_counts();
  const int panel = load_config_dialog(LOG_CONFIG_PANEL, "CLOSE");
  if (panel <= 0) return -1;
  ui::display_popup(panel);
  show_statistics(panel);
  hide_filter_params(panel);

  ui::clear_items(panel, "BLOCK_LIST");
  for (int b = 0; b < state::LOGGER_BLOCKS; ++b)
    ui::insert_item(panel, "BLOCK_LIST", -1, block_label(b), b);

  const state::datalog_record& d = logger();
  ui::set_int(panel, "STATE", d.state);
  show_block_filter(panel, d.active_block);
  if (is_block(d.active_block)) ui::set_int(panel, "BLOCK_LIST", d.active_block);
  show_size(panel, ui::control_id(panel, "SIZE_TEXT"));
  ui::set_int(panel, "FREE_MEMORY", d.free_memory);
  return 0;
}

// Shows only the parameters of the active block's filter. Without a valid block all are hidden,
// and a filter above kLastFilter leaves them untouched.
void hide_filter_params(int panel) {
  const int b = logger().active_block;
  const int filter = is_block(b) ? logger().filter[b] : -1;
  if (filter > kLastFilter) return;
  ui::set_visible(panel, "EVERY_NTH", filter == 3);
  ui::set_visible(panel, "HOURS", filter == 4);
  ui::set_visible(panel, "MINUTES", filter == 4);
  ui::set_visible(panel, "SECONDS", filter == 4);
  ui::set_visible(panel, "DELTA", filter == 5);
}

// Chooses block n on either panel: the record takes n before the meter is asked, and the meter
// copy takes it only on success. Choosing the block already active, or an invalid one, does
// nothing.
void new_block_index(int panel, int control) {
  if (ui::get_index(panel, control) < 0) return;
  const int n = ui::get_int(panel, control);
  if (n == logger().active_block || !is_block(n)) return;
  logger().active_block = n;
  char no_name[] = "";
  if (nv4817_set_active_datalogger_block(tessaro, 0, n, no_name) == 0)
    state::meter_copy_take(state::MeterArea::LoggerBlock);
  get_counts();
  // The logger dialog also refreshes its filter and statistics, while the measurement panel has
  // only its MEAS_PANEL_LOG_SIZE display.
  if (ui::panel_constant_name(panel) == QLatin1String(LOG_CONFIG_PANEL)) {
    hide_filter_params(panel);
    show_statistics(panel);
    show_size(panel, ui::control_id(panel, "SIZE_TEXT"));
    show_block_filter(panel, n);
  } else {
    show_size(panel, ui::control_id(panel, MEAS_PANEL_LOG_SIZE));
  }
}

// Renames the active block, sends the trimmed answer, reads back the name the meter stored and
// relabels the item.
void change_block_label(int panel, int control) {
  state::datalog_record& d = logger();
  const int b = d.active_block;
  if (!is_block(b)) return;
  // The item is found by the active block's value, not by the list's selection.
  const int index = ui::index_of_value(panel, control, b);
  if (index < 0) return;
  const QString label = ui::item_label(panel, control, index);
  const int comma = label.indexOf(QLatin1Char(','));
  const QString current = comma < 0 ? QString() : label.mid(comma + 1);

  const QString message =
      QString::fromUtf8(
          "Der aktuelle Name von diesem Block ist : \n\n%1\n\nÄndern Sie diesen Namen indem Sie "
          "das neue Text eingeben\nBitte keine Leerzeichen eingegeben.\n\nDrücken Sie <ESC> zum "
          "Abbruch.")
          .arg(current);
  char text[kAnswerChars * 2 + 2] = {};
  trimmed_answer(
      ui::prompt_popup(QString::fromUtf8("Beschriftung ändern"), message, kAnswerChars, true), text);
  if (text[0] == '\0') return;

  nv4817_set_datalogger_name(tessaro, b, text);
  Delay(0.05);
  // The record holds the name as the meter stores it.
  nv4817_get_datalogger_name(tessaro, b, d.block_name[b]);
  ui::replace_item(panel, control, index, block_label(b), b);
}

// Refuses, with the message of the first failing check, an answer that is not a whole number, is
// below the entries already stored, or exceeds free memory plus the block's present size.
void set_block_size(int panel, int control) {
  state::datalog_record& d = logger();
  const int b = d.active_block;
  if (!is_block(b)) return;
  const QString message =
      QString::fromUtf8(
          "Die aktuelle Größe des Blocks ist: \n\n%1\n\nVerfügbarer Speicher ist:\n\n%2\n\nÄndern "
          "Sie diese Größe indem Sie die neue Größe eingeben.\n\nDrücken Sie <ESC> zum Abbruch")
          .arg(d.block_size[b])
          .arg(d.free_memory);
  char text[kAnswerChars * 2 + 2] = {};
  trimmed_answer(ui::prompt_popup(QStringLiteral("Change Block Size"), message, kAnswerChars, true),
                 text);
  if (text[0] == '\0') return;

  int size = 0;
  if (!parse_int(text, &size)) {
    error_message("Die Größe muss eine ganze Zahl sein.\n\nEs wird nicht geändert.");
    return;
  }
  if (size < d.active_count) {
    error_message("Wert zu klein\n\nEs wird nicht geändert.");
    return;
  }
  // Computed in long long, so it cannot overflow: with 1000 free and a 500 block, size 1400 leaves
  // 100, and 1600 gives −100 and is refused.
  const long long free_after =
      static_cast<long long>(d.free_memory) + d.block_size[b] - static_cast<long long>(size);
  if (free_after < 0) {
    error_message("Kein Speicher mehr frei\n\nEs wird nicht geändert.");
    return;
  }
  // The record follows the meter: it changes only once the meter took the size.
  const int status = nv4817_set_datalogger_block_size(tessaro, b, size);
  if (status == 0) {
    d.free_memory = static_cast<int>(free_after);
    d.block_size[b] = size;
  }
  // Run on success and failure alike, so the display shows the meter's count beside the size the
  // record holds.
  get_counts();
  show_size(panel, control);
  if (status != 0)
    error_message(QStringLiteral("Die Blockgröße wurde nicht geändert (Status %1).").arg(status));
}

// The block list and the size display act on their own events; every other control acts on commit
// only.
int CB_LogConfig(int panel, int control, int event, int, int) {
  if (ui::is_control(panel, control, "BLOCK_LIST")) {
    // A list widget commits only on a double click or Enter; a single click
    // (value changed) chooses the block as well. Choosing the active block
    // again does nothing. A right click chooses the block under the pointer
    // first, so the rename acts on that one.
    if (event == ui::EVENT_COMMIT || event == ui::EVENT_VAL_CHANGED) new_block_index(panel, control);
    else if (event == ui::EVENT_RIGHT_CLICK) change_block_label(panel, control);
    return 0;
  }
  if (ui::is_control(panel, control, "SIZE_TEXT")) {
    if (event != ui::EVENT_LEFT_CLICK) return 0;
    set_block_size(panel, control);
    ui::set_int(panel, "FREE_MEMORY", logger().free_memory);
    return 0;
  }
  if (event != ui::EVENT_COMMIT) return 0;
  if (ui::is_control(panel, control, "CLEAR")) {
    clear_block(panel);
  } else if (ui::is_control(panel, control, "STATE")) {
    // The record takes the switch whatever the meter answers; the meter copy takes it only on
    // success.
    logger().state = ui::get_int(panel, "STATE");
    if (nv4817_set_datalogger_state(tessaro, logger().state) == 0)
      state::meter_copy_take(state::MeterArea::LoggerState);
  } else if (is_filter_control(panel, control)) {
    send_filter(panel);
  } else if (ui::is_control(panel, control, "CLOSE")) {
    close_dialog(panel);
  }
  return 0;
}
