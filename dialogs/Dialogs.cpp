#include "Dialogs.h"

#include "AccConf.h"
#include "Memory.h"
#include "ui.h"

void register_dialog_callbacks() {
  // Each dialog module adds its named callbacks here.
  ui::register_callback("CB_DeviceAccess", CB_DeviceAccess);
  ui::register_callback("CB_DeviceSettingsActivate", CB_DeviceSettingsActivate);
  ui::register_callback("CB_DeviceSettingsSave", CB_DeviceSettingsSave);
}
