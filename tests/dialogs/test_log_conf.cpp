// The data logger dialog against the simulated meter: every change goes to
// the meter at once; the block operations also serve another panel.
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LogConf.h"
#include "PanelLink.h"
#include "Session.h"
#include "Tes-4817.h"
#include "dialog_fixture.h"
#include "operator_input.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;
using Lines = std::vector<std::string>;

// Gives the simulated meter 37 logged values in block 2. It also fills the datalog record for
// blocks 2 and 5 with known filters, so each test can predict what the dialog shows and sends.
class LogConfDialog : public dlgtest::DialogRun {
 protected:
  // Block 2 is active and holds 37 values; the meter's other blocks keep
  // their sizes, so the record's free memory is the meter's.
  void SetUp() override {
    DialogRun::SetUp();
    // with_state hands the meter's state to the callback. Block 2's values become 37 copies of one
    // 100-ohm reading, and that count is what DAT:COUNT? 2 later reads back.
    sim.sim->meter().with_state([](tsim::MeterState& m) {
      tsim::LoggedValue v;
      v.ohms = 100.0;
      v.when = std::chrono::system_clock::now();
      m.system_rt.blocks[2].values.assign(37, v);
    });
    state::datalog_record& d = state::datalog;
    // Block 2 uses filter 4 with the interval 1:30:15, and block 5 uses filter 3 with every 7th
    // value. Block 2's every_nth and delta values only come into play when a test switches its
    // filter.
    d.active_block = 2;
    d.filter[2] = 4;
    d.interval_hours[2] = 1;
    d.interval_minutes[2] = 30;
    d.interval_seconds[2] = 15;
    d.every_nth[2] = 10;
    d.delta[2] = 0.5;
    d.filter[5] = 3;
    d.every_nth[5] = 7;
    // Taken before the dialog opens. The block size limits and the FREE_MEMORY checks are measured
    // against this value.
    free_at_start = d.free_memory;
    // Calling sent() discards the lines captured so far, so each test sees only its own traffic.
    // The tests use this same drain-then-compare pattern throughout.
    sent();
  }

  // Uses EXPECT rather than ASSERT, so a failed open still returns whatever panel_named gave,
  // which may be -1.
  int open() {
    EXPECT_EQ(ui::test::choose_menu(main_menubar, "LOG_CONFIG"), 0);
    const int panel = ui::test::panel_named("CONFIGLOG");
    EXPECT_GT(panel, 0);
    return panel;
  }

  // The four statistics queries in the order the dialog sends them for block b. The lower-case
  // "max" is written exactly as the dialog sends it.
  static Lines statistics(int b) {
    const std::string n = std::to_string(b);
    return {"DAT:MIN? " + n + "\n", "DAT:max? " + n + "\n", "DAT:AVER? " + n + "\n", "DAT:DEV? " + n + "\n"};
  }
  // Takes a by value, so the caller's list is untouched. It returns a with b appended.
  static Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // Visibility of the five filter parameters, in a fixed order. Filter 3 shows only EVERY_NTH,
  // filter 4 shows the three time fields, and filter 5 shows only DELTA.
  static std::vector<bool> shown_params(int panel) {
    std::vector<bool> v;
    for (const char* c : {"EVERY_NTH", "HOURS", "MINUTES", "SECONDS", "DELTA"}) v.push_back(ui::is_visible(panel, c));
    return v;
  }

  int free_at_start = 0;
};

