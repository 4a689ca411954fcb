// The data logger readout against the simulated meter over RS-232: which
// requests a range takes, what lands in the buffers and the list, refused
// requests, older firmware's dates, and the dialog around it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <functional>
#include <ctime>
#include <string>
#include <vector>

#include "EXPORT.h"
#include "LogConf.h"
#include "LoggerData.h"
#include "Session.h"
#include "SimFixture.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "Upload.h"
#include "WindowInput.h"
#include "app_fixture.h"
#include "records.h"
#include "list_header.h"
#include "ui.h"
#include "ui_test.h"

#ifndef TESSARO_SCREENSHOT_DIR
#error "TESSARO_SCREENSHOT_DIR names the folder for the pictures"
#endif

namespace {

using ui::test::Answer;
using Clock = std::chrono::system_clock;

// Every test here reads block 3. Requests carry "3," after the command, and the list labels it "3,
// BLOCK_03".
constexpr int kBlock = 3;

// 12:00:00 local time on the given day, the start of a block's readings.
Clock::time_point noon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // tm_isdst -1 lets mktime choose daylight saving itself, so the result is noon local time in
  // summer and in winter alike.
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm));
}

std::string date_of(Clock::time_point t, bool four_digits) {
  const std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char text[48];
  // 15 January 2013 becomes "15.01.2013" with four digits and "15.01.13" without.
  if (four_digits)
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  else
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return text;
}

int count_prefix(const std::vector<std::string>& log, const std::string& prefix) {
  int n = 0;
  // rfind(prefix, 0) == 0 is a starts-with test: it only looks for a match at position 0.
  for (const std::string& m : log) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// Fixture that starts the program against the simulated meter on serial port 2 at 38400 baud.
// tessaro is the open session handle, which must be positive. TearDown frees the readout buffers
// before the program run ends.
class Readout : public apptest::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    write_com(com_for_serial(2, 38400));
    route_serial(2, sim.pty_link);
    ASSERT_EQ(start_program(options()), 1);
    ASSERT_GT(tessaro, 0);
    ui::test::clear_shown();
  }
  void TearDown() override {
    free_logger_buffers();
    ProgramRun::TearDown();
  }

  // Value i (from 1) of the block: 100 + i ohms, one second after the last.
  void fill_block(int block, int count, Clock::time_point first) {
    // Value i is 100 + i ohms with time first + i seconds, so values 1..count read 101, 102 and so
    // on. The block size is raised to at least count and never shrunk.
    sim.sim->meter().with_state([&](tsim::MeterState& s) {
      auto& b = s.system_rt.blocks[block];
      b.size = std::max(b.size, count);
      b.values.clear();
      for (int i = 1; i <= count; ++i) b.values.push_back({100.0 + i, false, first + std::chrono::seconds(i)});
    });
  }

  void choose(int from, int to, int values_only, int statistics = 0) {
    state::datalog.active_block = kBlock;
    // The record's fields are {whole_block, values_only, statistics, from, to}. whole_block is 0
    // here, so the explicit range applies.
    state::upload = {0, values_only, statistics, from, to};
    // Clears the simulator's log, so received() afterwards holds only this readout's requests.
    sim.sim->clear_received();
  }

  SimFixture sim;
};

