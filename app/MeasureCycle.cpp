/*
 * Runs the meter side of a measurement without any window: the start, one tick of reading a value,
 * and the stop's collection of results. A tick reads one answer and turns it into a measure_tick,
 * which says whether the answer is shown, whether it holds a value in ohms, and whether the run
 * should end. The globals carry state from tick to tick, and measure_start resets it for a new
 * run. measure_statistics folds each tick into running figures in constant time.
 */
#include "MeasureCycle.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "EXPORT.h"
#include "LogConf.h"
#include "NV4817.h"
#include "Pacing.h"
#include "records.h"

int demo_4817_flag = 0;
int demo_4817_meas_start = 0;
std::int8_t demo_output_number = 1;
int old_aktu_range = -1;
int datalogflag = 0;
int envelopeflag = 0;
int compareflag = 0;

void measure_statistics::add(double ohms) {
  // Welford's update: no sum that grows with the run, no loss of precision
  // over days of readings.
  ++count;
  // The first value seeds the extremes and the mean, so the starting zeros never count as
  // readings.
  if (count == 1) {
    minimum = maximum = mean = ohms;
    m2 = 0.0;
    return;
  }
  minimum = std::fmin(minimum, ohms);
  maximum = std::fmax(maximum, ohms);
  const double delta = ohms - mean;
  mean += delta / static_cast<double>(count);
  // Multiplies by the old and the new distance from the mean. For 1 then 3, the mean becomes 2 and
  // m2 becomes 2*(3-2) = 2.
  m2 += delta * (ohms - mean);
}

double measure_statistics::deviation() const {
  // Divides by count-1, the sample form. For 1 and 3 this gives sqrt(2/1) ≈ 1.414.
  return count < 2 ? 0.0 : std::sqrt(m2 / static_cast<double>(count - 1));
}

void measure_statistics::note(const measure_tick& tick) {
  if (tick.has_value) add(tick.ohms);
  else if (tick.shown) ++status_count;
}

int measure_start(int session, int demo) {
  demo_4817_flag = demo;
  // Makes the first tick of a demonstration run begin with a demonstration step.
  demo_4817_meas_start = 1;
  Delay(0.05);
  // No range is -1, so the first automatic-range tick with a graph reports axis_changed.
  old_aktu_range = -1;
  return nv4817_meas_start(session);
}

namespace {

// The demonstration steps the meter's register outputs 1 to 5 and starts
// the next measurement.
void demo_step(int session, char* reading) {
  demo_4817_meas_start = 0;
  char command[32];
  std::snprintf(command, sizeof command, "REG:OUTP %d", demo_output_number);
  nv4817_send_scpi(session, command);
  Delay(0.05);
  // Wraps after output 5 back to 1.
  demo_output_number = demo_output_number >= 5 ? 1 : static_cast<std::int8_t>(demo_output_number + 1);
  Delay(0.1);
  nv4817_meas_start(session);
  Delay(0.05);
  reading[0] = '\0';
}

// The meter's range while it ranges automatically, as its answer names it.
int range_in_use(int session, char* reading) {
  nv4817_receive_scpi(session, "SENSE:FRES:RANG?", reading);
  Delay(0.05);
  return get_range_number(reading);
}

}  // namespace

measure_tick measure_one_tick(int session, bool graph) {
  measure_tick tick;
  char reading[NV4817_ANSWER_SIZE] = {};
  if (demo_4817_meas_start == 1 && demo_4817_flag == 1) demo_step(session, reading);

  tick.status = nv4817_meas_read_string(session, reading);
  // Over RS-232 a value answer lost on the line still reads as success.
  tick.line_failed = line_failed != 0;
  Delay(0.05);
  // Returns with shown false, so a line failure is never counted as a reading.
  if (tick.line_failed && tick.status == 0) return tick;
  if (tick.status == NV4817_NO_NEW_VALUE) return tick;   // no value yet, or an EOT
  if (tick.status != 0) {
    tick.shown = reading_status_text(tick.status, tick.text);
    // A status answer ends the run only when the inductive setting is 1.
    tick.stop = state::measurement_configuration.inductive == 1;
    return tick;
  }

  // Re-arms the step, so in demonstration mode every value is followed by a switch to the next
  // output.
  demo_4817_meas_start = 1;
  const reading_display shown = display_of_reading(reading, state::measurement_configuration.display_mode);
  std::memcpy(tick.text, shown.text, sizeof tick.text);
  tick.shown = true;
  tick.has_value = shown.has_value;
  tick.ohms = shown.ohms;

  // Turns storing off after the first failure, so later ticks do not retry it and store_failed is
  // reported only once.
  if (measure_store_mode == 1 && export_measure_value(tick.text) != 1) {
    measure_store_mode = 0;
    tick.store_failed = true;
  }

  if (graph && state::measurement_configuration.range == 0) {
    tick.range_in_use = range_in_use(session, reading);
    if (tick.range_in_use != old_aktu_range) {
      old_aktu_range = tick.range_in_use;
      tick.axis_changed = true;
    }
  }

  if (state::datalog.state == 1) {
    nv4817_receive_scpi(session, "DAT:STAT?", reading);
    // An answer of "0" means the logger has stopped. datalogflag makes the stop still read the
    // logger's counts.
    if (std::strcmp(reading, "0") == 0) {
      state::datalog.state = 0;
      datalogflag = 1;
      tick.logger_off = true;
    }
  }

  // A demonstration run never stops by itself.
  tick.stop = state::measurement_configuration.continuous == 0 && demo_4817_flag == 0;
  return tick;
}

measure_results measure_collect_results(int session) {
  measure_results results;
  if (state::datalog.state != 0 || datalogflag == 1) {
    Delay(0.5);
    get_counts();
    datalogflag = 0;
    results.logger = true;
  }
  if (state::env.state != 0 || envelopeflag == 1) {
    Delay(0.5);
    state::env_record& e = state::env;
    nv4817_envelope_read_report(session, e.report_field1, e.report_field2, e.report_field3);
    format_for_display(e.report_field1);
    format_for_display(e.report_field2);
    format_for_display(e.report_field3);
    envelopeflag = 0;
    results.envelope = true;
  }
  if (state::compare.state != 0 || compareflag == 1) {
    Delay(0.5);
    int* c = state::compare.counts;
    // Reports are written into counts in reverse order. The two-limit report fills only
    // counts[1..3] and leaves counts[0] and counts[4] as they were.
    if (state::compare.limit_count == 4)
      nv4817_comparator_4_limit_report(session, &c[4], &c[3], &c[2], &c[1], &c[0]);
    else
      nv4817_comparator_2_limit_report(session, &c[3], &c[2], &c[1]);
    compareflag = 0;
    results.comparator = true;
  }
  return results;
}
