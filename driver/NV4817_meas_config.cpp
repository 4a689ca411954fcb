// Measurement configuration: averaging, load, sequence, speed, ranges and
// the display mode.
#include "NV4817.h"
#include "nv4817_area_support.h"

namespace {

const char kAverageCount[] = "sens:aver:coun %d";
const char kAutoOff[] = "SENSE:FRES:RANG:AUTO OFF";
const char kReference[] = "sens:fres:ref  %f";  // two blanks, as the meter takes it

const char kAskAverageType[] = "SENSE:AVER:TCON?";
const char kAskAverageCount[] = "sens:aver:coun? ";  // the trailing blank is part of it
const char kAskLoad[] = "sens:fres:load?";
const char kAskContinuous[] = "init:cont?";
const char kAskVoltageLimit[] = "sour:volt:lim:stat?";
const char kAskSequence[] = "sens:fres:mode?";
const char kAskSpeed[] = "sens:fres:nplc?";
const char kAskAuto[] = "SENSE:FRES:RANG:AUTO?";
const char kAskManual[] = "SENSE:FRES:RANG:MAN?";
const char kAskLow[] = "SENSE:FRES:RANG:LOW?";
const char kAskHigh[] = "SENSE:FRES:RANG:UPP?";
const char kAskDisplayMode[] = "calc:math:expr?";
const char kAskReference[] = "sens:fres:ref?";
const char kAskResolution[] = "sens:fres:res?";

// Answers as the meter writes them, by index.
const char kMovingAverage[] = "MOV";
const char kRealLoad[] = "REAL";
// Only this exact answer gives resolution 0; any other answer gives 1.
const char kFineResolution[] = "0.0005";
// The position of the matched word is the index. The answer onec gives sequence 2, and med gives
// speed 1.
const char* const kSequenceAnswers[] = {"refc", "nonc", "onec", "stan"};
const char* const kSpeedAnswers[] = {"min", "med", "max", "stan"};
// The meter answers the long words while the commands send "DELT" and "LIM".
const char* const kDisplayModeAnswers[] = {"OHM", "DELTA", "LIMIT"};

using namespace nv4817_area;

// Range number of the first word of an answer.
int range_of_answer(const char* answer) {
  // Only the first word reaches get_range_number, so text after it does not affect the range
  // number.
  char word[NV4817_BUFFER_SIZE];
  first_word(answer, word, sizeof word);
  return get_range_number(word);
}

}  // namespace

int nv4817_set_config_meas(int instr_id, int average_type, int average_count, int inductive,
                           int continuous, int voltage_limit, int sequence, int speed) {
  if (begin(instr_id)) return last_status;
  // All seven values are tested before any command is sent.
  if (nv4817_invalid_integer_range(average_type, 0, 1, -2) ||
      nv4817_invalid_integer_range(average_count, 0, 100, -3) ||
      nv4817_invalid_integer_range(inductive, 0, 1, -4) ||
      nv4817_invalid_integer_range(continuous, 0, 1, -5) ||
      nv4817_invalid_integer_range(voltage_limit, 0, 1, -6) ||
      nv4817_invalid_integer_range(sequence, 0, 3, -7) ||
      nv4817_invalid_integer_range(speed, 0, 3, -8))
    return last_status;
  int status;
  // The load command goes after the voltage limit, not in parameter order. The sends stop at the
  // first failure, and the earlier commands stay in effect.
  if ((status = send(instr_id, average_type_commands[average_type])) ||
      (status = send(instr_id, kAverageCount, {average_count})) ||
      (status = send(instr_id, continuous_commands[continuous])) ||
      (status = send(instr_id, voltage_limit_commands[voltage_limit])) ||
      (status = send(instr_id, load_commands[inductive])) ||
      (status = send(instr_id, sequence_commands[sequence])) ||
      (status = send(instr_id, speed_commands[speed])))
    return status;
  return 0;
}

