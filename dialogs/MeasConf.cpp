/*
 * Edits state::measurement_configuration through a modal dialog and sends it to the meter. The
 * dialog's handlers write each committed ring into the record at once and keep the controls
 * consistent: the inductive mode, the 20 mV limit and automatic range exclude one another.
 * measurement_config snapshots the record into `held`, then loops until Cancel or a successful OK.
 * OK reads every control and runs transmit, which checks the forbidden combinations and then sends
 * four driver steps in order, stopping at the first failure. The bits of the steps that succeeded
 * update `held`, so Cancel restores what the meter actually holds.
 */
#include "MeasConf.h"

#include <cstdio>

#include <QString>

#include "Dialogs.h"
#include "MeterCopy.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Session.h"
#include "records.h"
#include "ui.h"

namespace {

const QString kErrorTitle = QStringLiteral("Fehler-Meldung :");

// The index equals the ring value: 0 is automatic, 1 to 7 are the fixed ranges. fill_range_rings
// walks all eight entries, and the auto-range rings use only 1 to 7.
const char* const kRangeLabels[8] = {"Automatisch", "200 mOhm", "2 Ohm",   "20 Ohm",
                                     "200 Ohm",     "2 kOhm",   "20 kOhm", "200 kOhm"};
// What the meter's own display calls each sequence.
const char* const kSequenceWords[4] = {"REFC", "NONC", "ONEC", "STAN"};

// Every handler writes this one global record before OK, which is why measurement_config keeps
// `held` for Cancel.
state::measurement_configuration_record& config() { return state::measurement_configuration; }

void show_message(const char* text) { ui::message_popup(kErrorTitle, QString::fromUtf8(text)); }

// A ring and its caption come and go together.
void set_ring_visible(int panel, const char* ring, const char* caption, bool visible) {
  ui::set_visible(panel, ring, visible);
  ui::set_visible(panel, caption, visible);
}

// The auto-range limits matter only while the range is 0 (automatic), so both rings and their
// captions follow that.
void set_auto_range_visible(int panel, bool visible) {
  set_ring_visible(panel, "AUTO_LOW", "AUTO_LOW_LABEL", visible);
  set_ring_visible(panel, "AUTO_HIGH", "AUTO_HIGH_LABEL", visible);
}

void show_sequence(int panel, int sequence) {
  ui::set_int(panel, "SEQUENCE", sequence);
  // A sequence outside 0..3 leaves the mirror empty instead of indexing past kSequenceWords; for
  // example, 2 shows "ONEC".
  const bool known = sequence >= 0 && sequence < 4;
  ui::set_text(panel, "SEQUENCE_MIRROR", known ? QString::fromLatin1(kSequenceWords[sequence]) : QString());
}

// Reads both auto-range rings; a low limit not below the high one goes back
// to the full span, with the message. True when the order was right.
bool take_auto_range(int panel) {
  // Both limits are stored before the check. Low 3 with high 5 is kept and returns true. Low 5
  // with high 3 is reset to 1 and 7, the first and last entries of these rings.
  config().auto_range_low = ui::get_int(panel, "AUTO_LOW");
  config().auto_range_high = ui::get_int(panel, "AUTO_HIGH");
  if (config().auto_range_low < config().auto_range_high) return true;
  config().auto_range_low = 1;
  config().auto_range_high = 7;
  ui::set_int(panel, "AUTO_LOW", 1);
  ui::set_int(panel, "AUTO_HIGH", 7);
  show_message("Auto-Range Min >= Max ist nicht erlaubt");
  return false;
}

// ---- the rules between the controls, applied as the operator changes them ----

int on_auto_range(int panel, int, int event, int, int) {
  // The result is not needed here; on a wrong order the rings and the record are already reset.
  if (event == ui::EVENT_COMMIT) take_auto_range(panel);
  return 0;
}

int on_range(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  config().range = ui::get_int(panel, "RANGE");
  // Only range 0 (automatic) shows the auto-range limits.
  set_auto_range_visible(panel, config().range == 0);
  return 0;
}

int on_display_mode(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  // The record takes the display mode only at OK.
  ui::set_dimmed(panel, "REFERENCE", ui::get_int(panel, "DISPLAY_MODE") != 1);
  return 0;
}

int on_inductive(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  config().inductive = ui::get_int(panel, "INDUCTIVE");
  // Turning inductive on clears and dims the 20 mV limit, so the operator cannot enter the pair
  // that refusal() rejects.
  if (config().inductive == 1) ui::set_int(panel, "VOLTAGE_LIMIT", 0);
  ui::set_dimmed(panel, "VOLTAGE_LIMIT", config().inductive == 1);
  return 0;
}

// The 20 mV limit works in the 200 mOhm range only.
int on_voltage_limit(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  config().voltage_limit = ui::get_int(panel, "VOLTAGE_LIMIT");
  const bool on = config().voltage_limit == 1;
  // The limit clears and dims inductive mode, and shows the LED.
  if (on) ui::set_int(panel, "INDUCTIVE", 0);
  ui::set_dimmed(panel, "INDUCTIVE", on);
  ui::set_visible(panel, "VOLTAGE_LIMIT_LED", on);
  // The range ring is forced to 1 (200 mOhm) while the limit is on, and to 0 (automatic) when it
  // goes off. The record's range takes this value only at OK, when accept reads the ring.
  ui::set_int(panel, "RANGE", on ? 1 : 0);
  set_ring_visible(panel, "RANGE", "RANGE_LABEL", !on);
  set_auto_range_visible(panel, !on);
  return 0;
}

int on_sequence(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  // The record takes the sequence at once; show_sequence mirrors it as the meter's word.
  config().sequence = ui::get_int(panel, "SEQUENCE");
  show_sequence(panel, config().sequence);
  return 0;
}

// ---- opening ---------------------------------------------------------------------

}  // namespace

