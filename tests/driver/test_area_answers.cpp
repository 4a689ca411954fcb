// The read operations against scripted answers: which query fills which
// output, how answers are parsed, texts cut to their outputs, and outputs
// left alone after a failed query or an answer without the expected number.
#include <cstring>
#include <string>
#include <vector>

#include "area_fixture.h"

namespace {

// Every answer rule is checked through both transports.
class AreaAnswers : public area_test::AreaTest {};
using Messages = std::vector<std::string>;

TEST_P(AreaAnswers, MeasurementSettingsAreReadWordByWord) {
  // Query texts are matched exactly, case and trailing space included, so they must be spelt as
  // the driver sends them.
  answer("SENSE:AVER:TCON?", {"mov", "REP"});
  answer("sens:aver:coun? ", {" 42", "x"});
  answer("sens:fres:load?", {"Real", "COMP"});
  answer("init:cont?", {"1", "0"});
  answer("sour:volt:lim:stat?", {"0", "1"});
  answer("sens:fres:mode?", {"ONEC", "refcx"});
  answer("sens:fres:nplc?", {"Stan", "MED"});
  int v[7] = {-9, -9, -9, -9, -9, -9, -9};
  ASSERT_EQ(nv4817_get_config_meas(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
  // "mov" gives 0, " 42" parses despite its leading space, "ONEC" gives 2 and "Stan" gives 3.
  EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{0, 42, 0, 1, 0, 2, 3}));
  EXPECT_EQ(sent(),
            (Messages{"SENSE:AVER:TCON?", "sens:aver:coun? ", "sens:fres:load?", "init:cont?",
                      "sour:volt:lim:stat?", "sens:fres:mode?", "sens:fres:nplc?"}));
  // A count that is no number and a sequence word not listed leave theirs alone.
  ASSERT_EQ(nv4817_get_config_meas(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
  // REP, COMP and MED each give 1. The count "x" keeps 42, and "refcx" keeps the earlier mode 2.
  EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{1, 42, 1, 0, 1, 2, 1}));
}

TEST_P(AreaAnswers, AFailedQueryEndsTheReadAndLeavesLaterOutputsAlone) {
  answer("SENSE:AVER:TCON?", {"REP"});
  answer("sens:aver:coun? ", {"7"});
  // The third message fails, so the read stops before the load output. That output and all later
  // ones keep -9.
  fail_message(3);
  int v[7] = {-9, -9, -9, -9, -9, -9, -9};
  EXPECT_EQ(nv4817_get_config_meas(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]),
            failure_status());
  EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{1, 7, -9, -9, -9, -9, -9}));
  EXPECT_EQ(sent().size(), 3u);

  // A query the meter does not answer fails in the transport as well.
  clear_sent();
  double d = 7.5;
  int i = 7;
  // The query has no scripted answer, so the call returns nonzero. The variable i, passed as both
  // mode and resolution, stays 7.
  EXPECT_NE(nv4817_get_config_display_mode(h, &i, &d, &i), 0);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(sent(), Messages{"calc:math:expr?"});
}

// When auto range is on ("1" or "1,ON") the range is 0 after one query. Otherwise the manual range
// is read and mapped to a range number: "20kohm" gives 6, "200MOHM" gives 1 and "200KOHM" gives 7.
TEST_P(AreaAnswers, RangesAreReadAsRangeNumbers) {
  const struct {
    std::vector<std::string> automatic, manual;
    int range;
    size_t queries;
  } cases[] = {
      {{"1"}, {"2OHM"}, 0, 1},
      {{"1,ON"}, {"2OHM"}, 0, 1},
      {{"0"}, {"20kohm SOMETHING"}, 6, 2},
      {{"0,OFF"}, {"200MOHM"}, 1, 2},
      {{"0"}, {"OHM"}, 0, 2},
      {{"OFF"}, {"200KOHM"}, 7, 2},
  };
  for (const auto& c : cases) {
    answer("SENSE:FRES:RANG:AUTO?", c.automatic);
    answer("SENSE:FRES:RANG:MAN?", c.manual);
    clear_sent();
    int range = -9;
    EXPECT_EQ(nv4817_get_config_range(h, &range), 0);
    EXPECT_EQ(range, c.range) << c.automatic[0] << " / " << c.manual[0];
    EXPECT_EQ(sent().size(), c.queries);
  }
  // Only the first word counts, so "2OHM x" gives 2, and "20KOHM" gives 6 as in the range cases.
  answer("SENSE:FRES:RANG:LOW?", {"2OHM x"});
  answer("SENSE:FRES:RANG:UPP?", {"20KOHM"});
  int low = -9, high = -9;
  EXPECT_EQ(nv4817_get_config_auto_range(h, &low, &high), 0);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 6);
}

