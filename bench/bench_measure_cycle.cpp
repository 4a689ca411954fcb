// The measurement panel's cycle against the simulator at 38400 baud with
// wire timing and the real pauses, the strip chart shown (offscreen), the
// comparator on (three traces): ticks run back to back, each followed by
// the pending events (the chart's coalesced redraws among them).
//
// Prints, for READINGS values:
// - the program's CPU time per reading (its main thread: cycle, driver,
//   controls, chart) as a fraction of the wall time of a reading (target
//   at most 1.5 %). About two fifths of it are the driver's system calls
//   on the line (some 140 a reading: polls, byte reads and writes); the
//   rest is the window: the value, the statistics and the chart drawn
//   once a reading;
// - the wall time per reading as a ratio to its floor (target at most
//   1.05): the larger of the exchange's floor (the wire time of every byte
//   exchanged, the simulator's own time to execute the messages, replayed
//   on a second meter model, and the pauses the cycle took) and the
//   meter's own time between readings;
// - the resident memory after READINGS values and after LONG more, those
//   with the pauses and the wire timing off (target: growth at most 5 MB).
//
// --trace runs it with the protocol trace on (lines formatted, then
// dropped): against a run without, it shows what the trace costs; off, it
// is one test of a flag per transfer.
//
// Usage: bench_measure_cycle [READINGS (2000)] [LONG (100000)] [--trace] [--no-pin]
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchLine.h"
#include "PanelOnSim.h"
#include "Resident.h"
#include "ComConf.h"
#include "FilePaths.h"
#include "MeasPanel.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "SiteSettings.h"
#include "Tes-4817.h"
#include "records.h"
#include "ui.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBaud = kPanelBenchBaud;

double thread_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Live memory: what malloc keeps freed goes back to the system first.
long resident_kb() {
  malloc_trim(0);
  return resident_kb_in("/proc/self/status");
}

void comparator_on(tsim::MeterState& s) {
  s.settings.measure.comparator_on = true;
  s.settings.measure.auto_range = false;
  s.settings.measure.manual_range = 4;
  s.measure_rt.resistance_ohms = 100.0;
}

// Ticks until `readings` values were read; the ticks that only found no
// value yet count as they cost. `forget_log` drops the in-process
// simulator's message log now and then: a real meter keeps none in the
// program's memory.
long run(int panel, long readings, tsim::Simulator* forget_log = nullptr) {
  long values = 0, ticks = 0;
  while (values < readings) {
    const long before = meas_statistics.count;
    CB_TimerInterrupt(panel, 0, ui::EVENT_TIMER_TICK, 0, 0);
    ui::process_events();
    values += meas_statistics.count - before;
    ++ticks;
    if (forget_log && ticks % 1000 == 0) forget_log->clear_received();
  }
  return ticks;
}

}  // namespace

int main(int argc, char** argv) {
  long readings = 2000, long_run = 100000;
  bool pin = true, trace = false;
  int number = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-pin") pin = false;
    else if (arg == "--trace") trace = true;
    else if (std::atol(arg.c_str()) > 0) (number++ == 0 ? readings : long_run) = std::atol(arg.c_str());
    else {
      std::fprintf(stderr, "usage: %s [READINGS] [LONG] [--trace] [--no-pin]\n", argv[0]);
      return 2;
    }
  }
  if (pin) pin_to_one_cpu();
  PanelOnSim run_on;
  if (!run_on.start(argc, argv, comparator_on)) return 1;
  tsim::Simulator& sim = *run_on.sim;
  const int panel = run_on.panel;
  long trace_lines = 0;
  if (trace) nv4817_set_trace([&trace_lines](const char*) { ++trace_lines; });
  ui::set_int(panel, "START_STOP", 1);
  CB_STARTorSTOP(panel, 0, ui::EVENT_COMMIT, 0, 0);

  sim.clear_received();
  const double paced_before = paced_seconds();
  const double cpu_before = thread_cpu_seconds();
  const auto wall_before = Clock::now();
  const long ticks = run(panel, readings);
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  const double cpu = thread_cpu_seconds() - cpu_before;
  const double pauses = paced_seconds() - paced_before;

  tsim::Meter replica(sim.options().identity);
  replica.with_state(comparator_on);
  replica.execute("IN");
  Floor floor = replay_on(replica, sim.received(), 10.0 / kBaud);
  floor.pauses = pauses;
  nv4817_set_trace({});
  if (trace) std::printf("trace on: %ld lines\n", trace_lines);
  const long rss_first = resident_kb();
  std::printf("%ld readings (%ld ticks): wall %.4f s per reading, CPU %.3f ms per reading = %.2f %% of the cycle "
              "(goal: at most 1.5 %%)\n",
              readings, ticks, wall / readings, cpu / readings * 1e3, cpu / wall * 100.0);
  // A reading cannot come faster than the meter measures: the floor is the
  // larger of the exchange's own floor and the meter's reading interval.
  double interval = 0.0;
  sim.meter().with_state([&interval](tsim::MeterState& s) {
    interval = std::chrono::duration<double>(s.measurement.interval()).count();
  });
  const double meter_floor = interval * static_cast<double>(readings);
  const double best = std::max(floor.total(), meter_floor);
  std::printf("floor %.3f s: exchange %.3f s (wire %.3f + pauses %.3f + simulator %.3f, %ld messages, %ld bytes), "
              "meter %.3f s (%.0f ms a reading); ratio %.3f\n",
              best, floor.total(), floor.wire, floor.pauses, floor.simulator, floor.messages, floor.bytes, meter_floor,
              interval * 1e3, wall / best);
  std::printf("resident after %ld readings: %ld kB\n", readings, rss_first);

  set_pacing_scale(0.0);
  sim.set_wire_timing(false, kBaud);
  sim.meter().set_reading_interval(std::chrono::milliseconds(1));
  sim.clear_received();
  run(panel, long_run, &sim);
  sim.clear_received();
  const long rss_long = resident_kb();
  std::printf("resident after %ld more readings: %ld kB (growth %.2f MB)\n", long_run, rss_long,
              (rss_long - rss_first) / 1024.0);

  ui::set_int(panel, "START_STOP", 0);
  CB_STARTorSTOP(panel, 0, ui::EVENT_COMMIT, 0, 0);
  end_program();
  return 0;
}
