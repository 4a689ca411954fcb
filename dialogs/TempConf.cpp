#include "TempConf.h"

#include <QString>

#include <cmath>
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

constexpr int kRegisters = 10;
constexpr int kAnswerChars = 10;
constexpr double kMaxCoefficient = 99999.0;

// The coefficients as the operator edits them; the meter and the record get
// them only with OK.
struct CoefficientCopy {
  int coefficient[kRegisters + 1] = {};   // 1..10 used, like the record
  int selected = 0;
};
CoefficientCopy working;
// The source the dialog opened with: Cancel puts it back, because the ring
// stores its choice in the record before OK.
int sensor_at_open = 0;

bool is_register(int k) { return k >= 1 && k <= kRegisters; }

void error_message(const char* utf8) {
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), QString::fromUtf8(utf8));
}

// The whole answer must be a finite number; "12abc" or "nan" is none.
bool parse_number(const char* text, double* value) {
  if (std::strspn(text, "0123456789+-.eE") != std::strlen(text)) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The input group serves both analogue inputs; only its captions, units and
// the signal maximum differ.
void fill_input_group(int panel, const char* unit, const char* low, const char* high,
                      double signal_max, const double (&scale)[4]) {
  ui::set_text(panel, "UNIT_1", QString::fromLatin1(unit));
  ui::set_text(panel, "UNIT_2", QString::fromLatin1(unit));
  ui::set_label(panel, "SIGNAL_1", QString::fromLatin1(low));
  ui::set_label(panel, "SIGNAL_2", QString::fromLatin1(high));
  // The range first, so that a value of the other input's range is not cut.
  ui::set_min_max(panel, "SIGNAL_1", 0.0, signal_max);
  ui::set_min_max(panel, "SIGNAL_2", 0.0, signal_max);
  ui::set_double(panel, "SIGNAL_1", scale[0]);
  ui::set_double(panel, "SIGNAL_2", scale[1]);
  ui::set_double(panel, "TEMP_1", scale[2]);
  ui::set_double(panel, "TEMP_2", scale[3]);
}

void read_input_group(int panel, double (&scale)[4]) {
  scale[0] = ui::get_double(panel, "SIGNAL_1");
  scale[1] = ui::get_double(panel, "SIGNAL_2");
  scale[2] = ui::get_double(panel, "TEMP_1");
  scale[3] = ui::get_double(panel, "TEMP_2");
}

void send_scaling(int panel) {
  state::tempconf_record& t = state::tempconf;
  switch (t.sensor) {
    case 1:
      t.pt100_scale[0] = ui::get_double(panel, "PT100_1");
      t.pt100_scale[1] = ui::get_double(panel, "PT100_2");
      t.pt100_scale[2] = ui::get_double(panel, "PT100_3");
      nv4817_set_config_scale_pt100(tessaro, t.pt100_scale[0], t.pt100_scale[1], t.pt100_scale[2]);
      break;
    case 2:
      read_input_group(panel, t.voltage_scale);
      nv4817_set_config_scale_ui_input(tessaro, 0, t.voltage_scale[0], t.voltage_scale[1],
                                       t.voltage_scale[2], t.voltage_scale[3]);
      break;
    case 3:
      read_input_group(panel, t.current_scale);
      nv4817_set_config_scale_ui_input(tessaro, 1, t.current_scale[0], t.current_scale[1],
                                       t.current_scale[2], t.current_scale[3]);
      break;
    default:
      break;
  }
}

// OK: the record takes the dialog's values and the meter gets them; driver
// statuses are not examined, the dialog closes in any case.
void accept(int panel) {
  state::tempconf_record& t = state::tempconf;
  t.state = ui::get_int(panel, "STATE");
  t.sensor = ui::get_int(panel, "SENSOR");
  // The manual temperature is the operator's only while its field is shown.
  if (t.sensor == 0) t.manual_temperature = ui::get_double(panel, "MANUAL_TEMP");
  t.reference_temperature = ui::get_double(panel, "REF_TEMP");
  if (ui::get_index(panel, "COEF_LIST") >= 0) t.active_coefficient = ui::get_int(panel, "COEF_LIST");

  for (int k = 1; k <= kRegisters; ++k) {
    t.coefficient[k] = working.coefficient[k];
    nv4817_set_config_temp_coefficient(tessaro, k, t.coefficient[k]);
    Delay(0.01);
  }
  nv4817_set_active_temp_coefficient(tessaro, t.active_coefficient);
  Delay(0.05);
  if (nv4817_set_config_temp_compensation(tessaro, t.state, t.sensor, t.reference_temperature,
                                          t.manual_temperature) == 0)
    state::meter_copy_take(state::MeterArea::Temperature);
  Delay(0.05);
  send_scaling(panel);
  Delay(0.05);
  if (meas_panel_loaded) UpdateMeasurePanel();
  ui::discard_panel(panel);
}

void cancel(int panel) {
  state::tempconf.sensor = sensor_at_open;
  ui::discard_panel(panel);
}

}  // namespace

