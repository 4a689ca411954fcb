#include "Dialogs.h"

#include "AccConf.h"
#include "LogConf.h"
#include "Memory.h"
#include "TempConf.h"
#include "ui.h"

void register_dialog_callbacks() {
  ui::register_callback("CB_DeviceAccess", CB_DeviceAccess);
  ui::register_callback("CB_DeviceSettingsActivate", CB_DeviceSettingsActivate);
  ui::register_callback("CB_DeviceSettingsSave", CB_DeviceSettingsSave);
  ui::register_callback("CB_Temp", CB_Temp);
  ui::register_callback("CB_LogConfig", CB_LogConfig);
}
