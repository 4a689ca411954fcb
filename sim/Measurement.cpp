#include "Measurement.h"

#include <cstdio>

namespace tsim {

namespace {
constexpr double kNominalOhm = 100.0;
constexpr double kNoiseOhm = 0.005;
}  // namespace

void Measurement::start(Clock::time_point now) {
  running_ = true;
  started_ = now;
  due_taken_ = 0;
}

void Measurement::abort() { running_ = false; }

long Measurement::advance(Clock::time_point now) {
  if (!running_ || now < started_) return 0;
  const long due = static_cast<long>((now - started_) / interval_);
  const long fresh = due - due_taken_;
  if (fresh <= 0) return 0;
  due_taken_ = due;
  // Readings nobody looked at are lost on the real meter too; only the
  // latest one matters.
  take_reading();
  readings_ += fresh - 1;
  return fresh;
}

std::optional<Measurement::Clock::time_point> Measurement::next_due() const {
  if (!running_) return std::nullopt;
  return started_ + interval_ * (due_taken_ + 1);
}

std::string Measurement::fetch() {
  if (last_.empty()) take_reading();
  return last_;
}

void Measurement::set_interval(std::chrono::milliseconds interval) {
  interval_ = interval.count() > 0 ? interval : std::chrono::milliseconds(1);
  if (running_) start(Clock::now());  // the old schedule no longer fits
}

void Measurement::take_reading() {
  char text[32];
  std::snprintf(text, sizeof text, "%.4fOHM", kNominalOhm + noise());
  last_ = text;
  ++readings_;
}

double Measurement::noise() {
  // xorshift32: cheap and repeatable from run to run.
  noise_state_ ^= noise_state_ << 13;
  noise_state_ ^= noise_state_ >> 17;
  noise_state_ ^= noise_state_ << 5;
  return (static_cast<double>(noise_state_) / 4294967295.0 * 2.0 - 1.0) * kNoiseOhm;
}

}  // namespace tsim
