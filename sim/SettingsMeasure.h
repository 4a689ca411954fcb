// Settings and run-time state of the measuring side of the meter:
// measurement configuration, ranges, display, comparator, envelope,
// temperature, scaling, calibration.
#pragma once

namespace tsim {

// Everything here that "*SAV" stores and "*RCL" restores.
struct MeasureSettings {};

// State that is not a setting (counters, envelope report, live values).
struct MeasureRuntime {};

}  // namespace tsim
