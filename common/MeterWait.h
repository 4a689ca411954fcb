// The program's window while it waits on the meter: every wait of the
// serial and GPIB layers serves the window between its slices (drawing, the
// operator's input; callbacks run once the wait is over), and a wait on a
// silent meter is given up when the operator ends the work under way (a
// stop, "Abbrechen", closing), as the command-line tool does on Ctrl-C. The
// exchange given up ends as a lost line.
#pragma once

// Silence after which a wait is given up once the operator ended the work:
// a meter that is only slow has answered by then.
constexpr int METER_WAIT_GIVE_UP_MS = 300;

// Start-up of the windowed program: the waits serve the window from now on.
void install_meter_wait();
// Work of the window's own while a wait serves it (a counter), or nullptr;
// `silent_ms` as the wait gives it, 0 in a pause.
void set_meter_wait_refresher(void (*refresh)(long long silent_ms));
// A wait was given up since the last meter_wait_done(): the exchange that
// ended so failed as a lost line.
bool meter_wait_given_up();
// The work that ended is over: the next wait is waited out again.
void meter_wait_done();
