// What the benchmarks of a paced exchange share: the options that take the
// wire timing, the pauses or the pinning out of a run, for seeing where time
// beyond the floor goes.
#pragma once

#include <string>

#include "Pacing.h"

struct PacedOptions {
  explicit PacedOptions(long baud) : byte_time(10.0 / baud) {}   // start bit, eight data bits, stop bit

  // Takes --no-wire, --no-pauses or --no-pin; false for any other argument.
  bool take(const std::string& arg) {
    if (arg == "--no-wire") {
      wire = false;
      byte_time = 0.0;
    } else if (arg == "--no-pauses") {
      pause_scale = 0.0;
      set_pacing_scale(0.0);
    } else if (arg == "--no-pin") {
      pin = false;
    } else {
      return false;
    }
    return true;
  }

  bool wire = true;            // the simulator emulates the wire's timing
  bool pin = true;             // program and simulator on one CPU
  double byte_time;            // seconds a byte takes on the wire, for the floor
  double pause_scale = 1.0;    // share of the prescribed pauses in the run and the floor
};