TEST_P(AreaAnswers, DisplayModeReadsTheLongWordsAndTheReferenceInOhms) {
  // Each of the three calls takes the next answer of all three queries. "DELTA" gives 1 and
  // "limit" gives 2, but the short "DELT" is not accepted.
  answer("calc:math:expr?", {"DELTA", "limit", "DELT"});
  answer("sens:fres:ref?", {"150.5MOHM", "1.5KOHM 2", "12.5 KOHM"});
  answer("sens:fres:res?", {"0.0005", "0.00005", "X"});
  const struct {
    int mode;
    double reference;
    int resolution;
  } expected[] = {{1, 0.1505, 0}, {2, 1500.0, 1}, {2, 12.5, 1}};  // unknown word: mode kept
  int mode = -9, resolution = -9;
  double reference = -9;
  for (const auto& e : expected) {
    ASSERT_EQ(nv4817_get_config_display_mode(h, &mode, &reference, &resolution), 0);
    EXPECT_EQ(mode, e.mode);
    EXPECT_DOUBLE_EQ(reference, e.reference);
    EXPECT_EQ(resolution, e.resolution);
  }
}

// "none" gives fault 0 and "UPP" gives 1. The state and relative answers stick, so both calls read
// 1 and 0.
TEST_P(AreaAnswers, ComparatorLimitsHonourTheMetersUnitWords) {
  answer("CALC:LIM:STAT?", {"1"});
  answer("CALC:LIM:REL?", {"0"});
  answer("calc:lim:faul?", {"none", "UPP"});
  int state = -9, relative = -9, fault = -9;
  ASSERT_EQ(nv4817_get_config_comparator_mode(h, &state, &relative, &fault), 0);
  EXPECT_EQ(fault, 0);
  ASSERT_EQ(nv4817_get_config_comparator_mode(h, &state, &relative, &fault), 0);
  EXPECT_EQ(std::vector<int>({state, relative, fault}), std::vector<int>({1, 0, 1}));

  answer("CALC:LIM:LOW?", {"99.5 OHM"});
  answer("CALC:LIM:UPP?", {"100.5MOHM"});
  double lower = 0, upper = 0;
  ASSERT_EQ(nv4817_get_config_2_limit_comparator(h, &lower, &upper), 0);
  EXPECT_DOUBLE_EQ(lower, 99.5);
  // An MOHM unit scales by 0.001, while a plain OHM after a space leaves 99.5 as it is.
  EXPECT_DOUBLE_EQ(upper, 0.1005);

  answer("CALC:LIM:GW1?", {"1.5KOHM"});
  answer("CALC:LIM:GW2?", {"2"});
  // Here a unit after a space is honoured in lower case, so "3 kohm" reads as 3000.
  answer("CALC:LIM:GW3?", {"3 kohm"});
  answer("CALC:LIM:GW4?", {"garbage"});
  double gw[4] = {-1, -1, -1, -1};
  ASSERT_EQ(nv4817_get_config_4_limit_comparator(h, &gw[0], &gw[1], &gw[2], &gw[3]), 0);
  EXPECT_DOUBLE_EQ(gw[0], 1500.0);
  EXPECT_DOUBLE_EQ(gw[1], 2.0);
  EXPECT_DOUBLE_EQ(gw[2], 3000.0);
  EXPECT_DOUBLE_EQ(gw[3], 0.0);  // atof of a text without a number
  EXPECT_EQ(sent().back(), "CALC:LIM:GW4?");
}

