// The "Protokoll" window for the service technician: the driver's protocol
// trace live, and a command line that sends one command or query by hand.
#pragma once

#include <QString>

constexpr const char* PROTOCOL_PANEL_ID = "PROTOCOL";
// Lines the window keeps; older ones are dropped.
constexpr int PROTOCOL_MAX_LINES = 10000;
// New trace lines reach the window in batches at this interval.
constexpr double PROTOCOL_FLUSH_INTERVAL = 0.1;

// The menu command: opens the window (non-modal), or raises it when open.
// The trace runs while the window is open.
void open_protocol_window();
// Closes it and switches the trace off (also at program end).
void close_protocol_window();
// The window's handle, 0 when it is closed.
int protocol_panel();
// The command line is dimmed while a measurement runs: the cycle and a
// command by hand must not interleave on the line.
void protocol_set_measuring(bool measuring);
// A failed transfer's status in words, with its number.
QString transfer_status_text(int status);
