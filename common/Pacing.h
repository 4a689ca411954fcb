// The blocking pauses of the protocol (after a command, between status
// polls). Tests may shorten them; the shipped program never does.
#pragma once

// Blocks for `seconds` (times the pacing scale), ending at its deadline
// measured from the call: never shorter, and without the sleep's overshoot.
void Delay(double seconds);

// Work that may run at the start of every pause (drawing a progress
// window): the pause still ends on the deadline taken at its call, so the
// work costs the transfer nothing unless it outlasts the pause. Null: none.
void set_pause_work(void (*work)());

// Test-only switch: 0 makes every pause return at once, 1 is the real pace.
void set_pacing_scale(double scale);
double pacing_scale_in_use();

// The pauses taken so far, in seconds as slept: benchmarks count them into
// the floor they measure against.
double paced_seconds();