TEST_F(LogConfDialog, ShowsTheActiveBlockAndReadsOnlyItsCountAndStatistics) {
  const int panel = open();
  // Opening queries the count and the statistics of the active block only, never of the other 31
  // blocks.
  EXPECT_EQ(sent(), concat({"DAT:COUNT? 2\n"}, statistics(2)));
  // Each of the 32 list entries has the label "index,name" and the block index as its value.
  ASSERT_EQ(ui::item_count(panel, "BLOCK_LIST"), 32);
  for (int b : {0, 2, 31}) {
    EXPECT_EQ(ui::item_label(panel, "BLOCK_LIST", b),
              QString::number(b) + "," + QString::fromLatin1(state::datalog.block_name[b]));
    EXPECT_EQ(ui::item_value_int(panel, "BLOCK_LIST", b), b);
  }
  EXPECT_EQ(ui::get_int(panel, "BLOCK_LIST"), 2);
  EXPECT_EQ(ui::get_int(panel, "FILTER"), 4);
  EXPECT_EQ(ui::get_int(panel, "HOURS"), 1);
  EXPECT_EQ(ui::get_int(panel, "MINUTES"), 30);
  EXPECT_EQ(ui::get_int(panel, "SECONDS"), 15);
  EXPECT_EQ(shown_params(panel), (std::vector<bool>{false, true, true, true, false}));
  // SIZE_TEXT reads "size(count)": the block's configured size, then the 37 stored values in
  // brackets.
  EXPECT_EQ(ui::get_text(panel, "SIZE_TEXT"), QString::number(state::datalog.block_size[2]) + "(37)");
  EXPECT_EQ(state::datalog.active_count, 37);
  EXPECT_EQ(ui::get_int(panel, "FREE_MEMORY"), free_at_start);
  EXPECT_EQ(ui::get_int(panel, "STATE"), state::datalog.state);
  // While the block holds values, the statistics fields show numbers rather than "Gelöscht".
  EXPECT_NE(ui::get_text(panel, "STAT_MAX"), QString::fromUtf8("Gelöscht"));
  EXPECT_FALSE(ui::get_text(panel, "STAT_AVG").isEmpty());
}

