#include "CompConf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <QString>

#include "Dialogs.h"
#include "MeterCopy.h"
#include "Limits.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Session.h"
#include "records.h"
#include "ui.h"

namespace {

const char* const kLimitControls[4] = {"LIMIT_0", "LIMIT_1", "LIMIT_2", "LIMIT_3"};
const char* const kLimitCaptions[4] = {"LIMIT_0_LABEL", "LIMIT_1_LABEL", "LIMIT_2_LABEL",
                                       "LIMIT_3_LABEL"};
const char* const kCounterControls[5] = {"COUNT_0", "COUNT_1", "COUNT_2", "COUNT_3", "COUNT_4"};
const char* const kCounterCaptions[5] = {"COUNT_0_LABEL", "COUNT_1_LABEL", "COUNT_2_LABEL",
                                         "COUNT_3_LABEL", "COUNT_4_LABEL"};

state::compare_record& cmp() { return state::compare; }

// ---- the unit of the shown limits follows the meter's range -------------------

// Shown number = ohms × factor.
double display_factor() {
  const int range = state::measurement_configuration.range;
  if (range == 1) return 1000.0;
  if (range >= 5 && range <= 7) return 0.001;
  return 1.0;
}

// The meter takes limits in ohms to six decimals; the shown unit offers as many.
int display_decimals() {
  const int range = state::measurement_configuration.range;
  if (range == 1) return 3;
  if (range >= 5 && range <= 7) return 9;
  return 6;
}

QString unit_caption() {
  const int range = state::measurement_configuration.range;
  if (range == 1) return QStringLiteral("Messwert in mOhm");
  if (range >= 5 && range <= 7) return QStringLiteral("Messwert in kOhm");
  return QStringLiteral("Messwert in Ohm");
}

// Limits in ohms, '>>' first; without all_four only the inner two are shown.
void show_limits(int panel, const double (&ohms)[4], bool all_four = true) {
  const double factor = display_factor();
  for (int i = 0; i < 4; ++i) {
    if (!all_four && (i == 0 || i == 3)) continue;
    ui::set_precision(panel, kLimitControls[i], display_decimals());
    ui::set_double(panel, kLimitControls[i], ohms[i] * factor);
  }
  ui::set_text(panel, "UNIT", unit_caption());
}

void show_counters(int panel) {
  for (int i = 0; i < 5; ++i) ui::set_int(panel, kCounterControls[i], cmp().counts[i]);
}

// The outer limits and classes exist with four limits only.
void set_outer_visible(int panel, bool visible) {
  for (int i : {0, 3}) {
    ui::set_visible(panel, kLimitControls[i], visible);
    ui::set_visible(panel, kLimitCaptions[i], visible);
  }
  for (int i : {0, 4}) {
    ui::set_visible(panel, kCounterControls[i], visible);
    ui::set_visible(panel, kCounterCaptions[i], visible);
  }
}

// The meter reports its classes lowest first; the record keeps the highest first.
void read_report(int limit_count) {
  auto& c = cmp().counts;
  if (limit_count == 4)
    nv4817_comparator_4_limit_report(tessaro, &c[4], &c[3], &c[2], &c[1], &c[0]);
  else
    nv4817_comparator_2_limit_report(tessaro, &c[3], &c[2], &c[1]);
}

int send_limits() {
  const auto& c = cmp();
  if (c.limit_count == 4)
    return nv4817_set_config_4_limit_comparator(tessaro, c.limit[3], c.limit[2], c.limit[1], c.limit[0]);
  return nv4817_set_config_2_limit_comparator(tessaro, c.limit[2], c.limit[1]);
}

// ---- events ------------------------------------------------------------------------

// The meter switches its limit count at once; the limits it then holds are
// shown, the record takes them only at OK. A failed read shows the stored ones.
int on_limit_count(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  const int n = ui::get_int(panel, "LIMIT_COUNT");
  char command[32];
  std::snprintf(command, sizeof command, "CALC:LIM:COUN %d", n);
  const int switched = nv4817_send_scpi(tessaro, command);
  Delay(0.05);
  double ohms[4] = {cmp().limit[0], cmp().limit[1], cmp().limit[2], cmp().limit[3]};
  int read = 0;
  if (n == 2) {
    set_outer_visible(panel, false);
    read = nv4817_get_config_2_limit_comparator(tessaro, &ohms[2], &ohms[1]);
    Delay(0.05);
    read_report(2);
    show_limits(panel, ohms, false);
  } else {
    set_outer_visible(panel, true);
    read = nv4817_get_config_4_limit_comparator(tessaro, &ohms[3], &ohms[2], &ohms[1], &ohms[0]);
    Delay(0.05);
    read_report(4);
    show_limits(panel, ohms);
  }
  // The meter holds the new count and the limits it answered, before OK.
  if (switched == 0 && read == 0) state::meter_copy_set_limits(n, ohms);
  show_counters(panel);
  return 0;
}

int on_clear(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  if (ui::confirm_popup(QStringLiteral("Bitte löschen bestätigen"),
                        QStringLiteral("Daten des Komparator löschen?")) != 1)
    return 0;
  nv4817_comparator_clear(tessaro);
  Delay(0.05);
  read_report(ui::get_int(panel, "LIMIT_COUNT") == 4 ? 4 : 2);
  show_counters(panel);
  if (meas_panel_loaded && ui::panel_exists(meas_panel))
    for (int i = 0; i < 5; ++i) ui::set_int(meas_panel, MEAS_PANEL_CLASS_COUNTERS[i], cmp().counts[i]);
  return 0;
}

void error_message(const QString& text) { ui::message_popup(QStringLiteral("Fehler-Meldung :"), text); }

// A refusal of the meter's, told like the refusal of inconsistent limits.
void report_refusal(const char* step, int status) {
  QString text = QStringLiteral("4817-Fehler: %1 %2").arg(QString::fromLatin1(step)).arg(status);
  if (status == NV4817_ERR_LIMITS_NOT_ACK)
    text += QString::fromUtf8("\n\nDas Gerät hat die Grenzwerte nicht bestätigt.");
  error_message(text);
}

// OK: true when the limits were in order and the meter took them. A refusal
// by the meter leaves the record as it was before OK.
bool accept(int panel) {
  auto& c = cmp();
  const state::compare_record before = c;
  c.state = ui::get_int(panel, "COMPARE_STATE");
  c.limit_count = ui::get_int(panel, "LIMIT_COUNT");
  c.relative = ui::get_int(panel, "RELATIVE");
  c.fault_mode = ui::get_int(panel, "FAULT_MODE");
  const double factor = display_factor();
  for (int i = 0; i < 4; ++i) c.limit[i] = ui::get_double(panel, kLimitControls[i]) / factor;
  if (check_limits() != 1) return false;
  format_limit_for_display();
  int status = nv4817_set_config_comparator_mode(tessaro, c.state, c.relative, c.fault_mode);
  if (status != 0) {
    c = before;
    report_refusal("Config-Comparator", status);
    return false;
  }
  state::meter_copy_take(state::MeterArea::ComparatorMode);
  Delay(0.05);
  status = send_limits();
  if (status != 0) {
    c = before;
    report_refusal("Config-Limits", status);
    return false;
  }
  state::meter_copy_take(state::MeterArea::Limits);
  return true;
}

// The settings as the dialog found them; the counters are not among them, they
// follow the meter.
struct Settings {
  std::int32_t state, relative, fault_mode, limit_count;
  double limit[4];
  char limit_text[4][20];
};

Settings settings_of(const state::compare_record& c) {
  Settings s{c.state, c.relative, c.fault_mode, c.limit_count, {}, {}};
  for (int i = 0; i < 4; ++i) {
    s.limit[i] = c.limit[i];
    std::memcpy(s.limit_text[i], c.limit_text[i], sizeof s.limit_text[i]);
  }
  return s;
}

void restore(const Settings& s) {
  auto& c = cmp();
  c.state = s.state, c.relative = s.relative, c.fault_mode = s.fault_mode;
  c.limit_count = s.limit_count;
  for (int i = 0; i < 4; ++i) {
    c.limit[i] = s.limit[i];
    std::memcpy(c.limit_text[i], s.limit_text[i], sizeof c.limit_text[i]);
  }
}

// Cancel: the meter goes back to the settings the dialog found, including a
// limit count the ring has already sent, and the record with it (a refused
// OK has left the operator's values there).
void take_back(const Settings& as_opened) {
  restore(as_opened);
  const auto& c = cmp();
  if (nv4817_set_config_comparator_mode(tessaro, c.state, c.relative, c.fault_mode) == 0)
    state::meter_copy_take(state::MeterArea::ComparatorMode);
  Delay(0.05);
  if (send_limits() == 0) state::meter_copy_take(state::MeterArea::Limits);
}

void show_record(int panel) {
  const auto& c = cmp();
  ui::clear_items(panel, "LIMIT_COUNT");
  ui::insert_item(panel, "LIMIT_COUNT", -1, QStringLiteral("2 Grenzwerte"), 2);
  ui::insert_item(panel, "LIMIT_COUNT", -1, QStringLiteral("4 Grenzwerte"), 4);
  const double ohms[4] = {c.limit[0], c.limit[1], c.limit[2], c.limit[3]};
  show_limits(panel, ohms);
  ui::set_int(panel, "COMPARE_STATE", c.state);
  ui::set_int(panel, "LIMIT_COUNT", c.limit_count);
  ui::set_int(panel, "FAULT_MODE", c.fault_mode);
  ui::set_int(panel, "RELATIVE", c.relative);
  show_counters(panel);
}

}  // namespace

int compare_config() {
  const int panel = load_config_dialog("CONFIGCOMP", "CANCEL");
  if (panel <= 0) return -1;
  const Settings as_opened = settings_of(cmp());
  show_record(panel);
  ui::display_popup(panel);
  if (cmp().limit_count == 2) set_outer_visible(panel, false);
  ui::bind(panel, "LIMIT_COUNT", on_limit_count);
  ui::bind(panel, "CLEAR", on_clear);

  for (bool done = false; !done;) {
    const int control = ui::wait_commit(panel);
    if (control < 0) break;
    if (ui::is_control(panel, control, "CANCEL")) {
      take_back(as_opened);
      done = true;
    } else if (ui::is_control(panel, control, "OK") && accept(panel)) {
      done = true;
      if (meas_panel_loaded) UpdateMeasurePanel();
    }
  }
  ui::discard_panel(panel);
  return 0;
}
