// The configuration operations against the recording fakes: exact command
// texts and their order, parameter checks (first bad parameter decides,
// nothing sent), the stop at the first failed transfer, and the caller's
// texts edited in place.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "area_fixture.h"

namespace {

// Checks the nv4817 configuration calls against the fixture's recording transport. Every test runs
// once per transport through the parameterized suite at the end. Each test can queue replies with
// answer and empties the record with clear_sent. It then calls through the handle h, compares
// sent() with the exact messages expected in order, and compares the return value with
// last_status. Table-driven tests hold one lambda per call, and each row's what text labels a
// failing assertion. Refused parameters must leave the record empty, and fail_message cuts a
// sequence short so the tests can count what went out before it stopped.
class AreaCommands : public area_test::AreaTest {};
using Messages = std::vector<std::string>;

// One row of the byte-for-byte test: a successful call and the whole message list it must produce.
struct SendCase {
  // Label streamed into every assertion of the row, so a failure names its case.
  const char* what;
  // Receives the fixture's handle. Rows that need a caller buffer capture it by reference rather
  // than by value.
  std::function<int(int)> call;
  // Full expected record in sending order; a missing, extra or reordered message fails the row.
  Messages expected;
};

// One row of the refusal test: a call with a bad parameter and the negative code it must return.
struct CheckCase {
  const char* what;
  std::function<int(int)> call;
  // Expected both as the return value and in last_status, with nothing sent.
  int status;
};

// Every row here must return 0 and leave last_status at 0.
TEST_P(AreaCommands, EachCommandGoesOutByteForByteInItsOrder) {
  // The display-mode rows send this range query first, and the resolution text they then send
  // depends on this reply together with the resolution argument.
  answer("SENSE:FRES:RANG:MAN?", {"20OHM"});
  // A reply of 1 confirms the new limits, so both limit-comparator rows succeed and end with the
  // query in their record.
  answer("CALC:LIM:ACKNOWLEDGE?", {"1"});
  // Passed by reference to the block-name row; it has no blanks, so its text goes out unchanged.
  char name[16] = "LINE_A";
  // Selecting a block by number takes a name buffer but sends only the number, so an empty text is
  // enough.
  char empty[4] = "";
  // Notes on the rows: range 0 sends only the auto-on command, while ranges 1 to 7 switch auto off
  // and then send the manual range. Manual temperature compensation (source 0) adds a fourth TEMP
  // command that the other sources omit, and references of ±9999.9 are accepted. Filter types
  // XVAL, YTIME and DELTA add a second command, and YTIME zero-pads each field to two digits. For
  // the register, the middle flag is worth 2, since 1,0,1 gives 5 and 1,1,1 gives 7. The date goes
  // out year first, then the time.
  const SendCase cases[] = {
      {"meas",
       [](int h) { return nv4817_set_config_meas(h, 1, 16, 1, 1, 0, 2, 3); },
       {"SENSE:AVER:TCON REP", "sens:aver:coun 16", "init:cont on", "sour:volt:lim:stat off",
        "sens:fres:load comp", "sens:fres:mode onec", "sens:fres:nplc stan"}},
      {"meas low",
       [](int h) { return nv4817_set_config_meas(h, 0, 0, 0, 0, 1, 0, 0); },
       {"SENSE:AVER:TCON MOV", "sens:aver:coun 0", "init:cont off", "sour:volt:lim:stat on",
        "sens:fres:load real", "sens:fres:mode refc", "sens:fres:nplc min"}},
      {"range auto",
       [](int h) { return nv4817_set_config_range(h, 0); },
       {":SENSE:FRES:RANG:AUTO ON"}},
      {"range 3",
       [](int h) { return nv4817_set_config_range(h, 3); },
       {"SENSE:FRES:RANG:AUTO OFF", ":SENSE:FRES:RANG:MAN 20OHM"}},
      {"range 7",
       [](int h) { return nv4817_set_config_range(h, 7); },
       {"SENSE:FRES:RANG:AUTO OFF", ":SENSE:FRES:RANG:MAN 200KOHM"}},
      {"auto range",
       [](int h) { return nv4817_set_config_auto_range(h, 2, 6); },
       {":SENSE:FRES:RANG:LOW 2OHM", ":SENSE:FRES:RANG:UPP 20KOHM"}},
      {"display mode",
       [](int h) { return nv4817_set_config_display_mode(h, 1, 12.5, 1); },
       {"SENSE:FRES:RANG:MAN?", "calc:math:expr DELT", "sens:fres:ref  12.500000",
        "sens:fres:res 0.00005"}},
      {"display limit",
       [](int h) { return nv4817_set_config_display_mode(h, 2, -0.25, 0); },
       {"SENSE:FRES:RANG:MAN?", "calc:math:expr LIM", "sens:fres:ref  -0.250000",
        "sens:fres:res 0.0005"}},
      {"start", [](int h) { return nv4817_meas_start(h); }, {"IN"}},
      {"envelope on", [](int h) { return nv4817_set_envelope_state(h, 1); }, {"SENS:ENV:STAT 1"}},
      {"envelope clear", [](int h) { return nv4817_envelope_clear(h); }, {"SENS:ENV:CLE"}},
      {"comparator mode",
       [](int h) { return nv4817_set_config_comparator_mode(h, 1, 0, 1); },
       {"CALC:LIM:STAT 1", "CALC:LIM:REL 0", "calc:lim:faul upp"}},
      {"comparator none",
       [](int h) { return nv4817_set_config_comparator_mode(h, 0, 1, 0); },
       {"CALC:LIM:STAT 0", "CALC:LIM:REL 1", "calc:lim:faul none"}},
      {"2 limits",
       [](int h) { return nv4817_set_config_2_limit_comparator(h, 99.5, 100.5); },
       {"CALC:LIM:COUN 2", "CALC:LIM:LOW 99.500000", "CALC:LIM:UPP 100.500000",
        "CALC:LIM:ACKNOWLEDGE?"}},
      {"4 limits",
       [](int h) { return nv4817_set_config_4_limit_comparator(h, 1, 2, 3, 4.25); },
       {"CALC:LIM:COUN 4", "CALC:LIM:GW1 1.000000", "CALC:LIM:GW2 2.000000",
        "CALC:LIM:GW3 3.000000", "CALC:LIM:GW4 4.250000", "CALC:LIM:ACKNOWLEDGE?"}},
      {"comparator clear", [](int h) { return nv4817_comparator_clear(h); }, {"CALC:LIM:CLE"}},
      {"temp manual",
       [](int h) { return nv4817_set_config_temp_compensation(h, 1, 0, 20.0, 23.5); },
       {"SENS:TCOM:STAT 1", "sens:tcom MAN", "SENS:TCOM:TEMP:REF 20.000000",
        "SENS:TCOM:TEMP 23.500000"}},
      {"temp current input",
       [](int h) { return nv4817_set_config_temp_compensation(h, 0, 3, -9999.9, 0.0); },
       {"SENS:TCOM:STAT 0", "sens:tcom IINP", "SENS:TCOM:TEMP:REF -9999.900000"}},
      {"temp pt100 ref max",
       [](int h) { return nv4817_set_config_temp_compensation(h, 1, 1, 9999.9, 0.0); },
       {"SENS:TCOM:STAT 1", "sens:tcom PT100", "SENS:TCOM:TEMP:REF 9999.900000"}},
      {"temp voltage input",
       [](int h) { return nv4817_set_config_temp_compensation(h, 1, 2, 0.0, 0.0); },
       {"SENS:TCOM:STAT 1", "sens:tcom UINP", "SENS:TCOM:TEMP:REF 0.000000"}},
      {"pt100 scale",
       [](int h) { return nv4817_set_config_scale_pt100(h, 1.5, -2, 0.001); },
       {"SCAL:PT100 1.500000,-2.000000,0.001000"}},
      {"voltage scale",
       [](int h) { return nv4817_set_config_scale_ui_input(h, 0, 0, 10, -200, 800); },
       {"SCAL:VOLT 0.000000,10.000000,-200.000000,800.000000"}},
      {"current scale",
       [](int h) { return nv4817_set_config_scale_ui_input(h, 1, 4, 20, -50, 150); },
       {"SCAL:CURR 4.000000MA,20.000000MA,-50.000000,150.000000"}},
      {"coefficient",
       [](int h) { return nv4817_set_config_temp_coefficient(h, 10, -3900); },
       {"SENS:TCOM:TCO 10,-3900"}},
      {"active coefficient",
       [](int h) { return nv4817_set_active_temp_coefficient(h, 4); },
       {"SENS:TCOM:TCO:SEL 4"}},
      {"logger on", [](int h) { return nv4817_set_datalogger_state(h, 1); }, {"DAT:STAT 1"}},
      {"block name",
       [&](int h) { return nv4817_set_datalogger_name(h, 31, name); },
       {"DAT:STATE:DEF LINE_A,31"}},
      {"block size",
       [](int h) { return nv4817_set_datalogger_block_size(h, 0, 20000); },
       {"DAT:SIZE 0,20000"}},
      // Unused filter parameters may be anything but every_nth.
      {"filter all",
       [](int h) { return nv4817_set_datalogger_filter(h, 5, 0, 2, 100, 60, 60, -1.0); },
       {"DAT:FILT 5,ALL"}},
      {"filter nofail",
       [](int h) { return nv4817_set_datalogger_filter(h, 5, 1, 9999, 0, 0, 0, 0.0); },
       {"DAT:FILT 5,NOFAIL"}},
      {"filter fail",
       [](int h) { return nv4817_set_datalogger_filter(h, 5, 2, 2, 0, 0, 0, 0.0); },
       {"DAT:FILT 5,FAIL"}},
      {"filter xval",
       [](int h) { return nv4817_set_datalogger_filter(h, 5, 3, 17, 0, 0, 0, 0.0); },
       {"DAT:FILT 5,XVAL", "DAT:FILT:XVAL 5,17"}},
      {"filter ytime",
       [](int h) { return nv4817_set_datalogger_filter(h, 5, 4, 2, 1, 5, 9, 0.0); },
       {"DAT:FILT 5,YTIME", "DAT:FILT:YTIM 5,01,05,09"}},
      {"filter ytime max",
       [](int h) { return nv4817_set_datalogger_filter(h, 0, 4, 2, 99, 59, 59, 0.0); },
       {"DAT:FILT 0,YTIME", "DAT:FILT:YTIM 0,99,59,59"}},
      {"filter delta",
       [](int h) { return nv4817_set_datalogger_filter(h, 5, 5, 2, 0, 0, 0, 0.25); },
       {"DAT:FILT 5,DELTA", "DAT:FILT:DELT 5,0.250000"}},
      {"filter delta min",
       [](int h) { return nv4817_set_datalogger_filter(h, 31, 5, 2, 0, 0, 0, 0.00001); },
       {"DAT:FILT 31,DELTA", "DAT:FILT:DELT 31,0.000010"}},
      {"clear block", [](int h) { return nv4817_datalogger_clear_block(h, 7); }, {"DAT:CLEAR 7"}},
      {"select by number",
       [&](int h) { return nv4817_set_active_datalogger_block(h, 0, 12, empty); },
       {"DAT:SEL:BLOCK 12"}},
      {"printer on", [](int h) { return nv4817_set_config_printer_state(h, 1); }, {"HCOP"}},
      {"printer off", [](int h) { return nv4817_set_config_printer_state(h, 0); }, {"HCOP:ABORT"}},
      {"printer counter", [](int h) { return nv4817_printer_counter_reset(h); }, {"HCOP:NUM:RES"}},
      {"save memory", [](int h) { return nv4817_set_config_memory(h, 5); }, {"*SAV 5"}},
      {"recall memory", [](int h) { return nv4817_get_config_memory(h, 5); }, {"*RCL 5"}},
      {"contrast",
       [](int h) { return nv4817_set_config_display_contrast(h, 0.5); },
       {":DISP:CONT 0.500000"}},
      {"register", [](int h) { return nv4817_system_set_register(h, 1, 0, 1); }, {"REG:OUTP 5"}},
      {"register all",
       [](int h) { return nv4817_system_set_register(h, 1, 1, 1); },
       {"REG:OUTP 7"}},
      {"date time",
       [](int h) { return nv4817_system_date_time(h, 7, 8, 9, 5, 1, 2013); },
       {"syst:date 2013,01,05", "syst:time 07,08,09"}},
      {"date time last day",
       [](int h) { return nv4817_system_date_time(h, 23, 59, 59, 31, 12, 3000); },
       {"syst:date 3000,12,31", "syst:time 23,59,59"}},
      {"keyboard", [](int h) { return nv4817_system_keyboard(h, 1); }, {"syst:kloc 1"}},
      {"cal on", [](int h) { return nv4817_cal_state(h, 1); }, {"CAL:STAT ON"}},
      {"cal off", [](int h) { return nv4817_cal_state(h, 0); }, {"CAL:STAT OFF"}},
      {"cal fres 0",
       [](int h) { return nv4817_cal_fres(h, 0, 0.2); },
       {"CAL:FRES 200MOHM,0.200000"}},
      {"cal fres 6",
       [](int h) { return nv4817_cal_fres(h, 6, 1000); },
       {"CAL:FRES 200KOHM,1000.000000"}},
      {"cal 20mV high", [](int h) { return nv4817_cal_20mV_mode(h, 1); }, {"CAL:20MV:HIGH"}},
      {"cal 20mV low", [](int h) { return nv4817_cal_20mV_mode(h, 0); }, {"CAL:20MV:LOW"}},
      {"cal 20mV init", [](int h) { return nv4817_cal_20mV_init(h); }, {"CAL:20MV:INIT"}},
      {"cal 20mV",
       [](int h) { return nv4817_cal_20mV(h, 1, 2, 3); },
       {"CAL:20MV 1.000000,2.000000,3.000000"}},
      {"cal volt low", [](int h) { return nv4817_cal_voltage_mode(h, 0); }, {"CAL:VOLT:LOW"}},
      {"cal volt high", [](int h) { return nv4817_cal_voltage_mode(h, 1); }, {"CAL:VOLT:HIGH"}},
      {"cal volt init", [](int h) { return nv4817_cal_voltage_init(h); }, {"CAL:VOLT:INIT"}},
      {"cal volt",
       [](int h) { return nv4817_cal_voltage(h, 0.1, 9.9); },
       {"CAL:VOLT 0.100000,9.900000"}},
      {"cal current", [](int h) { return nv4817_cal_current(h, 0.001); }, {"CAL:CURR 0.001000"}},
      {"cal pt100 high",
       [](int h) { return nv4817_cal_pt100_mode(h, 1, 138.5); },
       {"CAL:PT100:HIGH 138.500000"}},
      {"cal pt100 low",
       [](int h) { return nv4817_cal_pt100_mode(h, 0, 100); },
       {"CAL:PT100:LOW 100.000000"}},
      {"cal pt100", [](int h) { return nv4817_cal_pt100(h); }, {"CAL:PT100"}},
  };
  // cal_fres numbers its ranges one lower than set_config_range: 200KOHM is 6 there but 7 for
  // set_config_range. The current scale, unlike the voltage scale, appends MA to its two signal
  // values only.
  for (const SendCase& c : cases) {
    // Each row sees only its own messages, because the record is emptied before the row's call.
    clear_sent();
    // Seeded with a value no call produces, so the check below proves the call wrote 0 instead of
    // leaving an old value.
    last_status = 77;
    EXPECT_EQ(c.call(h), 0) << c.what;
    EXPECT_EQ(last_status, 0) << c.what;
    EXPECT_EQ(sent(), c.expected) << c.what;
  }
}

// Every refused call must return its code, store the same code in last_status and send nothing at
// all.
TEST_P(AreaCommands, TheFirstBadParameterDecidesAndNothingIsSent) {
  // Eleven characters is one too many for a block name ("name 11" gives -4), while the
  // ten-character text below serves as an acceptable buffer.
  char name11[] = "ABCDEFGHIJK";
  char name10[] = "ABCDEFGHIJ";
  // Codes belong to parameters, as the rows list them, not to a fixed formula. "count before
  // speed" has two bad values and gets the count's -3, so the earlier check wins. "tc ref nan"
  // shows NaN failing the reference range check. The current-input rows show the temperature
  // limits being checked before the signal limits: "temp high" has out-of-range signals too, yet
  // it gets -6.
  const CheckCase cases[] = {
      {"average_type", [](int h) { return nv4817_set_config_meas(h, 2, 0, 0, 0, 0, 0, 0); }, -2},
      {"average_count", [](int h) { return nv4817_set_config_meas(h, 0, 101, 0, 0, 0, 0, 0); }, -3},
      {"count before speed", [](int h) { return nv4817_set_config_meas(h, 0, 101, 0, 0, 0, 0, 4); },
       -3},
      {"inductive", [](int h) { return nv4817_set_config_meas(h, 0, 0, 2, 0, 0, 0, 0); }, -4},
      {"continuous", [](int h) { return nv4817_set_config_meas(h, 0, 0, 0, -1, 0, 0, 0); }, -5},
      {"voltage_limit", [](int h) { return nv4817_set_config_meas(h, 0, 0, 0, 0, 2, 0, 0); }, -6},
      {"sequence", [](int h) { return nv4817_set_config_meas(h, 0, 0, 0, 0, 0, 4, 0); }, -7},
      {"speed", [](int h) { return nv4817_set_config_meas(h, 0, 0, 0, 0, 0, 0, 4); }, -8},
      {"range 8", [](int h) { return nv4817_set_config_range(h, 8); }, -2},
      {"range -1", [](int h) { return nv4817_set_config_range(h, -1); }, -2},
      {"auto low 0", [](int h) { return nv4817_set_config_auto_range(h, 0, 8); }, -2},
      {"auto high 8", [](int h) { return nv4817_set_config_auto_range(h, 1, 8); }, -3},
      {"auto equal", [](int h) { return nv4817_set_config_auto_range(h, 4, 4); }, -4},
      {"auto reversed", [](int h) { return nv4817_set_config_auto_range(h, 5, 3); }, -4},
      {"display mode", [](int h) { return nv4817_set_config_display_mode(h, 3, 0, 2); }, -2},
      {"resolution", [](int h) { return nv4817_set_config_display_mode(h, 0, 0, 2); }, -3},
      {"envelope", [](int h) { return nv4817_set_envelope_state(h, 2); }, -2},
      {"cmp state", [](int h) { return nv4817_set_config_comparator_mode(h, 2, 2, 2); }, -2},
      {"cmp relative", [](int h) { return nv4817_set_config_comparator_mode(h, 0, 2, 2); }, -3},
      {"cmp fault", [](int h) { return nv4817_set_config_comparator_mode(h, 0, 0, 2); }, -4},
      {"tc state", [](int h) { return nv4817_set_config_temp_compensation(h, 2, 4, 0, 0); }, -2},
      {"tc sensor", [](int h) { return nv4817_set_config_temp_compensation(h, 0, 4, 0, 0); }, -3},
      {"tc ref", [](int h) { return nv4817_set_config_temp_compensation(h, 0, 0, -10000, 0); }, -4},
      {"tc ref nan", [](int h) { return nv4817_set_config_temp_compensation(h, 0, 1, NAN, 0); },
       -4},
      {"scale input", [](int h) { return nv4817_set_config_scale_ui_input(h, 2, 0, 0, 0, 0); }, -2},
      {"volt signal 20", [](int h) { return nv4817_set_config_scale_ui_input(h, 0, 0, 20, 0, 0); },
       -4},
      {"temp low first",
       [](int h) { return nv4817_set_config_scale_ui_input(h, 0, -1, 99, -200.1, 900); }, -5},
      {"temp high", [](int h) { return nv4817_set_config_scale_ui_input(h, 1, -1, 99, 0, 800.1); },
       -6},
      {"signal low", [](int h) { return nv4817_set_config_scale_ui_input(h, 1, -0.1, 99, 0, 0); },
       -3},
      {"curr signal", [](int h) { return nv4817_set_config_scale_ui_input(h, 1, 0, 20.01, 0, 0); },
       -4},
      {"get scale input",
       [](int h) {
         // One variable serves all four outputs because only the status is checked.
         double v = 0;
         return nv4817_get_config_scale_ui_input(h, 2, &v, &v, &v, &v);
       },
       -2},
      {"coefficient 11", [](int h) { return nv4817_set_config_temp_coefficient(h, 11, 0); }, -2},
      {"coefficient 0", [](int h) { return nv4817_set_config_temp_coefficient(h, 0, 0); }, -2},
      {"get coefficient",
       [](int h) {
         int v = 0;
         return nv4817_get_config_temp_coefficient(h, 11, &v);
       },
       -2},
      {"active coefficient", [](int h) { return nv4817_set_active_temp_coefficient(h, 11); }, -2},
      {"logger state", [](int h) { return nv4817_set_datalogger_state(h, 2); }, -2},
      {"name block", [&](int h) { return nv4817_set_datalogger_name(h, 32, name11); }, -2},
      {"name 11", [&](int h) { return nv4817_set_datalogger_name(h, 0, name11); }, -4},
      {"name null", [](int h) { return nv4817_set_datalogger_name(h, 0, nullptr); }, -4},
      {"get name block", [&](int h) { return nv4817_get_datalogger_name(h, 32, name10); }, -2},
      {"size block", [](int h) { return nv4817_set_datalogger_block_size(h, -1, 0); }, -2},
      {"size 20001", [](int h) { return nv4817_set_datalogger_block_size(h, 0, 20001); }, -3},
      {"get size block",
       [](int h) {
         int v = 0;
         return nv4817_get_datalogger_block_size(h, 32, &v);
       },
       -2},
      {"filter block", [](int h) { return nv4817_set_datalogger_filter(h, 32, 6, 0, 0, 0, 0, 0); },
       -2},
      {"filter 6", [](int h) { return nv4817_set_datalogger_filter(h, 0, 6, 0, 0, 0, 0, 0); }, -3},
      {"every_nth 0 for all",
       [](int h) { return nv4817_set_datalogger_filter(h, 0, 0, 0, 0, 0, 0, 0); }, -4},
      {"every_nth 10000",
       [](int h) { return nv4817_set_datalogger_filter(h, 0, 3, 10000, 0, 0, 0, 0); }, -4},
      {"hours 100", [](int h) { return nv4817_set_datalogger_filter(h, 0, 4, 2, 100, 0, 0, 0); },
       -7},
      {"minutes 60", [](int h) { return nv4817_set_datalogger_filter(h, 0, 4, 2, 1, 60, 0, 0); },
       -8},
      {"seconds 60", [](int h) { return nv4817_set_datalogger_filter(h, 0, 4, 2, 1, 0, 60, 0); },
       -9},
      {"delta small",
       [](int h) { return nv4817_set_datalogger_filter(h, 0, 5, 2, 0, 0, 0, 0.000001); }, -10},
      {"delta large",
       [](int h) { return nv4817_set_datalogger_filter(h, 0, 5, 2, 0, 0, 0, 200000.1); }, -10},
      {"get filter block",
       [](int h) {
         int i = 0;
         double d = 0;
         return nv4817_get_datalogger_filter(h, 32, &i, &i, &i, &i, &i, &d);
       },
       -2},
      {"clear block", [](int h) { return nv4817_datalogger_clear_block(h, 32); }, -2},
      {"select by_name",
       [&](int h) { return nv4817_set_active_datalogger_block(h, 2, 32, name11); }, -2},
      {"select block", [&](int h) { return nv4817_set_active_datalogger_block(h, 1, 32, name11); },
       -3},
      {"select name by number",
       [&](int h) { return nv4817_set_active_datalogger_block(h, 0, 3, name11); }, -4},
      {"counts block",
       [](int h) {
         int v = 0;
         return nv4817_datalogger_read_num_counts(h, 32, &v);
       },
       -2},
      {"read block",
       [&](int h) { return nv4817_datalogger_read_block(h, 32, 1, name10, name10, name10); }, -2},
      {"read index 0",
       [&](int h) { return nv4817_datalogger_read_block(h, 0, 0, name10, name10, name10); }, -3},
      {"read index 20001",
       [&](int h) { return nv4817_datalogger_read_block(h, 0, 20001, name10, name10, name10); },
       -3},
      {"eval block",
       [&](int h) {
         return nv4817_datalogger_read_eval_values(h, 32, name10, name10, name10, name10);
       },
       -2},
      {"eval block before handle",
       [&](int) {
         // Handle 0 is passed with a bad block and -2 is still expected, so the block check comes
         // before anything done with the handle.
         return nv4817_datalogger_read_eval_values(0, 32, name10, name10, name10, name10);
       },
       -2},
      {"printer state", [](int h) { return nv4817_set_config_printer_state(h, 2); }, -2},
      {"header 0",
       [&](int h) { return nv4817_set_config_printer_mode(h, 0, 0, 0, 0, 0, 0, name10, 0, 0, 0); },
       -7},
      {"header 1001",
       [&](int h) {
         return nv4817_set_config_printer_mode(h, 0, 0, 0, 0, 0, 1001, name11, 0, 0, 0);
       },
       -7},
      {"print label 11",
       [&](int h) {
         return nv4817_set_config_printer_mode(h, 0, 0, 0, 0, 0, 1, name11, 100, 0, 0);
       },
       -8},
      {"print hours",
       [&](int h) {
         return nv4817_set_config_printer_mode(h, 0, 0, 0, 0, 0, 1, name10, 100, 60, 60);
       },
       -9},
      {"print minutes",
       [&](int h) {
         return nv4817_set_config_printer_mode(h, 0, 0, 0, 0, 0, 1, name10, 99, 60, 60);
       },
       -10},
      {"print seconds",
       [&](int h) {
         return nv4817_set_config_printer_mode(h, 0, 0, 0, 0, 0, 1, name10, 0, 59, 60);
       },
       -11},
      {"save 33", [](int h) { return nv4817_set_config_memory(h, 33); }, -2},
      {"recall -1", [](int h) { return nv4817_get_config_memory(h, -1); }, -2},
      {"label memory 33", [&](int h) { return nv4817_set_config_memory_label(h, 33, name10); }, -2},
      {"label 11", [&](int h) { return nv4817_set_config_memory_label(h, 32, name11); }, -3},
      {"get label 33", [&](int h) { return nv4817_get_config_memory_label(h, 33, name10); }, -2},
      {"contrast 1.5", [](int h) { return nv4817_set_config_display_contrast(h, 1.5); }, -2},
      {"contrast -0.1", [](int h) { return nv4817_set_config_display_contrast(h, -0.1); }, -2},
      {"output1", [](int h) { return nv4817_system_set_register(h, 2, 2, 2); }, -2},
      {"output2", [](int h) { return nv4817_system_set_register(h, 0, 2, 2); }, -3},
      {"output3", [](int h) { return nv4817_system_set_register(h, 1, 1, -1); }, -4},
      {"hour", [](int h) { return nv4817_system_date_time(h, 24, 60, 60, 0, 0, 0); }, -2},
      {"minute", [](int h) { return nv4817_system_date_time(h, 0, 60, 60, 0, 0, 0); }, -3},
      {"second", [](int h) { return nv4817_system_date_time(h, 0, 0, 60, 0, 0, 0); }, -4},
      {"day 0", [](int h) { return nv4817_system_date_time(h, 0, 0, 0, 0, 1, 2000); }, -5},
      {"day 32", [](int h) { return nv4817_system_date_time(h, 0, 0, 0, 32, 1, 2000); }, -5},
      {"month", [](int h) { return nv4817_system_date_time(h, 0, 0, 0, 1, 13, 2000); }, -6},
      {"year 1899", [](int h) { return nv4817_system_date_time(h, 0, 0, 0, 1, 1, 1899); }, -7},
      {"year 3001", [](int h) { return nv4817_system_date_time(h, 0, 0, 0, 1, 1, 3001); }, -7},
      {"keyboard", [](int h) { return nv4817_system_keyboard(h, 2); }, -2},
      {"cal state", [](int h) { return nv4817_cal_state(h, 2); }, -2},
      {"cal range 7", [](int h) { return nv4817_cal_fres(h, 7, 0.2); }, -2},
      {"cal range -1", [](int h) { return nv4817_cal_fres(h, -1, 0.2); }, -2},
      {"cal 20mV", [](int h) { return nv4817_cal_20mV_mode(h, 2); }, -2},
      {"cal volt", [](int h) { return nv4817_cal_voltage_mode(h, -1); }, -2},
      {"cal pt100", [](int h) { return nv4817_cal_pt100_mode(h, 2, 0); }, -2},
  };
  // The record is emptied before each row so that the emptiness check covers that row alone.
  for (const CheckCase& c : cases) {
    clear_sent();
    EXPECT_EQ(c.call(h), c.status) << c.what;
    EXPECT_EQ(last_status, c.status) << c.what;
    EXPECT_TRUE(sent().empty()) << c.what;
  }
  EXPECT_STREQ(name11, "ABCDEFGHIJK");  // a refused name is not edited
}

// Flags whose status is not their position: each bad one alone gives its
// own code, and the tests run in the order of the codes.
TEST_P(AreaCommands, AccessFlagsAreTestedByStatusCodeAndSentInTheMetersOrder) {
  // Parameter position -> status when it is bad.
  const int status_of[19] = {-2,  -3,  -4,  -5,  -8,  -7,  -6,  -9,  -10, -13,
                             -12, -11, -14, -15, -16, -17, -18, -19, -20};
  // Command suffixes in the order the meter receives them, each sent as "acc:" plus the suffix
  // plus " 0" or " 1".
  const char* const sent_order[19] = {
      "meas", "expr", "prin", "comp", "mem",      "comm",     "cont",     "stat",     "reg", "cal",
      "dat",  "scal", "date", "fast", "lim:conf", "lim:eval", "env:conf", "env:eval", "manr"};
  // Parameter position -> index in the sending order.
  const int sent_index_of[19] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 11, 10, 9, 12, 13, 14, 15, 16, 17, 18};
  // Spreads the 19-entry array into the 19 flag arguments in parameter order.
  auto call = [&](const int(&f)[19]) {
    return nv4817_set_config_device_access(h, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8],
                                           f[9], f[10], f[11], f[12], f[13], f[14], f[15], f[16],
                                           f[17], f[18]);
  };
  for (int k = 0; k < 19; ++k) {
    // All other flags stay 0, a valid value, so only position k can be refused.
    int flags[19] = {};
    flags[k] = 2;
    clear_sent();
    // The code must belong to this position, and the refusal must send nothing.
    EXPECT_EQ(call(flags), status_of[k]) << "position " << k;
    EXPECT_TRUE(sent().empty());

    flags[k] = 1;  // one flag set: its command carries the 1
    clear_sent();
    ASSERT_EQ(call(flags), 0);
    Messages expected;
    // All 19 commands go out even when only one flag is 1, and the others carry 0.
    for (int i = 0; i < 19; ++i)
      expected.push_back(std::string("acc:") + sent_order[i] +
                         (i == sent_index_of[k] ? " 1" : " 0"));
    EXPECT_EQ(sent(), expected) << "position " << k;
  }
  // Two bad flags together show the checks run in code order rather than argument order.
  int both[19] = {};
  both[4] = 2;  // cont: -8
  both[6] = 2;  // comm: -6, tested first
  // Position 4 comes first among the arguments, but comm's -6 is tested before cont's -8, so -6
  // wins.
  EXPECT_EQ(call(both), -6);
}

