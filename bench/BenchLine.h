// A driver session over the pseudo-terminal to an in-process simulator, for
// the benchmarks: the simulator's temporary folder goes with it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "NV4817.h"
#include "Simulator.h"
#include "serial_layer.h"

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
    rs232::set_port_path(1, options.pty_link);
    if (int s = nv4817_init_serial(1, static_cast<int>(baud), 5.0, id_, 0, &handle_)) {
      std::fprintf(stderr, "connect: status %d\n", s);
      handle_ = 0;
    }
  }
  ~BenchLine() {
    if (handle_) nv4817_close(handle_);
    if (sim_) sim_->stop();
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  BenchLine(const BenchLine&) = delete;
  BenchLine& operator=(const BenchLine&) = delete;

  bool ok() const { return handle_ > 0; }
  int handle() const { return handle_; }
  tsim::Simulator& sim() { return *sim_; }

 private:
  std::string dir_;
  std::unique_ptr<tsim::Simulator> sim_;
  int handle_ = 0;
  char id_[NV4817_ANSWER_SIZE] = {};
};