TEST_F(LogConfDialog, FilterChangesAreSentAtOnceAndShowTheirParameters) {
  const int panel = open();
  sent();
  struct Case {
    int filter;
    std::vector<bool> shown;
    Lines lines;
  };
  // Each filter choice sends DAT:FILT with the block and the filter's keyword. Filters 3 to 5 also
  // send their parameter. The time goes out in two digits, so 1,30,15 becomes "01,30,15", and the
  // delta goes out with six decimals, so 0.5 becomes "0.500000".
  const Case cases[] = {
      {0, {false, false, false, false, false}, {"DAT:FILT 2,ALL\n"}},
      {1, {false, false, false, false, false}, {"DAT:FILT 2,NOFAIL\n"}},
      {2, {false, false, false, false, false}, {"DAT:FILT 2,FAIL\n"}},
      {3, {true, false, false, false, false}, {"DAT:FILT 2,XVAL\n", "DAT:FILT:XVAL 2,10\n"}},
      {4, {false, true, true, true, false}, {"DAT:FILT 2,YTIME\n", "DAT:FILT:YTIM 2,01,30,15\n"}},
      {5, {false, false, false, false, true}, {"DAT:FILT 2,DELTA\n", "DAT:FILT:DELT 2,0.500000\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // operate returns 0 when the control took the value. The record changes at once, without
    // waiting for a close.
    ASSERT_EQ(ui::test::operate(panel, "FILTER", c.filter), 0);
    EXPECT_EQ(state::datalog.filter[2], c.filter);
    EXPECT_EQ(shown_params(panel), c.shown);
    EXPECT_EQ(sent(), c.lines);
  }
  // A parameter sends the whole filter again.
  ASSERT_EQ(ui::test::operate(panel, "DELTA", 2.25), 0);
  EXPECT_EQ(sent(), (Lines{"DAT:FILT 2,DELTA\n", "DAT:FILT:DELT 2,2.250000\n"}));
  EXPECT_DOUBLE_EQ(state::datalog.delta[2], 2.25);
  // After filter 5, HOURS is hidden, and operating a hidden control returns -1.
  EXPECT_EQ(ui::test::operate(panel, "HOURS", 3), -1) << "hidden for this filter";
}

TEST_F(LogConfDialog, LoggerSwitchIsSentAtOnce) {
  state::datalog.state = 0;
  const int panel = open();
  sent();
  ASSERT_EQ(ui::test::operate(panel, "STATE", 1), 0);
  EXPECT_EQ(state::datalog.state, 1);
  EXPECT_EQ(sent(), Lines{"DAT:STAT 1\n"});
}

TEST_F(LogConfDialog, ChoosingABlockSelectsItInTheMeterAndShowsIt) {
  const int panel = open();
  sent();
  ASSERT_EQ(ui::test::operate(panel, "BLOCK_LIST", 5), 0);
  // Choosing a block selects it in the meter, then reads its count and statistics. Block 5 holds
  // no values, so the size text ends in "(0)" and the statistics read "Gelöscht".
  EXPECT_EQ(sent(), concat({"DAT:SEL:BLOCK 5\n", "DAT:COUNT? 5\n"}, statistics(5)));
  EXPECT_EQ(state::datalog.active_block, 5);
  EXPECT_EQ(ui::get_int(panel, "FILTER"), 3);
  EXPECT_EQ(ui::get_int(panel, "EVERY_NTH"), 7);
  EXPECT_EQ(shown_params(panel), (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(ui::get_text(panel, "SIZE_TEXT"), QString::number(state::datalog.block_size[5]) + "(0)");
  EXPECT_EQ(ui::get_text(panel, "STAT_MIN"), QString::fromUtf8("Gelöscht"));

  ASSERT_EQ(ui::test::operate(panel, "BLOCK_LIST", 5), 0);
  // Choosing the block that is already active sends nothing.
  EXPECT_TRUE(sent().empty()) << "the active block again";
  ui::test::commit(panel, "CLOSE");
  // Closing the dialog does not switch the meter back to block 2.
  sim.sim->meter().with_state([](tsim::MeterState& m) {
    EXPECT_EQ(m.settings.system.active_block, 5) << "stays the meter's active block";
  });
}

TEST_F(LogConfDialog, RenameSendsTheNameAndKeepsWhatTheMeterReturns) {
  const int panel = open();
  sent();
  // The typed name "  NEU NAME " goes out as NEU_NAME: the outer blanks are dropped and the inner
  // blank becomes an underscore. The dialog then reads the name back with NAME?, and the record
  // and the list label take that returned name.
  ui::test::script().answer_next(Answer::type_text("  NEU NAME "));
  // A right click on a list entry opens the rename prompt for that block.
  dlgtest::click_entry(panel, "BLOCK_LIST", 2, Qt::RightButton);
  const auto& prompt = ui::test::shown().back();
  EXPECT_EQ(prompt.title, QString::fromUtf8("Beschriftung ändern"));
  EXPECT_EQ(prompt.text,
            QString::fromUtf8("Der aktuelle Name von diesem Block ist : \n\nBLOCK_02\n\nÄndern Sie diesen "
                              "Namen indem Sie das neue Text eingeben\nBitte keine Leerzeichen "
                              "eingegeben.\n\nDrücken Sie <ESC> zum Abbruch."));
  EXPECT_EQ(sent(), (Lines{"DAT:STATE:DEF NEU_NAME,2\n", "DAT:STATE:NAME? 2\n"}));
  EXPECT_STREQ(state::datalog.block_name[2], "NEU_NAME");
  EXPECT_EQ(ui::item_label(panel, "BLOCK_LIST", 2), "2,NEU_NAME");
  EXPECT_EQ(ui::item_value_int(panel, "BLOCK_LIST", 2), 2);

  // Escape leaves the prompt: nothing is sent and the label stays as it was.
  ui::test::script().answer_next(Answer::escape());
  dlgtest::click_entry(panel, "BLOCK_LIST", 2, Qt::RightButton);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ui::item_label(panel, "BLOCK_LIST", 2), "2,NEU_NAME");
}

TEST_F(LogConfDialog, BlockSizeStaysBetweenTheStoredCountAndTheFreeMemory) {
  const int size = state::datalog.block_size[2];
  struct Case {
    std::string answer;
    const char* error;   // none: accepted
  };
  // 36 is below the 37 stored values and is refused. size + free + 1 is more than the meter has
  // and is refused. A non-number is refused. An empty answer leaves silently. 37, equal to the
  // count, is accepted. size + free is accepted and uses up all free memory.
  const Case cases[] = {
      {"36", "Wert zu klein\n\nEs wird nicht geändert."},
      {std::to_string(size + free_at_start + 1), "Kein Speicher mehr frei\n\nEs wird nicht geändert."},
      {"zwölf", "Die Größe muss eine ganze Zahl sein.\n\nEs wird nicht geändert."},
      {"", nullptr},
      {"37", nullptr},
      {std::to_string(size + free_at_start), nullptr},
  };
  const int panel = open();
  sent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Snapshot of the whole record. The byte-wise comparison below proves a refused or empty
    // answer changes no field.
    const state::datalog_record before = state::datalog;
    ui::test::clear_shown();
    ui::test::script().answer_next(Answer::type_text(QString::fromUtf8(c.answer.c_str())));
    // A refused answer shows a second message, the error, which needs its own OK.
    if (c.error) ui::test::script().answer_next(Answer::ok());
    dlgtest::click(panel, "SIZE_TEXT");
    const auto& shown = ui::test::shown();
    EXPECT_EQ(shown.front().title, "Change Block Size");
    if (c.error) {
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown.back().title, "Fehler-Meldung :");
      EXPECT_EQ(shown.back().text, QString::fromUtf8(c.error));
    }
    if (c.error || c.answer.empty()) {
      EXPECT_TRUE(sent().empty());
      EXPECT_EQ(std::memcmp(&before, &state::datalog, sizeof before), 0);
      continue;
    }
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(sent(), (Lines{"DAT:SIZE 2," + c.answer + "\n", "DAT:COUNT? 2\n"}));
    EXPECT_EQ(state::datalog.block_size[2], std::stoi(c.answer));
    // Free memory moves by the difference between old and new size. For example, a block of 100
    // with 50 free leaves 30 free after it grows to 120.
    EXPECT_EQ(state::datalog.free_memory, before.free_memory + before.block_size[2] - std::stoi(c.answer));
    EXPECT_EQ(ui::get_text(panel, "SIZE_TEXT"), QString::fromStdString(c.answer) + "(37)");
    EXPECT_EQ(ui::get_int(panel, "FREE_MEMORY"), state::datalog.free_memory);
  }
  // The last accepted case took every free value, which leaves nothing free.
  EXPECT_EQ(state::datalog.free_memory, 0);
  sim.sim->meter().with_state([&](tsim::MeterState& m) {
    // The meter's block 2 ends at the same size the record shows.
    EXPECT_EQ(m.system_rt.blocks[2].size, size + free_at_start);
  });
}

// The record takes a new size only from a meter that took it; "Abbrechen"
// leaves the prompt without a word to the meter.
TEST_F(LogConfDialog, ASizeTheMeterDidNotTakeOrACancelledPromptLeavesTheRecord) {
  const int panel = open();
  sent();
  const state::datalog_record before = state::datalog;

  // Abbrechen sends nothing; the prompt offers exactly the buttons OK and Abbrechen.
  ui::test::script().answer_next(Answer::choose("Abbrechen"));
  dlgtest::click(panel, "SIZE_TEXT");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ui::test::shown().back().buttons, (QStringList{"OK", "Abbrechen"}));

  ui::test::clear_shown();
  // With the simulated line fault set, the meter does not take the size 40. The dialog shows an
  // error, and the record, FREE_MEMORY and SIZE_TEXT all keep their old values.
  sim.sim->set_fault(tsim::Fault::ClosedLine, 1);
  ui::test::script().answer_next(Answer::type_text("40")).answer_next(Answer::ok());
  dlgtest::click(panel, "SIZE_TEXT");
  ASSERT_EQ(ui::test::shown().size(), 2u);
  EXPECT_EQ(ui::test::shown()[1].title, "Fehler-Meldung :");
  EXPECT_TRUE(ui::test::shown()[1].text.startsWith(QString::fromUtf8("Die Blockgröße wurde nicht geändert")));
  EXPECT_EQ(state::datalog.block_size[2], before.block_size[2]);
  EXPECT_EQ(state::datalog.free_memory, before.free_memory);
  EXPECT_EQ(ui::get_int(panel, "FREE_MEMORY"), before.free_memory);
  EXPECT_EQ(ui::get_text(panel, "SIZE_TEXT"), QString::number(before.block_size[2]) + "(37)");
  sim.sim->meter().with_state([&](tsim::MeterState& m) {
    EXPECT_EQ(m.system_rt.blocks[2].size, before.block_size[2]);
  });
}

