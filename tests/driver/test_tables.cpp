// Command tables byte for byte, and the decoders of the meter's range and
// resistance texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "NV4817.h"
#include "NV4817_check.h"

namespace {

// One case of the parameterized table test: a command table (an array of C strings), an index into
// it, and the exact text that slot must hold.
struct TableCase {
  const char* const* table;
  int index;
  const char* text;
};

// The tables are filled once for the whole suite, not once per case, so every instance reads the
// same filled arrays.
class CommandTables : public ::testing::TestWithParam<TableCase> {
 protected:
  // nv4817_setup_arrays must run before any table is read; as SetUpTestSuite it runs once, before
  // the first case of the suite.
  static void SetUpTestSuite() { nv4817_setup_arrays(); }
};

TEST_P(CommandTables, HoldsTheMetersTextExactly) {
  const TableCase& c = GetParam();
  // The slot is checked for null first, so an unfilled slot fails as such and is not reported as a
  // text mismatch.
  ASSERT_NE(c.table[c.index], nullptr);
  EXPECT_STREQ(c.table[c.index], c.text);
}

// Index 0 of range_commands is the auto-range command, so the manual ranges start at index 1, and
// the lower and upper tables use the same numbering. cal_range_commands starts at 0 with the same
// 200MOHM range that the other range tables hold at 1.
INSTANTIATE_TEST_SUITE_P(
    AllTables, CommandTables,
    ::testing::Values(
        TableCase{average_type_commands, 0, "SENSE:AVER:TCON MOV"},
        TableCase{average_type_commands, 1, "SENSE:AVER:TCON REP"},
        TableCase{load_commands, 0, "sens:fres:load real"},
        TableCase{load_commands, 1, "sens:fres:load comp"},
        TableCase{continuous_commands, 0, "init:cont off"},
        TableCase{continuous_commands, 1, "init:cont on"},
        TableCase{voltage_limit_commands, 0, "sour:volt:lim:stat off"},
        TableCase{voltage_limit_commands, 1, "sour:volt:lim:stat on"},
        TableCase{sequence_commands, 0, "sens:fres:mode refc"},
        TableCase{sequence_commands, 1, "sens:fres:mode nonc"},
        TableCase{sequence_commands, 2, "sens:fres:mode onec"},
        TableCase{sequence_commands, 3, "sens:fres:mode stan"},
        TableCase{speed_commands, 0, "sens:fres:nplc min"},
        TableCase{speed_commands, 1, "sens:fres:nplc med"},
        TableCase{speed_commands, 2, "sens:fres:nplc max"},
        TableCase{speed_commands, 3, "sens:fres:nplc stan"},
        TableCase{range_commands, 0, ":SENSE:FRES:RANG:AUTO ON"},
        TableCase{range_commands, 1, ":SENSE:FRES:RANG:MAN 200MOHM"},
        TableCase{range_commands, 2, ":SENSE:FRES:RANG:MAN 2OHM"},
        TableCase{range_commands, 3, ":SENSE:FRES:RANG:MAN 20OHM"},
        TableCase{range_commands, 4, ":SENSE:FRES:RANG:MAN 200OHM"},
        TableCase{range_commands, 5, ":SENSE:FRES:RANG:MAN 2KOHM"},
        TableCase{range_commands, 6, ":SENSE:FRES:RANG:MAN 20KOHM"},
        TableCase{range_commands, 7, ":SENSE:FRES:RANG:MAN 200KOHM"},
        TableCase{range_low_commands, 1, ":SENSE:FRES:RANG:LOW 200MOHM"},
        TableCase{range_low_commands, 4, ":SENSE:FRES:RANG:LOW 200OHM"},
        TableCase{range_low_commands, 7, ":SENSE:FRES:RANG:LOW 200KOHM"},
        TableCase{range_high_commands, 1, ":SENSE:FRES:RANG:UPP 200MOHM"},
        TableCase{range_high_commands, 5, ":SENSE:FRES:RANG:UPP 2KOHM"},
        TableCase{range_high_commands, 7, ":SENSE:FRES:RANG:UPP 200KOHM"},
        TableCase{display_mode_commands, 0, "calc:math:expr OHM"},
        TableCase{display_mode_commands, 1, "calc:math:expr DELT"},
        TableCase{display_mode_commands, 2, "calc:math:expr LIM"},
        TableCase{resolution_commands, 0, "sens:fres:res 0.0005"},
        TableCase{resolution_commands, 1, "sens:fres:res 0.00005"},
        TableCase{fault_mode_commands, 0, "calc:lim:faul none"},
        TableCase{fault_mode_commands, 1, "calc:lim:faul upp"},
        TableCase{sensor_commands, 0, "sens:tcom MAN"},
        TableCase{sensor_commands, 1, "sens:tcom PT100"},
        TableCase{sensor_commands, 2, "sens:tcom UINP"},
        TableCase{sensor_commands, 3, "sens:tcom IINP"},
        TableCase{cal_state_commands, 0, "CAL:STAT OFF"},
        TableCase{cal_state_commands, 1, "CAL:STAT ON"},
        TableCase{cal_range_commands, 0, "CAL:FRES 200MOHM"},
        TableCase{cal_range_commands, 3, "CAL:FRES 200OHM"},
        TableCase{cal_range_commands, 6, "CAL:FRES 200KOHM"},
        TableCase{cal_20mv_commands, 0, "CAL:20MV:LOW"},
        TableCase{cal_20mv_commands, 1, "CAL:20MV:HIGH"},
        TableCase{cal_voltage_commands, 0, "CAL:VOLT:LOW"},
        TableCase{cal_voltage_commands, 1, "CAL:VOLT:HIGH"},
        TableCase{cal_pt100_commands, 0, "CAL:PT100:LOW"},
        TableCase{cal_pt100_commands, 1, "CAL:PT100:HIGH"}));

// The cases above sample single slots. This loop ties every manual, lower and upper command to
// nv4817_range_texts for each range number from 1 to 7. For example, n = 1 must give
// ":SENSE:FRES:RANG:MAN 200MOHM" and "CAL:FRES 200MOHM", the latter at cal_range_commands[0].
TEST(CommandTables, RangeTablesFollowTheRangeTextsForEveryNumber) {
  // A plain TEST gets no suite setup, so it fills the tables itself.
  nv4817_setup_arrays();
  // n starts at 1 because slot 0 of range_commands is AUTO ON, which has no range text.
  for (int n = 1; n <= 7; ++n) {
    const std::string range = nv4817_range_texts[n];
    EXPECT_EQ(range_commands[n], ":SENSE:FRES:RANG:MAN " + range);
    EXPECT_EQ(range_low_commands[n], ":SENSE:FRES:RANG:LOW " + range);
    EXPECT_EQ(range_high_commands[n], ":SENSE:FRES:RANG:UPP " + range);
    EXPECT_EQ(cal_range_commands[n - 1], "CAL:FRES " + range);  // indexed from 0
  }
}

// get_range_number gives 1 to 7 for the seven range texts and ignores letter case. The whole text
// must match: blanks before or after, a bare number, "AUTO", an empty text or an unknown value all
// give 0.
TEST(RangeNumber, MatchesWholeRangeTextsIgnoringCase) {
  const struct {
    const char* text;
    int number;
  } cases[] = {{"200MOHM", 1}, {"2OHM", 2},     {"20OHM", 3},   {"200OHM", 4},   {"2KOHM", 5},
               {"20kohm", 6},  {"200KOHM", 7},  {"200kOhm", 7}, {"20KOHM ", 0},  {" 20KOHM", 0},
               {"20", 0},      {"AUTO", 0},     {"", 0},        {"2000OHM", 0}};
  // The text is printed in quotes, so a failing case shows its blanks.
  for (const auto& c : cases) EXPECT_EQ(get_range_number(c.text), c.number) << '"' << c.text << '"';
}

TEST(ConvertStringToValue, ScalesByTheUnitWordWhereverItStands) {
  const struct {
    const char* text;
    double ohms;
  } cases[] = {
      {"150.5MOHM", 0.1505}, {"1.5KOHM", 1500.0},   {"12.5OHM", 12.5},   {"MOHM", 0.0},
      {"1e3 kohm", 1.0e6},   {"  2.5 mohm", 0.0025}, {"-3OHM", -3.0},    {"OHM12", 0.0},
      {"abc", 0.0},          {"", 0.0},             {"KOHM5", 0.0},     {"7", 7.0},
      {">>>", 0.0},          {"100.0000MOHM", 0.1},
  };
  // The 1e-12 tolerance absorbs the rounding of the scale step; 150.5 * 0.001, for example, need
  // not equal the double nearest 0.1505.
  for (const auto& c : cases)
    EXPECT_NEAR(convert_string_to_value(c.text), c.ohms, 1e-12) << '"' << c.text << '"';
}

// Each check returns 0 when min <= value <= max and -1 otherwise. Only a failure writes its code
// to last_status, so last_status is reset to 0 before the cases that must leave it untouched.
TEST(RangeChecks, BoundsAreInclusiveAndAFailureSetsTheCode) {
  last_status = 0;
  EXPECT_EQ(nv4817_invalid_integer_range(0, 0, 30, -1), 0);
  EXPECT_EQ(nv4817_invalid_integer_range(30, 0, 30, -1), 0);
  // Two passing checks, one of them exactly at the upper bound, leave last_status at 0.
  EXPECT_EQ(last_status, 0);
  EXPECT_EQ(nv4817_invalid_integer_range(31, 0, 30, -4), -1);
  EXPECT_EQ(last_status, -4);
  EXPECT_EQ(nv4817_invalid_integer_range(-1, 0, 30, -5), -1);
  EXPECT_EQ(last_status, -5);

  last_status = 0;
  EXPECT_EQ(nv4817_invalid_real_range(72000.0, 0.0, 72000.0, -3), 0);
  // A value only 0.0001 above the maximum already fails, so the real bound is exact, with no
  // tolerance.
  EXPECT_EQ(nv4817_invalid_real_range(72000.0001, 0.0, 72000.0, -3), -1);
  EXPECT_EQ(last_status, -3);
  last_status = 0;
  // NaN fails every comparison, so it counts as out of range even between -1e300 and 1e300, and it
  // sets the code.
  EXPECT_EQ(nv4817_invalid_real_range(std::nan(""), -1e300, 1e300, -9), -1);
  EXPECT_EQ(last_status, -9);
  // Infinity lies above any finite maximum.
  EXPECT_EQ(nv4817_invalid_real_range(INFINITY, 0.0, 1e300, -6), -1);
}

// The handle that only judges gives the statuses a session's call would
// give, checks made after a send included, and sends nothing: there is no
// line behind it, so a call that tried would fail.
TEST(CheckOnly, GivesTheParameterStatusesAndSendsNothing) {
  const int C = NV4817_CHECK_ONLY;
  EXPECT_EQ(nv4817_set_config_meas(C, 1, 100, 0, 1, 0, 3, 3), 0);
  // 101 in the third argument is out of range: the call returns -3 and leaves -3 in last_status,
  // as a session's call would.
  EXPECT_EQ(nv4817_set_config_meas(C, 1, 101, 0, 1, 0, 3, 3), -3);
  EXPECT_EQ(last_status, -3);
  EXPECT_EQ(nv4817_set_config_auto_range(C, 5, 2), -4);
  EXPECT_EQ(nv4817_set_config_display_mode(C, 2, 1.5, 1), 0);   // its query asks nothing either
  // The same call gives -5 with 0 as its fourth argument and 0 with 1, so the check depends on
  // that argument.
  EXPECT_EQ(nv4817_set_config_temp_compensation(C, 1, 0, 20.0, 10000.0), -5);
  EXPECT_EQ(nv4817_set_config_temp_compensation(C, 1, 1, 20.0, 10000.0), 0);
  // With block 3, this eleven-character name is refused with -4.
  char name[] = "ELF ZEICHEN";
  EXPECT_EQ(nv4817_set_datalogger_name(C, 3, name), -4);
  // The third argument decides here: 5 gives -10 and 0 passes.
  EXPECT_EQ(nv4817_set_datalogger_filter(C, 3, 5, 2, 0, 0, 0, 0.0), -10);
  EXPECT_EQ(nv4817_set_datalogger_filter(C, 3, 0, 2, 0, 0, 0, 0.0), 0);
  EXPECT_EQ(nv4817_set_config_range(C, 7), 0);
}

// Each leading parser returns true and writes its output only when the text begins with a number.
// Otherwise the output keeps its earlier value; after "BLOCK EMPTY", i is still 272.
TEST(AnswerParsing, LeadingNumbersLeaveTheOutputAloneWithoutOne) {
  int i = 42;
  EXPECT_TRUE(nv4817_leading_int("  272\r", &i));
  EXPECT_EQ(i, 272);
  EXPECT_FALSE(nv4817_leading_int("BLOCK EMPTY", &i));
  EXPECT_EQ(i, 272);
  EXPECT_FALSE(nv4817_leading_int("", &i));
  // An error answer from the meter parses to its code, -113; the comma and the text after it end
  // the number.
  EXPECT_TRUE(nv4817_leading_int("-113,\"Undefined header\"", &i));
  EXPECT_EQ(i, -113);
  // The hex parser reads base 16 without a 0x prefix: "C0" gives 192.
  EXPECT_TRUE(nv4817_leading_hex("C0", &i));
  EXPECT_EQ(i, 0xC0);
  double d = 1.5;
  EXPECT_FALSE(nv4817_leading_real("OHM", &d));
  EXPECT_EQ(d, 1.5);
  // The number ends where the letters begin and is not scaled by the unit: "1.25E-3MOHM" gives
  // 0.00125.
  EXPECT_TRUE(nv4817_leading_real("1.25E-3MOHM", &d));
  EXPECT_DOUBLE_EQ(d, 1.25e-3);
}

TEST(AnswerParsing, CopiedTextsAreCutToTheirOutput) {
  // The buffer starts with 'x' and no terminator, so a missing NUL or a write past the given size
  // would show.
  char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // With size 5, at most four characters are copied, followed by the terminator: "ABCD".
  nv4817_copy_text(out, 5, "ABCDEFGH");
  EXPECT_STREQ(out, "ABCD");
  EXPECT_EQ(out[5], 'x');  // the byte past the output is untouched
  // A null source leaves an empty text.
  nv4817_copy_text(out, 5, nullptr);
  EXPECT_STREQ(out, "");
}

}  // namespace

