// Device settings memories: recall (activate) a memory, save the meter's
// current settings into one, rename memories.
#pragma once

// Each opens its dialog and returns at once (0; -1 without a session or
// panel); the callbacks do the rest. The measurement panel's memory button
// calls activate_memory() too.
int activate_memory();
int save_memory();

// Callbacks of the two dialogs' controls; they return 0.
int CB_DeviceSettingsActivate(int panel, int control, int event, int eventData1, int eventData2);
int CB_DeviceSettingsSave(int panel, int control, int event, int eventData1, int eventData2);

// Renames the memory selected in the list `control` of `panel`: asks for the
// new name, sends it and shows the label as the meter returns it.
void change_mem_label(int panel, int control);
