// Keyboard access locks, the meter's printer, its settings memories, its
// display, register outputs and inputs, clock and keyboard lock.
#include <span>

#include "NV4817.h"
#include "nv4817_area_support.h"

namespace {

// One access flag per parameter of the access set and get calls.
constexpr int kAccessFlags = 19;

// One access flag: its command and query, the position of its parameter
// (0 = meas .. 18 = manr) and the status when it is not 0 or 1. Listed in the
// order they go out; the tests run in the order of the status codes.
struct AccessFlag {
  // printf-style text with one %d taking the flag.
  const char* command;
  const char* query;
  // Index into the flag array, which follows the parameter order of the access calls.
  int parameter;
  // Status recorded when this flag is not 0 or 1.
  int status;
};
// Sending order differs from parameter order: cont is parameter 4 but goes out seventh with status
// -8, while mem (5) has -7 and comm (6) has -6.
const AccessFlag kAccess[kAccessFlags] = {
    {"acc:meas %d", "acc:meas?", 0, -2},
    {"acc:expr %d", "acc:expr?", 1, -3},
    {"acc:prin %d", "acc:prin?", 2, -4},
    {"acc:comp %d", "acc:comp?", 3, -5},
    {"acc:mem %d", "acc:mem?", 5, -7},
    {"acc:comm %d", "acc:comm?", 6, -6},
    {"acc:cont %d", "acc:cont?", 4, -8},
    {"acc:stat %d", "acc:stat?", 7, -9},
    {"acc:reg %d", "acc:reg?", 8, -10},
    {"acc:cal %d", "acc:cal?", 11, -11},
    {"acc:dat %d", "acc:dat?", 10, -12},
    {"acc:scal %d", "acc:scal?", 9, -13},
    {"acc:date %d", "acc:date?", 12, -14},
    {"acc:fast %d", "acc:fast?", 13, -15},
    {"acc:lim:conf %d", "acc:lim:conf?", 14, -16},
    {"acc:lim:eval %d", "acc:lim:eval?", 15, -17},
    {"acc:env:conf %d", "acc:env:conf?", 16, -18},
    {"acc:env:eval %d", "acc:env:eval?", 17, -19},
    {"acc:manr %d", "acc:manr?", 18, -20},
};

// HCOP starts a print when the state is 1; HCOP:ABORT stops it when the state is 0.
const char kPrintStart[] = "HCOP";
const char kPrintAbort[] = "HCOP:ABORT";
// Resets the meter's print counter.
const char kPrintCounterReset[] = "HCOP:NUM:RES";
// The five print items in parameter order: command and query.
const char* const kPrintItems[] = {"HCOP:ITEM:TEMP:STAT %d", "HCOP:ITEM:NUM:STAT %d",
                                   "HCOP:ITEM:LAB:STAT %d", "HCOP:ITEM:TIME:STAT %d",
                                   "HCOP:ITEM:DATE:STAT %d"};
// Queries in the same order as kPrintItems, so index i fills the i-th item output.
const char* const kAskPrintItems[] = {"HCOP:ITEM:TEMP:STAT?", "HCOP:ITEM:NUM:STAT?",
                                      "HCOP:ITEM:LAB:STAT?", "HCOP:ITEM:TIME:STAT?",
                                      "HCOP:ITEM:DATE:STAT?"};
const char kPrintHeader[] = "HCOP:HEAD %d";
const char kAskPrintHeader[] = "HCOP:HEAD?";
const char kPrintLabel[] = "HCOP:ITEM:LAB:TEXT %s";
const char kAskPrintLabel[] = "HCOP:ITEM:LAB:TEXT?";
// Hours, minutes and seconds of the print interval, in that order.
const char kPrintInterval[] = "HCOP:TDST %d[w2p0],%d[w2p0],%d[w2p0]";
const char kAskPrintInterval[] = "HCOP:TDST?";

// *SAV and *RCL take the memory number 0 to kLastMemory.
const char kSaveMemory[] = "*SAV %i";
const char kRecallMemory[] = "*RCL %i";
// Label first, memory number second, matching the argument order of the set call.
const char kMemoryLabel[] = "mem:stat:def %s,%d";
const char kAskMemoryLabel[] = "mem:stat:name? %d";
constexpr int kLastMemory = 32;

// Eight display flags in parameter order: rang, curr, temp, samp, trig, autom, load, meas.
const char* const kDisplayOptions[] = {"disp:rang %d", "disp:curr %d", "disp:temp %d",
                                       "disp:samp %d", "disp:trig %d", "disp:auto %d",
                                       "disp:load %d", "disp:meas %d"};
const char* const kAskDisplayOptions[] = {"disp:rang?", "disp:curr?", "disp:temp?", "disp:samp?",
                                          "disp:trig?", "disp:auto?", "disp:load?", "disp:meas?"};
// Contrast is sent as a real between 0.0 and 1.0.
const char kContrast[] = ":DISP:CONT %f";
const char kAskContrast[] = ":DISP:CONT?";

// The three register outputs go out packed into one number.
const char kRegisterOutput[] = "REG:OUTP %d";
const char kAskRegisterInput[] = "reg:inp?";
// Year, month and day, in that order.
const char kDate[] = "syst:date %d,%d[w2p0],%d[w2p0]";
const char kTime[] = "syst:time %d[w2p0],%d[w2p0],%d[w2p0]";
const char kKeyboardLock[] = "syst:kloc %d";
// Any day 1 to 31 is accepted whatever the month; the meter judges the
// calendar date itself.
constexpr int kFirstDay = 1;
constexpr int kLastDay = 31;

using namespace nv4817_area;

// Flags of 0 or 1 tested in order, the first with status `first_status`,
// the next one lower, and so on.
int invalid_flags(std::span<const int> flags, int first_status) {
  // Example: flags {0, 1, 2} with first_status -2 pass the first two and fail the third with
  // status -4.
  for (size_t i = 0; i < flags.size(); ++i)
    if (nv4817_invalid_integer_range(flags[i], 0, 1, first_status - static_cast<int>(i))) return -1;
  return 0;
}

// Each query's leading integer into its output, in order.
int query_ints(int instr_id, std::span<const char* const> queries, std::span<int* const> outputs) {
  // queries and outputs must have the same length; the first failed query ends the loop, and
  // outputs filled before it keep their values.
  char answer[NV4817_BUFFER_SIZE];
  for (size_t i = 0; i < queries.size(); ++i) {
    const int status = query(instr_id, answer, queries[i]);
    if (status) return status;
    nv4817_leading_int(answer, outputs[i]);
  }
  return 0;
}

// Memories 0 to 32; any other number records status -2.
int invalid_memory(int memory) { return nv4817_invalid_integer_range(memory, 0, kLastMemory, -2); }

}  // namespace