TEST_P(AreaAnswers, ClassReportsFillTheCountersInTheOrderOfTheItems) {
  // Counters are filled from the items in order, each taking the number after its label. "MID7"
  // gives 7 and " 8 " gives 8.
  answer("CALC:LIM:REP?", {"LOW 5,PASS 10,HIGH 2,X 9", "A 1,B 2,C 3,D 4,E 5",
                           "VERYLONGLABEL 12,MID7, 8 ", "ONLY 3"});
  int c[5] = {-9, -9, -9, -9, -9};
  ASSERT_EQ(nv4817_comparator_2_limit_report(h, &c[0], &c[1], &c[2]), 0);
  // The 2-limit report fills three counters and ignores the fourth item, "X 9".
  EXPECT_EQ(std::vector<int>(c, c + 5), (std::vector<int>{5, 10, 2, -9, -9}));
  ASSERT_EQ(nv4817_comparator_4_limit_report(h, &c[0], &c[1], &c[2], &c[3], &c[4]), 0);
  EXPECT_EQ(std::vector<int>(c, c + 5), (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_EQ(nv4817_comparator_2_limit_report(h, &c[0], &c[1], &c[2]), 0);
  EXPECT_EQ(std::vector<int>(c, c + 5), (std::vector<int>{12, 7, 8, 4, 5}));
  // Missing items leave their counters alone.
  ASSERT_EQ(nv4817_comparator_4_limit_report(h, &c[0], &c[1], &c[2], &c[3], &c[4]), 0);
  // "ONLY 3" fills the first counter; the other four keep their earlier values.
  EXPECT_EQ(std::vector<int>(c, c + 5), (std::vector<int>{3, 7, 8, 4, 5}));
  EXPECT_EQ(sent(), Messages(4, "CALC:LIM:REP?"));
}

// The answer is split at its first two commas, and the third field keeps the rest, later commas
// included.
TEST_P(AreaAnswers, EnvelopeReportSplitsAtTheFirstTwoCommasAndCutsTo29Characters) {
  const std::string long_field(40, 'x');
  const struct {
    std::string answer;
    const char *first, *second, *third;
  } cases[] = {
      {"ENVELOPE CLEARED,0,0", "ENVELOPE CLEARED", "0", "0"},
      {"a,b,c,d", "a", "b", "c,d"},
      {"only", "only", "", ""},
      {long_field + "," + long_field + ",x," + long_field, "", "", "x,"},
  };
  for (const auto& c : cases) {
    answer("SENS:ENV:REP:DATA?", {c.answer});
    // Each buffer is eight bytes longer than the output and filled with '#', so any write past
    // NV4817_REPORT_SIZE shows.
    char guard[3][NV4817_REPORT_SIZE + 8];
    for (auto& g : guard) std::memset(g, '#', sizeof g);
    ASSERT_EQ(nv4817_envelope_read_report(h, guard[0], guard[1], guard[2]), 0);
    for (auto& g : guard) {
      EXPECT_LE(std::strlen(g), 29u);
      EXPECT_EQ(g[NV4817_REPORT_SIZE], '#');  // nothing written past the output
    }
    // Only the long case is over 100 characters. There the first and third fields are compared,
    // each cut to its first 29 characters.
    if (c.answer.size() > 100) {
      EXPECT_EQ(std::string(guard[0]), long_field.substr(0, 29));
      EXPECT_EQ(std::string(guard[2]), ("x," + long_field).substr(0, 29));
    } else {
      EXPECT_STREQ(guard[0], c.first);
      EXPECT_STREQ(guard[1], c.second);
      EXPECT_STREQ(guard[2], c.third);
    }
  }
  answer("SENS:ENV:STAT?", {"1"});
  int state = -9;
  ASSERT_EQ(nv4817_get_envelope_state(h, &state), 0);
  EXPECT_EQ(state, 1);
}

// The manual temperature is asked only when the sensor word is the manual one.
TEST_P(AreaAnswers, TemperatureSettingsAskForTheManualValueOnlyWithTheManualSource) {
  answer("SENS:TCOM:STAT?", {"1"});
  answer("SENS:TCOM?", {"PT100", "man", "wrong"});
  answer("SENS:TCOM:TEMP:REF?", {"20.5", "21", "abc"});
  answer("SENS:TCOM:TEMP?", {"23.25C"});
  int state = -9, sensor = -9;
  double reference = -9, manual = -9;
  ASSERT_EQ(nv4817_get_config_temp_compensation(h, &state, &sensor, &reference, &manual), 0);
  // "PT100" gives sensor 1. Only three queries are sent, so the manual value stays -9.
  EXPECT_EQ(sensor, 1);
  EXPECT_DOUBLE_EQ(reference, 20.5);
  EXPECT_DOUBLE_EQ(manual, -9);
  EXPECT_EQ(sent().size(), 3u);

  ASSERT_EQ(nv4817_get_config_temp_compensation(h, &state, &sensor, &reference, &manual), 0);
  EXPECT_EQ(sensor, 0);
  EXPECT_DOUBLE_EQ(manual, 23.25);
  EXPECT_EQ(sent().back(), "SENS:TCOM:TEMP?");

  // An unknown word keeps the manual sensor, so the value is asked again;
  // a reference without a number reads as 0.0.
  clear_sent();
  ASSERT_EQ(nv4817_get_config_temp_compensation(h, &state, &sensor, &reference, &manual), 0);
  EXPECT_EQ(sensor, 0);
  EXPECT_DOUBLE_EQ(reference, 0.0);
  // Four queries, because the unknown word kept the manual sensor.
  EXPECT_EQ(sent().size(), 4u);

  double temperature = -9;
  ASSERT_EQ(nv4817_get_temp_value(h, &temperature), 0);
  EXPECT_DOUBLE_EQ(temperature, 23.25);
}

TEST_P(AreaAnswers, ScalingAnswersAreSplitAtTheirCommas) {
  // With "4,x" the first field reads 4, while the unreadable and missing fields keep their earlier
  // values.
  answer("SCAL:PT100?", {"1.5,-2.25,3e-3", "4,x"});
  double s[3] = {-9, -9, -9};
  ASSERT_EQ(nv4817_get_config_scale_pt100(h, &s[0], &s[1], &s[2]), 0);
  EXPECT_EQ(std::vector<double>(s, s + 3), (std::vector<double>{1.5, -2.25, 0.003}));
  ASSERT_EQ(nv4817_get_config_scale_pt100(h, &s[0], &s[1], &s[2]), 0);
  EXPECT_EQ(std::vector<double>(s, s + 3), (std::vector<double>{4, -2.25, 0.003}));

  answer("SCAL:CURR?", {"4.0MA,20.000MA,-50,150.5"});
  answer("SCAL:VOLT?", {"1.5,9"});
  double v[4] = {-9, -9, -9, -9};
  // Input 1 asks SCAL:CURR? and input 0 asks SCAL:VOLT?. Unit letters such as MA are skipped after
  // the number.
  ASSERT_EQ(nv4817_get_config_scale_ui_input(h, 1, &v[0], &v[1], &v[2], &v[3]), 0);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{4, 20, -50, 150.5}));
  ASSERT_EQ(nv4817_get_config_scale_ui_input(h, 0, &v[0], &v[1], &v[2], &v[3]), 0);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1.5, 9, 0, 0}));  // missing: 0.0
  EXPECT_EQ(sent(), (Messages{"SCAL:PT100?", "SCAL:PT100?", "SCAL:CURR?", "SCAL:VOLT?"}));

  // The coefficient index is sent after a space in the query.
  answer("SENS:TCOM:TCO? 10", {"-3900"});
  answer("SENS:TCOM:TCO:SEL?", {"3850"});
  int coefficient = 0, selection = 0;
  ASSERT_EQ(nv4817_get_config_temp_coefficient(h, 10, &coefficient), 0);
  ASSERT_EQ(nv4817_get_active_temp_coefficient(h, &selection), 0);
  EXPECT_EQ(coefficient, -3900);
  EXPECT_EQ(selection, 3850);
}

