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

// The longest a wait goes without looking at the request.
constexpr int kSliceMs = 100;

// The next wait of at most kSliceMs within `left_ms` (negative: no limit).
inline int slice(long long left_ms) {
  return left_ms < 0 || left_ms > kSliceMs ? kSliceMs : static_cast<int>(left_ms);
}

}  // namespace io_abort
