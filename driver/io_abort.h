// A request to give up the wait under way on the meter's line, from a signal
// handler or a run's own clock. Every wait of the serial and GPIB layers looks
// at it between short slices, so a blocked read ends within one slice and
// reports a time-out. The request stays until cleared, so a caller that still
// has to talk to the meter (the stop of a measurement) clears it first.
#pragma once

namespace io_abort {

// Async-signal-safe.
void request() noexcept;
void clear() noexcept;
bool requested() noexcept;

// The longest a wait goes without looking at the request and without
// serving the window's work.
constexpr int kSliceMs = 25;

// Work of the program's window while a wait on the line has nothing to read
// or write: it keeps drawing and takes the operator's stop. `silent_ms`: how
// long the wait under way has gone without a byte. A program without a
// window sets none.
using WaitWork = void (*)(long long silent_ms);
void set_wait_work(WaitWork work) noexcept;
// Called by every wait between two slices; does not nest. A read or write
// begun from inside the work is refused by the layers: a second exchange
// must never start in the middle of one.
void wait_work(long long silent_ms);
bool in_wait_work() noexcept;
bool has_wait_work() noexcept;

// The next wait of at most kSliceMs within `left_ms` (negative: no limit).
inline int slice(long long left_ms) {
  return left_ms < 0 || left_ms > kSliceMs ? kSliceMs : static_cast<int>(left_ms);
}

}  // namespace io_abort