// Every block query carries block 4, except the two that read the logger state and the active
// block.
TEST_P(AreaAnswers, LoggerBlockSettingsAreReadPerBlock) {
  answer("DAT:STATE:NAME? 4", {"LINE_A  rest"});
  answer("DAT:SIZE? 4", {"1200"});
  answer("DAT:STAT?", {"1"});
  answer("DAT:SEL:BLOCK?", {"4"});
  answer("DAT:COUNT? 4", {"77"});
  char name[NV4817_NAME_SIZE];
  int size = 0, state = 0, block = 0, count = 0;
  ASSERT_EQ(nv4817_get_datalogger_name(h, 4, name), 0);
  ASSERT_EQ(nv4817_get_datalogger_block_size(h, 4, &size), 0);
  ASSERT_EQ(nv4817_get_datalogger_state(h, &state), 0);
  ASSERT_EQ(nv4817_get_active_datalogger_block(h, &block), 0);
  ASSERT_EQ(nv4817_datalogger_read_num_counts(h, 4, &count), 0);
  // The name is cut at the first whitespace.
  EXPECT_STREQ(name, "LINE_A");
  EXPECT_EQ(std::vector<int>({size, state, block, count}), std::vector<int>({1200, 1, 4, 77}));

  // Filter words are matched in short or long form, case ignored. "NOFAIL" and "YTIME" are not
  // accepted and keep the earlier index 5.
  const struct {
    const char* filter;
    int index;
  } filters[] = {{"ALL", 0},  {"nof", 1},  {"FAIL", 2},   {"XVAL 3", 3},
                 {"YTIM", 4}, {"DELT", 5}, {"NOFAIL", 5}, {"YTIME", 5}};  // the last two: kept
  answer("DAT:FILT:XVAL? 4", {"17"});
  answer("DAT:FILT:YTIM? 4", {"1,05,09"});
  answer("DAT:FILT:DELT? 4", {"0.25"});
  int filter = -9, every_nth = 0, hours = 0, minutes = 0, seconds = 0;
  double delta = 0;
  for (const auto& f : filters) {
    answer("DAT:FILT? 4", {f.filter});
    clear_sent();
    ASSERT_EQ(
        nv4817_get_datalogger_filter(h, 4, &filter, &every_nth, &hours, &minutes, &seconds, &delta),
        0);
    EXPECT_EQ(filter, f.index) << f.filter;
    // The three filter details are asked every time, whatever the filter word.
    EXPECT_EQ(sent(), (Messages{"DAT:FILT? 4", "DAT:FILT:XVAL? 4", "DAT:FILT:YTIM? 4",
                                "DAT:FILT:DELT? 4"}));
  }
  // "1,05,09" gives hours 1, minutes 5 and seconds 9.
  EXPECT_EQ(std::vector<int>({every_nth, hours, minutes, seconds}),
            std::vector<int>({17, 1, 5, 9}));
  EXPECT_DOUBLE_EQ(delta, 0.25);
}

