// Temperature compensation: source, reference and manual temperature,
// scaling of the PT100 and of the voltage and current inputs, coefficients.
#include "NV4817.h"
#include "nv4817_area_support.h"

namespace {

const char kState[] = "SENS:TCOM:STAT %d";
const char kReference[] = "SENS:TCOM:TEMP:REF %f";
const char kManual[] = "SENS:TCOM:TEMP %f";
const char kAskState[] = "SENS:TCOM:STAT?";
const char kAskSensor[] = "SENS:TCOM?";
const char kAskReference[] = "SENS:TCOM:TEMP:REF?";
const char kAskTemperature[] = "SENS:TCOM:TEMP?";
// The position of each word is the sensor number that the setter accepts (0 to 3), with "MAN" at
// kManualSensor.
const char* const kSensorAnswers[] = {"MAN", "PT100", "UINP", "IINP"};

const char kScalePt100[] = "SCAL:PT100 %f,%f,%f";
const char kAskScalePt100[] = "SCAL:PT100?";
// By input: 0 voltage (volts), 1 current (milliamperes, unit written behind the number).
const char* const kScaleInput[] = {"SCAL:VOLT %f,%f,%f,%f", "SCAL:CURR %fMA,%fMA,%f,%f"};
const char* const kAskScaleInput[] = {"SCAL:VOLT?", "SCAL:CURR?"};
// The highest signal value for each input, by the same index as kScaleInput: 10 for the voltage
// input and 20 for the current input.
const double kSignalMax[] = {10.0, 20.0};

const char kCoefficient[] = "SENS:TCOM:TCO %i,%i";
const char kAskCoefficient[] = "SENS:TCOM:TCO? %i";
const char kSelectCoefficient[] = "SENS:TCOM:TCO:SEL %i";
const char kAskSelectedCoefficient[] = "SENS:TCOM:TCO:SEL?";

// Both the reference and the manual temperature must lie within plus or minus this value.
constexpr double kTemperatureLimit = 9999.9;
constexpr double kScaleTemperatureLow = -200.0;
constexpr double kScaleTemperatureHigh = 800.0;
constexpr int kManualSensor = 0;
constexpr int kScaleFieldSize = 32;  // each field of a scaling answer, cut to 31 characters

using namespace nv4817_area;

// Sends the question and parses the leading number of the answer; on a nonzero query status it
// returns that status and leaves *out untouched.
int query_number(int instr_id, const char* query_text, double* out) {
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, query_text);
  if (status) return status;
  *out = leading_number(answer);
  return 0;
}

}  // namespace

int nv4817_set_config_temp_compensation(int instr_id, int state, int sensor,
                                        double reference_temperature, double manual_temperature) {
  // A nonzero result from begin ends every call here with last_status, before anything is checked
  // or sent.
  if (begin(instr_id)) return last_status;
  // The checks run in order, and the first failure gives its code with nothing sent; for example,
  // state 2 returns -2 even if the sensor is also bad.
  if (nv4817_invalid_integer_range(state, 0, 1, -2) ||
      nv4817_invalid_integer_range(sensor, 0, 3, -3) ||
      nv4817_invalid_real_range(reference_temperature, -kTemperatureLimit, kTemperatureLimit, -4))
    return last_status;
  int status;
  // The three commands go out in this order, and the first nonzero status stops the rest, so
  // commands that went out earlier stay applied on the meter. sensor_commands is indexed by
  // sensor, which has already been checked to lie in 0 to 3.
  if ((status = send(instr_id, kState, {state})) ||
      (status = send(instr_id, sensor_commands[sensor])) ||
      (status = send(instr_id, kReference, {reference_temperature})))
    return status;
  if (sensor != kManualSensor) return 0;  // only the manual source uses the value
  // Tested only now: a bad manual value fails after the source has been set.
  if (nv4817_invalid_real_range(manual_temperature, -kTemperatureLimit, kTemperatureLimit, -5))
    return last_status;
  return send(instr_id, kManual, {manual_temperature});
}

int nv4817_get_config_temp_compensation(int instr_id, int* state, int* sensor,
                                        double* reference_temperature, double* manual_temperature) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int status;
  // One answer buffer is reused for each question, so each value is parsed before the next query
  // overwrites it.
  if ((status = query(instr_id, answer, kAskState))) return status;
  nv4817_leading_int(answer, state);
  if ((status = query(instr_id, answer, kAskSensor))) return status;
  set_from_word(answer, kSensorAnswers, sensor);
  if ((status = query_number(instr_id, kAskReference, reference_temperature))) return status;
  // As in the setter, the manual temperature is asked for only with the manual source; with any
  // other source, *manual_temperature is not written.
  if (*sensor != kManualSensor) return 0;
  return query_number(instr_id, kAskTemperature, manual_temperature);
}

