/*
 * Gives each test a simulator in a fresh temp folder and removes both again afterwards. Paths not
 * set by the caller default into that folder, and failures are reported with `ADD_FAILURE`, so the
 * test goes on and `sim` may not be running. `options_` keeps the completed options so that
 * `switch_on` can rebuild the simulator on the same paths.
 */
#include "SimFixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string make_temp_dir() {
  // Socket paths are limited to about 100 bytes: keep to /tmp when TMPDIR is deep.
  std::error_code ec;
  std::string base = fs::temp_directory_path(ec).string();
  // A temp path longer than 60 characters falls back to /tmp.
  if (ec || base.size() > 60) base = "/tmp";
  std::string pattern = base + "/tsim-XXXXXX";
  // `mkdtemp` fills in the X's in place; an empty result tells the constructor to stop.
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

SimFixture::SimFixture(tsim::SimOptions overrides, bool with_prologix) : dir(make_temp_dir()) {
  if (dir.empty()) {
    ADD_FAILURE() << "cannot create a temp folder for the simulator";
    return;
  }
  if (overrides.pty_link.empty()) overrides.pty_link = dir + "/tty";
  if (overrides.gpib_socket.empty()) overrides.gpib_socket = dir + "/gpib.sock";
  if (with_prologix) {
    overrides.prologix_pty = dir + "/prologix";
    overrides.prologix_tcp = 0;
  }
  pty_link = overrides.pty_link;
  gpib_socket = overrides.gpib_socket;
  prologix_link = overrides.prologix_pty;
  // Copied before the options are moved into the simulator.
  options_ = overrides;
  sim = std::make_unique<tsim::Simulator>(std::move(overrides));
  std::string error;
  if (!sim->start(&error)) ADD_FAILURE() << "simulator did not start: " << error;
  // Read back from the started simulator, since the options ask for port 0.
  prologix_port = sim->prologix_tcp_port();
}

void SimFixture::switch_off() { sim.reset(); }

void SimFixture::switch_on(tsim::Identity identity) {
  // The old simulator goes first so that its line and socket are gone before the new one takes the
  // same paths.
  sim.reset();
  tsim::SimOptions o = options_;
  o.identity = std::move(identity);
  sim = std::make_unique<tsim::Simulator>(std::move(o));
  std::string error;
  if (!sim->start(&error)) ADD_FAILURE() << "simulator did not start again: " << error;
  prologix_port = sim->prologix_tcp_port();
}

SimFixture::~SimFixture() {
  // The simulator is stopped before its folder is removed; removal errors are ignored.
  sim.reset();
  if (dir.empty()) return;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