// Eight comma fields: the value, three date fields joined with dots, and four time fields joined
// with colons.
TEST_P(AreaAnswers, AStoredValueIsSplitIntoValueDateAndTime) {
  const std::string f16(16, 'f');
  const struct {
    std::string answer, value, date, time;
  } cases[] = {
      {"a,b,c,d,e,f,g,h", "a", "b.c.d", "e:f:g:h"},
      {"12.5OHM,05,01,2013,07,08,09,50", "12.5OHM", "05.01.2013", "07:08:09:50"},
      {"1,2,3", "1", "2.3.", ":::"},
      // Fields cut to 15, then the texts to the record sizes.
      {std::string(40, 'v') + "," + f16 + ",m,y,1,2,3," + f16, std::string(33, 'v'),
       std::string(10, 'f'), "1:2:3:" + std::string(8, 'f')},
  };
  // Missing fields leave empty parts between the separators, as "1,2,3" shows.
  for (const auto& c : cases) {
    answer("dat:data:all? 2,20000", {c.answer});
    char value[NV4817_LOG_VALUE_SIZE + 4], date[NV4817_LOG_DATE_SIZE + 4],
        time[NV4817_LOG_TIME_SIZE + 4];
    std::memset(value, '#', sizeof value);
    std::memset(date, '#', sizeof date);
    std::memset(time, '#', sizeof time);
    ASSERT_EQ(nv4817_datalogger_read_block(h, 2, 20000, value, date, time), 0);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
    // The '#' at each record size shows that nothing was written past the output.
    EXPECT_EQ(value[NV4817_LOG_VALUE_SIZE], '#');
    EXPECT_EQ(date[NV4817_LOG_DATE_SIZE], '#');
    EXPECT_EQ(time[NV4817_LOG_TIME_SIZE], '#');
  }
}

