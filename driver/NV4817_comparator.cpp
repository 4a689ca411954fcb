// Comparator (two or four limits, class counters) and envelope monitoring.
#include <cctype>
#include <string_view>

#include "NV4817.h"
#include "nv4817_area_support.h"

namespace {

// The envelope commands turn monitoring on or off, ask its state, fetch its report and clear it;
// each is used by exactly one function below.
const char kEnvelopeState[] = "SENS:ENV:STAT %i";
const char kAskEnvelopeState[] = "SENS:ENV:STAT?";
const char kAskEnvelopeReport[] = "SENS:ENV:REP:DATA?";
const char kEnvelopeClear[] = "SENS:ENV:CLE";

const char kComparatorState[] = "CALC:LIM:STAT %i";
const char kComparatorRelative[] = "CALC:LIM:REL %i";
const char kAskComparatorState[] = "CALC:LIM:STAT?";
const char kAskComparatorRelative[] = "CALC:LIM:REL?";
const char kAskFaultMode[] = "calc:lim:faul?";
const char kNoFaultMode[] = "NONE";

const char kTwoLimits[] = "CALC:LIM:COUN 2";
const char kLowerLimit[] = "CALC:LIM:LOW %f";
const char kUpperLimit[] = "CALC:LIM:UPP %f";
const char kAskLowerLimit[] = "CALC:LIM:LOW?";
const char kAskUpperLimit[] = "CALC:LIM:UPP?";
const char kFourLimits[] = "CALC:LIM:COUN 4";
// Index i pairs with limit gw(i+1), both here and in kAskLimits, so the set and get loops over
// four limits line up entry by entry.
const char* const kLimits[] = {"CALC:LIM:GW1 %f", "CALC:LIM:GW2 %f", "CALC:LIM:GW3 %f",
                               "CALC:LIM:GW4 %f"};
const char* const kAskLimits[] = {"CALC:LIM:GW1?", "CALC:LIM:GW2?", "CALC:LIM:GW3?",
                                  "CALC:LIM:GW4?"};
const char kAskAcknowledge[] = "CALC:LIM:ACKNOWLEDGE?";

const char kAskReport[] = "CALC:LIM:REP?";
const char kComparatorClear[] = "CALC:LIM:CLE";

using namespace nv4817_area;

// The meter confirms new limits; 0 means it has rejected them.
int acknowledge_limits(int instr_id) {
  char answer[NV4817_BUFFER_SIZE];
  // A failed transfer returns its own status, so callers can tell a transport error apart from the
  // meter's rejection, NV4817_ERR_LIMITS_NOT_ACK.
  const int status = query(instr_id, answer, kAskAcknowledge);
  if (status) return status;
  int acknowledged = 0;  // an answer without a number confirms nothing
  nv4817_leading_int(answer, &acknowledged);
  // last_status stays 0: the transfer itself went well.
  return acknowledged == 0 ? NV4817_ERR_LIMITS_NOT_ACK : 0;
}

// Reads one limit answer into *out through convert_string_to_value; on a failed query *out is not
// touched and the query status is returned.
int query_resistance(int instr_id, const char* query_text, double* out) {
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, query_text);
  if (status) return status;
  *out = convert_string_to_value(answer);
  return 0;
}

// The count that ends a report item such as "PASS 12" or "LOW3".
void item_count(std::string_view item, int* out) {
  // Trailing blanks go first, so "PASS 12 " still ends in digits.
  while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
    item.remove_suffix(1);
  // Scans back over the trailing digits: for "LOW3", start moves from 4 to 3 and the count read is
  // "3"; for "PASS 12", from 7 to 5, giving 12.
  size_t start = item.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(item[start - 1]))) --start;
  // An item with no trailing digit leaves the caller's count unchanged.
  if (start == item.size()) return;
  leading_int(item.substr(start), out);
}

int read_report(int instr_id, std::span<int* const> counts) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskReport);
  if (status) return status;
  // One more field than there are counts gives any further text a field of its own. Since
  // item_count reads the digits at an item's end, that text then cannot replace the last count.
  const auto items = split(answer, ',', static_cast<int>(counts.size()) + 1);
  // Counts with no matching item keep their old value.
  for (size_t i = 0; i < counts.size() && i < items.size(); ++i) item_count(items[i], counts[i]);
  return 0;
}

}  // namespace

int nv4817_set_envelope_state(int instr_id, int state) {
  if (begin(instr_id)) return last_status;
  // The state is tested before anything is sent; a bad value sends nothing.
  if (nv4817_invalid_integer_range(state, 0, 1, -2)) return last_status;
  return send(instr_id, kEnvelopeState, {state});
}

int nv4817_get_envelope_state(int instr_id, int* state) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskEnvelopeState);
  if (status) return status;
  nv4817_leading_int(answer, state);
  return 0;
}

