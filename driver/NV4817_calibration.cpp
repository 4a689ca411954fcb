// Calibration of the meter: ranges, 20 mV and voltage measurement, current
// source and PT100 input. One command each; reals go out unchecked.
#include "NV4817.h"
#include "nv4817_area_support.h"

namespace {

const char kRangeValue[] = "%s,%f";  // the range command, a comma and the value
const char k20mVInit[] = "CAL:20MV:INIT";
const char k20mV[] = "CAL:20MV %f,%f,%f";
const char kVoltageInit[] = "CAL:VOLT:INIT";
const char kVoltage[] = "CAL:VOLT %f,%f";
const char kCurrent[] = "CAL:CURR %f";
const char kPt100Level[] = "%s %f";  // the level command, a blank and the value
const char kPt100[] = "CAL:PT100";
const char kAskBusy[] = "STAT:OPER:COND?";
constexpr int kCalibrating = 1;  // operation condition bit 0

using namespace nv4817_area;

// One command chosen from a two-entry table by a 0/1 index.
int send_choice(int instr_id, int index, const char* const* table) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_integer_range(index, 0, 1, -2)) return last_status;
  return send(instr_id, table[index]);
}

int send_plain(int instr_id, const char* pattern, std::initializer_list<Arg> args = {}) {
  if (begin(instr_id)) return last_status;
  return send(instr_id, pattern, args);
}

}  // namespace

int nv4817_cal_state(int instr_id, int state) {
  return send_choice(instr_id, state, cal_state_commands);
}

int nv4817_cal_fres(int instr_id, int cal_range, double value) {
  if (begin(instr_id)) return last_status;
  // 0..6 stand for the range numbers 1..7.
  if (nv4817_invalid_integer_range(cal_range, 0, 6, -2)) return last_status;
  return send(instr_id, kRangeValue, {cal_range_commands[cal_range], value});
}

int nv4817_cal_20mV_mode(int instr_id, int level) {
  return send_choice(instr_id, level, cal_20mv_commands);
}

int nv4817_cal_20mV_init(int instr_id) { return send_plain(instr_id, k20mVInit); }

int nv4817_cal_20mV(int instr_id, double value1, double value2, double value3) {
  return send_plain(instr_id, k20mV, {value1, value2, value3});
}

int nv4817_cal_voltage_mode(int instr_id, int level) {
  return send_choice(instr_id, level, cal_voltage_commands);
}

int nv4817_cal_voltage_init(int instr_id) { return send_plain(instr_id, kVoltageInit); }

int nv4817_cal_voltage(int instr_id, double value1, double value2) {
  return send_plain(instr_id, kVoltage, {value1, value2});
}

int nv4817_cal_current(int instr_id, double value) {
  return send_plain(instr_id, kCurrent, {value});
}

int nv4817_cal_pt100_mode(int instr_id, int level, double value) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_integer_range(level, 0, 1, -2)) return last_status;
  return send(instr_id, kPt100Level, {cal_pt100_commands[level], value});
}

int nv4817_cal_pt100(int instr_id) { return send_plain(instr_id, kPt100); }

int nv4817_get_cal_status(int instr_id, int* busy) {
  last_status = 0;  // no handle test: a bad handle fails in the transport
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskBusy);
  if (status) return status;
  int condition = 0;
  if (nv4817_leading_int(answer, &condition)) *busy = (condition & kCalibrating) ? 1 : 0;
  return 0;
}
