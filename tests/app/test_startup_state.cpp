// The program reads the meter's whole state whenever it gets a connection:
// at start-up, after the first-run choice and after an interface command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SimFixture.h"
#include "Tes-4817.h"
#include "Transfer.h"
#include "app_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

// Marks in the meter that only a full read brings into the records.
void mark(tsim::MeterState& m, const std::string& tag, int average_count) {
  // Label 7 and block 31 are the entries expect_read checks, so the marks show the records came
  // from a fresh full read.
  m.system_rt.memory_labels[7] = tag;
  m.system_rt.blocks[31].name = tag;
  m.settings.measure.average_count = average_count;
}

class StartupState : public apptest::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    // Records the last progress report, so a test can check where the read ended and its maximum.
    set_progress_listener([this](const char* label, int value, int maximum) {
      last_label = label;
      last_value = value;
      last_maximum = maximum;
    });
    // Every test starts with the meter marked "FIRST" with average count 11.
    sim.sim->meter().with_state([](tsim::MeterState& m) { mark(m, "FIRST", 11); });
  }
  void TearDown() override {
    set_progress_listener({});
    ProgramRun::TearDown();
  }
  void expect_read(const char* tag, int average_count) {
    EXPECT_STREQ(state::memory.label[7], tag);
    EXPECT_STREQ(state::datalog.block_name[31], tag);
    EXPECT_EQ(state::measurement_configuration.average_count, average_count);
    EXPECT_EQ(last_maximum, TRANSFER_FULL_MAXIMUM);
    // The read's final progress value must be 90 (32 + 33 + 25).
    EXPECT_EQ(last_value, 32 + 33 + 25);
    // The progress window is hidden once the read ends.
    EXPECT_FALSE(ui::panel_visible(upload_current_state_panel));
  }

  SimFixture sim;
  std::string last_label;
  int last_value = -1, last_maximum = -1;
};

TEST_F(StartupState, StartUpReadsTheWholeStateBeforeStoppingThePrinter) {
  write_com(com_for_gpib(8));
  route_gpib(sim.gpib_socket);
  ASSERT_EQ(start_program(options()), 1);

  expect_read("FIRST", 11);
  EXPECT_EQ(last_label, "\xDC" "bertragen der geladenen Einstellungen");
  EXPECT_GT(pc_speed_factor, 0.0);
  const auto log = sim.sim->received();
  const auto at = [&](const char* m) { return std::find(log.begin(), log.end(), std::string(m)) - log.begin(); };
  // The whole-state read finishes before the printer abort that ends start-up.
  EXPECT_LT(at("mem:stat:name? 32\n"), at("HCOP:ABOR\n"));
  EXPECT_LT(at("HCOP:ABOR\n"), static_cast<long>(log.size()));
}

TEST_F(StartupState, TheFirstRunChoiceAndTheInterfaceCommandReadItAgain) {
  route_gpib(sim.gpib_socket);
  ui::test::script()
      .answer_next(Answer::choose(QStringLiteral("GPIB    (488.2)")))
      .answer_next(Answer::commit("OK", [](int panel) { ui::test::operate(panel, "ADDRESS", 8); }));
  ASSERT_EQ(start_program(options()), 1);
  expect_read("FIRST", 11);

  sim.sim->meter().with_state([](tsim::MeterState& m) { mark(m, "SECOND", 22); });
  // Cleared so the check below can only pass if the interface command reported progress again.
  last_value = -1;
  ui::test::script().answer_next(Answer::commit("OK"));
  // The GPIB command reconnects with the stored address 8 and must read the "SECOND" marks.
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "GPIB"), 0);
  expect_read("SECOND", 22);
}

}  // namespace