// For both calls, position k alone decides the status or the single 1 among the messages.
TEST_P(AreaCommands, DisplayOptionsAndPrintItemsKeepTheirPositions) {
  const char* const words[8] = {"rang", "curr", "temp", "samp", "trig", "auto", "load", "meas"};
  // Display option k refused gives -2-k, so the first gives -2 and the eighth gives -9.
  for (int k = 0; k < 8; ++k) {
    int f[8] = {};
    f[k] = 2;
    clear_sent();
    EXPECT_EQ(nv4817_set_config_display_options(h, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]),
              -2 - k);
    // No clear_sent comes between the two calls, so the eight-message comparison also proves the
    // refused call sent nothing.
    f[k] = 1;
    ASSERT_EQ(nv4817_set_config_display_options(h, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]),
              0);
    Messages expected;
    for (int i = 0; i < 8; ++i)
      expected.push_back(std::string("disp:") + words[i] + (i == k ? " 1" : " 0"));
    EXPECT_EQ(sent(), expected);
  }

  const char* const items[5] = {"TEMP", "NUM", "LAB", "TIME", "DATE"};
  // Print items accept 0 or 1; -1 is refused.
  for (int k = 0; k < 5; ++k) {
    int f[5] = {};
    // Header 0 alone is refused with -7 elsewhere, but here the item flag's code of -2-k wins, so
    // the items are checked before the header.
    f[k] = -1;
    // The trailing blank also becomes an underscore on success.
    char label[] = "LAB 1 ";
    clear_sent();
    EXPECT_EQ(nv4817_set_config_printer_mode(h, f[0], f[1], f[2], f[3], f[4], 0, label, 0, 0, 0),
              -2 - k);
    EXPECT_TRUE(sent().empty());
    // A refused call must leave the label's blanks in place.
    EXPECT_STREQ(label, "LAB 1 ");
    f[k] = 1;
    // Header 10 and time 2,0,5 are valid. The time goes out as zero-padded hours, minutes and
    // seconds: "02,00,05".
    ASSERT_EQ(nv4817_set_config_printer_mode(h, f[0], f[1], f[2], f[3], f[4], 10, label, 2, 0, 5),
              0);
    Messages expected;
    for (int i = 0; i < 5; ++i)
      expected.push_back(std::string("HCOP:ITEM:") + items[i] + ":STAT " + (i == k ? "1" : "0"));
    // After the five item states come the header, the label text and the time, always in this
    // order.
    expected.insert(expected.end(),
                    {"HCOP:HEAD 10", "HCOP:ITEM:LAB:TEXT LAB_1_", "HCOP:TDST 02,00,05"});
    EXPECT_EQ(sent(), expected);
    EXPECT_STREQ(label, "LAB_1_");
  }
}

