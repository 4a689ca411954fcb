// Temperature compensation: source, reference and manual temperature, the
// ten coefficients, and the scaling of the PT100 and the two inputs.
#include <cstdio>

#include "Commands.h"
#include "MeasureArgs.h"
#include "Measurement.h"
#include "MeterState.h"

namespace tsim {

namespace {

// Bound for the reference and manual temperatures, in either sign.
constexpr double kTemperatureLimit = 9999.9;
// Temperature ends accepted by the voltage and current input scales.
constexpr double kScaleTemperatureLow = -200.0;
constexpr double kScaleTemperatureHigh = 800.0;
constexpr double kVoltageMax = 10.0;  // volts
constexpr double kCurrentMax = 20.0;  // milliamperes
constexpr long kCoefficientLimit = 99999;
// Indexed by TempSource. The order matches the choice list in set_source, so choice i is answered
// back as kSourceAnswers[i].
const char* const kSourceAnswers[] = {"MAN", "PT100", "UINP", "IINP"};

MeasureSettings& ms(Call& c) { return c.meter.settings.measure; }

void set_state(Call& c) { switch_arg(c, 0, ms(c).tcomp_on); }
void state(Call& c) { answer_switch(c, ms(c).tcomp_on); }

void set_source(Call& c) {
  int i;
  if (choice_arg(c, 0, {"MANual", "PT100", "UINPut", "IINPut"}, i)) ms(c).temp_source = TempSource(i);
}
void source(Call& c) { c.answer(kSourceAnswers[int(ms(c).temp_source)]); }

void set_reference(Call& c) {
  real_arg(c, 0, -kTemperatureLimit, kTemperatureLimit, ms(c).reference_temperature);
}
void reference(Call& c) { c.answer(fixed6(ms(c).reference_temperature)); }

void set_manual(Call& c) {
  real_arg(c, 0, -kTemperatureLimit, kTemperatureLimit, ms(c).manual_temperature);
}
// The temperature of the selected source: the manual value as it was set,
// a live sensor to a hundredth of a degree.
void temperature(Call& c) {
  if (ms(c).temp_source == TempSource::Manual) {
    c.answer(fixed6(ms(c).manual_temperature));
    return;
  }
  char text[32];
  // Live sources are read at the call's time through current_temperature; "%.2f" turns 23.456 into
  // "23.46".
  std::snprintf(text, sizeof text, "%.2f", current_temperature(c.meter, c.now));
  c.answer(text);
}

void set_coefficient(Call& c) {
  long number, value;
  if (!c.integer_arg(0, 1, 10, number) ||
      !c.integer_arg(1, -kCoefficientLimit, kCoefficientLimit, value))
    return;
  // Register numbers 1 to 10 map to array slots 0 to 9. Both arguments must pass, the value within
  // ±99999, before anything is stored.
  ms(c).coefficients[number - 1] = int(value);
}
void coefficient(Call& c) {
  long number;
  if (c.integer_arg(0, 1, 10, number)) c.answer(std::to_string(ms(c).coefficients[number - 1]));
}

void set_selected(Call& c) {
  long number;
  // Only numbers 1 to 10 are stored, the range from which selected() subtracts one.
  if (c.integer_arg(0, 1, 10, number)) ms(c).selected_coefficient = int(number);
}
// The meter names the active coefficient by its value, not its register.
void selected(Call& c) {
  // With register 3 selected and coefficients[2] at 3850, the answer is "3850".
  c.answer(std::to_string(ms(c).coefficients[ms(c).selected_coefficient - 1]));
}

void set_pt100_scale(Call& c) {
  std::array<double, 3> v{};
  for (size_t i = 0; i < v.size(); ++i)
    if (!real_arg(c, i, -1e6, 1e6, v[i])) return;
  ms(c).pt100_scale = v;
}
void pt100_scale(Call& c) {
  const auto& v = ms(c).pt100_scale;
  c.answer(fixed6(v[0]) + ',' + fixed6(v[1]) + ',' + fixed6(v[2]));
}

// Signal low, signal high, temperature low, temperature high; all four
// are checked before any is taken.
bool input_scale_args(Call& c, double signal_max, const char* unit, std::array<double, 4>& out) {
  std::array<double, 4> v{};
  if (!real_arg(c, 0, 0.0, signal_max, v[0], unit) ||
      !real_arg(c, 1, 0.0, signal_max, v[1], unit) ||
      !real_arg(c, 2, kScaleTemperatureLow, kScaleTemperatureHigh, v[2]) ||
      !real_arg(c, 3, kScaleTemperatureLow, kScaleTemperatureHigh, v[3]))
    return false;
  // out is written only here, so callers may ignore the result: a failed set keeps the old scale.
  out = v;
  return true;
}

void set_voltage_scale(Call& c) { input_scale_args(c, kVoltageMax, "V", ms(c).voltage_scale); }
void voltage_scale(Call& c) {
  const auto& v = ms(c).voltage_scale;
  c.answer(fixed6(v[0]) + ',' + fixed6(v[1]) + ',' + fixed6(v[2]) + ',' + fixed6(v[3]));
}

void set_current_scale(Call& c) { input_scale_args(c, kCurrentMax, "MA", ms(c).current_scale); }
void current_scale(Call& c) {
  const auto& v = ms(c).current_scale;
  // The two signal ends are followed by "MA" and the temperatures by nothing. The voltage scale
  // answers without units.
  c.answer(fixed6(v[0]) + "MA," + fixed6(v[1]) + "MA," + fixed6(v[2]) + ',' + fixed6(v[3]));
}

}  // namespace

// Setters take their stated argument count. Queries take none, except the coefficient query, which
// takes the register number.
std::vector<CommandSpec> temperature_commands() {
  return {
      {"SENSe:TCOMpensation:STATe", 1, set_state},
      {"SENSe:TCOMpensation:STATe?", 0, state},
      {"SENSe:TCOMpensation[:SOURce]", 1, set_source},
      {"SENSe:TCOMpensation[:SOURce]?", 0, source},
      {"SENSe:TCOMpensation:TEMPerature:REFerence", 1, set_reference},
      {"SENSe:TCOMpensation:TEMPerature:REFerence?", 0, reference},
      {"SENSe:TCOMpensation:TEMPerature", 1, set_manual},
      {"SENSe:TCOMpensation:TEMPerature?", 0, temperature},
      {"SENSe:TCOMpensation:TCOefficient", 2, set_coefficient},
      {"SENSe:TCOMpensation:TCOefficient?", 1, coefficient},
      {"SENSe:TCOMpensation:TCOefficient:SELect", 1, set_selected},
      {"SENSe:TCOMpensation:TCOefficient:SELect?", 0, selected},
      {"SCALe:PT100", 3, set_pt100_scale},
      {"SCALe:PT100?", 0, pt100_scale},
      {"SCALe:VOLTage", 4, set_voltage_scale},
      {"SCALe:VOLTage?", 0, voltage_scale},
      {"SCALe:CURRent", 4, set_current_scale},
      {"SCALe:CURRent?", 0, current_scale},
  };
}

}  // namespace tsim
