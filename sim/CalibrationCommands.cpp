// Calibration: ranges, 20 mV and voltage measurement, current source and
// PT100 input. Only in calibration mode; each step keeps the meter busy
// (operation condition bit 0) for a moment.
#include "Commands.h"
#include "MeasureArgs.h"
#include "Measurement.h"
#include "MeterState.h"

namespace tsim {

namespace {

constexpr double kCalValueLimit = 1e6;

MeasureRuntime& rt(Call& c) { return c.meter.measure_rt; }

bool in_cal_mode(Call& c) {
  if (rt(c).cal_mode) return true;
  c.error(-221, "Settings conflict");
  return false;
}

// A step measures for two reading intervals.
void start_step(Call& c) {
  ++rt(c).cal_steps;
  rt(c).cal_busy_until = c.now + 2 * c.meter.measurement.interval_for(c.meter.settings.measure);
  c.meter.status.set_operation(kOperCalibrating);
}

// Reads `count` reals from argument 0 on, all or none.
template <size_t N>
bool reals(Call& c, std::array<double, N>& out) {
  std::array<double, N> v{};
  for (size_t i = 0; i < N; ++i)
    if (!real_arg(c, i, -kCalValueLimit, kCalValueLimit, v[i])) return false;
  out = v;
  return true;
}

void set_state(Call& c) { switch_arg(c, 0, rt(c).cal_mode); }
void state(Call& c) { answer_switch(c, rt(c).cal_mode); }

// The reference resistor of a range: above zero and not far beyond full scale.
void fres(Call& c) {
  if (!in_cal_mode(c)) return;
  int range;
  double value;
  if (!range_arg(c, 0, range) || !real_arg(c, 1, 0.0, 1.2 * range_full_scale(range), value)) return;
  if (value <= 0.0) {
    c.error(-222, "Data out of range");
    return;
  }
  rt(c).cal_fres[range - 1] = value;
  start_step(c);
}

template <int Level>
void level_20mv(Call& c) {
  if (in_cal_mode(c)) rt(c).cal_20mv_level = Level;
}
void init_20mv(Call& c) {
  if (in_cal_mode(c)) start_step(c);
}
void values_20mv(Call& c) {
  if (in_cal_mode(c) && reals(c, rt(c).cal_20mv)) start_step(c);
}

template <int Level>
void level_voltage(Call& c) {
  if (in_cal_mode(c)) rt(c).cal_voltage_level = Level;
}
void init_voltage(Call& c) {
  if (in_cal_mode(c)) start_step(c);
}
void values_voltage(Call& c) {
  if (in_cal_mode(c) && reals(c, rt(c).cal_voltage)) start_step(c);
}

void current(Call& c) {
  if (!in_cal_mode(c)) return;
  std::array<double, 1> v{};
  if (!reals(c, v)) return;
  rt(c).cal_current = v[0];
  start_step(c);
}

template <int Level>
void level_pt100(Call& c) {
  if (!in_cal_mode(c)) return;
  std::array<double, 1> v{};
  if (!reals(c, v)) return;
  rt(c).cal_pt100_level = Level;
  rt(c).cal_pt100[Level] = v[0];
}
void pt100(Call& c) {
  if (in_cal_mode(c)) start_step(c);
}

}  // namespace

std::vector<CommandSpec> calibration_commands() {
  return {
      {"CALibration:STATe", 1, set_state},
      {"CALibration:STATe?", 0, state},
      {"CALibration:FRESistance", 2, fres},
      {"CALibration:20MV:LOW", 0, level_20mv<0>},
      {"CALibration:20MV:HIGH", 0, level_20mv<1>},
      {"CALibration:20MV:INIT", 0, init_20mv},
      {"CALibration:20MV", 3, values_20mv},
      {"CALibration:VOLTage:LOW", 0, level_voltage<0>},
      {"CALibration:VOLTage:HIGH", 0, level_voltage<1>},
      {"CALibration:VOLTage:INIT", 0, init_voltage},
      {"CALibration:VOLTage", 2, values_voltage},
      {"CALibration:CURRent", 1, current},
      {"CALibration:PT100:LOW", 1, level_pt100<0>},
      {"CALibration:PT100:HIGH", 1, level_pt100<1>},
      {"CALibration:PT100", 0, pt100},
  };
}

}  // namespace tsim
