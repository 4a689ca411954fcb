// The meter's measurement engine: "IN" starts it, it takes one reading per
// interval until "AB", and "FE?" fetches the latest. Readings are worked out
// lazily from the clock whenever the meter is touched, so no thread is needed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tsim {

class Measurement {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultInterval{200};

  void start(Clock::time_point now);
  void abort();
  bool running() const { return running_; }

  // Readings that fell due up to `now` since the last call (0 while idle).
  long advance(Clock::time_point now);
  std::optional<Clock::time_point> next_due() const;

  // The latest reading as the meter writes it ("100.0123OHM"); without any
  // reading yet, one is taken on the spot.
  std::string fetch();

  void set_interval(std::chrono::milliseconds interval);
  std::chrono::milliseconds interval() const { return interval_; }
  long readings() const { return readings_; }
  const std::string& last_value() const { return last_; }

 private:
  void take_reading();
  double noise();

  bool running_ = false;
  std::chrono::milliseconds interval_ = kDefaultInterval;
  Clock::time_point started_{};
  long due_taken_ = 0;  // readings taken since the start
  long readings_ = 0;   // readings taken since power-on
  std::string last_;
  uint32_t noise_state_ = 0x4817u;
};

}  // namespace tsim
