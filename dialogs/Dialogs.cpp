/*
 * Binds the dialog callbacks by the names their panels use. Loads every configuration panel the
 * same way: session check first, then a fixed-size panel whose close request commits the given
 * control.
 */
#include "Dialogs.h"

#include "AccConf.h"
#include "LogConf.h"
#include "Memory.h"
#include "Session.h"
#include "TempConf.h"
#include "ui.h"

void register_dialog_callbacks() {
  ui::register_callback("CB_DeviceAccess", CB_DeviceAccess);
  ui::register_callback("CB_DeviceSettingsActivate", CB_DeviceSettingsActivate);
  ui::register_callback("CB_DeviceSettingsSave", CB_DeviceSettingsSave);
  ui::register_callback("CB_Temp", CB_Temp);
  ui::register_callback("CB_LogConfig", CB_LogConfig);
}

int load_config_dialog(const char* panel_id, const char* close_control) {
  // require_session has already told the operator why.
  if (!require_session(tessaro)) return -1;
  const int panel = ui::load_panel(0, panel_id);
  if (panel <= 0) return -1;
  ui::set_panel_sizable(panel, false, false, false);
  ui::set_close_control(panel, close_control);
  return panel;
}