// All 19 flags are checked before anything is sent, so a bad flag leaves the meter unchanged.
int nv4817_set_config_device_access(int instr_id, int meas, int expr, int prin, int comp, int cont,
                                    int mem, int comm, int stat, int reg, int scal, int dat,
                                    int cal, int date, int fast, int lim_conf, int lim_eval,
                                    int env_conf, int env_eval, int manr) {
  if (begin(instr_id)) return last_status;
  const int flags[kAccessFlags] = {meas,     expr,     prin,     comp,     cont, mem,  comm,
                                   stat,     reg,      scal,     dat,      cal,  date, fast,
                                   lim_conf, lim_eval, env_conf, env_eval, manr};
  // Tests run by status code (-2 first), not in parameter or sending order.
  for (int status = -2; status >= -20; --status)
    for (const AccessFlag& a : kAccess)
      if (a.status == status && nv4817_invalid_integer_range(flags[a.parameter], 0, 1, status))
        return last_status;
  // Sent in table order; a failed send stops the loop, and flags sent before it stay set on the
  // meter.
  for (const AccessFlag& a : kAccess) {
    const int status = send(instr_id, a.command, {flags[a.parameter]});
    if (status) return status;
  }
  return 0;
}

// Queries run in table order, and each answer goes to the output named by the row's parameter.
int nv4817_get_config_device_access(int instr_id, int* meas, int* expr, int* prin, int* comp,
                                    int* cont, int* mem, int* comm, int* stat, int* reg, int* scal,
                                    int* dat, int* cal, int* date, int* fast, int* lim_conf,
                                    int* lim_eval, int* env_conf, int* env_eval, int* manr) {
  if (begin(instr_id)) return last_status;
  int* const outputs[kAccessFlags] = {meas,     expr,     prin,     comp,     cont, mem,  comm,
                                      stat,     reg,      scal,     dat,      cal,  date, fast,
                                      lim_conf, lim_eval, env_conf, env_eval, manr};
  char answer[NV4817_BUFFER_SIZE];
  for (const AccessFlag& a : kAccess) {
    const int status = query(instr_id, answer, a.query);
    if (status) return status;
    nv4817_leading_int(answer, outputs[a.parameter]);
  }
  return 0;
}