int nv4817_get_temp_value(int instr_id, double* temperature) {
  if (begin(instr_id)) return last_status;
  return query_number(instr_id, kAskTemperature, temperature);
}

// No range is checked here: the three values are sent as given.
int nv4817_set_config_scale_pt100(int instr_id, double scale1, double scale2, double scale3) {
  if (begin(instr_id)) return last_status;
  return send(instr_id, kScalePt100, {scale1, scale2, scale3});
}

int nv4817_get_config_scale_pt100(int instr_id, double* scale1, double* scale2, double* scale3) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskScalePt100);
  if (status) return status;
  // The loop covers only the fields that split returned, so an answer with fewer than three fields
  // leaves the remaining outputs unwritten.
  const auto fields = split(answer, ',', 3);
  double* const outputs[] = {scale1, scale2, scale3};
  for (size_t i = 0; i < fields.size(); ++i) leading_real(fields[i], outputs[i]);
  return 0;
}

int nv4817_set_config_scale_ui_input(int instr_id, int input, double signal_low, double signal_high,
                                     double temperature_low, double temperature_high) {
  if (begin(instr_id)) return last_status;
  // input is checked first so that kSignalMax[input] is indexed only with 0 or 1. The temperatures
  // are checked before the signals, so a bad temperature_low (-5) wins over a bad signal (-3, -4);
  // for example, input 1 with signal_high 25 exceeds 20 and returns -4.
  if (nv4817_invalid_integer_range(input, 0, 1, -2) ||
      nv4817_invalid_real_range(temperature_low, kScaleTemperatureLow, kScaleTemperatureHigh, -5) ||
      nv4817_invalid_real_range(temperature_high, kScaleTemperatureLow, kScaleTemperatureHigh,
                                -6) ||
      nv4817_invalid_real_range(signal_low, 0.0, kSignalMax[input], -3) ||
      nv4817_invalid_real_range(signal_high, 0.0, kSignalMax[input], -4))
    return last_status;
  // The current format puts MA behind both signal numbers, so 4 and 20 go out as milliamperes.
  return send(instr_id, kScaleInput[input],
              {signal_low, signal_high, temperature_low, temperature_high});
}

int nv4817_get_config_scale_ui_input(int instr_id, int input, double* signal_low,
                                     double* signal_high, double* temperature_low,
                                     double* temperature_high) {
  if (begin(instr_id)) return last_status;
  // Checked before kAskScaleInput is indexed with input.
  if (nv4817_invalid_integer_range(input, 0, 1, -2)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskScaleInput[input]);
  if (status) return status;
  const auto fields = split(answer, ',', 4);
  double* const outputs[] = {signal_low, signal_high, temperature_low, temperature_high};
  // Unlike the PT100 getter, this loop writes all four outputs every time the query succeeds.
  for (size_t i = 0; i < 4; ++i) {
    // A missing field reads as an empty text, whose number is 0.0.
    char field[kScaleFieldSize];
    copy_field(i < fields.size() ? fields[i] : std::string_view(), field, sizeof field);
    *outputs[i] = leading_number(field);
  }
  return 0;
}

int nv4817_set_config_temp_coefficient(int instr_id, int number, int coefficient) {
  if (begin(instr_id)) return last_status;
  // Only the coefficient number is limited to 1 to 10; the coefficient value is sent without a
  // check.
  if (nv4817_invalid_integer_range(number, 1, 10, -2)) return last_status;
  return send(instr_id, kCoefficient, {number, coefficient});
}

int nv4817_get_config_temp_coefficient(int instr_id, int number, int* coefficient) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_integer_range(number, 1, 10, -2)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  // The number is formatted into the question, so each coefficient is asked for separately.
  const int status = query(instr_id, answer, kAskCoefficient, {number});
  if (status) return status;
  nv4817_leading_int(answer, coefficient);
  return 0;
}

int nv4817_set_active_temp_coefficient(int instr_id, int number) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_integer_range(number, 1, 10, -2)) return last_status;
  return send(instr_id, kSelectCoefficient, {number});
}

// The selection is read back as given, without checking that it lies in 1 to 10.
int nv4817_get_active_temp_coefficient(int instr_id, int* selection) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskSelectedCoefficient);
  if (status) return status;
  nv4817_leading_int(answer, selection);
  return 0;
}
