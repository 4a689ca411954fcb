#include "Measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <strings.h>

#include "Commands.h"
#include "MeterState.h"

namespace tsim {

namespace {

using namespace std::chrono_literals;
using SystemTime = std::chrono::system_clock::time_point;

// Readings that fell due while nobody touched the meter are all taken (the
// logger wants each of them), but after a long idle spell only this many.
constexpr long kMaxCatchUp = 20000;

constexpr double kPi = 3.14159265358979323846;

// Callendar-Van Dusen coefficients of a standard PT100 above 0 degC.
constexpr double kPtA = 3.9083e-3;
constexpr double kPtB = -5.775e-7;

constexpr const char* kRangeTexts[kRangeCount + 1] = {
    "", "200MOHM", "2OHM", "20OHM", "200OHM", "2KOHM", "20KOHM", "200KOHM"};
constexpr double kFullScale[kRangeCount + 1] = {0.0,    0.2,    2.0,     20.0,
                                                200.0,  2000.0, 20000.0, 200000.0};

int clamp_range(int range) { return std::clamp(range, 1, kRangeCount); }

struct Scale {
  double factor;  // ohms to the unit
  const char* unit;
};

Scale scale_of(int range) {
  range = clamp_range(range);
  if (range == 1) return {1000.0, "MOHM"};
  if (range <= 4) return {1.0, "OHM"};
  return {0.001, "KOHM"};
}

// Decimals of a reading: the 200-type ranges show three integer digits,
// the 20-type two, the 2-type one, all with the same number of counts.
int reading_decimals(int range, bool fine) {
  static constexpr int kDecimals[kRangeCount + 1] = {0, 4, 6, 5, 4, 6, 5, 4};
  return kDecimals[clamp_range(range)] + (fine ? 1 : 0);
}

double seconds_since(SteadyTime epoch, SteadyTime now) {
  return std::chrono::duration<double>(now - epoch).count();
}

// The room the meter stands in: a slow drift with a faster ripple on it.
double ambient(const MeterState& m, SteadyTime now) {
  const double t = seconds_since(m.measure_rt.epoch, now);
  return 22.0 + 0.3 * std::sin(2.0 * kPi * t / 600.0) + 0.05 * std::sin(2.0 * kPi * t / 37.0);
}

double two_point(const std::array<double, 4>& scale, double signal) {
  const double span = scale[1] - scale[0];
  if (span == 0.0) return scale[2];
  return scale[2] + (signal - scale[0]) * (scale[3] - scale[2]) / span;
}

// Temperature of a PT100 from the ratio R/R0 (Callendar-Van Dusen, inverted).
double pt100_temperature(double ratio) {
  const double disc = kPtA * kPtA - 4.0 * kPtB * (1.0 - ratio);
  if (disc < 0.0) return (ratio - 1.0) / kPtA;
  return (-kPtA + std::sqrt(disc)) / (2.0 * kPtB);
}

double speed_noise_factor(Speed speed) {
  switch (speed) {
    case Speed::Min: return 3.0;
    case Speed::Med: return 1.5;
    case Speed::Max: return 0.5;
    case Speed::Standard: break;
  }
  return 1.0;
}

int averaged_samples(const MeasureSettings& s) { return std::max(1, s.average_count); }

// One count of the last digit a reading shows in `range`, in ohms.
double last_digit_ohms(int range, bool fine) {
  return std::pow(10.0, -reading_decimals(range, fine)) / scale_of(range).factor;
}

}  // namespace

// ---- ranges and texts ----

double range_full_scale(int range) { return kFullScale[clamp_range(range)]; }

const char* range_text(int range) { return kRangeTexts[clamp_range(range)]; }

int range_from_text(std::string_view text) {
  for (int r = 1; r <= kRangeCount; ++r) {
    const std::string_view candidate = kRangeTexts[r];
    if (candidate.size() == text.size() &&
        strncasecmp(candidate.data(), text.data(), text.size()) == 0)
      return r;
  }
  return 0;
}

int range_for(const MeasureSettings& s, double ohms) {
  if (!s.auto_range) return clamp_range(s.manual_range);
  // The limits arrive one command at a time and may cross for a moment.
  const int low = clamp_range(std::min(s.auto_low, s.auto_high));
  const int high = clamp_range(std::max(s.auto_low, s.auto_high));
  for (int r = low; r <= high; ++r) {
    if (std::fabs(ohms) <= kFullScale[r]) return r;
  }
  return high;
}

int range_now(const MeterState& m) {
  return range_for(m.settings.measure, m.measure_rt.resistance_ohms);
}

std::string reading_text(double ohms, int range, bool fine_resolution, bool with_sign) {
  const Scale sc = scale_of(range);
  char text[64];
  std::snprintf(text, sizeof text, with_sign ? "%+.*f%s" : "%.*f%s",
                reading_decimals(range, fine_resolution), ohms * sc.factor, sc.unit);
  return text;
}

std::string setting_text(double ohms, int range) {
  // "%f" carries micro-ohms; keep all of them in every scale.
  const Scale sc = scale_of(range);
  const int decimals = sc.factor > 1.0 ? 3 : sc.factor < 1.0 ? 9 : 6;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, ohms * sc.factor, sc.unit);
  return text;
}

