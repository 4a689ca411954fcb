// The meter's system side on its own: the data logger with its filters and
// answers, the settings memories, access, printer, display, registers, clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "LoggerRecords.h"
#include "Meter.h"

namespace {

using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;
using tsim::Meter;

// One reading to hand to the logger; a brace list such as {v} gives a passing, in-range reading at
// zero seconds, so most cases need only the resistance.
struct Offered {
  double ohms;
  bool fail = false;
  bool over_range = false;
  int at_s = 0;  // seconds after the first reading
};

// Each test gets its own fixture and so a meter in its power-on state. The helpers send text
// commands, read the error queue and feed readings straight into the logger without running a
// measurement.
class SystemModel : public ::testing::Test {
 protected:
  std::string ask(const std::string& query) {
    // Every command is sent with a trailing line feed, so tests write commands without one.
    const tsim::Reply r = meter.execute(query + "\n");
    // A query the meter leaves unanswered yields "<no answer>", which lets tests compare it like
    // any answer, as the out-of-range record query does.
    return r.has_answer ? r.answer : "<no answer>";
  }
  // A command the meter must take without complaint.
  void set(const std::string& command) {
    meter.execute(command + "\n");
    const auto errors = meter.errors();
    // The streamed message is only built when the assertion fails, so front() is only reached when
    // the error list is non-empty.
    ASSERT_TRUE(errors.empty()) << command << " -> " << errors.front().code;
  }
  // atoi reads the leading code of an answer such as -222,"Data out of range" and stops at the
  // comma; "<no answer>" gives 0.
  int first_error() { return std::atoi(ask("SYST:ERR?").c_str()); }

  // Hands readings to the logger as the measurement engine does.
  void offer(const std::vector<Offered>& readings, SysClock::time_point start = SysClock::now()) {
    // All readings are fed inside one state access, in list order, as the measurement engine would
    // feed them.
    meter.with_state([&](tsim::MeterState& s) {
      for (const Offered& o : readings) {
        tsim::Reading r;
        r.ohms = o.ohms;
        r.fail = o.fail;
        r.over_range = o.over_range;
        // Each reading is stamped start plus at_s, so the time filter sees the spacing the case
        // asks for; the default start is taken when offer is called.
        tsim::logger_on_reading(s, r, start + std::chrono::seconds(o.at_s));
      }
    });
  }
  // Readings fed this way all share one timestamp, which is enough for every filter except the
  // time filter.
  void offer_ohms(std::initializer_list<double> values) {
    std::vector<Offered> readings;
    for (double v : values) readings.push_back({v});
    offer(readings);
  }

  // The system side's dump lines, which a refused command must leave alone.
  std::string system_dump() {
    std::istringstream in(meter.dump());
    std::string line, kept;
    // The kept lines are grouped by prefix in this order, not in dump order; the comparisons in
    // this file depend only on that order staying the same.
    for (const char* prefix : {"logger.", "access.", "printer.", "memory.", "display.", "register.",
                               "clock.", "keyboard."}) {
      // Reaching the end of the dump sets eof and fail bits, and seekg would do nothing while they
      // are set, so they are cleared before each rescan.
      in.clear();
      in.seekg(0);
      while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) kept += line + '\n';
    }
    return kept;
  }

  Meter meter;
};

// ---- logger filters ----

struct FilterCase {
  const char* name;
  std::vector<std::string> setup;
  std::vector<Offered> readings;
  // An empty text means nothing may be stored; otherwise the number of values is its commas plus
  // one.
  const char* stored;  // the block as "DA?" reads it
};

// Parameterized on FilterCase; the case name becomes the test name, so each name must be a unique
// identifier.
class LoggerFilter : public SystemModel, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(LoggerFilter, StoresOnlyWhatTheFilterLetsThrough) {
  // The filter is set up before the logger is switched on. The set helper stops the test if any
  // setup command queues an error.
  for (const std::string& command : GetParam().setup) set(command);
  set("DAT:STAT 1");
  offer(GetParam().readings);
  const std::string stored = GetParam().stored;
  // For example "1.0000OHM,4.0000OHM" has one comma and gives 2; the empty text gives 0 rather
  // than 1.
  const long expected_count =
      stored.empty() ? 0 : std::count(stored.begin(), stored.end(), ',') + 1;
  EXPECT_EQ(ask("DAT:COUNT? 4"), std::to_string(expected_count));
  // The block contents are only compared when something is expected, because an empty text cannot
  // be split into values.
  if (expected_count > 0) {
    EXPECT_EQ(ask("DA? 4,1"), stored);
  }
  // No case fills block 4, so the logger must not have switched itself off, as it does on a full
  // block.
  EXPECT_EQ(ask("DAT:STAT?"), "1");  // still room in the block
}

