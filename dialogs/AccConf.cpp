/*
 * Runs the device access dialog. kFlags pairs each check box with its int32 field of
 * state::access. access_config loads the panel and ticks the boxes from the record. On OK,
 * CB_DeviceAccess copies the boxes back into the record, sends the whole record to the meter and
 * closes the panel.
 */
#include "AccConf.h"

#include <QString>

#include <cstdint>

#include "Dialogs.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Session.h"
#include "records.h"
#include "ui.h"

namespace {

// The nineteen check boxes in record order.
struct Flag {
  const char* control;
  std::int32_t state::access_record::*field;
};
using A = state::access_record;
constexpr Flag kFlags[] = {
    {"MEAS", &A::meas},         {"EXPR", &A::expr},         {"LIM_CONF", &A::lim_conf},
    {"LIM_EVAL", &A::lim_eval}, {"PRIN", &A::prin},         {"COMP", &A::comp},
    {"COMM", &A::comm},         {"MEM", &A::mem},           {"SCAL", &A::scal},
    {"DAT", &A::dat},           {"ENV_EVAL", &A::env_eval}, {"ENV_CONF", &A::env_conf},
    {"CONT", &A::cont},         {"STAT", &A::stat},         {"REG", &A::reg},
    {"DATE", &A::date},         {"FAST", &A::fast},         {"CAL", &A::cal},
    {"MANR", &A::manr},
};
// Holds only while the record is exactly one int32 per flag with no padding: 19 × 4 = 76 bytes.
static_assert(sizeof kFlags / sizeof kFlags[0] * sizeof(std::int32_t) == sizeof(state::access_record));

void send_access() {
  const auto& a = state::access;
  // The arguments follow the driver call's own order, not the order of kFlags.
  nv4817_set_config_device_access(tessaro, a.meas, a.expr, a.prin, a.comp, a.cont, a.mem, a.comm,
                                  a.stat, a.reg, a.scal, a.dat, a.cal, a.date, a.fast, a.lim_conf,
                                  a.lim_eval, a.env_conf, a.env_eval, a.manr);
}

}  // namespace

int access_config() {
  const int panel = load_config_dialog("ACCESS", "CANCEL");
  if (panel <= 0) return -1;
  ui::display_popup(panel);
  for (const Flag& flag : kFlags) ui::set_int(panel, flag.control, state::access.*flag.field);
  return 0;
}

int CB_DeviceAccess(int panel, int control, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  if (ui::is_control(panel, control, "CAL")) {
    // Only a warning: the box stays ticked, and nothing reaches the meter until OK.
    if (ui::get_int(panel, "CAL") == 1)
      ui::message_popup(QStringLiteral("Frage :"),
                        QStringLiteral("Achtung:\n\nSie geben Zugriff auf das Kalibriermenu."));
  } else if (ui::is_control(panel, control, "OK")) {
    for (const Flag& flag : kFlags) state::access.*flag.field = ui::get_int(panel, flag.control);
    send_access();
    // 0.05 s times the pacing scale, after the command and before the panel is discarded.
    Delay(0.05);
    ui::discard_panel(panel);
  } else if (ui::is_control(panel, control, "CANCEL")) {
    ui::discard_panel(panel);
  }
  return 0;
}