TEST_F(Readout, BlockRequestsCarrySevenOrTwentyAndTheRestGoesOneByOne) {
  const Clock::time_point first = noon(2013, 1, 15);
  fill_block(kBlock, 40, first);
  state::device.new_version = 1;
  const struct {
    int from, to, values_only;
    std::vector<std::string> block_requests;
    int singles;
  } cases[] = {
      {1, 25, 0, {"DV? 3,1\n", "DV? 3,8\n", "DV? 3,15\n"}, 4},
      {1, 25, 1, {"DA? 3,1\n"}, 5},
      {5, 29, 0, {"DV? 3,5\n", "DV? 3,12\n", "DV? 3,19\n"}, 4},
      {2, 7, 0, {}, 6},
      {1, 19, 1, {}, 19},
      {3, 22, 1, {"DA? 3,3\n"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " values only " << c.values_only);
    choose(c.from, c.to, c.values_only);
    ASSERT_EQ(read_logger_values(tessaro).result, 1);
    const auto log = sim.sim->received();
    std::vector<std::string> blocks;
    for (const std::string& m : log)
      if (m.rfind("DV? ", 0) == 0 || m.rfind("DA? ", 0) == 0) blocks.push_back(m);
    EXPECT_EQ(blocks, c.block_requests);
    // The single request differs by mode: FRES for values only, "all" with date and time
    // otherwise.
    const std::string single = c.values_only ? "DAT:DATA:FRES? 3," : "dat:data:all? 3,";
    EXPECT_EQ(count_prefix(log, single), c.singles);
    // The singles ask for the values after the last block request, in order.
    if (c.singles > 0) {
      EXPECT_EQ(log.back(), single + std::to_string(c.to) + "\n");
    }

    // Buffer index k holds value from + k. For from 5, index 0 is value 5, which is 105 ohms.
    ASSERT_EQ(dl_mem_counts, c.to - c.from + 1);
    for (int k = 0; k < dl_mem_counts; ++k) {
      const int v = c.from + k;
      EXPECT_FLOAT_EQ(dl_num_value[k], 100.0f + v) << v;
      // Values come formatted with four decimals and the unit. Value 5 gives "105.0000 Ohm".
      EXPECT_STREQ(dl_data[k].value, (std::to_string(100 + v) + ".0000 Ohm").c_str()) << v;
      if (c.values_only) {
        EXPECT_STREQ(dl_data[k].date, "") << v;
      } else {
        EXPECT_EQ(dl_data[k].date, date_of(first + std::chrono::seconds(v), true)) << v;
        // The time is eleven characters with three colons, hh:mm:ss plus one more field, as in
        // "16:18:17:00".
        EXPECT_EQ(std::strlen(dl_data[k].time), 11u) << v;
        EXPECT_EQ(std::count(dl_data[k].time, dl_data[k].time + 11, ':'), 3) << v;
      }
    }
  }
}

TEST_F(Readout, OlderFirmwareYearsAreWidenedByTheirFirstDigit) {
  tsim::Identity old = sim.sim->options().identity;
  // Firmware V0696 with new_version 0 sends two-digit years. The dates chosen mix years of the
  // 1990s and 2000s, and each must come back as its full year.
  old.firmware = "V0696";
  sim.sim->meter().set_identity(old);
  state::device.new_version = 0;
  // Eight values: seven by one block request, the last by a single one.
  sim.sim->meter().with_state([](tsim::MeterState& s) {
    auto& b = s.system_rt.blocks[kBlock];
    b.values.clear();
    const Clock::time_point days[] = {noon(1998, 5, 1), noon(2013, 1, 15), noon(1990, 12, 31), noon(2009, 6, 2),
                                      noon(1999, 1, 1), noon(2001, 2, 3),  noon(2013, 3, 4),   noon(1997, 7, 7)};
    for (const auto& d : days) b.values.push_back({50.0, false, d});
  });
  choose(1, 8, 0);
  ASSERT_EQ(read_logger_values(tessaro).result, 1);
  const char* expected[] = {"01.05.1998", "15.01.2013", "31.12.1990", "02.06.2009",
                            "01.01.1999", "03.02.2001", "04.03.2013", "07.07.1997"};
  for (int k = 0; k < 8; ++k) EXPECT_STREQ(dl_data[k].date, expected[k]) << k;

  // Values only carry no date to widen.
  choose(1, 8, 1);
  ASSERT_EQ(read_logger_values(tessaro).result, 1);
  for (int k = 0; k < 8; ++k) EXPECT_STREQ(dl_data[k].date, "") << k;
}

// A refusal of a working meter is asked again once; a second refusal ends
// the readout where it stands, as a lost line does, and nothing is asked after.
TEST_F(Readout, ARefusedRequestIsAskedAgainOnceThenEndsTheReadout) {
  fill_block(kBlock, 25, noon(2013, 1, 15));
  state::device.new_version = 1;
  const struct {
    int values_only;
    int failing_exchange;   // counted from 0
    int refusals;
    int result, stopped_at, request_to;
    const char* refused;    // the request refused
  } cases[] = {
      {0, 1, 1, 1, 0, 0, "DV? 3,8\n"},                      // the second block request
      {0, 4, 1, 1, 0, 0, "dat:data:all? 3,23\n"},           // the second single request
      {1, 0, 1, 1, 0, 0, "DA? 3,1\n"},
      {1, 2, 1, 1, 0, 0, "DAT:DATA:FRES? 3,22\n"},
      {0, 1, 2, -3, 8, 14, "DV? 3,8\n"},
      {0, 4, 2, -3, 23, 23, "dat:data:all? 3,23\n"},
      {1, 0, 2, -3, 1, 20, "DA? 3,1\n"},
      {1, 2, 2, -3, 22, 22, "DAT:DATA:FRES? 3,22\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "values only " << c.values_only << ", exchange " << c.failing_exchange
                                    << ", refused " << c.refusals << " times");
    choose(1, 25, c.values_only);
    sim.sim->set_fault(tsim::Fault::Nak, c.refusals, 0, c.failing_exchange);
    const readout_outcome outcome = read_logger_values(tessaro);
    sim.sim->clear_fault();
    const auto log = sim.sim->received();
    // The refused request appears exactly twice in the log, whether the second asking succeeds or
    // not.
    EXPECT_EQ(std::count(log.begin(), log.end(), c.refused), 2) << "asked again once";
    EXPECT_EQ(outcome.result, c.result);
    if (c.result == 1) {
      for (int v = 1; v <= 25; ++v) EXPECT_FLOAT_EQ(dl_num_value[v - 1], 100.0f + v) << v;
      continue;
    }
    EXPECT_EQ(outcome.stopped_at, c.stopped_at);
    EXPECT_EQ(outcome.request_to, c.request_to);
    // A refusal is not a transport failure. A dead line, as in the GPIB test, is one, with result
    // -2.
    EXPECT_FALSE(transport_failure(outcome.line_status)) << outcome.line_status;
    EXPECT_EQ(log.back(), c.refused) << "nothing asked after it";
    // The failure text names every value from stopped_at to the end of the range as not read.
    const std::string text = readout_failure_text(outcome, 1, 25);
    EXPECT_NE(text.find("Nicht gelesen: Werte " + std::to_string(c.stopped_at) + " bis 25"), std::string::npos) << text;
  }
}

// Over-range values are gaps in the graph's values, never 0 Ohm.
TEST_F(Readout, OverRangeValuesAreGapsNotZero) {
  fill_block(kBlock, 9, noon(2013, 1, 15));
  sim.sim->meter().with_state([](tsim::MeterState& s) {
    // Indexes 2 and 7 are values 3 and 8. Both modes are read, so dated and values-only answers
    // must both turn over-range into NaN and ">>>".
    for (int i : {2, 7}) s.system_rt.blocks[kBlock].values[i].over_range = true;
  });
  state::device.new_version = 1;
  for (int values_only : {0, 1}) {
    choose(1, 9, values_only);
    ASSERT_EQ(read_logger_values(tessaro).result, 1);
    for (int k = 0; k < 9; ++k) {
      if (k == 2 || k == 7) {
        EXPECT_TRUE(std::isnan(dl_num_value[k])) << k;
        EXPECT_STREQ(dl_data[k].value, ">>>") << k;
      } else {
        EXPECT_FLOAT_EQ(dl_num_value[k], 101.0f + k) << k;
      }
    }
  }
}

// A dated readout of a block larger than the driver's single-value limit
// (20000) reads every value the meter holds, unpaced in a test.
TEST_F(Readout, ADatedReadoutReadsEveryValueOfTheLargerMemory) {
  constexpr int kValues = 32000;
  fill_block(kBlock, kValues, noon(2013, 1, 15));
  state::device.new_version = 1;
  choose(1, kValues, 0);
  ASSERT_EQ(read_logger_values(tessaro).result, 1);
  auto log = sim.sim->received();
  // 32000 / 7 is 4571 block requests, covering 1..31997. Singles for 31998..32000 follow, so the
  // last request is for 32000.
  EXPECT_EQ(count_prefix(log, "DV? 3,"), kValues / 7);
  EXPECT_EQ(log.back(), "dat:data:all? 3,32000\n");
  // Mismatches are counted instead of asserted per value, so a failure gives two numbers rather
  // than up to 32000 messages.
  int wrong = 0, undated = 0;
  for (int k = 0; k < kValues; ++k) {
    wrong += dl_num_value[k] == 100.0f + (k + 1) ? 0 : 1;
    undated += dl_data[k].date[0] == '\0' || dl_data[k].time[0] == '\0' ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(undated, 0);

  // Values above 20000 alone: single requests only.
  choose(20001, 20003, 0);
  ASSERT_EQ(read_logger_values(tessaro).result, 1);
  log = sim.sim->received();
  EXPECT_EQ(log, (std::vector<std::string>{"dat:data:all? 3,20001\n", "dat:data:all? 3,20002\n", "dat:data:all? 3,20003\n"}));
  for (int k = 0; k < 3; ++k) {
    char value[32];
    // Value 20001 is 20101 ohms and is expected as "20.1010 kOhm": above a thousand ohms the unit
    // switches to kOhm.
    std::snprintf(value, sizeof value, "%.4f kOhm", (20101 + k) / 1000.0);
    EXPECT_STREQ(dl_data[k].value, value) << k;
    EXPECT_EQ(std::strlen(dl_data[k].date), 10u) << k;
    EXPECT_EQ(std::strlen(dl_data[k].time), 11u) << k;
  }
}

// Over GPIB, where a dead line answers at once ("no listener").
class ReadoutGpib : public Readout {
 protected:
  // Calls ProgramRun::SetUp directly, skipping Readout's serial setup, and routes GPIB address 8
  // to the simulator's socket instead.
  void SetUp() override {
    ProgramRun::SetUp();
    write_com(com_for_gpib(8));
    route_gpib(sim.gpib_socket);
    ASSERT_EQ(start_program(options()), 1);
    ASSERT_GT(tessaro, 0);
  }
};

TEST_F(ReadoutGpib, ALineThatFailsEndsTheReadoutWithWhatWasRead) {
  fill_block(kBlock, 25, noon(2013, 1, 15));
  state::device.new_version = 1;
  choose(1, 25, 0);
  // The line dies after the first block request.
  const readout_outcome outcome = read_logger_values(tessaro, [this](int) {
    sim.sim->set_fault(tsim::Fault::ClosedLine, -1);
  });
  sim.sim->clear_fault();
  EXPECT_EQ(outcome.result, -2);
  // The first block covered values 1..7. The readout stops at 8, the first value of the failed
  // request.
  EXPECT_EQ(outcome.stopped_at, 8);
  EXPECT_TRUE(transport_failure(outcome.line_status)) << outcome.line_status;
  // Nothing more was asked after the failed request.
  const auto log = sim.sim->received();
  EXPECT_EQ(count_prefix(log, "DV? "), 1);
  EXPECT_EQ(count_prefix(log, "dat:data:all?"), 0);
  // Index 6, value 7, is the last value read and is kept. Index 7 was never filled.
  EXPECT_FLOAT_EQ(dl_num_value[6], 107.0f);
  EXPECT_STREQ(dl_data[7].value, "");
  // The list still has a row for every value of the chosen range, read or not.
  EXPECT_EQ(readout_rows().size(), 25u);
}

TEST_F(Readout, StatisticsLeadTheListAndValueLinesKeepTheirColumns) {
  fill_block(kBlock, 3, noon(2013, 1, 15));
  state::device.new_version = 1;
  choose(1, 3, 0, 1);
  ASSERT_EQ(read_logger_values(tessaro).result, 1);
  // For 101, 102 and 103 the mean is 102. The deviation of 1 matches division by n - 1: sqrt((1 +
  // 0 + 1) / 2) = 1.
  EXPECT_DOUBLE_EQ(dblmin, 101.0);
  EXPECT_DOUBLE_EQ(dblmax, 103.0);
  EXPECT_NEAR(dblavg, 102.0, 1e-4);
  EXPECT_NEAR(dbldev, 1.0, 1e-4);
  const auto rows = readout_rows();
  // Four statistics rows lead, then one row per value, so 4 + 3.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(list_line(rows[0]), "Statistik Minimum   101.0000 Ohm");
  EXPECT_EQ(list_line(rows[3]), "Statistik Std.Abweichung   1.0000 Ohm");
  const std::string date = date_of(noon(2013, 1, 15) + std::chrono::seconds(2), true);
  // Rows 0..3 are statistics, so row 5 is value 2. Escape sequences place number, value, date and
  // time at columns 20, 80, 155 and 230.
  EXPECT_EQ(list_line(rows[5]), "\033p20c2\033p80c102.0000 Ohm\033p155c" + date + "\033p230c" + rows[5].fields[3]);

  choose(2, 3, 1);
  ASSERT_EQ(read_logger_values(tessaro).result, 1);
  const auto values = readout_rows();
  ASSERT_EQ(values.size(), 2u);
  // A values-only line has just the number and value columns. With from 2, row 1 is value 3.
  EXPECT_EQ(list_line(values[1]), "\033p20c3\033p80c103.0000 Ohm");
}

// ---- splitting answers of unexpected shape ----------------------------------------

TEST(ReadoutSplit, AnswersOfOtherShapesStayInsideTheirRecords) {
  // 60 characters, longer than a record's value field, which keeps 33.
  const std::string long_value(60, '7');
  const struct {
    const char* name;
    std::string answer;
    int date_width;
    int filled;
    std::vector<std::vector<std::string>> records;   // value, date, time of the first ones
  } cases[] = {
      {"two records", "1.5OHM,15,01,2013,16,18,17,00,2.5KOHM,16,01,2013,01,02,03,04", 10, 2,
       {{"1.5OHM", "15.01.2013", "16:18:17:00"}, {"2.5KOHM", "16.01.2013", "01:02:03:04"}}},
      {"older dates", "1.5OHM,15,01,13,16,18,17,00,2OHM,16,01,13,01,02,03,04", 8, 2,
       {{"1.5OHM", "15.01.13", "16:18:17:00"}, {"2OHM", "16.01.13", "01:02:03:04"}}},
      {"cut short in the time", "1.5OHM,15,01,2013,16,1", 10, 1, {{"1.5OHM", "15.01.2013", "16:1"}}},
      {"only a value", "1.5OHM", 10, 1, {{"1.5OHM", "", ""}}},
      {"an over-long value", long_value + ",15,01,2013,16,18,17,00", 10, 1,
       {{long_value.substr(0, 33), "15.01.2013", "16:18:17:00"}}},
      {"nothing", "", 10, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One record more than asked for, to see that nothing spills into it.
    std::vector<dl_record> records(READOUT_RECORDS_PER_REQUEST + 1, dl_record{});
    std::memset(&records.back(), 'x', sizeof(dl_record));
    EXPECT_EQ(split_records_answer(c.answer.c_str(), records.data(), READOUT_RECORDS_PER_REQUEST, c.date_width),
              c.filled);
    for (size_t k = 0; k < c.records.size(); ++k) {
      EXPECT_EQ(records[k].value, c.records[k][0]);
      EXPECT_EQ(records[k].date, c.records[k][1]);
      EXPECT_EQ(records[k].time, c.records[k][2]);
    }
    // Records after the last one filled have an empty value.
    for (int k = c.filled; k < READOUT_RECORDS_PER_REQUEST; ++k) EXPECT_STREQ(records[k].value, "") << k;
    EXPECT_EQ(records.back().value[0], 'x');
  }

  // Twenty-one values where twenty were asked: the last one is left alone.
  std::string many;
  for (int i = 1; i <= 21; ++i) many += (i > 1 ? "," : "") + std::to_string(i) + "OHM";
  std::vector<dl_record> values(READOUT_VALUES_PER_REQUEST + 1, dl_record{});
  // Twenty-one values offered for twenty: the split returns 20, and values[20] keeps its zeroed
  // start.
  EXPECT_EQ(split_values_answer(many.c_str(), values.data(), READOUT_VALUES_PER_REQUEST), 20);
  EXPECT_STREQ(values[19].value, "20OHM");
  EXPECT_STREQ(values[20].value, "");
  // With room for two, the over-long first value is cut to 33 characters and "3OHM" still lands in
  // the second record.
  EXPECT_EQ(split_values_answer((long_value + ",3OHM").c_str(), values.data(), 2), 2);
  EXPECT_EQ(values[0].value, long_value.substr(0, 33));
  EXPECT_STREQ(values[1].value, "3OHM");
}

TEST(ReadoutSplit, OnlyTwoDigitYearsAreWidened) {
  const struct {
    const char* date;
    const char* widened;
  } cases[] = {
      {"15.01.13", "15.01.2013"}, {"31.12.99", "31.12.1999"}, {"01.01.90", "01.01.1990"},
      {"01.01.00", "01.01.2000"}, {"15.01.2013", "15.01.2013"}, {"", ""}, {"15.01.", "15.01."},
      {"15.01.x3", "15.01.x3"},
  };
  for (const auto& c : cases) {
    // Eleven bytes hold "dd.mm.yyyy" and its terminator, just enough for a widened date.
    char date[11];
    std::snprintf(date, sizeof date, "%s", c.date);
    widen_year(date, sizeof date);
    // Only a two-digit year after "dd.mm." is widened: 13 gives 2013, 99 gives 1999, 90 gives 1990
    // and 00 gives 2000. Four digits, empty text, a missing year or a non-digit are left as they
    // are.
    EXPECT_STREQ(date, c.widened) << c.date;
  }
}

// ---- the dialog ---------------------------------------------------------------------

class ReadoutDialog : public Readout {
 protected:
  // The dialog's panel, or -1 once it is closed.
  int panel() const { return ui::test::panel_named(UPLOAD_PANEL); }
  // Opens the dialog from the menu and returns once the scripted answers have closed it, so every
  // then() must be queued before open().
  void open() { ASSERT_EQ(ui::test::choose_menu(main_menubar, "DATALOGGER"), 0); }
  // The next commit of the dialog, after `before` ran on it.
  void then(const char* control, std::function<void(int)> before = {}) {
    ui::test::script().answer_next(Answer::commit(control, std::move(before)));
  }
};

TEST_F(ReadoutDialog, ReadsTheRangeListsItAndFreesTheBuffersOnClose) {
  fill_block(kBlock, 25, noon(2013, 1, 15));
  state::datalog.active_block = kBlock;
  state::device.new_version = 1;
  pc_speed_factor = 0.1;

  double whole_estimate = -1, range_estimate = -1;
  then("WHOLE_BLOCK", [&](int p) {
    // The size text shows the configured block size with the number of values held in parentheses:
    // 25 here.
    EXPECT_EQ(ui::get_text(p, "SIZE_TEXT").toStdString(), std::to_string(state::datalog.block_size[kBlock]) + "(25)");
    EXPECT_EQ(ui::get_int(p, "BLOCK_LIST"), kBlock);
    EXPECT_EQ(ui::item_label(p, "BLOCK_LIST", 3), QStringLiteral("3, BLOCK_03"));
    EXPECT_TRUE(ui::is_dimmed(p, "GRAPH"));
    EXPECT_TRUE(ui::is_dimmed(p, "EXPORT"));
    EXPECT_FALSE(ui::is_visible(p, "FROM"));
    whole_estimate = ui::get_double(p, "TIME");
    ui::set_int(p, "WHOLE_BLOCK", 0);
  });
  // 'to' before 'from': refused, the range stays.
  then("TO", [&](int p) {
    EXPECT_TRUE(ui::is_visible(p, "FROM"));
    range_estimate = ui::get_double(p, "TIME");
    ui::set_int(p, "FROM", 10);
    ui::set_int(p, "TO", 5);
  });
  // Answers the error popup for the refused range.
  ui::test::script().answer_next(Answer::ok());
  // Captured before the dialog opens, so the READ callback can check that neither the opening nor
  // the refusal changed the range.
  const state::upload_record before = state::upload;
  then("READ", [&](int p) {
    // Neither the opening nor the refused range wrote the record.
    EXPECT_EQ(state::upload.from, before.from);
    EXPECT_EQ(state::upload.to, before.to);
    ui::set_int(p, "FROM", 2);
    ui::set_int(p, "TO", 10);
    ui::set_int(p, "STATISTICS", 1);
  });
  then("CLOSE", [&](int p) {
    EXPECT_EQ(dl_buffers_allocated, 1);
    EXPECT_FALSE(ui::is_dimmed(p, "GRAPH"));
    EXPECT_FALSE(ui::is_dimmed(p, "EXPORT"));
    EXPECT_FALSE(ui::is_visible(p, "PROGRESS"));
    // Four statistics rows plus one row for each of values 2..10.
    ASSERT_EQ(ui::item_count(p, "VALUES"), 4 + 9);
    EXPECT_EQ(ui::item_label(p, "VALUES", 2), QStringLiteral("Statistik Mittelwert   113.0000 Ohm"));
    EXPECT_EQ(ui::list_header(p, "VALUES"), QStringLiteral("Nr.\tMesswert\tDatum\tUhrzeit"));
    // Item 4 is the first value row, value 2, which is 102 ohms, dated 15.01.2013.
    EXPECT_TRUE(ui::item_label(p, "VALUES", 4).startsWith(QStringLiteral("\033p20c2\033p80c102.0000 Ohm\033p155c15.01.2013")));
    const QString shots = QStringLiteral(TESSARO_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    const QString path = QDir(shots).filePath(QStringLiteral("logger_readout.png"));
    ASSERT_EQ(ui::render_png(p, 0, path), 0);
    EXPECT_GT(QImage(path).width(), 300);
  });
  open();

  // Three block requests over the whole block, 0.7 of the time for each.
  EXPECT_NEAR(whole_estimate, 3 * 120 * 0.1 * 0.7, 1e-9);
  // The range estimate has no 0.7 factor: 36 against 25.2 for the whole block.
  EXPECT_NEAR(range_estimate, 3 * 120 * 0.1, 1e-9);
  const auto popups = messages();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_EQ(popups[0].second, QStringLiteral("Auswahl nicht zulässig \n'von' muss keiner sein als 'bis'"));
  // Closing the dialog frees the buffers and clears the flag.
  EXPECT_EQ(dl_buffers_allocated, 0);
  EXPECT_TRUE(dl_data.empty());
  EXPECT_EQ(ui::test::panel_named(UPLOAD_PANEL), -1);
}

// A stored range the block does not hold is shown as the whole block, but
// the record keeps it until the operator commits a range or reads: a
// configuration saved afterwards is the one saved before.
TEST_F(ReadoutDialog, OpeningShowsAFittingRangeWithoutWritingTheRecord) {
  fill_block(kBlock, 25, noon(2013, 1, 15));
  state::datalog.active_block = kBlock;
  pc_speed_factor = 0.1;
  // The stored range 30..40 lies outside a block holding 25 values, so the dialog shows 1..25
  // instead.
  state::upload = {1, 0, 0, 30, 40};   // the whole block, as the dialog starts
  get_counts();
  char before[state::RECORD_SET_SIZE], after[state::RECORD_SET_SIZE];
  // Snapshot of the serialized records, compared after the dialog closes.
  state::write_record_set(before, sizeof before);
  then("WHOLE_BLOCK", [&](int p) {
    EXPECT_EQ(ui::get_int(p, "FROM"), 1);
    EXPECT_EQ(ui::get_int(p, "TO"), 25);
    ui::set_int(p, "WHOLE_BLOCK", 0);
  });
  then("CLOSE", [&](int) {
    // The estimate is that of the range shown: 25 values, 3 requests.
    EXPECT_NEAR(ui::get_double(ui::test::panel_named(UPLOAD_PANEL), "TIME"), 3 * 120 * 0.1, 1e-9);
    EXPECT_EQ(state::upload.from, 30);
    EXPECT_EQ(state::upload.to, 40);
  });
  open();
  // Unticking WHOLE_BLOCK set whole_block to 0. Setting it back undoes that one change, so any
  // other difference would come from the dialog.
  state::upload.whole_block = 1;   // the one choice the operator made
  state::write_record_set(after, sizeof after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

TEST_F(ReadoutDialog, AnEmptyBlockCannotBeReadAndTheGraphWaitsForANewReadout) {
  fill_block(kBlock, 10, noon(2013, 1, 15));
  state::datalog.active_block = kBlock;
  then("READ");
  // Reading block 3 first leaves a readout, so GRAPH is not dimmed before the switch.
  then("BLOCK_LIST", [](int p) {
    EXPECT_FALSE(ui::is_dimmed(p, "GRAPH"));
    // Choosing block 5, which holds no values, must send DAT:SEL:BLOC 5 to the meter and dim READ,
    // GRAPH, EXPORT and TIME.
    ui::set_int(p, "BLOCK_LIST", 5);
  });
  then("CLOSE", [this](int p) {
    EXPECT_EQ(state::datalog.active_block, 5);
    EXPECT_TRUE(ui::is_dimmed(p, "READ"));
    EXPECT_TRUE(ui::is_dimmed(p, "GRAPH"));
    EXPECT_TRUE(ui::is_dimmed(p, "EXPORT"));
    EXPECT_TRUE(ui::is_dimmed(p, "TIME"));
    const auto log = sim.sim->received();
    EXPECT_NE(std::find(log.begin(), log.end(), "DAT:SEL:BLOC 5\n"), log.end());
    sim.sim->meter().with_state(
        [](tsim::MeterState& s) { EXPECT_EQ(s.settings.system.active_block, 5); });
  });
  open();

  // Reopened: the graph and the export wait for a readout.
  then("CLOSE", [](int p) {
    EXPECT_TRUE(ui::is_dimmed(p, "GRAPH"));
    EXPECT_TRUE(ui::is_dimmed(p, "EXPORT"));
    EXPECT_EQ(ui::item_count(p, "VALUES"), 0);
  });
  open();
}

// A refused readout says which values were not read and leaves nothing to
// export or draw, not even the readout before it; the session stays.
TEST_F(ReadoutDialog, ARefusedReadoutNamesTheValuesNotReadAndOffersNoExport) {
  fill_block(kBlock, 25, noon(2013, 1, 15));
  state::datalog.active_block = kBlock;
  state::device.new_version = 1;
  then("READ");
  // The first READ succeeded, so EXPORT is enabled before the fault. Two refusals end the second
  // readout at value 1.
  then("READ", [&](int p) {
    EXPECT_FALSE(ui::is_dimmed(p, "EXPORT"));
    sim.sim->set_fault(tsim::Fault::Nak, 2);   // the first block request, and its second asking
  });
  ui::test::script().answer_next(Answer::ok());
  then("CLOSE", [](int p) {
    // Export and graph are dimmed after the refusal: the previous good readout is dropped too.
    EXPECT_TRUE(ui::is_dimmed(p, "EXPORT"));
    EXPECT_TRUE(ui::is_dimmed(p, "GRAPH"));
  });
  open();
  sim.sim->clear_fault();
  const auto popups = messages();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_TRUE(popups[0].second.contains(QStringLiteral("Nicht gelesen: Werte 1 bis 25"))) << popups[0].second.toStdString();
  EXPECT_GT(tessaro, 0) << "a refusal is no lost line";
}

// "Abbrechen" beside the progress, clicked while the readout runs: it stops
// before the next request, and the list keeps what was read, marked; export
// and graph take it only when asked.
TEST_F(ReadoutDialog, AStoppedReadoutKeepsTheValuesReadMarkedIncomplete) {
  constexpr int kCount = 20000;
  fill_block(kBlock, kCount, noon(2013, 1, 15));
  state::datalog.active_block = kBlock;
  state::device.new_version = 1;
  std::size_t received_at_click = 0;
  bool clicked = false;
  // The operator clicks once the readout is under way and has read values.
  QTimer watch;
  then("READ", [&](int p) {
    // Polls every 10 ms. It clicks STOP only once STOP is visible and the progress is past 1, and
    // `clicked` keeps it to one click.
    QObject::connect(&watch, &QTimer::timeout, [&, p] {
      QWidget* stop = qobject_cast<QWidget*>(ui::test::object_of(p, "STOP"));
      if (clicked || !stop || !stop->isVisible() || ui::get_int(p, "PROGRESS") <= 1) return;
      EXPECT_TRUE(ui::get_text(p, "READ_LEFT").startsWith(QStringLiteral("Wert "))) << ui::get_text(p, "READ_LEFT").toStdString();
      const QString shots = QStringLiteral(TESSARO_SCREENSHOT_DIR);
      QDir().mkpath(shots);
      EXPECT_EQ(ui::render_png(p, 0, QDir(shots).filePath(QStringLiteral("logger_readout_running.png"))), 0);
      // The request count at the click. Any request after the stop would raise it by the time
      // CLOSE runs.
      received_at_click = sim.sim->received().size();
      clicked = true;
      wininput::click(stop);   // given to the window, under the readout's input hold
    });
    watch.start(10);
  });
  int listed = 0;
  then("CLOSE", [&](int p) {
    ASSERT_TRUE(clicked);
    EXPECT_EQ(sim.sim->received().size(), received_at_click) << "no request after the stop";
    listed = ui::item_count(p, "VALUES");
    ASSERT_GT(listed, 1);
    EXPECT_LT(listed, kCount);
    // The list holds one row more than the values read: the row marking the readout incomplete.
    EXPECT_EQ(dl_mem_counts, listed - 1);
    // The readout's end is lowered to the last value actually read.
    EXPECT_EQ(dl_readout.to, dl_mem_counts);
    const QString last = ui::item_label(p, "VALUES", listed - 1);
    EXPECT_TRUE(last.contains(QString::fromUtf8("unvollständig, Werte %1 bis %2 nicht gelesen").arg(dl_mem_counts + 1).arg(kCount)))
        << last.toStdString();
    EXPECT_TRUE(ui::label(p, "VALUES").contains(QString::fromUtf8("unvollständig")));
    EXPECT_FALSE(ui::is_dimmed(p, "EXPORT"));
    EXPECT_FALSE(ui::is_visible(p, "STOP"));
    EXPECT_TRUE(status_line_text().startsWith(QStringLiteral("Datenlogger Block 3: abgebrochen, %1 von %2").arg(dl_mem_counts).arg(kCount)))
        << status_line_text().toStdString();
  });
  open();
  EXPECT_TRUE(messages().empty()) << "no popup to click";
}

TEST_F(ReadoutDialog, TheMenuEndsStoringToFileAndNeedsASession) {
  measure_store_mode = 1;
  then("CLOSE");
  open();
  // Opening the readout dialog turns measure_store_mode off.
  EXPECT_EQ(measure_store_mode, 0);

  const int session = tessaro;
  // Without a session (handle 0) the dialog does not open and an error popup is shown. The handle
  // is put back afterwards for TearDown.
  tessaro = 0;
  ui::test::script().answer_next(Answer::ok());
  open();
  EXPECT_EQ(ui::test::panel_named(UPLOAD_PANEL), -1);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, QStringLiteral("Fehler-Meldung :"));
  tessaro = session;
}

// The operator reads values 1 to 20 with date and time, then sets "von" to
// 11 and ticks "nur Messwerte" (typed and clicked), and exports: the file
// holds what the list shows, line by line.
TEST_F(ReadoutDialog, TheExportWritesTheLastReadoutWhateverTheFieldsShowNow) {
  fill_block(kBlock, 25, noon(2013, 1, 15));
  state::datalog.active_block = kBlock;
  state::device.new_version = 1;
  const QString formats = QString::fromStdString(program_dir()) + "/format.for";
  QDir().mkpath(formats);
  for (const char* f : {"export.exp", "csv_de.for"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_FORMAT_DIR "/") + f, formats + "/" + f));
  const QString target = QDir(QString::fromStdString(program_dir())).filePath(QStringLiteral("block3.csv"));

  auto spin = [](int p, const char* name) { return qobject_cast<QSpinBox*>(ui::test::object_of(p, name)); };
  // Typed over the old value and left with Tab (Return would press the
  // dialog's default button).
  auto type_into = [](QSpinBox* box, const char* text) {
    // Ctrl+A selects the old text so typing replaces it.
    wininput::key(box, Qt::Key_A, Qt::ControlModifier);
    wininput::type(box, QString::fromLatin1(text));
    wininput::key(box, Qt::Key_Tab);
  };
  auto click = [](int p, const char* name) { wininput::click(p, name); };
  then("READ", [&](int p) {
    click(p, "WHOLE_BLOCK");
    ASSERT_TRUE(ui::is_visible(p, "FROM"));
    type_into(spin(p, "TO"), "20");
  });
  then("EXPORT", [&](int p) {
    type_into(spin(p, "FROM"), "11");
    click(p, "VALUES_ONLY");
    EXPECT_EQ(state::upload.from, 11);
    EXPECT_EQ(ui::get_int(p, "VALUES_ONLY"), 1);
  });
  ui::test::script()
      .answer_next(Answer::commit("OK", [](int p) { ui::set_index(p, "TYPE_LIST", 0); }))
      .answer_next(Answer::path(target))
      .answer_next(Answer::type_text(QStringLiteral("Serie")));
  std::vector<std::string> list;
  then("CLOSE", [&](int p) {
    for (int i = 0; i < ui::item_count(p, "VALUES"); ++i)
      list.push_back(ui::item_label(p, "VALUES", i).toLatin1().toStdString());
  });
  open();

  ASSERT_EQ(list.size(), 20u);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Each line ends in "\r\n", so splitting on '\n' leaves the '\r'. The data lines start after the
  // column header of a dated readout.
  const int first = static_cast<int>(lines.indexOf(QByteArray("Z\xE4hler ; Wert ; Einheit ; Datum ; Uhrzeit ;\r"))) + 1;
  ASSERT_GT(first, 0) << "the columns of a readout with date and time";
  ASSERT_EQ(lines.size(), first + 20 + 1);   // and the empty rest after the last line end
  for (int k = 0; k < 20; ++k) {
    // "\033p20c" number "\033p80c" value "\033p155c" date "\033p230c" time
    std::vector<std::string> f;
    // Splits the list line at each escape sequence, taking the text after the 'c' that ends it:
    // number, value, date, time.
    for (std::size_t at = 0; (at = list[k].find("\033p", at)) != std::string::npos;) {
      const std::size_t from = list[k].find('c', at) + 1;
      at = list[k].find("\033p", from);
      f.push_back(list[k].substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
    }
    ASSERT_EQ(f.size(), 4u) << list[k];
    std::string number = f[1].substr(0, f[1].find(' '));
    // The export writes the value with a decimal comma and the unit in its own column, so
    // "102.0000 Ohm" becomes "102,0000" and "Ohm".
    std::replace(number.begin(), number.end(), '.', ',');
    const std::string unit = f[1].substr(f[1].find(' ') + 1);
    EXPECT_EQ(lines[first + k].toStdString(),
              f[0] + " ; " + number + " ; " + unit + " ; " + f[2] + " ; " + f[3] + " ;\r")
        << "line " << k + 1;
  }
}

}  // namespace