// State 1 starts a print, 0 aborts it, and anything else records -2 without sending.
int nv4817_set_config_printer_state(int instr_id, int state) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_integer_range(state, 0, 1, -2)) return last_status;
  return send(instr_id, state == 1 ? kPrintStart : kPrintAbort);
}

int nv4817_printer_counter_reset(int instr_id) {
  if (begin(instr_id)) return last_status;
  return send(instr_id, kPrintCounterReset);
}

// Statuses: the five items -2 to -6, header interval -7, label -8, hours -9, minutes -10, seconds
// -11; every check runs before the first send.
int nv4817_set_config_printer_mode(int instr_id, int item_temperature, int item_number,
                                   int item_label, int item_time, int item_date,
                                   int header_interval, char* label_text, int interval_hours,
                                   int interval_minutes, int interval_seconds) {
  if (begin(instr_id)) return last_status;
  const int items[] = {item_temperature, item_number, item_label, item_time, item_date};
  if (invalid_flags(items, -2) || nv4817_invalid_integer_range(header_interval, 1, 1000, -7) ||
      invalid_text_length(label_text, NV4817_LABEL_MAX, -8) ||
      nv4817_invalid_integer_range(interval_hours, 0, 99, -9) ||
      nv4817_invalid_integer_range(interval_minutes, 0, 59, -10) ||
      nv4817_invalid_integer_range(interval_seconds, 0, 59, -11))
    return last_status;
  int status;
  for (int i = 0; i < 5; ++i)
    if ((status = send(instr_id, kPrintItems[i], {items[i]}))) return status;
  if ((status = send(instr_id, kPrintHeader, {header_interval}))) return status;
  // label_text is passed itself, so the caller's buffer is changed before it is sent.
  replace_blanks(label_text);
  if ((status = send(instr_id, kPrintLabel, {label_text}))) return status;
  return send(instr_id, kPrintInterval, {interval_hours, interval_minutes, interval_seconds});
}

int nv4817_get_config_printer_mode(int instr_id, int* item_temperature, int* item_number,
                                   int* item_label, int* item_time, int* item_date,
                                   int* header_interval, char* label_text, int* interval_hours,
                                   int* interval_minutes, int* interval_seconds) {
  if (begin(instr_id)) return last_status;
  int* const items[] = {item_temperature, item_number, item_label, item_time, item_date};
  int status;
  if ((status = query_ints(instr_id, kAskPrintItems, items))) return status;
  char answer[NV4817_BUFFER_SIZE];
  if ((status = query(instr_id, answer, kAskPrintHeader))) return status;
  nv4817_leading_int(answer, header_interval);
  if ((status = query(instr_id, answer, kAskPrintLabel))) return status;
  first_word(answer, label_text, NV4817_PRINT_LABEL_SIZE);
  if ((status = query(instr_id, answer, kAskPrintInterval))) return status;
  // At most three fields; when the answer has fewer, the remaining interval outputs keep their
  // values.
  const auto fields = split(answer, ',', 3);
  int* const interval[] = {interval_hours, interval_minutes, interval_seconds};
  for (size_t i = 0; i < fields.size(); ++i) leading_int(fields[i], interval[i]);
  return 0;
}

// Stores the current settings in the given memory with *SAV.
int nv4817_set_config_memory(int instr_id, int memory) {
  if (begin(instr_id)) return last_status;
  if (invalid_memory(memory)) return last_status;
  return send(instr_id, kSaveMemory, {memory});
}

// Despite its name this recalls memory `memory` with *RCL and returns no values.
int nv4817_get_config_memory(int instr_id, int memory) {
  if (begin(instr_id)) return last_status;
  if (invalid_memory(memory)) return last_status;
  return send(instr_id, kRecallMemory, {memory});
}

