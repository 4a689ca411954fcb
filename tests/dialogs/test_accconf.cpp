// The device access dialog against the simulated meter.
#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AccConf.h"
#include "dialog_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;
using Sent = std::vector<std::string>;

// Check box, the field behind it, and its command, in record order.
struct FlagRow {
  const char* control;
  // A pointer to the record member that the box mirrors. This lets one table drive both the panel
  // check and the expected commands.
  std::int32_t state::access_record::*field;
  const char* command;
};
using A = state::access_record;
// The rows are in record order. The meter's send order differs and is held in kDriverOrder below,
// so tests look up a row by its command.
const FlagRow kRows[] = {
    {"MEAS", &A::meas, "acc:meas"},         {"EXPR", &A::expr, "acc:expr"},
    {"LIM_CONF", &A::lim_conf, "acc:lim:conf"}, {"LIM_EVAL", &A::lim_eval, "acc:lim:eval"},
    {"PRIN", &A::prin, "acc:prin"},         {"COMP", &A::comp, "acc:comp"},
    {"COMM", &A::comm, "acc:comm"},         {"MEM", &A::mem, "acc:mem"},
    {"SCAL", &A::scal, "acc:scal"},         {"DAT", &A::dat, "acc:dat"},
    {"ENV_EVAL", &A::env_eval, "acc:env:eval"}, {"ENV_CONF", &A::env_conf, "acc:env:conf"},
    {"CONT", &A::cont, "acc:cont"},         {"STAT", &A::stat, "acc:stat"},
    {"REG", &A::reg, "acc:reg"},            {"DATE", &A::date, "acc:date"},
    {"FAST", &A::fast, "acc:fast"},         {"CAL", &A::cal, "acc:cal"},
    {"MANR", &A::manr, "acc:manr"},
};
// The order the meter receives them in.
const char* const kDriverOrder[] = {"acc:meas", "acc:expr", "acc:prin", "acc:comp", "acc:mem",
                                    "acc:comm", "acc:cont", "acc:stat", "acc:reg", "acc:cal",
                                    "acc:dat", "acc:scal", "acc:date", "acc:fast", "acc:lim:conf",
                                    "acc:lim:eval", "acc:env:conf", "acc:env:eval", "acc:manr"};

// Each test starts from a fixed mix of flags in state::access. before_ keeps a copy so that tests
// can compare the record after the dialog.
class AccessDialog : public dlgtest::DialogRun {
 protected:
  void SetUp() override {
    DialogRun::SetUp();
    // A mixed pattern, so a box tied to the wrong field shows.
    int i = 0;
    // Bit i of the constant becomes the flag of row i. This gives a fixed mixed pattern rather
    // than all zeros or all ones.
    for (const FlagRow& row : kRows) state::access.*row.field = (0x5B3A6 >> i++) & 1;
    before_ = state::access;
  }
  // access_config returns 0 and leaves the panel open, so the test can drive the panel and look it
  // up by its name.
  int open() {
    EXPECT_EQ(access_config(), 0);
    return ui::test::panel_named("ACCESS");
  }
  state::access_record before_{};
};

// Two boxes are flipped. Nothing reaches the record or the meter until OK. OK then writes the
// record, sends every flag as "command value" in the driver's order, and closes the panel.
TEST_F(AccessDialog, ShowsTheFlagsAndOkSendsAllNineteenInTheDriversOrder) {
  const int panel = open();
  ASSERT_GT(panel, 0);
  for (const FlagRow& row : kRows)
    EXPECT_EQ(ui::get_int(panel, row.control), state::access.*row.field) << row.control;

  ui::set_int(panel, "LIM_EVAL", 1 - before_.lim_eval);
  ui::set_int(panel, "MANR", 1 - before_.manr);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(std::memcmp(&state::access, &before_, sizeof before_), 0);   // nothing before OK
  ui::test::commit(panel, "OK");

  state::access_record expected = before_;
  expected.lim_eval = 1 - before_.lim_eval;
  expected.manr = 1 - before_.manr;
  EXPECT_EQ(std::memcmp(&state::access, &expected, sizeof expected), 0);
  // The expected messages are built by walking kDriverOrder and finding each command's row. For
  // example, "acc:lim:eval " is followed by the flipped value and a newline.
  Sent want;
  for (const char* command : kDriverOrder)
    for (const FlagRow& row : kRows)
      if (std::strcmp(row.command, command) == 0)
        want.push_back(std::string(command) + " " + std::to_string(expected.*row.field) + "\n");
  EXPECT_EQ(sent(), want);
  EXPECT_FALSE(ui::panel_exists(panel));
}

// OK sends every flag, not only the changed ones, so 19 messages go out even when nothing changed.
TEST_F(AccessDialog, OkWithNothingChangedStillSendsEveryFlag) {
  ui::test::commit(open(), "OK");
  EXPECT_EQ(sent().size(), 19u);
}

// Each tick of CAL to 1 raises the warning, so two OK answers are queued. Unticking CAL and other
// boxes raise none, and operating a box neither sends anything nor writes the record.
TEST_F(AccessDialog, TickingTheCalibrationBoxWarnsEachTime) {
  const int panel = open();
  ui::test::script().answer_next(Answer::ok()).answer_next(Answer::ok());
  ui::test::operate(panel, "CAL", 1);
  ui::test::operate(panel, "CAL", 0);
  ui::test::operate(panel, "CAL", 1);
  ui::test::operate(panel, "MEAS", 1 - before_.meas);   // other boxes say nothing

  const auto shown = messages();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& [title, text] : shown) {
    EXPECT_EQ(title, QStringLiteral("Frage :"));
    EXPECT_EQ(text, QStringLiteral("Achtung:\n\nSie geben Zugriff auf das Kalibriermenu."));
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(state::access.cal, before_.cal);
  EXPECT_TRUE(ui::panel_exists(panel));
}

// Cancel and the window's close button leave record and meter alone.
TEST_F(AccessDialog, CancelOrCloseKeepsTheRecordAndSendsNothing) {
  // Both exits are tried after every box has been set to 1, so any changed box leaking into the
  // record or the meter would show.
  for (const bool by_close : {false, true}) {
    const int panel = open();
    for (const FlagRow& row : kRows) ui::set_int(panel, row.control, 1);
    if (by_close) ui::test::close_request(panel);
    else ui::test::commit(panel, "CANCEL");
    EXPECT_FALSE(ui::panel_exists(panel)) << by_close;
    EXPECT_EQ(std::memcmp(&state::access, &before_, sizeof before_), 0) << by_close;
    EXPECT_TRUE(sent().empty()) << by_close;
  }
}

}  // namespace