namespace {

// The driver's own conversions must read and write exactly what the C
// library does in the "C" locale, whatever locale the program runs under.
TEST(LocaleFreeNumbers, ReadLikeAtof) {
  // The list covers signs, a bare exponent mark, leading points, junk, an empty text, exponents
  // that overflow and underflow, trailing blanks and a second point. The program has not changed
  // its locale, so std::atof reads in the "C" locale.
  const char* texts[] = {"12.5OHM", "  -3.25e2x", "+7", "1e", ".5", "-.5e-1", "abc", "", "+-1",
                         "1e400", "-1e400", "1e-400", "  42  ", "1.5.5", "0.25e+2"};
  // The comparison is exact, so overflowing and underflowing inputs must produce the very same
  // value as std::atof.
  for (const char* t : texts) EXPECT_EQ(nv4817_atof(t), std::atof(t)) << '"' << t << '"';
  // Only decimal numbers count, unlike the C library's extras.
  EXPECT_EQ(nv4817_atof("0x10"), 0.0);
  EXPECT_EQ(nv4817_atof("inf"), 0.0);
  EXPECT_EQ(nv4817_atof("-nan"), 0.0);
}

// The output must match "%f" exactly: six decimals, a kept minus sign (-0.0005 becomes
// "-0.000500"), and tiny values rounded to "-0.000000".
TEST(LocaleFreeNumbers, WriteLikePrintfWithSixDecimals) {
  const double values[] = {0.0, 100.0, -0.0005, 1.0 / 3.0, 190.123456789, 1e12, -2.5e-7};
  for (double v : values) {
    char expected[64], actual[64];
    std::snprintf(expected, sizeof expected, "%f", v);
    nv4817_format_real(actual, sizeof actual, v);
    EXPECT_STREQ(actual, expected);
  }
  // Five bytes hold four characters and the terminator, so "123.500000" is cut to "123.", as
  // snprintf would cut it.
  char small[5];
  nv4817_format_real(small, sizeof small, 123.5);
  EXPECT_STREQ(small, "123.");
}

}  // namespace
