// Command tables: the meter's fixed command texts by index, and the
// decoders of its range and resistance texts.
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <strings.h>

#include "NV4817.h"

// Range texts for range numbers 1 to 7; index 0 stands for auto range and is never matched by
// get_range_number.
const char* const nv4817_range_texts[8] = {"",       "200MOHM", "2OHM",   "20OHM",
                                           "200OHM", "2KOHM",   "20KOHM", "200KOHM"};

// These tables hold null pointers until nv4817_fill_command_tables runs, which nv4817_setup_arrays
// does on every call.
const char* average_type_commands[2];
const char* load_commands[2];
const char* continuous_commands[2];
const char* voltage_limit_commands[2];
const char* sequence_commands[4];
const char* speed_commands[4];
// Index 0 turns auto range on, and indexes 1 to 7 set the manual range of the same number.
const char* range_commands[8];
// Index 0 stays null here and in range_high_commands, since a lower or upper limit has no auto
// entry.
const char* range_low_commands[8];
const char* range_high_commands[8];
const char* display_mode_commands[3];
const char* resolution_commands[2];
const char* fault_mode_commands[2];
const char* sensor_commands[4];
const char* cal_state_commands[2];
// Index n - 1 holds range number n, so 200MOHM (range 1) sits at index 0.
const char* cal_range_commands[7];
const char* cal_20mv_commands[2];
const char* cal_voltage_commands[2];
const char* cal_pt100_commands[2];

namespace {

// The range-bearing texts, written out so every byte is visible.
const char* const kRangeManual[8] = {":SENSE:FRES:RANG:AUTO ON",
                                     ":SENSE:FRES:RANG:MAN 200MOHM",
                                     ":SENSE:FRES:RANG:MAN 2OHM",
                                     ":SENSE:FRES:RANG:MAN 20OHM",
                                     ":SENSE:FRES:RANG:MAN 200OHM",
                                     ":SENSE:FRES:RANG:MAN 2KOHM",
                                     ":SENSE:FRES:RANG:MAN 20KOHM",
                                     ":SENSE:FRES:RANG:MAN 200KOHM"};
const char* const kRangeLow[8] = {nullptr,
                                  ":SENSE:FRES:RANG:LOW 200MOHM",
                                  ":SENSE:FRES:RANG:LOW 2OHM",
                                  ":SENSE:FRES:RANG:LOW 20OHM",
                                  ":SENSE:FRES:RANG:LOW 200OHM",
                                  ":SENSE:FRES:RANG:LOW 2KOHM",
                                  ":SENSE:FRES:RANG:LOW 20KOHM",
                                  ":SENSE:FRES:RANG:LOW 200KOHM"};
const char* const kRangeHigh[8] = {nullptr,
                                   ":SENSE:FRES:RANG:UPP 200MOHM",
                                   ":SENSE:FRES:RANG:UPP 2OHM",
                                   ":SENSE:FRES:RANG:UPP 20OHM",
                                   ":SENSE:FRES:RANG:UPP 200OHM",
                                   ":SENSE:FRES:RANG:UPP 2KOHM",
                                   ":SENSE:FRES:RANG:UPP 20KOHM",
                                   ":SENSE:FRES:RANG:UPP 200KOHM"};
const char* const kCalRange[7] = {"CAL:FRES 200MOHM", "CAL:FRES 2OHM",   "CAL:FRES 20OHM",
                                  "CAL:FRES 200OHM",  "CAL:FRES 2KOHM",  "CAL:FRES 20KOHM",
                                  "CAL:FRES 200KOHM"};

// Writes as many entries as texts are given; the list must not exceed N, and a shorter list leaves
// the remaining entries as they were.
template <size_t N>
void fill(const char* (&table)[N], std::initializer_list<const char*> texts) {
  size_t i = 0;
  for (const char* t : texts) table[i++] = t;
}

// The array overload requires the source to have exactly N entries, which the type enforces.
template <size_t N>
void fill(const char* (&table)[N], const char* const (&texts)[N]) {
  for (size_t i = 0; i < N; ++i) table[i] = texts[i];
}

// Position of `word` in `text` ignoring letter case, or -1.
long find_no_case(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, word, n) == 0) return p - text;
  return -1;
}

}  // namespace

// Refills the same pointers on each call, so repeated setup is harmless.
void nv4817_fill_command_tables() {
  fill(average_type_commands, {"SENSE:AVER:TCON MOV", "SENSE:AVER:TCON REP"});
  fill(load_commands, {"sens:fres:load real", "sens:fres:load comp"});
  fill(continuous_commands, {"init:cont off", "init:cont on"});
  fill(voltage_limit_commands, {"sour:volt:lim:stat off", "sour:volt:lim:stat on"});
  fill(sequence_commands, {"sens:fres:mode refc", "sens:fres:mode nonc", "sens:fres:mode onec",
                           "sens:fres:mode stan"});
  fill(speed_commands, {"sens:fres:nplc min", "sens:fres:nplc med", "sens:fres:nplc max",
                        "sens:fres:nplc stan"});
  fill(range_commands, kRangeManual);
  fill(range_low_commands, kRangeLow);
  fill(range_high_commands, kRangeHigh);
  fill(display_mode_commands, {"calc:math:expr OHM", "calc:math:expr DELT", "calc:math:expr LIM"});
  fill(resolution_commands, {"sens:fres:res 0.0005", "sens:fres:res 0.00005"});
  fill(fault_mode_commands, {"calc:lim:faul none", "calc:lim:faul upp"});
  fill(sensor_commands, {"sens:tcom MAN", "sens:tcom PT100", "sens:tcom UINP", "sens:tcom IINP"});
  fill(cal_state_commands, {"CAL:STAT OFF", "CAL:STAT ON"});
  fill(cal_range_commands, kCalRange);
  fill(cal_20mv_commands, {"CAL:20MV:LOW", "CAL:20MV:HIGH"});
  fill(cal_voltage_commands, {"CAL:VOLT:LOW", "CAL:VOLT:HIGH"});
  fill(cal_pt100_commands, {"CAL:PT100:LOW", "CAL:PT100:HIGH"});
}

// Matching ignores letter case: "2kohm" gives 5, while a null, empty or unknown text gives 0.
int get_range_number(const char* text) {
  if (!text) return 0;
  for (int n = 1; n <= 7; ++n)
    if (strcasecmp(text, nv4817_range_texts[n]) == 0) return n;
  return 0;
}

double convert_string_to_value(const char* text) {
  if (!text) return 0.0;
  const double number = nv4817_atof(text);
  // MOHM is tested before KOHM, and only a match after position 0 counts; "200MOHM" gives the
  // parsed number divided by 1000, "20KOHM" multiplied by 1000, and "20OHM" is returned unchanged.
  if (find_no_case(text, "MOHM") > 0) return number / 1000.0;
  if (find_no_case(text, "KOHM") > 0) return number * 1000.0;
  return number;
}
