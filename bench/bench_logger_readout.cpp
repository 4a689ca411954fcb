// The data logger readout of a block of 20000 values, with date and time and
// values only, over the pseudo-terminal with the simulator emulating the wire
// at 38400 baud and the real pauses. Prints each time as a ratio to its
// floor: the wire time of every byte exchanged, plus the pauses after each
// request, plus the simulator's own time to execute the messages (measured
// by replaying them on a second meter model holding the same values).
//
// Program and simulator share one CPU, as in bench_state_transfer: a real
// meter adds no cross-CPU wake-ups.
//
// Usage: bench_logger_readout [COUNT] [dated|values|both] [--no-wire] [--no-pauses] [--no-pin]
// COUNT (default 20000, at most 32000) makes a quick run smaller.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sched.h>

#include "BenchLine.h"
#include "LoggerData.h"
#include "Meter.h"
#include "NV4817.h"
#include "PacedBench.h"
#include "Upload.h"
#include "records.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBaud = 38400;
constexpr int kBlock = 0;
PacedOptions options(kBaud);

// Values that change in every digit the meter writes, a second apart.
void fill_block(tsim::MeterState& s, int count) {
  auto& b = s.system_rt.blocks[kBlock];
  b.size = count;
  b.values.clear();
  const auto start = std::chrono::system_clock::now() - std::chrono::hours(24);
  for (int i = 0; i < count; ++i)
    b.values.push_back({100.0 + (i % 9973) * 0.0137, false, start + std::chrono::seconds(i)});
}

Floor replay(const std::vector<std::string>& log, const tsim::Identity& identity, int count) {
  tsim::Meter meter(identity);
  meter.with_state([count](tsim::MeterState& s) { fill_block(s, count); });
  Floor f = replay_on(meter, log, options.byte_time);
  // Every request of the readout is followed by its pause.
  f.pauses = static_cast<double>(f.messages) * READOUT_REQUEST_DELAY * options.pause_scale;
  return f;
}

void bench(BenchLine& line, int count, int values_only) {
  state::datalog.active_block = kBlock;
  state::upload = {1, values_only, 0, 1, count};
  line.sim().clear_received();
  line.start_reception_record();
  const auto start = Clock::now();
  const readout_outcome outcome = read_logger_values(line.handle());
  const double measured = std::chrono::duration<double>(Clock::now() - start).count();
  if (outcome.result != 1) std::fprintf(stderr, "readout failed: %d (status %d)\n", outcome.result, outcome.line_status);
  Floor f = replay(line.sim().received(), line.sim().options().identity, count);
  f.reception = line.reception_delay();
  print_floor_line(std::to_string(count) + (values_only ? " values only" : " values with date and time"), "requests",
                   measured, f);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 20000;
  std::string which = "both";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options.take(arg)) continue;
    if (arg == "dated" || arg == "values" || arg == "both") {
      which = arg;
    } else if (std::atoi(arg.c_str()) > 0 && std::atoi(arg.c_str()) <= 32000) {
      count = std::atoi(arg.c_str());
    } else {
      std::fprintf(stderr, "usage: %s [COUNT] [dated|values|both] [--no-wire] [--no-pauses] [--no-pin]\n", argv[0]);
      return 2;
    }
  }
  if (options.pin) pin_to_one_cpu();

  BenchLine line(kBaud, options.wire);
  if (!line.ok()) return 1;
  line.sim().meter().with_state([count](tsim::MeterState& s) { fill_block(s, count); });
  state::device.new_version = 1;   // this firmware writes four-digit years

  if (which != "values") bench(line, count, 0);
  if (which != "dated") bench(line, count, 1);
  return 0;
}