// ---- comparator and envelope ----

int comparator_class(const MeasureSettings& s, double ohms) {
  const double x = s.relative_limits ? ohms - s.reference_ohms : ohms;
  const auto& g = s.limits;
  if (s.limit_count == 4) {
    if (x < g[0]) return 1;
    if (x < g[1]) return 2;
    if (x <= g[2]) return 3;
    if (x <= g[3]) return 4;
    return 5;
  }
  if (x < g[1]) return 1;
  if (x <= g[2]) return 2;
  return 3;
}

const char* class_label(int limit_count, int cls) {
  static constexpr const char* kTwo[] = {"LOW", "PASS", "HIGH"};
  static constexpr const char* kFour[] = {"LOWLOW", "LOW", "PASS", "HIGH", "HIGHHIGH"};
  if (limit_count == 4) return cls >= 1 && cls <= 5 ? kFour[cls - 1] : "";
  return cls >= 1 && cls <= 3 ? kTwo[cls - 1] : "";
}

bool limits_consistent(const MeasureSettings& s) {
  const auto& g = s.limits;
  if (s.limit_count == 4) return g[0] < g[1] && g[1] < g[2] && g[2] < g[3];
  return g[1] < g[2];
}

std::string envelope_report(const MeterState& m) {
  const MeasureRuntime& rt = m.measure_rt;
  if (rt.envelope_count == 0) return "ENVELOPE CLEARED";
  const bool fine = m.settings.measure.fine_resolution;
  return reading_text(rt.envelope_min, rt.envelope_range, fine) + ',' +
         reading_text(rt.envelope_max, rt.envelope_range, fine) + ',' +
         reading_text(rt.envelope_max - rt.envelope_min, rt.envelope_range, fine);
}

// ---- temperature ----

double pt100_ohms(const MeterState& m, SteadyTime now) {
  const double t = ambient(m, now);
  return 100.0 * (1.0 + kPtA * t + kPtB * t * t);
}

// Transmitters on the inputs: 0.1 V per degC, and 4..20 mA for 0..100 degC.
double voltage_input(const MeterState& m, SteadyTime now) { return ambient(m, now) / 10.0; }
double current_input_ma(const MeterState& m, SteadyTime now) {
  return 4.0 + 0.16 * ambient(m, now);
}

double current_temperature(const MeterState& m, SteadyTime now) {
  const MeasureSettings& s = m.settings.measure;
  switch (s.temp_source) {
    case TempSource::Manual:
      return s.manual_temperature;
    case TempSource::Pt100: {
      const auto& [r0, offset, gain] = s.pt100_scale;
      if (r0 <= 0.0) return offset;
      return gain * pt100_temperature(pt100_ohms(m, now) / r0) + offset;
    }
    case TempSource::VoltageInput:
      return two_point(s.voltage_scale, voltage_input(m, now));
    case TempSource::CurrentInput:
      return two_point(s.current_scale, current_input_ma(m, now));
  }
  return s.manual_temperature;
}

// ---- the engine ----

std::chrono::milliseconds Measurement::interval_for(const MeasureSettings& s) const {
  if (fixed_interval_) return *fixed_interval_;
  std::chrono::milliseconds base = kDefaultInterval;
  switch (s.speed) {
    case Speed::Min: base = 20ms; break;
    case Speed::Med: base = 100ms; break;
    case Speed::Max: base = 400ms; break;
    case Speed::Standard: base = kDefaultInterval; break;
  }
  // A repeating average takes all its samples for each reading.
  if (s.average_type == AverageType::Repeating) base *= averaged_samples(s);
  return base;
}

void Measurement::set_interval(std::chrono::milliseconds interval) {
  fixed_interval_ = std::max(interval, std::chrono::milliseconds(1));
  interval_ = *fixed_interval_;
  if (running_) next_due_ = Clock::now() + interval_;  // the old schedule no longer fits
}

void Measurement::start(MeterState& m, Clock::time_point now) {
  // A value from an earlier run is stale once a new run starts.
  m.status.clear_operation(kOperValueAvailable);
  m.measure_rt.moving_window.clear();
  interval_ = interval_for(m.settings.measure);
  next_due_ = now + interval_;
  running_ = true;
  m.status.set_operation(kOperMeasuring);
}

void Measurement::abort(MeterState& m) {
  running_ = false;
  m.status.clear_operation(kOperMeasuring);
}

std::optional<Measurement::Clock::time_point> Measurement::next_due() const {
  if (!running_) return std::nullopt;
  return next_due_;
}

