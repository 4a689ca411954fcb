// The whole-state read of start-up, and a backup of the 32 settings
// memories, over the pseudo-terminal with the simulator emulating the wire at
// 38400 baud and the real pacing pauses. Prints each time as a ratio to its
// floor: the wire time of every byte exchanged, plus the prescribed pauses,
// plus the simulator's own time to execute the messages.
//
// The simulator's time is measured by replaying the messages it received,
// in order, on a second meter model in this process and timing each
// execute(); the same replay gives every answer's length for the byte count.
//
// The program and the simulator run on one CPU: the simulator stands in for
// a separate instrument, and on a virtual machine every wake-up of the other
// side across CPUs costs tens of microseconds, six of them per query, which
// no real meter adds. --no-pin shows the cost of that.
//
// Usage: bench_state_transfer [read|backup|restore|both|all] [--no-wire] [--no-pauses] [--no-pin]
// ("both": read and backup; "all" adds a restore of the backup made.)
// --no-wire and --no-pauses leave the wire timing or the pauses out of both
// the run and its floor, to see where time beyond the floor goes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "Backup.h"
#include "Meter.h"
#include "BenchLine.h"
#include "NV4817.h"
#include "PacedBench.h"
#include "Simulator.h"
#include "Transfer.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBaud = 38400;
PacedOptions options(kBaud);

// Pauses the transfer prescribes, counted from its sequence: per block three
// short ones, per label and per coefficient one; a long one after each area.
struct Pauses {
  int shorts = 0;
  int longs = 0;
  double seconds() const { return shorts * TRANSFER_SHORT_DELAY + longs * TRANSFER_LONG_DELAY; }
  Pauses& operator+=(const Pauses& o) {
    shorts += o.shorts, longs += o.longs;
    return *this;
  }
};

// Active block, logger state, comparator mode, limit count, the limits (and
// the counters in 4-limit mode), envelope state and report, compensation,
// PT100, both inputs, selected coefficient, printer, measurement, range,
// auto range, display mode.
Pauses area_pauses() {
  return {10, 4 + (state::compare.limit_count == 4 ? 2 : 1) + 3 + 4 + 5};
}
Pauses logger_pauses() { return {32 * 3 + 33, state::device.new_version ? 1 : 0}; }
// The write of every area but the blocks and labels: ten coefficients, a
// long pause after each other area.
Pauses write_area_pauses() { return {10, 16}; }

// Replays `log` on a meter model of the same identity.
Floor replay(const std::vector<std::string>& log, const tsim::Identity& identity, Pauses pauses) {
  tsim::Meter meter(identity);
  Floor f = replay_on(meter, log, options.byte_time);
  f.pauses = pauses.seconds() * options.pause_scale;
  return f;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void bench_read(BenchLine& line) {
  const int handle = line.handle();
  tsim::Simulator& sim = line.sim();
  sim.clear_received();
  line.start_reception_record();
  const auto start = Clock::now();
  upload_current_state(handle, 1);
  const double measured = seconds_since(start);
  Pauses pauses = logger_pauses();
  pauses += area_pauses();
  Floor f = replay(sim.received(), sim.options().identity, pauses);
  f.reception = line.reception_delay();
  print_floor_line("full read at start-up", "messages", measured, f);
}

// The loop of a backup as the menu command runs it, without the file popup:
// recall each memory, read it, keep its record set; then memory 0 and a full
// read.
std::vector<unsigned char> bench_backup(BenchLine& line) {
  const int handle = line.handle();
  tsim::Simulator& sim = line.sim();
  std::vector<unsigned char> image(BACKUP_FILE_SIZE);
  sim.clear_received();
  line.start_reception_record();
  Pauses pauses;
  const auto start = Clock::now();
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    nv4817_get_config_memory(handle, n);
    GenerateBackup(handle, n);
    state::write_record_set(&image[n * state::RECORD_SET_SIZE], state::RECORD_SET_SIZE);
    if (n == 0) pauses += logger_pauses();
    pauses += area_pauses();
  }
  nv4817_get_config_memory(handle, 0);
  upload_current_state(handle, 1);
  const double measured = seconds_since(start);
  pauses += logger_pauses();
  pauses += area_pauses();
  Floor f = replay(sim.received(), sim.options().identity, pauses);
  f.reception = line.reception_delay();
  print_floor_line("backup of 32 memories", "messages", measured, f);
  return image;
}

// A restore of `image` as the menu command runs it, the logger question
// answered "Nein" (the blocks and labels are read back for every memory);
// then memory 0 and a full read.
void bench_restore(BenchLine& line, const std::vector<unsigned char>& image) {
  const int handle = line.handle();
  tsim::Simulator& sim = line.sim();
  ui::test::set_test_mode(true);
  ui::test::script().set_responder([](const ui::test::Shown&) { return std::optional(ui::test::Answer::no()); });
  sim.clear_received();
  line.start_reception_record();
  Pauses pauses;
  const auto start = Clock::now();
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    state::read_record_set(&image[n * state::RECORD_SET_SIZE], state::RECORD_SET_SIZE);
    RestoreBackup(handle, n);
    nv4817_set_config_memory(handle, n);
    pauses += logger_pauses();
    pauses += write_area_pauses();
  }
  nv4817_get_config_memory(handle, 0);
  upload_current_state(handle, 1);
  const double measured = seconds_since(start);
  pauses += logger_pauses();
  pauses += area_pauses();
  Floor f = replay(sim.received(), sim.options().identity, pauses);
  f.reception = line.reception_delay();
  print_floor_line("restore of 32 memories", "messages", measured, f);
  ui::test::set_test_mode(false);
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = "both";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options.take(arg)) continue;
    if (arg == "read" || arg == "backup" || arg == "restore" || arg == "both" || arg == "all") {
      which = arg;
    } else {
      std::fprintf(stderr, "usage: %s [read|backup|restore|both|all] [--no-wire] [--no-pauses] [--no-pin]\n",
                   argv[0]);
      return 2;
    }
  }
  // The progress popup is drawn as in the program, on an offscreen screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ui::init(argc, argv);
  load_upload_current_state_panel();

  if (options.pin) pin_to_one_cpu();

  BenchLine line(kBaud, options.wire);
  if (!line.ok()) return 1;
  // As start-up finds it from the identity: this firmware has the newer
  // feature set (the logger size is asked for).
  state::device.new_version = 1;

  if (which == "read" || which == "both" || which == "all") bench_read(line);
  std::vector<unsigned char> image;
  if (which != "read") image = bench_backup(line);
  if (which == "restore" || which == "all") bench_restore(line, image);
  return 0;
}
