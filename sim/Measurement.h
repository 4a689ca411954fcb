// The meter's measurement engine: "IN" starts it, it takes one reading per
// interval (one in all for a single measurement) until "AB", and "FE?"
// fetches the latest. Readings are worked out lazily from the clock whenever
// the meter is touched, so no thread is needed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsim {

struct MeterState;
struct MeasureSettings;
struct Reading;

using SteadyTime = std::chrono::steady_clock::time_point;

// Operation condition bit 0: a calibration step is running.
constexpr uint16_t kOperCalibrating = 1;
// Resistance (FRES) questionable bit 3: the value is above full scale.
constexpr uint8_t kFresOverRange = 0x08;

class Measurement {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultInterval{200};

  void start(MeterState& meter, Clock::time_point now);
  void abort(MeterState& meter);
  bool running() const { return running_; }

  // Takes the readings that fell due up to `now` and ends finished
  // calibration steps.
  void advance(MeterState& meter, Clock::time_point now);
  std::optional<Clock::time_point> next_due() const;

  // The latest reading as "FE?" answers it; without any reading yet, one
  // is taken on the spot (it counts nowhere). Clears "value available".
  std::string fetch(MeterState& meter);

  // Fixes the time between readings whatever the integration time says
  // (tests, the --interval option).
  void set_interval(std::chrono::milliseconds interval);
  // Time between readings for the given settings.
  std::chrono::milliseconds interval_for(const MeasureSettings& settings) const;
  std::chrono::milliseconds interval() const { return interval_; }
  long readings() const { return readings_; }

  // From now on reading k is the device under test's value plus `first` + k
  // counts of the range's last digit, without noise or averaging, so that
  // every reading's text is unique (benchmarks that check which readings
  // reached the host). The number the next reading gets; -1 when off.
  void number_readings(long first) { next_number_ = first; }
  long next_number() const { return next_number_.value_or(-1); }
  const std::string& last_value() const { return last_; }

 private:
  // One reading at `at` with the current settings; changes nothing but the
  // averaging window and the range in use.
  Reading measure(MeterState& meter, Clock::time_point at);
  // Counts it in the comparator and the envelope, announces it and hands it
  // to the logger.
  void record(MeterState& meter, const Reading& reading,
              std::chrono::system_clock::time_point when);
  double noise();

  bool running_ = false;
  std::optional<std::chrono::milliseconds> fixed_interval_;
  std::chrono::milliseconds interval_ = kDefaultInterval;
  Clock::time_point next_due_{};
  long readings_ = 0;  // since power-on
  std::optional<long> next_number_;
  std::string last_;
  uint32_t noise_state_ = 0x4817u;
};

// ---- ranges and value texts ----

double range_full_scale(int range);       // ohms; range 1..7
const char* range_text(int range);        // "200MOHM" .. "200KOHM"
int range_from_text(std::string_view text);  // 0 when no range text
// The range a value is measured in: the fixed range, or with automatic
// ranging the smallest range from low to high that holds it (high when none).
int range_for(const MeasureSettings& settings, double ohms);
// The range the meter is in now: the fixed one, or where automatic ranging
// puts the device under test.
int range_now(const MeterState& meter);
// A reading in the range's scale and digits: "100.0123OHM", "+0.0034KOHM".
std::string reading_text(double ohms, int range, bool fine_resolution, bool with_sign = false);
// A setting in the range's scale with every digit a "%f" command carried.
std::string setting_text(double ohms, int range);

// ---- comparator, envelope, temperature ----

// Class 1 (lowest) .. 3 or 5 of a value in ohms.
int comparator_class(const MeasureSettings& settings, double ohms);
const char* class_label(int limit_count, int cls);
bool limits_consistent(const MeasureSettings& settings);
std::string envelope_report(const MeterState& meter);

// The temperature of the selected source in degC.
double current_temperature(const MeterState& meter, SteadyTime now);
// Raw input values the live sources deliver now.
double pt100_ohms(const MeterState& meter, SteadyTime now);
double voltage_input(const MeterState& meter, SteadyTime now);
double current_input_ma(const MeterState& meter, SteadyTime now);

}  // namespace tsim
