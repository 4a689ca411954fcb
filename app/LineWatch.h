// The main window's watch over a serial line outside a measurement: an
// adapter unplugged gives up the session at once (the connection line says
// so), and the same meter is taken back without a popup when its device
// appears again. A running measurement watches its own line.
#pragma once

constexpr double LINE_WATCH_INTERVAL = 1.0;   // seconds

// Starts the watch on the main window.
void start_line_watch(int main_panel);
// The session was given up: the watch waits for this meter's device.
void line_watch_session_lost();
// Back to the state of a fresh start.
void reset_line_watch();

int CB_LineWatch(int panel, int control, int event, int eventData1, int eventData2);