// The four statistics are asked in order, and each text is copied as answered, cut to 29
// characters.
TEST_P(AreaAnswers, LoggerStatisticsAreTheMetersAnswersCutTo29Characters) {
  answer("DAT:MIN? 3", {"1.0OHM"});
  // The driver sends "max" in lower case, and the script must match it exactly.
  answer("DAT:max? 3", {std::string(50, '9')});
  answer("DAT:AVER? 3", {"BLOCK EMPTY"});
  answer("DAT:DEV? 3", {"0.1OHM"});
  char t[4][NV4817_STAT_TEXT_SIZE];
  ASSERT_EQ(nv4817_datalogger_read_eval_values(h, 3, t[0], t[1], t[2], t[3]), 0);
  EXPECT_STREQ(t[0], "1.0OHM");
  EXPECT_EQ(std::string(t[1]), std::string(29, '9'));
  EXPECT_STREQ(t[2], "BLOCK EMPTY");
  EXPECT_STREQ(t[3], "0.1OHM");
  EXPECT_EQ(sent(), (Messages{"DAT:MIN? 3", "DAT:max? 3", "DAT:AVER? 3", "DAT:DEV? 3"}));
}

TEST_P(AreaAnswers, AccessFlagsAreReadIntoTheOutputsOfTheirKeywords) {
  // The keywords are listed in parameter order. The query order below differs (cont after comm,
  // dat and cal swapped), yet each answer lands in its own output.
  const char* const keywords[19] =
      {"meas",     "expr",     "prin",     "comp",     "cont", "mem",  "comm",
       "stat",     "reg",      "scal",     "dat",      "cal",  "date", "fast",
       "lim:conf", "lim:eval", "env:conf", "env:eval", "manr"};  // in parameter order
  for (int k = 0; k < 19; ++k)
    answer(std::string("acc:") + keywords[k] + "?", {std::to_string(100 + k)});
  int v[19] = {};
  ASSERT_EQ(nv4817_get_config_device_access(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                            &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
                                            &v[14], &v[15], &v[16], &v[17], &v[18]),
            0);
  for (int k = 0; k < 19; ++k) EXPECT_EQ(v[k], 100 + k) << keywords[k];
  const Messages order = {"acc:meas?",     "acc:expr?",     "acc:prin?",     "acc:comp?",
                          "acc:mem?",      "acc:comm?",     "acc:cont?",     "acc:stat?",
                          "acc:reg?",      "acc:cal?",      "acc:dat?",      "acc:scal?",
                          "acc:date?",     "acc:fast?",     "acc:lim:conf?", "acc:lim:eval?",
                          "acc:env:conf?", "acc:env:eval?", "acc:manr?"};
  EXPECT_EQ(sent(), order);

  const char* const display[8] = {"rang", "curr", "temp", "samp", "trig", "auto", "load", "meas"};
  // Answer k of the display options lands in d[k].
  for (int k = 0; k < 8; ++k) answer(std::string("disp:") + display[k] + "?", {std::to_string(k)});
  int d[8] = {-9, -9, -9, -9, -9, -9, -9, -9};
  ASSERT_EQ(
      nv4817_get_config_display_options(h, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]),
      0);
  EXPECT_EQ(std::vector<int>(d, d + 8), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_P(AreaAnswers, PrinterMemoryAndSystemAnswers) {
  answer("HCOP:ITEM:TEMP:STAT?", {"1"});
  answer("HCOP:ITEM:NUM:STAT?", {"0"});
  answer("HCOP:ITEM:LAB:STAT?", {"1"});
  answer("HCOP:ITEM:TIME:STAT?", {"0"});
  answer("HCOP:ITEM:DATE:STAT?", {"1"});
  answer("HCOP:HEAD?", {"250"});
  answer("HCOP:ITEM:LAB:TEXT?", {"MY_LABEL_LONGER_THAN_TEN more"});
  answer("HCOP:TDST?", {"02,00,05"});
  // Five item states and the header come first, then the label, then the three TDST numbers fill
  // the last three outputs.
  int v[9] = {-9, -9, -9, -9, -9, -9, -9, -9, -9};
  char label[NV4817_PRINT_LABEL_SIZE + 4];
  std::memset(label, '#', sizeof label);
  ASSERT_EQ(nv4817_get_config_printer_mode(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], label,
                                           &v[6], &v[7], &v[8]),
            0);
  // "02,00,05" gives 2, 0 and 5.
  EXPECT_EQ(std::vector<int>(v, v + 9), (std::vector<int>{1, 0, 1, 0, 1, 250, 2, 0, 5}));
  EXPECT_STREQ(label, "MY_LABEL_LO");  // the first word, cut to the record's 12 bytes
  EXPECT_EQ(label[NV4817_PRINT_LABEL_SIZE], '#');

  answer("mem:stat:name? 32", {"PROG_32 x"});
  char memory_label[NV4817_NAME_SIZE] = "old";
  ASSERT_EQ(nv4817_get_config_memory_label(h, 32, memory_label), 0);
  // The memory label is cut at the first whitespace.
  EXPECT_STREQ(memory_label, "PROG_32");

  answer(":DISP:CONT?", {"0.75", "dark"});
  double contrast = -9;
  ASSERT_EQ(nv4817_get_config_display_contrast(h, &contrast), 0);
  EXPECT_DOUBLE_EQ(contrast, 0.75);
  ASSERT_EQ(nv4817_get_config_display_contrast(h, &contrast), 0);
  // "dark" has no number, so the contrast keeps 0.75.
  EXPECT_DOUBLE_EQ(contrast, 0.75);  // no number: kept

  // The answer is read as bits, highest first: 10 gives 1,0,1,0, 5 gives 0,1,0,1, and "none" keeps
  // the inputs as they were.
  answer("reg:inp?", {"10", "5", "none"});
  const std::vector<int> inputs[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {0, 1, 0, 1}};  // "none": kept
  int in[4] = {-9, -9, -9, -9};
  for (const auto& expected : inputs) {
    ASSERT_EQ(nv4817_system_get_register(h, &in[0], &in[1], &in[2], &in[3]), 0);
    EXPECT_EQ(std::vector<int>(in, in + 4), expected);
  }

  // The busy flag follows the lowest bit of the answer: 3 gives 1 and 2 gives 0, while "x" leaves
  // busy at -9.
  answer("STAT:OPER:COND?", {"3", "2", "x"});
  int busy = -9;
  ASSERT_EQ(nv4817_get_cal_status(h, &busy), 0);
  EXPECT_EQ(busy, 1);
  ASSERT_EQ(nv4817_get_cal_status(h, &busy), 0);
  EXPECT_EQ(busy, 0);
  busy = -9;
  ASSERT_EQ(nv4817_get_cal_status(h, &busy), 0);
  EXPECT_EQ(busy, -9);
}

