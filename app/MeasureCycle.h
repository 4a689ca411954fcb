// The measurement cycle without a window: starting, one tick of reading a
// value, stopping and collecting the results of the switched-on functions.
// The measurement panel and `tessaro-cli measure` both run it; the panel
// adds its controls around it.
#pragma once

#include <cstdint>

#include "ValueFormat.h"

// State of the running measurement, kept from tick to tick.
extern int demo_4817_flag;        // the demonstration switch, read at each start
extern int demo_4817_meas_start;  // the next tick runs a demonstration step
extern std::int8_t demo_output_number;   // the next register output, 1 to 5
extern int old_aktu_range;        // range of the last automatic axis change; -1 after a start
// Set when the logger, the envelope or the comparator is switched off while
// measuring: the stop still reads that function's results.
extern int datalogflag, envelopeflag, compareflag;

struct measure_tick;

// The values in ohms read since the start: count, extremes, mean and
// standard deviation, updated in constant time per value.
struct measure_statistics {
  long long count = 0;
  // Readings shown without a value (status texts, over range, "Ref.Mess."):
  // counted apart, never as 0 Ohm.
  long long status_count = 0;
  double minimum = 0.0, maximum = 0.0, mean = 0.0;
  double m2 = 0.0;            // sum of squared differences from the mean
  void add(double ohms);
  double deviation() const;   // sample standard deviation; 0 below two values
  void note(const measure_tick& tick);   // a value, a status reading, or nothing shown
};

// What one tick did.
struct measure_tick {
  int status = 0;             // of the reading; 301: no value yet
  // The meter did not answer (no answer, NAK, EOT, a failed write, read or
  // wait): no reading came, whatever `status` says.
  bool line_failed = false;
  bool shown = false;         // `text` is to be shown in the value display
  char text[READING_SIZE] = {};
  bool has_value = false;     // `ohms` holds the reading's value
  float ohms = 0.0f;
  bool store_failed = false;  // the measured-value file failed: storing is off
  // Automatic ranging with the graph: the meter's range as its answer names
  // it (1..7, anything else when it names none), and whether it changed.
  int range_in_use = 0;
  bool axis_changed = false;
  bool logger_off = false;    // the meter's logger switched itself off
  bool stop = false;          // the measurement is to end now
};

// Starts a measurement on `session` with the demonstration switch `demo`:
// the pause before, then the start. The driver's status (0 on success).
int measure_start(int session, int demo);

// One tick of a running measurement. `graph`: a graph is shown, so
// automatic ranging asks the meter for its range. Stores the display text
// while measure_store_mode is 1 and switches storing off when that fails.
measure_tick measure_one_tick(int session, bool graph);

// A reading is a value or a status text of the meter: what a run counts.
inline bool is_reading(const measure_tick& tick) { return tick.shown && !tick.line_failed; }

// Consecutive ticks whose reading failed on the line after which the meter
// counts as lost: one bad frame is retried, a dead line is not waited on.
constexpr int LOST_METER_TICKS = 3;

// Which results the stop read into the records.
struct measure_results {
  bool logger = false, envelope = false, comparator = false;
};
// After the meter came to rest: reads the logger count, the envelope report
// and the class counters of the functions switched on, or switched off
// during the measurement (their flags are cleared), each after its pause.
measure_results measure_collect_results(int session);
