// The program started against an in-process simulated meter over GPIB, with
// the pacing pauses off, ready for a configuration dialog to be opened.
#pragma once

#include <string>
#include <vector>

#include "SimFixture.h"
#include "app_fixture.h"

namespace dlgtest {

class DialogRun : public apptest::ProgramRun {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Messages the simulator received since the last call (or since start-up).
  std::vector<std::string> sent();
  // The refresh of the measurement panel as if it were open: counts calls.
  void pretend_measure_panel_open();
  static int refresh_count;

  SimFixture sim;

 private:
  std::size_t seen_ = 0;
};

}  // namespace dlgtest
