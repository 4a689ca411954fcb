#include "PrnConf.h"

#include <QString>

#include <cstdint>

#include "Dialogs.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Session.h"
#include "records.h"
#include "ui.h"

namespace {

const char kTitleNotice[] = "Meldung :";
const char kSerialPrinterBusy[] =
    "Sie können den seriellen Drucker während der Kommunikation mit dem PC nicht verwenden";

// The check boxes and their fields, in the order the panel shows them.
struct ItemBox {
  const char* control;
  std::int32_t state::print_record::*field;
};
constexpr ItemBox kItems[] = {
    {"ITEM_TIME", &state::print_record::item_time},
    {"ITEM_NUMBER", &state::print_record::item_number},
    {"ITEM_DATE", &state::print_record::item_date},
    {"ITEM_TEMPERATURE", &state::print_record::item_temperature},
    {"ITEM_LABEL", &state::print_record::item_label},
};

struct Numeric {
  const char* control;
  std::int32_t state::print_record::*field;
  int min, max;
};
// The meter's ranges: the driver refuses the whole printer mode when one
// value is outside, so the controls never offer it.
constexpr Numeric kNumerics[] = {
    {"HEADER_INTERVAL", &state::print_record::header_interval, 1, 1000},
    {"INTERVAL_HOURS", &state::print_record::interval_hours, 0, 99},
    {"INTERVAL_MINUTES", &state::print_record::interval_minutes, 0, 59},
    {"INTERVAL_SECONDS", &state::print_record::interval_seconds, 0, 59},
};

void show_record(int panel) {
  const auto& p = state::print;
  ui::set_int(panel, "PRINTING", p.state);
  for (const ItemBox& box : kItems) ui::set_int(panel, box.control, p.*box.field);
  ui::set_max_length(panel, "LABEL_TEXT", NV4817_LABEL_MAX);
  ui::set_text(panel, "LABEL_TEXT", ui::from_latin1(p.label_text, sizeof p.label_text));
  for (const Numeric& n : kNumerics) {
    ui::set_min_max(panel, n.control, n.min, n.max);
    ui::set_int(panel, n.control, p.*n.field);
  }
}

void take_record(int panel) {
  auto& p = state::print;
  p.state = ui::get_int(panel, "PRINTING");
  for (const ItemBox& box : kItems) p.*box.field = ui::get_int(panel, box.control);
  // The meter keeps at most 10 characters; a longer text would be refused.
  ui::to_latin1(ui::get_text(panel, "LABEL_TEXT"), p.label_text, NV4817_LABEL_MAX + 1);
  for (const Numeric& n : kNumerics) p.*n.field = ui::get_int(panel, n.control);
}

void send_record() {
  auto& p = state::print;
  nv4817_set_config_printer_mode(tessaro, p.item_temperature, p.item_number, p.item_label,
                                 p.item_time, p.item_date, p.header_interval, p.label_text,
                                 p.interval_hours, p.interval_minutes, p.interval_seconds);
  Delay(0.05);
  nv4817_set_config_printer_state(tessaro, p.state);
}

// The meter prints on its serial port, which the PC uses over RS-232; the
// operator is told so, but the choice stays.
void warn_if_serial(int panel) {
  if (ui::get_int(panel, "PRINTING") == 1 && state::com.interface == 1)
    ui::message_popup(QString::fromUtf8(kTitleNotice), QString::fromUtf8(kSerialPrinterBusy));
}

// The counter reset acts at once, whatever the dialog's end.
void reset_counter() {
  if (ui::confirm_popup(QStringLiteral("Bitte löschen bestätigen"),
                        QStringLiteral("Reset Drucker Zähler?")) == 1)
    nv4817_printer_counter_reset(tessaro);
}

}  // namespace

int print_config() {
  const int panel = load_config_dialog("DEVPRINTER", "CANCEL");
  if (panel <= 0) return -1;
  ui::display_popup(panel);
  show_record(panel);

  int result = -1;
  for (;;) {
    const int control = ui::wait_commit(panel);
    if (control < 0 || ui::is_control(panel, control, "CANCEL")) break;
    if (ui::is_control(panel, control, "PRINTING")) {
      warn_if_serial(panel);
    } else if (ui::is_control(panel, control, "RESET_COUNTER")) {
      reset_counter();
    } else if (ui::is_control(panel, control, "OK")) {
      take_record(panel);
      send_record();
      result = 0;
      if (meas_panel_loaded) ui::set_int(meas_panel, MEAS_PANEL_PRINTER_SWITCH, state::print.state);
      break;
    }
  }
  ui::discard_panel(panel);
  return result;
}
