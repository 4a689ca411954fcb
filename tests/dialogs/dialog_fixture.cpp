/*
 * Starts the program against the simulator's GPIB socket, then discards the start-up messages and
 * popups. After that, sent() returns only what the simulator received since its previous call, and
 * TearDown resets the measurement-panel globals and the refresh hook that tests set.
 */
#include "dialog_fixture.h"

#include "PanelLink.h"
#include "Tes-4817.h"
#include "ui_test.h"

namespace dlgtest {

int DialogRun::refresh_count = 0;

void DialogRun::SetUp() {
  ProgramRun::SetUp();
  write_com(com_for_gpib(8));
  route_gpib(sim.gpib_socket);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_GT(tessaro, 0);
  sent();
  ui::test::clear_shown();
}

void DialogRun::TearDown() {
  meas_panel_loaded = 0;
  meas_panel = 0;
  came_from_log_config = 0;
  set_measure_panel_refresh(nullptr);
  ProgramRun::TearDown();
}

std::vector<std::string> DialogRun::sent() {
  const auto log = sim.sim->received();
  std::vector<std::string> out;
  // seen_ only grows, so each received message is returned once.
  if (seen_ < log.size()) out.assign(log.begin() + static_cast<long>(seen_), log.end());
  seen_ = log.size();
  return out;
}

void DialogRun::pretend_measure_panel_open() {
  refresh_count = 0;
  meas_panel_loaded = 1;
  set_measure_panel_refresh([] { ++refresh_count; });
}

}  // namespace dlgtest