void Measurement::advance(MeterState& m, Clock::time_point now) {
  MeasureRuntime& rt = m.measure_rt;
  if (rt.cal_busy_until != Clock::time_point{} && now >= rt.cal_busy_until) {
    rt.cal_busy_until = {};
    m.status.clear_operation(kOperCalibrating);
  }
  if (!running_) {
    interval_ = interval_for(m.settings.measure);
    return;
  }
  if (now < next_due_) return;

  const bool continuous = m.settings.measure.continuous;
  const long due = continuous ? 1 + static_cast<long>((now - next_due_) / interval_) : 1;
  const long skipped = std::max(0L, due - kMaxCatchUp);
  const SystemTime wall_now = std::chrono::system_clock::now();
  for (long i = skipped; i < due; ++i) {
    const Clock::time_point at = next_due_ + interval_ * i;
    const Reading reading = measure(m, at);
    last_ = reading.text;
    ++readings_;
    record(m, reading,
           wall_now - std::chrono::duration_cast<SystemTime::duration>(now - at));
  }
  readings_ += skipped;
  next_due_ += interval_ * due;

  if (!continuous) {
    // A single measurement is over with its one reading.
    running_ = false;
    m.status.clear_operation(kOperMeasuring);
    return;
  }
  interval_ = interval_for(m.settings.measure);  // a new integration time applies from now on
}

std::string Measurement::fetch(MeterState& m) {
  if (last_.empty()) last_ = measure(m, Clock::now()).text;
  m.status.clear_operation(kOperValueAvailable);
  return last_;
}

Reading Measurement::measure(MeterState& m, Clock::time_point at) {
  const MeasureSettings& s = m.settings.measure;
  MeasureRuntime& rt = m.measure_rt;

  double ohms = rt.resistance_ohms;
  if (s.tcomp_on) {
    // Back to the reference temperature: R_ref = R / (1 + alpha * (T - T_ref)).
    const int selected = std::clamp(s.selected_coefficient, 1, 10);
    const double alpha = s.coefficients[selected - 1] * 1e-6;
    const double factor = 1.0 + alpha * (current_temperature(m, at) - s.reference_temperature);
    if (factor > 1e-6) ohms /= factor;
  }

  const int samples = averaged_samples(s);
  if (next_number_) {
    // Noise or an average could make two numbered readings look alike.
    ohms += static_cast<double>((*next_number_)++) * last_digit_ohms(range_for(s, ohms), s.fine_resolution);
    rt.moving_window.clear();
  } else {
    double sigma = (5e-5 * std::fabs(ohms) + 1e-6) * speed_noise_factor(s.speed);
    if (s.voltage_limit) sigma *= 2.0;  // 20 mV leaves less signal
    if (s.average_type == AverageType::Repeating) sigma /= std::sqrt(samples);
    ohms += noise() * sigma;
  }

  if (!next_number_ && s.average_type == AverageType::Moving && samples > 1) {
    rt.moving_window.push_back(ohms);
    while (static_cast<int>(rt.moving_window.size()) > samples) rt.moving_window.pop_front();
    ohms = std::accumulate(rt.moving_window.begin(), rt.moving_window.end(), 0.0) /
           static_cast<double>(rt.moving_window.size());
  } else {
    rt.moving_window.clear();
  }

  Reading r;
  r.ohms = ohms;
  r.delta = ohms - s.reference_ohms;
  const int range = range_for(s, ohms);
  rt.range_in_use = range;
  r.over_range = std::fabs(ohms) > range_full_scale(range);

  int cls = 0;
  if (!r.over_range) {
    cls = comparator_class(s, ohms);
  } else if (s.fault_upper) {
    cls = s.limit_count == 4 ? 5 : 3;  // a fault counts as too high
  }
  if (s.comparator_on && cls > 0) {
    r.comparator_class = cls;
    r.fail = cls != (s.limit_count == 4 ? 3 : 2);
  }

  if (r.over_range) {
    r.text = ">>>";
  } else {
    switch (s.display_mode) {
      case DisplayMode::Ohm:
        r.text = reading_text(ohms, range, s.fine_resolution);
        break;
      case DisplayMode::Delta:
        r.text = reading_text(r.delta, range, s.fine_resolution, true);
        break;
      case DisplayMode::Limit:
        r.text = class_label(s.limit_count, cls);
        break;
    }
  }
  return r;
}

void Measurement::record(MeterState& m, const Reading& r, SystemTime when) {
  const MeasureSettings& s = m.settings.measure;
  MeasureRuntime& rt = m.measure_rt;
  if (r.comparator_class > 0) ++rt.class_counts[r.comparator_class - 1];
  if (s.envelope_on && !r.over_range) {
    if (rt.envelope_count == 0) rt.envelope_min = rt.envelope_max = r.ohms;
    rt.envelope_min = std::min(rt.envelope_min, r.ohms);
    rt.envelope_max = std::max(rt.envelope_max, r.ohms);
    rt.envelope_range = rt.range_in_use;
    ++rt.envelope_count;
  }
  if (r.over_range) m.status.raise_resistance(kFresOverRange);
  // Every reading is news, also while an older one is still unfetched.
  m.status.clear_operation(kOperValueAvailable);
  m.status.set_operation(kOperValueAvailable);
  logger_on_reading(m, r, when);
}

double Measurement::noise() {
  // xorshift32: cheap and repeatable from run to run.
  noise_state_ ^= noise_state_ << 13;
  noise_state_ ^= noise_state_ >> 17;
  noise_state_ ^= noise_state_ << 5;
  return static_cast<double>(noise_state_) / 4294967295.0 * 2.0 - 1.0;
}

}  // namespace tsim