// Names and labels go out with every blank replaced by an underscore, and the replacement is
// written into the caller's own array.
TEST_P(AreaCommands, BlanksOfNamesAndLabelsBecomeUnderscoresInTheCallersText) {
  struct Case {
    const char* what;
    // Takes the caller's writable text so the test can inspect it after the call.
    std::function<int(int, char*)> call;
    const char* expected;
  } cases[] = {
      {"block name", [](int h, char* t) { return nv4817_set_datalogger_name(h, 3, t); },
       "DAT:STATE:DEF _A_B_C_,3"},
      {"select by name",
       [](int h, char* t) { return nv4817_set_active_datalogger_block(h, 1, 3, t); },
       "DAT:SEL:NAME _A_B_C_"},
      {"memory label", [](int h, char* t) { return nv4817_set_config_memory_label(h, 32, t); },
       "mem:stat:def _A_B_C_,32"},
  };
  // A fresh copy of the text is made for each row, because a successful row edits it.
  for (const Case& c : cases) {
    char text[] = " A B C ";  // the last blank too
    clear_sent();
    ASSERT_EQ(c.call(h, text), 0) << c.what;
    EXPECT_STREQ(text, "_A_B_C_") << c.what;
    EXPECT_EQ(sent(), Messages{c.expected}) << c.what;
  }
  char untouched[] = "A B";
  // By number (first argument 0), the text is ignored.
  ASSERT_EQ(nv4817_set_active_datalogger_block(h, 0, 3, untouched), 0);
  EXPECT_STREQ(untouched, "A B");  // selecting by number sends no name
}