// Range 0 goes only into "RANGE". Every item's value equals its range number, so set_int with a
// record value selects the matching entry; index -1 appends.
void fill_range_rings(int panel) {
  ui::clear_items(panel, "RANGE");
  ui::clear_items(panel, "AUTO_LOW");
  ui::clear_items(panel, "AUTO_HIGH");
  for (int range = 0; range <= 7; ++range) {
    const QString text = QString::fromLatin1(kRangeLabels[range]);
    ui::insert_item(panel, "RANGE", -1, text, range);
    if (range == 0) continue;
    ui::insert_item(panel, "AUTO_LOW", -1, text, range);
    ui::insert_item(panel, "AUTO_HIGH", -1, text, range);
  }
}

namespace {

void show_record(int panel) {
  const auto& m = config();
  ui::set_int(panel, "RANGE", m.range);
  ui::set_int(panel, "AUTO_LOW", m.auto_range_low);
  ui::set_int(panel, "AUTO_HIGH", m.auto_range_high);
  ui::set_int(panel, "INDUCTIVE", m.inductive);
  ui::set_int(panel, "CONTINUOUS", m.continuous);
  ui::set_int(panel, "AVERAGE_COUNT", m.average_count);
  ui::set_int(panel, "AVERAGE_TYPE", m.average_type);
  ui::set_int(panel, "RESOLUTION", m.resolution);
  ui::set_int(panel, "VOLTAGE_LIMIT", m.voltage_limit);
  ui::set_int(panel, "SPEED", m.speed);
  show_sequence(panel, m.sequence);
  ui::set_int(panel, "DISPLAY_MODE", m.display_mode);
  ui::set_double(panel, "REFERENCE", m.reference_value);

  // The dimming and visibility repeat the handlers' rules for the values just shown. With range 0
  // the auto-range rings keep the visibility the panel loaded with.
  ui::set_dimmed(panel, "REFERENCE", m.display_mode != 1);
  ui::set_dimmed(panel, "VOLTAGE_LIMIT", m.inductive == 1);
  ui::set_dimmed(panel, "INDUCTIVE", m.voltage_limit == 1);
  ui::set_visible(panel, "VOLTAGE_LIMIT_LED", m.voltage_limit == 1);
  if (m.range > 0) set_auto_range_visible(panel, false);
}

void bind_rules(int panel) {
  ui::bind(panel, "AUTO_LOW", on_auto_range);
  ui::bind(panel, "AUTO_HIGH", on_auto_range);
  ui::bind(panel, "RANGE", on_range);
  ui::bind(panel, "DISPLAY_MODE", on_display_mode);
  ui::bind(panel, "INDUCTIVE", on_inductive);
  ui::bind(panel, "VOLTAGE_LIMIT", on_voltage_limit);
  ui::bind(panel, "SEQUENCE", on_sequence);
}

// The steps of a transmission the meter has taken, as bits.
enum Step { STEP_MEASURE = 1, STEP_RANGE = 2, STEP_AUTO_RANGE = 4, STEP_DISPLAY = 8 };

// Declared ahead because accept, above the sending section, calls it.
int transmit(int* taken);

// Copies into `held` the fields of the steps the meter took, so that `held`
// stays what the meter holds.
void merge_taken(state::measurement_configuration_record& held, int taken) {
  // config() holds what accept has just sent; only the areas of the successful steps are copied,
  // and the other fields of `held` keep the meter's earlier values.
  const auto& m = config();
  if (taken & STEP_MEASURE) {
    held.average_type = m.average_type, held.average_count = m.average_count;
    held.inductive = m.inductive, held.continuous = m.continuous;
    held.voltage_limit = m.voltage_limit, held.sequence = m.sequence, held.speed = m.speed;
  }
  if (taken & STEP_RANGE) held.range = m.range;
  if (taken & STEP_AUTO_RANGE) held.auto_range_low = m.auto_range_low, held.auto_range_high = m.auto_range_high;
  if (taken & STEP_DISPLAY) {
    held.display_mode = m.display_mode, held.reference_value = m.reference_value;
    held.resolution = m.resolution;
  }
}

// OK: 1 when the configuration went to the meter and the dialog may close.
// `held` follows what a refused transmission left in the meter.
int accept(int panel, state::measurement_configuration_record& held) {
  // When the auto-range order is wrong, nothing is sent: the dialog stays open and `held` is
  // unchanged.
  config().range = ui::get_int(panel, "RANGE");
  if (!take_auto_range(panel)) return 0;
  auto& m = config();
  m.inductive = ui::get_int(panel, "INDUCTIVE");
  m.continuous = ui::get_int(panel, "CONTINUOUS");
  m.average_count = ui::get_int(panel, "AVERAGE_COUNT");
  m.average_type = ui::get_int(panel, "AVERAGE_TYPE");
  m.resolution = ui::get_int(panel, "RESOLUTION");
  m.voltage_limit = ui::get_int(panel, "VOLTAGE_LIMIT");
  m.speed = ui::get_int(panel, "SPEED");
  m.sequence = ui::get_int(panel, "SEQUENCE");
  m.display_mode = ui::get_int(panel, "DISPLAY_MODE");
  m.reference_value = ui::get_double(panel, "REFERENCE");
  int taken = 0;
  // `held` is merged whatever the result, because a failure after the first step has already
  // changed part of the meter.
  const int result = transmit(&taken);
  merge_taken(held, taken);
  return result == 1 ? 1 : 0;
}

// ---- sending -----------------------------------------------------------------------

// The first forbidden combination's message, or nullptr when none applies.
const char* refusal(const state::measurement_configuration_record& m) {
  // Only the first matching message is shown; range 0 with both inductive and the limit on reports
  // the inductive pair.
  if (m.range == 0 && m.inductive == 1)
    return "Automatischer Bereichswahl und Induktive Messung ist nicht erlaubt";
  if (m.range == 0 && m.voltage_limit == 1)
    return "Automatischer Bereichswahl und 20mV Begrenzung ist nicht erlaubt";
  if (m.inductive == 1 && m.voltage_limit == 1)
    return "Induktive Messung und 20mV Begrenzung ist nicht erlaubt";
  if (m.range == 0 && m.sequence == 0)
    return "Automatischer Bereichswahl und 'Mess-Sequenze = Referenz' is not allowed";
  return nullptr;
}

// One step of the transmission: pauses after success, reports a failure.
bool step_done(int status, const char* format) {
  // Status 0 is success; the 50 ms pause comes before the next driver command.
  if (status == 0) {
    Delay(0.05);
    return true;
  }
  char text[100];
  // A message longer than the 100-character buffer is cut by snprintf.
  std::snprintf(text, sizeof text, format, status);
  show_message(text);
  return false;
}

int transmit(int* taken) {
  *taken = 0;
  // Nothing is taken without a session or on a refusal, so `taken` stays 0 and `held` is
  // untouched.
  if (!require_session(tessaro)) return -1;
  const auto& m = config();
  if (const char* why = refusal(m)) {
    show_message(why);
    return -1;
  }
  if (!step_done(nv4817_set_config_meas(tessaro, m.average_type, m.average_count, m.inductive,
                                        m.continuous, m.voltage_limit, m.sequence, m.speed),
                 "4817-Fehler: Config-Measure %d"))
    return -1;
  *taken |= STEP_MEASURE;
  // meter_copy_take is called for an area only right after its step succeeds, never for a failed
  // one.
  state::meter_copy_take(state::MeterArea::Measuring);
  if (!step_done(nv4817_set_config_range(tessaro, m.range), "4817-Fehler: Config-Range %d"))
    return -1;
  *taken |= STEP_RANGE;
  state::meter_copy_take(state::MeterArea::Range);
  // The auto-range step runs only for automatic range. Otherwise STEP_AUTO_RANGE stays clear, and
  // `held` keeps its old limits.
  if (m.range == 0) {
    if (!step_done(nv4817_set_config_auto_range(tessaro, m.auto_range_low, m.auto_range_high),
                   "4817-Fehler: Config-Auto-Range %d"))
      return -1;
    *taken |= STEP_AUTO_RANGE;
    state::meter_copy_take(state::MeterArea::AutoRange);
  }
  if (!step_done(nv4817_set_config_display_mode(tessaro, m.display_mode, m.reference_value,
                                                m.resolution),
                 "4817-Fehler: Config-Display %d"))
    return -1;
  *taken |= STEP_DISPLAY;
  state::meter_copy_take(state::MeterArea::Display);
  return 1;
}

}  // namespace

