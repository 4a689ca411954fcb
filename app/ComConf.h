// Interface settings: the RS-232 and GPIB dialogs, connecting the one
// session, the file "Com.stp", and the PC printer dialog whose settings
// share that file.
#pragma once

#include <cstddef>

constexpr char COM_SETUP_FILE[] = "Com.stp";

// Runs the RS-232 dialog; 1 when the session was re-opened, -1 when the
// operator cancelled or the connection failed.
int serial_setup();
// The same for GPIB.
int gpib_setup();
// Writes `com` to "Com.stp" in the storage root; 1, or -1 after a message.
int save_com_setup();
// Reads "Com.stp" into `com`; 1, or -1 when it cannot be opened (no message).
int load_com_setup();
// The interface record from the bytes of a "Com.stp".
void com_setup_from_image(const char* data, std::size_t size);

// Opens the session with the settings in `com` (the start-up does this too);
// the identification lands in `buf`. The driver's status.
int connect_serial();
int connect_gpib();
// Opens a second session on the interface in `com` without touching the
// program's one (automatic reconnection checks the meter's identity first).
int open_stored_interface(char* identification, int* handle);
// The serial device of the interface in `com` is there (a USB adapter may
// be unplugged); always true for GPIB, whose line has no device to watch.
bool stored_device_present();
// The message of a failed connection.
void show_connection_failure();

// The PC printer dialog; returns at once, its buttons finish it.
void load_printer_setup();
int CB_PrinterOk(int panel, int control, int event, int eventData1, int eventData2);
int CB_PrinterCancel(int panel, int control, int event, int eventData1, int eventData2);
extern int prn_panel;
