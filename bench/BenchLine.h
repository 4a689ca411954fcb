// What the benchmarks over the simulator share: a driver session over the
// pseudo-terminal to an in-process simulator (its temporary folder goes
// with it), the floor a run is measured against and the line that reports
// it, and pinning to one CPU.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "Meter.h"
#include "NV4817.h"
#include "Simulator.h"
#include "serial_layer.h"

// The least a run can take: the wire time of every byte exchanged, the
// simulator's own time to execute the messages and to notice the bytes the
// program sent (see LineWrites), and the prescribed pauses.
struct Floor {
  double wire = 0.0;
  double simulator = 0.0;
  double reception = 0.0;
  double pauses = 0.0;
  long messages = 0;
  long bytes = 0;
  double total() const { return wire + simulator + reception + pauses; }
};

// A run against its floor, on one line: "<what>: <n> <messages>, <n> bytes;
// measured …, floor … (wire … + pauses … + simulator … + its reception …),
// ratio … (… with the reception counted against the program)".
inline void print_floor_line(const std::string& what, const char* messages, double measured, const Floor& f) {
  std::printf("%s: %ld %s, %ld bytes; measured %.3f s, floor %.3f s (wire %.3f + pauses %.3f + simulator %.3f + "
              "its reception %.3f), ratio %.3f (%.3f with the reception counted against the program)\n",
              what.c_str(), f.messages, messages, f.bytes, measured, f.total(), f.wire, f.pauses, f.simulator,
              f.reception, measured / f.total(), measured / (f.total() - f.reception));
}

// When the program handed bytes to the serial line: a decorator over the
// backend in use. The simulator notices them only once the pseudo-terminal
// passes them on (tens of microseconds, three times per query), where a real
// meter's UART sees each byte as it crosses the line; against the
// simulator's reception times that delay is the simulator's, not the
// program's, and goes into the floor.
class LineWrites : public rs232::Backend {
 public:
  using Clock = std::chrono::steady_clock;
  struct Write {
    Clock::time_point start, end;   // the call into the line, and its return
  };

  explicit LineWrites(std::shared_ptr<rs232::Backend> inner) : inner_(std::move(inner)) {}

  std::unique_ptr<rs232::Channel> open(const std::string& device, const rs232::LineSettings& settings,
                                       int& error) override {
    auto channel = inner_->open(device, settings, error);
    if (!channel) return nullptr;
    return std::make_unique<Timed>(std::move(channel), *this);
  }

  // Writes are kept from here on (the record of earlier ones is dropped).
  void start() {
    writes_.clear();
    recording_ = true;
  }

  // The simulator's delay over a run: for every write, from its return to
  // the first time the simulator noticed bytes before the next write began
  // (nothing when it noticed them while the write was still under way).
  double reception_delay(const std::vector<Clock::time_point>& noticed) const {
    double total = 0.0;
    std::size_t r = 0;
    for (std::size_t w = 0; w < writes_.size(); ++w) {
      while (r < noticed.size() && noticed[r] < writes_[w].start) ++r;
      const bool before_next = w + 1 == writes_.size() || (r < noticed.size() && noticed[r] < writes_[w + 1].start);
      if (r < noticed.size() && before_next && noticed[r] > writes_[w].end)
        total += std::chrono::duration<double>(noticed[r] - writes_[w].end).count();
    }
    return total;
  }

 private:
  class Timed : public rs232::Channel {
   public:
    Timed(std::unique_ptr<rs232::Channel> inner, LineWrites& record) : inner_(std::move(inner)), record_(record) {}
    int write(const uint8_t* data, size_t count, double timeout_s) override {
      const auto start = Clock::now();
      const int result = inner_->write(data, count, timeout_s);
      if (record_.recording_) record_.writes_.push_back({start, Clock::now()});
      return result;
    }
    long read(uint8_t* data, size_t max, double timeout_s) override { return inner_->read(data, max, timeout_s); }
    void discard_input() override { inner_->discard_input(); }

   private:
    std::unique_ptr<rs232::Channel> inner_;
    LineWrites& record_;
  };

  std::shared_ptr<rs232::Backend> inner_;
  bool recording_ = false;
  std::vector<Write> writes_;
};

// Replays `log` on `meter` (a model set up as the simulator was): the
// simulator's time and the bytes of every exchange as the RS-232 framing
// carries them, at `byte_time` seconds a byte. The pauses are the caller's.
inline Floor replay_on(tsim::Meter& meter, const std::vector<std::string>& log, double byte_time) {
  using Clock = std::chrono::steady_clock;
  Floor f;
  for (const std::string& message : log) {
    const auto t0 = Clock::now();
    const tsim::Reply r = meter.execute(message);
    f.simulator += std::chrono::duration<double>(Clock::now() - t0).count();
    // Host: STX message ETX; meter: ACK (or NAK).
    long bytes = static_cast<long>(message.size()) + 2 + 1;
    // Host: EOT; meter: STX answer CR LF ETX; host: ACK; meter: EOT.
    if (tsim::Meter::is_query(message))
      bytes += r.has_answer ? 1 + static_cast<long>(r.answer.size()) + 4 + 1 + 1 : 1 + 1;
    f.bytes += bytes;
    ++f.messages;
  }
  f.wire = static_cast<double>(f.bytes) * byte_time;
  return f;
}

// Program and simulator on one CPU, as a real meter adds no cross-CPU
// wake-ups. Call before the simulator starts: its threads inherit the mask.
inline void pin_to_one_cpu() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(std::max(sched_getcpu(), 0), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
}

class BenchLine {
 public:
  // Starts the simulator (with wire timing at `baud` when `wire`) and opens
  // port 1 on it; ok() tells whether both worked.
  BenchLine(long baud, bool wire) {
    char tmpl[] = "/tmp/tessaro-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    tsim::SimOptions options;
    options.pty_link = dir_ + "/tty";
    options.baud = baud;
    options.wire_timing = wire;
    sim_ = std::make_unique<tsim::Simulator>(options);
    std::string error;
    if (!sim_->start(&error)) {
      std::fprintf(stderr, "simulator: %s\n", error.c_str());
      return;
    }
    writes_ = std::make_shared<LineWrites>(rs232::backend());
    rs232::set_backend(writes_);
    rs232::set_port_path(1, options.pty_link);
    if (int s = nv4817_init_serial(1, static_cast<int>(baud), 5.0, id_, 0, &handle_)) {
      std::fprintf(stderr, "connect: status %d\n", s);
      handle_ = 0;
    }
  }
  ~BenchLine() {
    if (handle_) nv4817_close(handle_);
    rs232::set_backend(nullptr);
    if (sim_) sim_->stop();
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  BenchLine(const BenchLine&) = delete;
  BenchLine& operator=(const BenchLine&) = delete;

  bool ok() const { return handle_ > 0; }
  int handle() const { return handle_; }
  tsim::Simulator& sim() { return *sim_; }

  // From now on: the program's writes and the simulator's reception times.
  void start_reception_record() {
    writes_->start();
    sim_->keep_reception_times();
  }
  // The simulator's reception delay since start_reception_record().
  double reception_delay() { return writes_->reception_delay(sim_->take_reception_times()); }

 private:
  std::string dir_;
  std::unique_ptr<tsim::Simulator> sim_;
  std::shared_ptr<LineWrites> writes_;
  int handle_ = 0;
  char id_[NV4817_ANSWER_SIZE] = {};
};
