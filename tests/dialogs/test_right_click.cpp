// A right click in a dialog's list acts on the entry under the pointer,
// whatever was selected before: the coefficient list, the memories and the
// logger blocks, with what reached the meter as the proof.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

#include "LogConf.h"
#include "Memory.h"
#include "TempConf.h"
#include "dialog_checks.h"
#include "dialog_fixture.h"
#include "operator_input.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using dlgtest::lines;
using ui::test::Answer;
using Lines = std::vector<std::string>;

struct Case {
  const char* what;
  int (*open)();
  const char* panel;
  const char* list;
  int row;               // the entry right-clicked
  Answer answer;         // to the prompt it opens
  const char* quoted;    // the current value the prompt names
  const char* ok;        // the button that sends, for a dialog that waits for one
  Lines sent;            // the beginning of what reached the meter
};

Lines coefficients_then_selection(int register_4) {
  Lines out;
  for (int k = 1; k <= 10; ++k)
    out.push_back("SENS:TCOM:TCO " + std::to_string(k) + "," + std::to_string(k == 4 ? register_4 : 100 * k));
  out.push_back("SENS:TCOM:TCO:SEL 4");
  return out;
}

Lines block_5_chosen(Lines then) {
  Lines out{"DAT:SEL:BLOCK 5", "DAT:COUNT? 5", "DAT:MIN? 5", "DAT:max? 5", "DAT:AVER? 5", "DAT:DEV? 5"};
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

class RightClick : public dlgtest::DialogRun {
 protected:
  // The entry selected before is always the first one.
  static void select_the_first_entries() {
    for (int k = 1; k <= 10; ++k) state::tempconf.coefficient[k] = 100 * k;
    state::tempconf.active_coefficient = 1;
    state::memory.selected = 0;
    state::datalog.active_block = 0;
  }
};

TEST_F(RightClick, ActsOnTheEntryUnderThePointer) {
  // Each cancelled prompt comes before the rename that changes what it names.
  const Case cases[] = {
      {"coefficient, Abbrechen", temp_config, "TEMPCONF", "COEF_LIST", 3, Answer::choose("Abbrechen"), "400",
       "OK", coefficients_then_selection(400)},
      {"coefficient", temp_config, "TEMPCONF", "COEF_LIST", 3, Answer::type_text("7000"), "400", "OK",
       coefficients_then_selection(7000)},
      {"memory, Abbrechen", save_memory, "MEMSAVE", "MEMORY_LIST", 7, Answer::choose("Abbrechen"), "MEM_07",
       nullptr, {}},
      {"memory", save_memory, "MEMSAVE", "MEMORY_LIST", 7, Answer::type_text("NEU"), "MEM_07", nullptr,
       {"mem:stat:def NEU,7", "mem:stat:name? 7"}},
      {"block, Escape", log_config, "CONFIGLOG", "BLOCK_LIST", 5, Answer::escape(), "BLOCK_05", nullptr,
       block_5_chosen({})},
      {"block", log_config, "CONFIGLOG", "BLOCK_LIST", 5, Answer::type_text("NEU"), "BLOCK_05", nullptr,
       block_5_chosen({"DAT:STATE:DEF NEU,5", "DAT:STATE:NAME? 5"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    select_the_first_entries();
    ASSERT_EQ(c.open(), 0);
    const int panel = ui::test::panel_named(c.panel);
    ASSERT_GT(panel, 0);
    ASSERT_EQ(ui::get_index(panel, c.list), 0);
    sent();
    ui::test::clear_shown();

    ui::test::script().answer_next(c.answer);
    dlgtest::click_entry(panel, c.list, c.row, Qt::RightButton);
    ASSERT_EQ(ui::test::shown().size(), 1u);
    EXPECT_TRUE(ui::test::shown()[0].text.contains(QStringLiteral("\n\n%1\n\n").arg(c.quoted)))
        << ui::test::shown()[0].text.toStdString();
    EXPECT_EQ(ui::test::shown()[0].buttons, (QStringList{"OK", "Abbrechen"}));
    EXPECT_EQ(ui::get_index(panel, c.list), c.row);
    if (c.ok) dlgtest::click(panel, c.ok);

    Lines log = lines(sent());
    if (c.ok) log.resize(std::min(log.size(), c.sent.size()));
    EXPECT_EQ(log, c.sent);
    if (ui::panel_exists(panel)) ui::discard_panel(panel);
  }
}

}  // namespace
