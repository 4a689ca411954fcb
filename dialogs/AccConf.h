// Device access dialog: which of the meter's menu areas its own keyboard
// may reach.
#pragma once

// Opens the dialog and returns at once (0; -1 without a session or panel);
// CB_DeviceAccess does the rest.
int access_config();

// Callback of the dialog's controls; acts on commit only, returns 0.
int CB_DeviceAccess(int panel, int control, int event, int eventData1, int eventData2);
