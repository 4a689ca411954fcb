// An in-process simulated meter in a temp folder of its own, for tests.
// The pseudo-terminal link is <dir>/tty and the GPIB socket <dir>/gpib.sock
// unless the options given say otherwise; everything goes with the fixture.
// With `with_prologix`, an emulated Prologix adapter serves the meter too.
#pragma once

#include <memory>
#include <string>

#include "Meter.h"
#include "Simulator.h"

struct SimFixture {
  explicit SimFixture(tsim::SimOptions overrides = {}, bool with_prologix = false);
  ~SimFixture();
  SimFixture(const SimFixture&) = delete;
  SimFixture& operator=(const SimFixture&) = delete;

  // The meter switched off (its line and socket go) and on again on the same
  // paths, with a fresh state and the identity given.
  void switch_off();
  void switch_on(tsim::Identity identity = {});

  std::string dir, pty_link, gpib_socket;
  // With an emulated Prologix adapter: its pseudo-terminal and TCP port.
  std::string prologix_link;
  int prologix_port = 0;
  std::unique_ptr<tsim::Simulator> sim;

 private:
  tsim::SimOptions options_;
};