TEST_F(LogConfDialog, ClearingAsksAndRefreshesTheCountEitherWay) {
  const int panel = open();
  sent();
  // Answering No still re-reads the count and the statistics. Yes sends DAT:CLEAR first, and the
  // statistics then read "Gelöscht".
  ui::test::script().answer_next(Answer::no());
  ASSERT_EQ(ui::test::commit(panel, "CLEAR"), 0);
  EXPECT_EQ(ui::test::shown().back().title, QString::fromUtf8("Bitte löschen bestätigen"));
  EXPECT_EQ(ui::test::shown().back().text, QString::fromUtf8("Block löschen?"));
  EXPECT_EQ(sent(), concat({"DAT:COUNT? 2\n"}, statistics(2)));

  ui::test::script().answer_next(Answer::yes());
  ASSERT_EQ(ui::test::commit(panel, "CLEAR"), 0);
  EXPECT_EQ(sent(), concat({"DAT:CLEAR 2\n", "DAT:COUNT? 2\n"}, statistics(2)));
  EXPECT_EQ(state::datalog.active_count, 0);
  EXPECT_EQ(ui::get_text(panel, "SIZE_TEXT"), QString::number(state::datalog.block_size[2]) + "(0)");
  EXPECT_EQ(ui::get_text(panel, "STAT_DEV"), QString::fromUtf8("Gelöscht"));
}