// The step bits are dropped here; callers see only 1 or -1.
int transmit_meas_config() {
  int taken = 0;
  return transmit(&taken);
}

int measurement_config() {
  const int panel = load_config_dialog("CONFIGMEAS", "CANCEL");
  // Without a panel (for instance, no session) the dialog never opens and the record is untouched.
  if (panel <= 0) return -1;
  // Cancel takes back what the rings and boxes stored while the dialog was
  // open, so the record keeps mirroring the meter: as the dialog found it,
  // with what a refused OK got into the meter before the refusal.
  state::measurement_configuration_record held = config();
  // The rings are filled before show_record, because setting a ring's value needs its items.
  ui::display_popup(panel);
  fill_range_rings(panel);
  show_record(panel);
  bind_rules(panel);

  int result = -1;
  for (bool done = false; !done;) {
    const int control = ui::wait_commit(panel);
    // A negative control ends the dialog like Cancel.
    if (control < 0 || ui::is_control(panel, control, "CANCEL")) {
      config() = held;
      result = -1;
      done = true;
    } else if (ui::is_control(panel, control, "OK") && accept(panel, held)) {
      result = 0;
      done = true;
      // The measurement panel is refreshed only after a complete transmission.
      if (meas_panel_loaded) UpdateMeasurePanel();
    }
  }
  ui::discard_panel(panel);
  return result;
}
