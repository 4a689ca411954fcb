// An in-process simulated meter in a temp folder of its own, for tests.
// The pseudo-terminal link is <dir>/tty and the GPIB socket <dir>/gpib.sock
// unless the options given say otherwise; everything goes with the fixture.
#pragma once

#include <memory>
#include <string>

#include "Meter.h"
#include "Simulator.h"

struct SimFixture {
  explicit SimFixture(tsim::SimOptions overrides = {});
  ~SimFixture();
  SimFixture(const SimFixture&) = delete;
  SimFixture& operator=(const SimFixture&) = delete;

  std::string dir, pty_link, gpib_socket;
  std::unique_ptr<tsim::Simulator> sim;
};