TEST_F(LogConfDialog, CloseRefreshesTheMeasurementPanelAndSendsNothing) {
  // With the measurement panel counted as open, closing this dialog refreshes it once, marks
  // came_from_log_config and sends nothing.
  pretend_measure_panel_open();
  int panel = open();
  sent();
  ASSERT_EQ(ui::test::commit(panel, "CLOSE"), 0);
  EXPECT_FALSE(ui::panel_exists(panel));
  EXPECT_EQ(came_from_log_config, 1);
  EXPECT_EQ(refresh_count, 1);
  EXPECT_TRUE(sent().empty());

  panel = open();
  // The window's close request takes the same path as CLOSE and refreshes the measurement panel a
  // second time.
  ui::test::close_request(panel);
  EXPECT_FALSE(ui::panel_exists(panel)) << "the window's close button closes it the same way";
  EXPECT_EQ(refresh_count, 2);
}

TEST_F(LogConfDialog, WithoutSessionOnlyTheMessage) {
  const int session = tessaro;
  tessaro = 0;
  ui::test::script().answer_next(Answer::ok());
  // log_config refuses without a session: it returns -1, loads no panel and shows one error.
  EXPECT_EQ(log_config(), -1);
  tessaro = session;
  EXPECT_EQ(ui::test::panel_named("CONFIGLOG"), -1);
  ASSERT_EQ(ui::test::shown().size(), 1u);
  EXPECT_EQ(ui::test::shown().front().title, "Fehler-Meldung :");
  EXPECT_TRUE(sent().empty());
}

// Another panel with a block selector and a logger size display, as the
// measurement panel has them.
TEST_F(LogConfDialog, OnAnotherPanelABlockChoiceShowsOnlyItsSize) {
  // A separate panel whose block list is filled like the dialog's: labels "b,X" and values b. The
  // same block routines are called on it directly with the control ids.
  const int panel = ui::load_panel(0, "MEASBLOCKS");
  ASSERT_GT(panel, 0);
  for (int b = 0; b < 32; ++b) ui::insert_item(panel, "BLOCKS", -1, QString::number(b) + ",X", b);
  const int blocks = ui::control_id(panel, "BLOCKS");

  ui::set_int(panel, "BLOCKS", 7);
  // Unlike the dialog, this path sends only the block selection and the count query, no
  // statistics. The size appears in MEAS_PANEL_LOG_SIZE.
  new_block_index(panel, blocks);
  EXPECT_EQ(sent(), (Lines{"DAT:SEL:BLOCK 7\n", "DAT:COUNT? 7\n"}));
  EXPECT_EQ(ui::get_text(panel, MEAS_PANEL_LOG_SIZE), QString::number(state::datalog.block_size[7]) + "(0)");

  ui::test::script().answer_next(Answer::type_text("MESSUNG"));
  // The rename works on whichever panel's list it is given. Here it relabels entry 7 of BLOCKS.
  change_block_label(panel, blocks);
  EXPECT_EQ(ui::item_label(panel, "BLOCKS", 7), "7,MESSUNG");

  ui::test::script().answer_next(Answer::type_text("120"));
  // set_block_size takes the size display's control id and rewrites that display as "120(0)".
  set_block_size(panel, ui::control_id(panel, MEAS_PANEL_LOG_SIZE));
  EXPECT_EQ(ui::get_text(panel, MEAS_PANEL_LOG_SIZE), "120(0)");
  ui::discard_panel(panel);
}

}  // namespace