int temp_config() {
  const int panel = load_config_dialog("TEMPCONF", "CANCEL");
  if (panel <= 0) return -1;
  ui::display_popup(panel);

  const state::tempconf_record& t = state::tempconf;
  sensor_at_open = t.sensor;
  ui::set_int(panel, "STATE", t.state);
  if (t.sensor >= 0 && t.sensor <= 3) ui::set_int(panel, "SENSOR", t.sensor);
  ui::set_double(panel, "REF_TEMP", t.reference_temperature);
  // Filled whatever the source, so that its field never holds anything but
  // the record's value.
  ui::set_double(panel, "MANUAL_TEMP", t.manual_temperature);

  ui::clear_items(panel, "COEF_LIST");
  for (int k = 1; k <= kRegisters; ++k) {
    working.coefficient[k] = t.coefficient[k];
    ui::insert_item(panel, "COEF_LIST", -1, QString::number(t.coefficient[k]), k);
  }
  working.selected = t.active_coefficient;
  if (is_register(working.selected)) ui::set_int(panel, "COEF_LIST", working.selected);

  update_tempconf(panel);
  return 0;
}

void update_tempconf(int panel) {
  const state::tempconf_record& t = state::tempconf;
  if (t.sensor < 0 || t.sensor > 3) return;
  ui::set_visible(panel, "MANUAL_GROUP", t.sensor == 0);
  ui::set_visible(panel, "PT100_GROUP", t.sensor == 1);
  ui::set_visible(panel, "INPUT_GROUP", t.sensor == 2 || t.sensor == 3);
  switch (t.sensor) {
    case 0:
      ui::set_double(panel, "MANUAL_TEMP", t.manual_temperature);
      break;
    case 1:
      ui::set_double(panel, "PT100_1", t.pt100_scale[0]);
      ui::set_double(panel, "PT100_2", t.pt100_scale[1]);
      ui::set_double(panel, "PT100_3", t.pt100_scale[2]);
      break;
    case 2:
      fill_input_group(panel, "V", "U1", "U2", 10.0, t.voltage_scale);
      break;
    default:
      fill_input_group(panel, "mA", "I1", "I2", 20.0, t.current_scale);
      break;
  }
}

void change_coef(int panel, int control) {
  if (!is_register(working.selected)) return;
  const int index = ui::index_of_value(panel, control, working.selected);
  if (index < 0) return;
  const QString message =
      QString::fromUtf8(
          "Der Temperaturkoeffizient in diesem Register ist\n\n%1\n\nÄndern Sie diesen "
          "Koeffizienten, indem Sie den neuen Wert eingeben.\n\nDrücken Sie <ESC> zum Abbruch")
          .arg(ui::item_label(panel, control, index));
  const QString answer =
      ui::prompt_popup(QString::fromUtf8("Den Temperaturkoeffizient ändern"), message, kAnswerChars, true);

  char text[kAnswerChars * 2 + 2] = {};
  ui::to_latin1(answer, text, sizeof text);
  str_kill_space(text);
  if (text[0] == '\0') return;

  double value = 0.0;
  if (!parse_number(text, &value)) {
    error_message("Der Wert ist keine Zahl.\n\nEs sind keine Änderungen getätigt.");
    return;
  }
  if (std::fabs(value) > kMaxCoefficient) {
    error_message("Der Wert muss zwischen -99,999 und 99,999 sein.\n\nEs sind keine Änderungen getätigt.");
    return;
  }
  working.coefficient[working.selected] = static_cast<int>(value);   // toward zero
  ui::replace_item(panel, control, index, ui::from_latin1(text), working.selected);
}

int CB_Temp(int panel, int control, int event, int, int) {
  const bool commit = event == ui::EVENT_COMMIT;
  if (ui::is_control(panel, control, "SENSOR")) {
    if (!commit) return 0;
    state::tempconf.sensor = ui::get_int(panel, "SENSOR");
    update_tempconf(panel);
  } else if (ui::is_control(panel, control, "COEF_LIST")) {
    // A list widget commits only on a double click or Enter; a single click
    // (value changed) chooses the register as well. A right click selects
    // the register under the pointer first, so it edits that one.
    if (commit || event == ui::EVENT_VAL_CHANGED) {
      if (ui::get_index(panel, control) >= 0) working.selected = ui::get_int(panel, control);
    } else if (event == ui::EVENT_RIGHT_CLICK) {
      change_coef(panel, control);
    }
  } else if (commit && ui::is_control(panel, control, "OK")) {
    accept(panel);
  } else if (commit && ui::is_control(panel, control, "CANCEL")) {
    cancel(panel);
  }
  return 0;
}
