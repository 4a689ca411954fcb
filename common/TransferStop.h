// The operator's request to stop a long transfer (the progress window's
// "Abbrechen", Ctrl-C in the command-line tool). The transfer looks at it
// between two messages only, so no exchange with the meter is cut in half.
#pragma once

namespace transfer_stop {

// Async-signal-safe.
void request() noexcept;
void clear() noexcept;
bool requested() noexcept;
// The program is ending: the transfer under way and every one after it
// stop at their first point between two messages; clear() does not take
// this back.
void request_for_good() noexcept;
// The run that was ending is over (a new one in the same process, as in
// tests): clear() takes requests back again.
void end_for_good() noexcept;

// Counts the points between two messages a transfer passes: a stop that sees
// the count stand still for longer than any exchange takes knows the line
// has gone silent. Async-signal-safe to read.
void passed_safe_point() noexcept;
unsigned long safe_points() noexcept;

}  // namespace transfer_stop
