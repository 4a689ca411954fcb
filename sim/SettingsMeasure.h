// Settings and run-time state of the measuring side of the meter:
// measurement configuration, ranges, display, comparator, envelope,
// temperature, scaling, calibration.
#pragma once

#include <array>
#include <chrono>
#include <deque>

namespace tsim {

// Range numbers 1..7: 200 mOhm, 2, 20, 200 Ohm, 2, 20, 200 kOhm.
constexpr int kRangeCount = 7;

enum class AverageType { Moving, Repeating };
enum class Sequence { RefC, NonC, OneC, Standard };
enum class Speed { Min, Med, Max, Standard };  // integration time
enum class DisplayMode { Ohm, Delta, Limit };
enum class TempSource { Manual, Pt100, VoltageInput, CurrentInput };

// Everything here that "*SAV" stores and "*RCL" restores. The member
// initialisers are the state after "*RST".
struct MeasureSettings {
  // Measurement.
  AverageType average_type = AverageType::Moving;
  int average_count = 0;  // 0 and 1: no averaging
  bool inductive_load = false;
  bool continuous = true;
  bool voltage_limit = false;  // the 20 mV limit
  Sequence sequence = Sequence::Standard;
  Speed speed = Speed::Standard;

  // Ranges.
  bool auto_range = true;
  int manual_range = 4;  // 200 Ohm
  int auto_low = 1;
  int auto_high = 7;

  // Display.
  DisplayMode display_mode = DisplayMode::Ohm;
  double reference_ohms = 100.0;  // for DELTA readings and relative limits
  bool fine_resolution = false;   // "0.00005" rather than "0.0005": one digit more

  // Comparator: GW1 < GW2 < GW3 < GW4 when consistent. With two limits the
  // lower limit is GW2 and the upper one GW3.
  bool comparator_on = false;
  bool relative_limits = false;  // limits are offsets from the reference value
  bool fault_upper = false;      // "upp": an over-range reading counts in the top class
  int limit_count = 2;
  std::array<double, 4> limits{90.0, 99.0, 101.0, 110.0};

  bool envelope_on = false;

  // Temperature compensation.
  bool tcomp_on = false;
  TempSource temp_source = TempSource::Manual;
  double reference_temperature = 20.0;
  double manual_temperature = 23.0;
  // Ten registers in ppm/K; the selected one (1..10) corrects the readings.
  std::array<int, 10> coefficients{3930, 4041, 3850, 6180, 4500, 3800, 3400, 10, 0, -500};
  int selected_coefficient = 1;
  // PT100: nominal resistance at 0 degC, temperature offset, gain.
  std::array<double, 3> pt100_scale{100.0, 0.0, 1.0};
  // Inputs: signal low, signal high (V or mA), temperature low, temperature high.
  std::array<double, 4> voltage_scale{0.0, 10.0, 0.0, 100.0};
  std::array<double, 4> current_scale{4.0, 20.0, 0.0, 100.0};

  bool operator==(const MeasureSettings&) const = default;
};

// State that is not a setting (counters, envelope report, live values).
struct MeasureRuntime {
  using Clock = std::chrono::steady_clock;

  double resistance_ohms = 100.0;  // the device under test
  Clock::time_point epoch = Clock::now();  // the live temperatures drift from here

  int range_in_use = 4;
  std::deque<double> moving_window;  // raw samples of the moving average

  std::array<long, 5> class_counts{};  // lowest class first

  long envelope_count = 0;  // 0: cleared
  double envelope_min = 0.0;
  double envelope_max = 0.0;
  int envelope_range = 4;

  // Calibration.
  bool cal_mode = false;
  Clock::time_point cal_busy_until{};
  int cal_steps = 0;
  std::array<double, kRangeCount> cal_fres{};  // reference value per range, 0: not calibrated
  int cal_20mv_level = 0;                      // 0 low, 1 high
  std::array<double, 3> cal_20mv{};
  int cal_voltage_level = 0;
  std::array<double, 2> cal_voltage{};
  double cal_current = 0.0;
  std::array<double, 2> cal_pt100{};  // low and high reference
  int cal_pt100_level = 0;
};

}  // namespace tsim