// Buffers are sized by the logger's count and sizes: one beyond any logger
// memory is refused and leaves the output alone.
TEST_P(AreaAnswers, LoggerCountsBeyondAnyMemoryAreRefused) {
  // Too large, a 5000-digit number, negative and 32001 are all refused with NV4817_ERR_BAD_ANSWER.
  // 32000 is accepted below.
  for (const std::string& wild : std::vector<std::string>{"20000000", std::string(5000, '9'), "-1", "32001"}) {
    SCOPED_TRACE(wild.substr(0, 12));
    answer("DAT:COUNT? 4", {wild});
    answer("DAT:SIZE? 4", {wild});
    int count = 77, size = 1200;
    EXPECT_EQ(nv4817_datalogger_read_num_counts(h, 4, &count), NV4817_ERR_BAD_ANSWER);
    EXPECT_EQ(nv4817_get_datalogger_block_size(h, 4, &size), NV4817_ERR_BAD_ANSWER);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(size, 1200);
  }
  answer("DAT:COUNT? 4", {"32000"});
  int count = 0;
  ASSERT_EQ(nv4817_datalogger_read_num_counts(h, 4, &count), 0);
  EXPECT_EQ(count, 32000);
}

// Every answer test runs once per transport.
INSTANTIATE_TEST_SUITE_P(Transports, AreaAnswers, ::testing::Values(NV4817_GPIB, NV4817_RS232),
                         area_test::transport_name);

}  // namespace
