// Ctrl-C (or SIGTERM, SIGHUP) during the tool's long transfers: a backup,
// a restore, a whole-state read or write, a logger readout. Unlike a
// measurement, which gives up the wait under way at once, a transfer stops
// at its next point between two messages, so the meter is never left in
// the middle of an exchange.
#pragma once

namespace cli_stop {

// From here on the first signal asks the transfer to stop (TransferStop.h).
// When no point between two messages comes for `silence_ms` after it, the
// line has gone silent and the wait under way is given up (io_abort.h). A
// second signal gives it up at once; a third ends the tool with 130.
void catch_for_transfer(int silence_ms);
// True once a signal came.
bool interrupted();

// Installs `handler` for `signal`, with interrupted reads restarted.
void catch_signal(int signal, void (*handler)(int));

// The longest a working line takes for one exchange: an answer of 500
// bytes at `baud` with time to spare; 0 for GPIB.
int silence_bound_ms(int baud);

}  // namespace cli_stop