// The manual temperature is range-checked only when the source is 0, and only after the first
// three commands have been sent.
TEST_P(AreaCommands, ManualTemperatureIsTestedOnlyForTheManualSourceAndAfterTheFirstCommands) {
  const Messages three = {"SENS:TCOM:STAT 1", "sens:tcom PT100", "SENS:TCOM:TEMP:REF 20.000000"};
  // Source 1 (PT100) ignores a temperature of 20000: the call succeeds and sends no TEMP command.
  EXPECT_EQ(nv4817_set_config_temp_compensation(h, 1, 1, 20.0, 20000.0), 0);
  EXPECT_EQ(sent(), three);

  clear_sent();
  // The same temperature with the manual source is refused with -5, but the three commands before
  // it have already gone out.
  EXPECT_EQ(nv4817_set_config_temp_compensation(h, 1, 0, 20.0, 20000.0), -5);
  EXPECT_EQ(last_status, -5);
  Messages manual = three;
  manual[1] = "sens:tcom MAN";
  EXPECT_EQ(sent(), manual);
}

// The acknowledge replies are used up in order, one per query: the calls get "0", "1", "" and then
// "1".
TEST_P(AreaCommands, NewLimitsMustBeAcknowledged) {
  answer("CALC:LIM:ACKNOWLEDGE?", {"0", "1", "", "1"});
  // Refused with its own error while last_status stays 0, since every transfer worked.
  EXPECT_EQ(nv4817_set_config_2_limit_comparator(h, 1, 2), NV4817_ERR_LIMITS_NOT_ACK);
  EXPECT_EQ(last_status, 0);
  // Three limit commands plus the acknowledge query, so the refusal comes only after the query's
  // answer.
  EXPECT_EQ(sent().size(), 4u);
  EXPECT_EQ(nv4817_set_config_2_limit_comparator(h, 1, 2), 0);
  // An answer without a number confirms nothing.
  EXPECT_EQ(nv4817_set_config_4_limit_comparator(h, 1, 2, 3, 4), NV4817_ERR_LIMITS_NOT_ACK);
  EXPECT_EQ(nv4817_set_config_4_limit_comparator(h, 1, 2, 3, 4), 0);
}

