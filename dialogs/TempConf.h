// Temperature compensation dialog: switches the compensation, picks the
// temperature source and its scaling, and edits the ten coefficient
// registers of the meter and which one is active.
#pragma once

// Opens the dialog and returns 0 at once; its callback does the rest.
// -1 without a session (after the message).
int temp_config();

// Callback of the dialog's controls (sensor ring, coefficient list, OK, Cancel).
int CB_Temp(int panel, int control, int event, int eventData1, int eventData2);

// Shows the controls of the source in tempconf.sensor, hides the others and
// fills the shown ones from the record.
void update_tempconf(int panel);

// Edits the coefficient of the selected register through a prompt; the
// change stays in the dialog until OK.
void change_coef(int panel, int control);