// A passing reading, a failed one, an over-range one and another passing one. The expected blocks
// show an over-range reading stored as ">>>", kept by FAIL and dropped by NOFAIL.
const std::vector<Offered> kMixed = {{1.0}, {2.0, true}, {3.0, false, true}, {4.0}};

INSTANTIATE_TEST_SUITE_P(
    Filters, LoggerFilter,
    ::testing::Values(
        FilterCase{"All",
                   {"DAT:SEL:BLOC 4", "DAT:FILT 4,ALL"},
                   kMixed,
                   "1.0000OHM,2.0000OHM,>>>,4.0000OHM"},
        FilterCase{
            "NoFail", {"DAT:SEL:BLOC 4", "DAT:FILT 4,NOFAIL"}, kMixed, "1.0000OHM,4.0000OHM"},
        FilterCase{"Fail", {"DAT:SEL:BLOC 4", "DAT:FILT 4,FAIL"}, kMixed, "2.0000OHM,>>>"},
        FilterCase{"EveryThird",
                   {"DAT:SEL:BLOC 4", "DAT:FILT 4,XVAL", "DAT:FILT:XVAL 4,3"},
                   {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}},
                   "3.0000OHM,6.0000OHM,9.0000OHM"},
        FilterCase{"EveryTenSeconds",
                   {"DAT:SEL:BLOC 4", "DAT:FILT 4,YTIME", "DAT:FILT:YTIM 4,0,00,10"},
                   {{100, false, false, 0},
                    {104, false, false, 4},
                    {109, false, false, 9},
                    {110, false, false, 10},
                    {115, false, false, 15},
                    {121, false, false, 21}},
                   "100.0000OHM,110.0000OHM,121.0000OHM"},
        FilterCase{"Delta",
                   {"DAT:SEL:BLOC 4", "DAT:FILT 4,DELTA", "DAT:FILT:DELT 4,0.500000"},
                   {{100.0}, {100.2}, {100.5}, {100.6}, {99.9}, {99.95}, {0, false, true}},
                   "100.0000OHM,100.5000OHM,99.9000OHM"},
        FilterCase{"OffBlockUntouched", {"DAT:SEL:BLOC 5", "DAT:FILT 4,ALL"}, kMixed, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With every third reading kept: 1 and 2 are counted, 3 arrives while the logger is off, and
// switching on again restarts the count. So 6, not 4, is the first value stored.
TEST_F(SystemModel, EveryNthCountsAfreshWhenTheLoggerIsSwitchedOnAgain) {
  set("DAT:FILT 0,XVAL");
  set("DAT:FILT:XVAL 0,3");
  set("DAT:STAT 1");
  offer_ohms({1, 2});
  set("DAT:STAT 0");
  offer_ohms({3});  // the logger is off: not even counted
  set("DAT:STAT 1");
  offer_ohms({4, 5, 6});
  EXPECT_EQ(ask("DA? 0,1"), "6.0000OHM");
}

// Block 2 holds three values. The third reading fills it and the logger switches off, so readings
// 4 and 5 are lost.
TEST_F(SystemModel, AFullBlockSwitchesTheLoggerOff) {
  set("DAT:SIZE 2,3");
  set("DAT:SEL:BLOC 2");
  set("DAT:STAT 1");
  offer_ohms({1, 2, 3, 4, 5});
  EXPECT_EQ(ask("DAT:STAT?"), "0");
  EXPECT_EQ(ask("DAT:COUNT? 2"), "3");
  EXPECT_EQ(ask("DA? 2,1"), "1.0000OHM,2.0000OHM,3.0000OHM");
  set("DAT:STAT 1");  // switched on again while full: the next reading switches it off
  offer_ohms({6});
  EXPECT_EQ(ask("DAT:STAT?"), "0");
  EXPECT_EQ(ask("DAT:COUNT? 2"), "3");
  set("DAT:CLEAR 2");
  EXPECT_EQ(ask("DAT:COUNT? 2"), "0");
  // Clearing leaves the block's statistics answering as an empty block.
  EXPECT_EQ(ask("DAT:MIN? 2"), "BLOCK EMPTY");
}

// ---- stored records ----

struct FirmwareCase {
  const char* firmware;
  // The date part of a stored record; the last two firmwares keep a two-digit year.
  const char* date;  // how 5 January 2013 is stored
};

class LoggerRecords : public SystemModel, public ::testing::WithParamInterface<FirmwareCase> {};


// Only the firmware field of the identity is set. The nine readings carry the clock time set just
// before them.
TEST_P(LoggerRecords, CarryTheMeterClockInTheFirmwaresDateForm) {
  tsim::Identity id;
  id.firmware = GetParam().firmware;
  meter.set_identity(id);
  set("syst:date 2013,01,05");
  set("syst:time 12,34,56");
  set("DAT:STAT 1");
  offer_ohms({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const std::string date = GetParam().date;

  const std::string one = ask("dat:data:all? 0,1");
  EXPECT_EQ(one.rfind("1.0000OHM," + date + ",12,34,56,", 0), 0u) << one;
  // One record is eight fields with seven commas: the value, three date fields, three time fields
  // and one more field after the seconds.
  EXPECT_EQ(std::count(one.begin(), one.end(), ','), 7);

  // The date length is passed on because the two date forms differ in width. One DV? answer
  // carries at most seven records, counted from the given index.
  const auto first = split_logger_records(ask("DV? 0,1"), date.size());
  ASSERT_EQ(first.size(), 7u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(std::atof(first[i].value.c_str()), i + 1.0);
    EXPECT_EQ(first[i].date, date);
    // Only the hours, minutes, seconds and their trailing comma are compared, not the field that
    // follows.
    EXPECT_EQ(first[i].time.substr(0, 9), "12,34,56,");
  }
  // Asking from record 8 returns records 8 and 9 only.
  const auto rest = split_logger_records(ask("DV? 0,8"), date.size());
  ASSERT_EQ(rest.size(), 2u);  // only what is stored
  EXPECT_EQ(rest[1].value, "9.0000OHM");
  EXPECT_EQ(ask("DA? 0,1"),
            "1.0000OHM,2.0000OHM,3.0000OHM,4.0000OHM,5.0000OHM,6.0000OHM,7.0000OHM,8.0000OHM,"
            "9.0000OHM");
  // FRES? with index 9 answers the single ninth value.
  EXPECT_EQ(ask("DAT:DATA:FRES? 0,9"), "9.0000OHM");
  // The clock query answers year first, whatever form the records use.
  EXPECT_EQ(ask("SYST:DATE?"), "2013,01,05");

  // Record 10 does not exist among nine, so there is no answer and -222 is queued.
  EXPECT_EQ(ask("dat:data:all? 0,10"), "<no answer>");  // beyond the stored values
  EXPECT_EQ(first_error(), -222);
}

// No name generator is given, so these tests are numbered rather than named.
INSTANTIATE_TEST_SUITE_P(Firmwares, LoggerRecords,
                         ::testing::Values(FirmwareCase{"V0605", "05,01,2013"},
                                           FirmwareCase{"V0497", "05,01,2013"},
                                           FirmwareCase{"V1298", "05,01,2013"},
                                           FirmwareCase{"V0397", "05,01,13"},
                                           FirmwareCase{"V0396", "05,01,13"}));

// ---- statistics ----

struct StatisticsCase {
  std::vector<double> values;
  const char* minimum;
  const char* maximum;
  const char* average;
  const char* deviation;
};

class LoggerStatistics : public SystemModel,
                         public ::testing::WithParamInterface<StatisticsCase> {};

// Block 9 holds the readings. The header case in "DAT:max?" differs from the others, and the
// answers must not depend on it.
TEST_P(LoggerStatistics, AreAnsweredAsValueTexts) {
  set("DAT:SEL:BLOC 9");
  set("DAT:STAT 1");
  std::vector<Offered> readings;
  for (double v : GetParam().values) readings.push_back({v});
  readings.push_back({0, false, true});  // an over-range reading counts in none of them
  offer(readings);
  EXPECT_EQ(ask("DAT:MIN? 9"), GetParam().minimum);
  EXPECT_EQ(ask("DAT:max? 9"), GetParam().maximum);
  EXPECT_EQ(ask("DAT:AVER? 9"), GetParam().average);
  EXPECT_EQ(ask("DAT:DEV? 9"), GetParam().deviation);
}

// For 1,2,3,4 the mean is 2.5 and the squared deviations sum to 5, so 1.2910 is sqrt(5/3), the n-1
// form. A single value gives a deviation of 0. 0.0125 ohm is shown as 12.5000MOHM, scaled by 1000.
// For 1500 and 2500, sqrt(500²+500²) = 707.1068 stays in plain ohms while the mean uses KOHM, so
// each answer picks its own prefix.
INSTANTIATE_TEST_SUITE_P(
    Values, LoggerStatistics,
    ::testing::Values(
        StatisticsCase{{1, 2, 3, 4}, "1.0000OHM", "4.0000OHM", "2.5000OHM", "1.2910OHM"},
        StatisticsCase{{0.0125}, "12.5000MOHM", "12.5000MOHM", "12.5000MOHM", "0.0000MOHM"},
        StatisticsCase{{1500, 2500}, "1.5000KOHM", "2.5000KOHM", "2.0000KOHM", "707.1068OHM"}));

TEST_F(SystemModel, StatisticsOfAnEmptyBlock) {
  for (const char* q : {"DAT:MIN? 3", "DAT:max? 3", "DAT:AVER? 3", "DAT:DEV? 3"})
    EXPECT_EQ(ask(q), "BLOCK EMPTY") << q;
}

// ---- block configuration ----

TEST_F(SystemModel, BlockSizesStayWithinTheTotalMemory) {
  // Total logger memory of the default identity.
  EXPECT_EQ(ask("DAT:SIZE?"), "32000");
  long others = 0;
  // Sizes of blocks 1 to 31 are summed, so block 0 can take the remainder exactly.
  for (int b = 1; b < 32; ++b) others += std::atol(ask("DAT:SIZE? " + std::to_string(b)).c_str());
  const long room = 32000 - others;
  // One more than the remainder is refused with -225, and block 0 keeps its size of 500.
  meter.execute("DAT:SIZE 0," + std::to_string(room + 1) + "\n");
  EXPECT_EQ(first_error(), -225);
  EXPECT_EQ(ask("DAT:SIZE? 0"), "500");
  set("DAT:SIZE 0," + std::to_string(room));
  EXPECT_EQ(ask("DAT:SIZE? 0"), std::to_string(room));

  // Shrinking drops what no longer fits.
  set("DAT:STAT 1");
  offer_ohms({1, 2, 3, 4});
  set("DAT:SIZE 0,2");
  EXPECT_EQ(ask("DA? 0,1"), "1.0000OHM,2.0000OHM");

  tsim::Identity old;
  old.firmware = "V0396";
  meter.set_identity(old);
  // The older firmware reports a smaller total.
  EXPECT_EQ(ask("DAT:SIZE?"), "20000");
}

// The lower-case name finds block 5 named LINE_A. An unknown name queues -224 and leaves the
// selection as it was.
TEST_F(SystemModel, BlocksAreChosenByNumberOrByName) {
  set("DAT:STATE:DEF LINE_A,5");
  EXPECT_EQ(ask("DAT:STATE:NAME? 5"), "LINE_A");
  set("DAT:SEL:NAME line_a");
  EXPECT_EQ(ask("DAT:SEL:BLOCK?"), "5");
  meter.execute("DAT:SEL:NAME NOSUCH\n");
  EXPECT_EQ(first_error(), -224);
  EXPECT_EQ(ask("DAT:SEL:BLOCK?"), "5");
  set("DAT:SEL:BLOC 6");
  EXPECT_EQ(ask("DAT:SEL:BLOCK?"), "6");
}

struct Answered {
  const char* command;
  const char* query;
  const char* answer;
};

class SetThenAsk : public SystemModel, public ::testing::WithParamInterface<Answered> {};

// The filter answers use short forms: NOFAIL becomes NOF, YTIME becomes YTIM and DELTA becomes
// DELT.
TEST_P(SetThenAsk, AnswersInTheHostsForm) {
  set(GetParam().command);
  EXPECT_EQ(ask(GetParam().query), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SetThenAsk,
    ::testing::Values(Answered{"DAT:FILT 4,ALL", "DAT:FILT? 4", "ALL"},
                      Answered{"DAT:FILT 4,NOFAIL", "DAT:FILT? 4", "NOF"},
                      Answered{"DAT:FILT 4,FAIL", "DAT:FILT? 4", "FAIL"},
                      Answered{"DAT:FILT 4,XVAL", "DAT:FILT? 4", "XVAL"},
                      Answered{"DAT:FILT 4,YTIME", "DAT:FILT? 4", "YTIM"},
                      Answered{"DAT:FILT 4,DELTA", "DAT:FILT? 4", "DELT"},
                      Answered{"DAT:FILT:XVAL 4,9999", "DAT:FILT:XVAL? 4", "9999"},
                      Answered{"DAT:FILT:YTIM 4,1,05,09", "DAT:FILT:YTIM? 4", "1,05,09"},
                      Answered{"DAT:FILT:DELT 4,0.000010", "DAT:FILT:DELT? 4", "0.000010"},
                      Answered{"HCOP:TDST 02,00,05", "HCOP:TDST?", "02,00,05"},
                      Answered{":DISP:CONT 0.250000", ":DISP:CONT?", "0.250000"},
                      Answered{"REG:OUTP 5", "REG:OUTP?", "5"},
                      Answered{"syst:kloc 1", "SYST:KLOC?", "1"},
                      Answered{"syst:time 07,08,09", "SYST:TIME?", "07,08,09"},
                      Answered{"mem:stat:def SET_A,32", "mem:stat:name? 32", "SET_A"}));

struct Refused {
  const char* command;
  int error;
};

class RefusedCommand : public SystemModel, public ::testing::WithParamInterface<Refused> {};

// The raw execute is used because set would stop the test on the expected error. The dump before
// and after must match line for line.
TEST_P(RefusedCommand, QueuesItsErrorAndChangesNothing) {
  const std::string before = system_dump();
  meter.execute(std::string(GetParam().command) + "\n");
  EXPECT_EQ(first_error(), GetParam().error);
  EXPECT_EQ(system_dump(), before);
}

// Memory 32 may not be saved into but may be recalled and labelled, and 33 is out of range. The
// 11-character labels are one character too long. February 29 of 2013 is refused, while the leap
// day of 2012 is accepted in the next test.
INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedCommand,
    ::testing::Values(
        Refused{"DAT:FILT 4,SOME", -224}, Refused{"DAT:FILT:XVAL 4,1", -222},
        Refused{"DAT:FILT:YTIM 4,1,60,00", -222}, Refused{"DAT:FILT:DELT 4,0.000001", -222},
        Refused{"DAT:STATE:DEF ELEVENCHARS,1", -223}, Refused{"DAT:SIZE 32,10", -222},
        Refused{"DAT:SIZE? 1,2", -108}, Refused{"DAT:STAT 2", -222}, Refused{"*SAV 32", -222},
        Refused{"*RCL 33", -222}, Refused{"mem:stat:def ELEVENCHARS,3", -223},
        Refused{"mem:stat:def LABEL,33", -222}, Refused{"mem:stat:def M\x85ssung,3", -151},
        Refused{"DAT:STATE:DEF A\tB,3", -151}, Refused{"acc:cal 2", -222},
        Refused{"HCOP:HEAD 0", -222}, Refused{"HCOP:TDST 1,60,0", -222},
        Refused{"HCOP:ITEM:LAB:TEXT ELEVENCHARS", -223}, Refused{":DISP:CONT 1.5", -222},
        Refused{"disp:trig 2", -222}, Refused{"REG:OUTP 8", -222},
        Refused{"syst:date 2013,02,29", -222}, Refused{"syst:date 2013,13,01", -222},
        Refused{"syst:time 24,00,00", -222}, Refused{"syst:kloc 2", -222}));

TEST_F(SystemModel, LeapDayIsADate) {
  set("syst:date 2012,02,29");
  EXPECT_EQ(ask("SYST:DATE?"), "2012,02,29");
}

// ---- settings memories ----

// Settings of both sides of the meter: a memory holds them all.
const char* const kSettingQueries[] = {"acc:meas?",  "acc:cal?",        "HCOP:ITEM:LAB:TEXT?",
                                       "HCOP:HEAD?", "HCOP:TDST?",      "HCOP:ITEM:NUM:STAT?",
                                       "disp:trig?", ":DISP:CONT?",     "DAT:SEL:BLOCK?",
                                       "DAT:STAT?",  "sens:aver:coun?", "CALC:LIM:STAT?"};

TEST_F(SystemModel, SavedSettingsComeBackAndTheDefaultSetIsFixed) {
  // A second, untouched meter supplies the power-on answers.
  Meter fresh;
  // The queries go through execute directly and keep only the answer text, in kSettingQueries
  // order, so two lists compare setting by setting.
  auto settings_of = [](Meter& m) {
    std::vector<std::string> out;
    for (const char* q : kSettingQueries) out.push_back(m.execute(std::string(q) + "\n").answer);
    return out;
  };
  const std::vector<std::string> defaults = settings_of(fresh);

  for (const char* c :
       {"acc:meas 0", "acc:cal 1", "HCOP:ITEM:LAB:TEXT LINE_A", "HCOP:HEAD 42",
        "HCOP:TDST 01,02,03", "HCOP:ITEM:NUM:STAT 0", "disp:trig 0", ":DISP:CONT 0.250000",
        "DAT:SEL:BLOC 7", "DAT:STAT 1", "sens:aver:coun 17", "CALC:LIM:STAT 1"})
    set(c);
  const std::vector<std::string> saved = settings_of(meter);
  set("*SAV 5");
  set("DAT:STATE:DEF AFTER,3");  // block configuration is not part of a memory
  set("*RST");
  // Some settings are changed after the reset, so the recall has to restore them rather than find
  // them already equal.
  for (const char* c :
       {"acc:meas 1", "HCOP:ITEM:LAB:TEXT OTHER", "DAT:SEL:BLOC 2", "sens:aver:coun 42"})
    set(c);
  // Guards the recall check: if nothing differed, a recall that did nothing would still pass.
  ASSERT_NE(settings_of(meter), saved);

  set("*RCL 5");
  EXPECT_EQ(settings_of(meter), saved);
  EXPECT_EQ(ask("DAT:STATE:NAME? 3"), "AFTER");

  set("*RCL 32");
  EXPECT_EQ(settings_of(meter), defaults);
  set("*RCL 5");  // "*RST" and "*RCL" leave the memories alone
  EXPECT_EQ(settings_of(meter), saved);
  set("*RCL 6");  // never saved: the defaults
  EXPECT_EQ(settings_of(meter), defaults);
}

// ---- printer, registers, dump ----

TEST_F(SystemModel, PrinterRunsFromHcopUntilAbortAndInputsAreRead) {
  set("HCOP");
  // Printing stays on from HCOP until HCOP:ABOR.
  EXPECT_NE(system_dump().find("printer.printing=1\n"), std::string::npos);
  set("HCOP:ABOR");
  EXPECT_NE(system_dump().find("printer.printing=0\n"), std::string::npos);
  set("HCOP:NUM:RES");
  // After one HCOP:NUM:RES the dump shows a count of 1.
  EXPECT_NE(system_dump().find("printer.numbering_resets=1\n"), std::string::npos);

  // The register inputs are written straight into the runtime state, and the query must read them
  // back.
  meter.with_state([](tsim::MeterState& s) { s.system_rt.register_inputs = 10; });
  EXPECT_EQ(ask("reg:inp?"), "10");
}

TEST_F(SystemModel, DumpShowsBlocksLabelsAndFlags) {
  set("DAT:STATE:DEF LINE_A,3");
  set("DAT:FILT 3,XVAL");
  set("DAT:FILT:XVAL 3,7");
  set("DAT:SEL:BLOC 3");
  set("DAT:STAT 1");
  // Every seventh reading is kept, so seven readings store one value while the filter has seen all
  // seven.
  offer_ohms({1, 2, 3, 4, 5, 6, 7});
  set("mem:stat:def SET_A,5");
  set("acc:fast 0");
  const std::string dump = system_dump();
  for (const char* line :
       {"logger.state=1\n", "logger.active_block=3\n", "logger.block.3.name=LINE_A\n",
        "logger.block.3.filter=XVAL 7\n", "logger.block.3.count=1\n", "logger.filter_seen=7\n",
        "memory.5.label=SET_A\n", "access.fast=0\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line;
}

}  // namespace