int nv4817_get_config_meas(int instr_id, int* average_type, int* average_count, int* inductive,
                           int* continuous, int* voltage_limit, int* sequence, int* speed) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int status;
  // The answer MOV gives average type 0 and any other gives 1. The load works the same way, with
  // REAL giving 0.
  if ((status = query(instr_id, answer, kAskAverageType))) return status;
  *average_type = same_word(answer, kMovingAverage) ? 0 : 1;
  if ((status = query(instr_id, answer, kAskAverageCount))) return status;
  nv4817_leading_int(answer, average_count);
  if ((status = query(instr_id, answer, kAskLoad))) return status;
  *inductive = same_word(answer, kRealLoad) ? 0 : 1;
  if ((status = query(instr_id, answer, kAskContinuous))) return status;
  nv4817_leading_int(answer, continuous);
  if ((status = query(instr_id, answer, kAskVoltageLimit))) return status;
  nv4817_leading_int(answer, voltage_limit);
  if ((status = query(instr_id, answer, kAskSequence))) return status;
  // The whole answer goes to set_from_word; one that matches no entry in kSequenceAnswers is left
  // to that function.
  set_from_word(answer, kSequenceAnswers, sequence);
  if ((status = query(instr_id, answer, kAskSpeed))) return status;
  set_from_word(answer, kSpeedAnswers, speed);
  return 0;
}

int nv4817_set_config_range(int instr_id, int range) {
  if (begin(instr_id)) return last_status;
  // Range 0 is automatic ranging, and 1 to 7 are fixed ranges.
  if (nv4817_invalid_integer_range(range, 0, 7, -2)) return last_status;
  int status;
  // A fixed range first turns automatic ranging off. Range 0 sends only its own command.
  if (range != 0 && (status = send(instr_id, kAutoOff))) return status;
  return send(instr_id, range_commands[range]);
}

int nv4817_get_config_range(int instr_id, int* range) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int status;
  if ((status = query(instr_id, answer, kAskAuto))) return status;
  int automatic = 0;
  nv4817_leading_int(answer, &automatic);  // "1,..." counts as 1
  if (automatic == 1) {
    *range = 0;
    return 0;
  }
  // The fixed range is asked only when automatic ranging is not 1.
  if ((status = query(instr_id, answer, kAskManual))) return status;
  *range = range_of_answer(answer);
  return 0;
}

int nv4817_set_config_auto_range(int instr_id, int auto_range_low, int auto_range_high) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_integer_range(auto_range_low, 1, 7, -2) ||
      nv4817_invalid_integer_range(auto_range_high, 1, 7, -3))
    return last_status;
  // The low range must be strictly below the high one: low 3 with high 3 fails with -4 and sends
  // nothing.
  if (auto_range_low >= auto_range_high) return fail(-4);
  int status;
  // The low range is sent before the high one; if it fails, the high one is not sent.
  if ((status = send(instr_id, range_low_commands[auto_range_low]))) return status;
  return send(instr_id, range_high_commands[auto_range_high]);
}

int nv4817_get_config_auto_range(int instr_id, int* auto_range_low, int* auto_range_high) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int status;
  if ((status = query(instr_id, answer, kAskLow))) return status;
  *auto_range_low = range_of_answer(answer);
  if ((status = query(instr_id, answer, kAskHigh))) return status;
  *auto_range_high = range_of_answer(answer);
  return 0;
}

int nv4817_set_config_display_mode(int instr_id, int display_mode, double reference_value,
                                   int resolution) {
  if (begin(instr_id)) return last_status;
  // The reference value has no range test; only the mode and the resolution are checked.
  if (nv4817_invalid_integer_range(display_mode, 0, 2, -2) ||
      nv4817_invalid_integer_range(resolution, 0, 1, -3))
    return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int status;
  // The range is asked first, as the meter's own sequence has it; the answer is not used.
  if ((status = query(instr_id, answer, kAskManual)) ||
      (status = send(instr_id, display_mode_commands[display_mode])) ||
      (status = send(instr_id, kReference, {reference_value})) ||
      (status = send(instr_id, resolution_commands[resolution])))
    return status;
  return 0;
}

int nv4817_get_config_display_mode(int instr_id, int* display_mode, double* reference_value,
                                   int* resolution) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int status;
  if ((status = query(instr_id, answer, kAskDisplayMode))) return status;
  // The answer's position gives the mode: OHM is 0, DELTA 1 and LIMIT 2.
  set_from_word(answer, kDisplayModeAnswers, display_mode);
  if ((status = query(instr_id, answer, kAskReference))) return status;
  char word[NV4817_BUFFER_SIZE];
  first_word(answer, word, sizeof word);  // a unit word right behind the number counts
  *reference_value = convert_string_to_value(word);
  // Only the answer 0.0005 gives resolution 0; any other gives 1.
  if ((status = query(instr_id, answer, kAskResolution))) return status;
  *resolution = same_word(answer, kFineResolution) ? 0 : 1;
  return 0;
}
