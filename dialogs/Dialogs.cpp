#include "Dialogs.h"

#include "LogConf.h"
#include "TempConf.h"
#include "ui.h"

void register_dialog_callbacks() {
  // Each dialog module adds its named callbacks here.
  ui::register_callback("CB_Temp", CB_Temp);
  ui::register_callback("CB_LogConfig", CB_LogConfig);
}