int nv4817_envelope_read_report(int instr_id, char* report_text1, char* report_text2,
                                char* report_text3) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskEnvelopeReport);
  if (status) return status;
  const auto fields = split(answer, ',', 3);  // the third keeps any further commas
  char* const outputs[] = {report_text1, report_text2, report_text3};
  // Missing fields are copied as empty views, so all three outputs are always filled, each limited
  // to NV4817_REPORT_SIZE.
  for (size_t i = 0; i < 3; ++i)
    copy_field(i < fields.size() ? fields[i] : std::string_view(), outputs[i], NV4817_REPORT_SIZE);
  return 0;
}

int nv4817_envelope_clear(int instr_id) {
  if (begin(instr_id)) return last_status;
  return send(instr_id, kEnvelopeClear);
}

int nv4817_set_config_comparator_mode(int instr_id, int state, int relative, int fault_mode) {
  if (begin(instr_id)) return last_status;
  // All three values are tested before the first send, so one bad value leaves the meter
  // untouched.
  if (nv4817_invalid_integer_range(state, 0, 1, -2) ||
      nv4817_invalid_integer_range(relative, 0, 1, -3) ||
      nv4817_invalid_integer_range(fault_mode, 0, 1, -4))
    return last_status;
  int status;
  // The sends stop at the first failure, and the commands already sent stay in effect on the
  // meter.
  if ((status = send(instr_id, kComparatorState, {state})) ||
      (status = send(instr_id, kComparatorRelative, {relative})) ||
      (status = send(instr_id, fault_mode_commands[fault_mode])))
    return status;
  return 0;
}

int nv4817_get_config_comparator_mode(int instr_id, int* state, int* relative, int* fault_mode) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int status;
  // The three answers are read in order; a failed query returns at once, and the outputs read
  // before it keep their new values.
  if ((status = query(instr_id, answer, kAskComparatorState))) return status;
  nv4817_leading_int(answer, state);
  if ((status = query(instr_id, answer, kAskComparatorRelative))) return status;
  nv4817_leading_int(answer, relative);
  // Only the answer NONE gives fault mode 0; any other answer reads as 1.
  if ((status = query(instr_id, answer, kAskFaultMode))) return status;
  *fault_mode = same_word(answer, kNoFaultMode) ? 0 : 1;
  return 0;
}

int nv4817_set_config_2_limit_comparator(int instr_id, double lower, double upper) {
  if (begin(instr_id)) return last_status;
  int status;
  // The limit count is set to two before the limits are written. A failed send returns before the
  // acknowledgement is asked.
  if ((status = send(instr_id, kTwoLimits)) || (status = send(instr_id, kLowerLimit, {lower})) ||
      (status = send(instr_id, kUpperLimit, {upper})))
    return status;
  return acknowledge_limits(instr_id);
}

int nv4817_get_config_2_limit_comparator(int instr_id, double* lower, double* upper) {
  if (begin(instr_id)) return last_status;
  int status;
  if ((status = query_resistance(instr_id, kAskLowerLimit, lower)) ||
      (status = query_resistance(instr_id, kAskUpperLimit, upper)))
    return status;
  return 0;
}

int nv4817_set_config_4_limit_comparator(int instr_id, double gw1, double gw2, double gw3,
                                         double gw4) {
  if (begin(instr_id)) return last_status;
  const double limits[] = {gw1, gw2, gw3, gw4};
  int status;
  // The count of four goes first, then GW1 to GW4 in order; a failure partway leaves the earlier
  // limits written and skips the acknowledgement.
  if ((status = send(instr_id, kFourLimits))) return status;
  for (int i = 0; i < 4; ++i)
    if ((status = send(instr_id, kLimits[i], {limits[i]}))) return status;
  return acknowledge_limits(instr_id);
}

int nv4817_get_config_4_limit_comparator(int instr_id, double* gw1, double* gw2, double* gw3,
                                         double* gw4) {
  if (begin(instr_id)) return last_status;
  double* const limits[] = {gw1, gw2, gw3, gw4};
  for (int i = 0; i < 4; ++i) {
    // A failed query stops the loop; the limits read before it keep their values.
    const int status = query_resistance(instr_id, kAskLimits[i], limits[i]);
    if (status) return status;
  }
  return 0;
}

// The two-limit report fills three counters, the four-limit one five; both share read_report.
int nv4817_comparator_2_limit_report(int instr_id, int* count1, int* count2, int* count3) {
  int* const counts[] = {count1, count2, count3};
  return read_report(instr_id, counts);
}

int nv4817_comparator_4_limit_report(int instr_id, int* count1, int* count2, int* count3,
                                     int* count4, int* count5) {
  int* const counts[] = {count1, count2, count3, count4, count5};
  return read_report(instr_id, counts);
}

int nv4817_comparator_clear(int instr_id) {
  if (begin(instr_id)) return last_status;
  return send(instr_id, kComparatorClear);
}