// The memory number must pass (-2) before the label length is checked (-3).
int nv4817_set_config_memory_label(int instr_id, int memory, char* label) {
  if (begin(instr_id)) return last_status;
  if (invalid_memory(memory) || invalid_text_length(label, NV4817_LABEL_MAX, -3))
    return last_status;
  replace_blanks(label);
  return send(instr_id, kMemoryLabel, {label, memory});
}

int nv4817_get_config_memory_label(int instr_id, int memory, char* label) {
  if (begin(instr_id)) return last_status;
  if (invalid_memory(memory)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskMemoryLabel, {memory});
  if (status) return status;
  // At most NV4817_NAME_SIZE bytes of the answer's first word reach the label.
  first_word(answer, label, NV4817_NAME_SIZE);
  return 0;
}

// Flag statuses run -2 for rang through -9 for meas.
int nv4817_set_config_display_options(int instr_id, int rang, int curr, int temp, int samp,
                                      int trig, int autom, int load, int meas) {
  if (begin(instr_id)) return last_status;
  const int flags[] = {rang, curr, temp, samp, trig, autom, load, meas};
  if (invalid_flags(flags, -2)) return last_status;
  for (int i = 0; i < 8; ++i) {
    const int status = send(instr_id, kDisplayOptions[i], {flags[i]});
    if (status) return status;
  }
  return 0;
}

int nv4817_get_config_display_options(int instr_id, int* rang, int* curr, int* temp, int* samp,
                                      int* trig, int* autom, int* load, int* meas) {
  if (begin(instr_id)) return last_status;
  int* const outputs[] = {rang, curr, temp, samp, trig, autom, load, meas};
  return query_ints(instr_id, kAskDisplayOptions, outputs);
}

// NaN or a value outside 0.0..1.0 records -2.
int nv4817_set_config_display_contrast(int instr_id, double contrast) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_real_range(contrast, 0.0, 1.0, -2)) return last_status;
  return send(instr_id, kContrast, {contrast});
}

int nv4817_get_config_display_contrast(int instr_id, double* contrast) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskContrast);
  if (status) return status;
  leading_real(answer, contrast);
  return 0;
}

int nv4817_system_set_register(int instr_id, int output1, int output2, int output3) {
  if (begin(instr_id)) return last_status;
  const int outputs[] = {output1, output2, output3};
  if (invalid_flags(outputs, -2)) return last_status;
  // Example: outputs 1, 0, 1 give 4 + 0 + 1 = 5.
  return send(instr_id, kRegisterOutput, {4 * output1 + 2 * output2 + output3});
}

int nv4817_system_get_register(int instr_id, int* input1, int* input2, int* input3, int* input4) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskRegisterInput);
  if (status) return status;
  int bits = 0;
  // An answer without a leading integer leaves the four outputs as they were and still returns 0.
  if (!nv4817_leading_int(answer, &bits)) return 0;
  // Input 1 is the highest of the four bits.
  int* const inputs[] = {input1, input2, input3, input4};
  // Example: bits 10 (binary 1010) gives input1 = 1, input2 = 0, input3 = 1, input4 = 0.
  for (int i = 0; i < 4; ++i) *inputs[i] = (bits >> (3 - i)) & 1;
  return 0;
}

int nv4817_system_date_time(int instr_id, int hour, int minute, int second, int day, int month,
                            int year) {
  if (begin(instr_id)) return last_status;
  // Statuses: hour -2, minute -3, second -4, day -5, month -6, year -7.
  if (nv4817_invalid_integer_range(hour, 0, 23, -2) ||
      nv4817_invalid_integer_range(minute, 0, 59, -3) ||
      nv4817_invalid_integer_range(second, 0, 59, -4) ||
      nv4817_invalid_integer_range(day, kFirstDay, kLastDay, -5) ||
      nv4817_invalid_integer_range(month, 1, 12, -6) ||
      nv4817_invalid_integer_range(year, 1900, 3000, -7))
    return last_status;
  int status;
  // The date goes out before the time; a failed date send stops before the time is sent.
  if ((status = send(instr_id, kDate, {year, month, day}))) return status;
  return send(instr_id, kTime, {hour, minute, second});
}

int nv4817_system_keyboard(int instr_id, int lock) {
  if (begin(instr_id)) return last_status;
  // Lock is 0 or 1 (status -2), sent as the syst:kloc argument.
  if (nv4817_invalid_integer_range(lock, 0, 1, -2)) return last_status;
  return send(instr_id, kKeyboardLock, {lock});
}