// Each row makes one transfer fail. The call must return that failure's status, store it in
// last_status and send nothing after it.
TEST_P(AreaCommands, AFailedTransferEndsTheOperationWithItsStatus) {
  const struct {
    const char* what;
    std::function<int(int)> call;
    // The record must then hold exactly this many messages. For example, the four-limit row fails
    // on its sixth message, the acknowledge query.
    int failing;  // this message fails; none after it
  } cases[] = {
      {"meas", [](int h) { return nv4817_set_config_meas(h, 0, 1, 0, 0, 0, 0, 0); }, 3},
      {"range", [](int h) { return nv4817_set_config_range(h, 2); }, 1},
      {"display mode query", [](int h) { return nv4817_set_config_display_mode(h, 0, 0, 0); }, 1},
      {"2 limits", [](int h) { return nv4817_set_config_2_limit_comparator(h, 1, 2); }, 2},
      {"4 limits ack", [](int h) { return nv4817_set_config_4_limit_comparator(h, 1, 2, 3, 4); },
       6},
      {"filter", [](int h) { return nv4817_set_datalogger_filter(h, 0, 4, 2, 1, 2, 3, 0); }, 1},
      {"date", [](int h) { return nv4817_system_date_time(h, 1, 2, 3, 4, 5, 2000); }, 2},
      {"access",
       [](int h) {
         return nv4817_set_config_device_access(h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0);
       },
       7},
  };
  // Replies are queued so that every query before the failing message succeeds.
  answer("SENSE:FRES:RANG:MAN?", {"2OHM"});
  answer("CALC:LIM:ACKNOWLEDGE?", {"1"});
  for (const auto& c : cases) {
    clear_sent();
    fail_message(c.failing);
    // The row's status comes from the failed transfer, not from a parameter check.
    EXPECT_EQ(c.call(h), failure_status()) << c.what;
    EXPECT_EQ(last_status, failure_status()) << c.what;
    // Counts the messages up to and including the failing one. "access" stops after 7 of its 19
    // commands, and "display mode query" stops at the range query, which comes first.
    EXPECT_EQ(sent().size(), static_cast<size_t>(c.failing)) << c.what;
  }
}

// Every test in the suite runs once for the GPIB transport and once for RS232, and transport_name
// gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Transports, AreaCommands, ::testing::Values(NV4817_GPIB, NV4817_RS232),
                         area_test::transport_name);

}  // namespace
