// What the command-line tests ask of the simulated meter: the messages it
// received as text, and the GPIB adapter kinds that reach it.
#pragma once

#include <string>
#include <vector>

#include "SimFixture.h"
#include "Simulator.h"
#include "cli_run.h"

// Every message the meter received, without its line end.
inline std::vector<std::string> messages(const SimFixture& f) {
  std::vector<std::string> out;
  for (std::string m : f.sim->received()) {
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    out.push_back(m);
  }
  return out;
}

// The tool's options for each GPIB adapter kind in front of the fixture's
// meter (the fixture made with its Prologix adapter; the board through the
// stand-in library).
struct GpibAdapter {
  const char* name;
  std::string option;
};
inline std::vector<GpibAdapter> gpib_adapters(const SimFixture& f) {
  return {
      {"usb", "--gpib-prologix " + quote(f.prologix_link)},
      {"tcp", "--gpib-prologix-tcp 127.0.0.1:" + std::to_string(f.prologix_port)},
      {"board", "--gpib-board 0"},
  };
}
