// The simulated meter as the servers and tests see it: thread-safe, one
// program message at a time, plus the bus-level services of the GPIB link.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "MeterState.h"
#include "ScpiDispatch.h"

namespace tsim {

class Meter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Meter(Identity identity = {});

  // Executes one program message (its line end may be included).
  Reply execute(std::string_view message);
  static bool is_query(std::string_view message);

  // Bus services.
  uint8_t serial_poll();  // status byte with RQS; clears the request
  bool service_requested();
  // Blocks until the meter requests service (true) or `deadline` passes.
  bool wait_for_service_request(Clock::time_point deadline);
  void go_to_local();
  void set_remote();
  void report_error(int code, std::string text);  // errors found by a link

  // Inspection and test hooks.
  Identity identity() const;
  void set_identity(Identity identity);
  void set_reading_interval(std::chrono::milliseconds interval);
  void set_questionable_fres(uint8_t bits);  // raises resistance faults
  void set_resistance(double ohms);          // the device under test
  // Each reading from now on unique: numbered from `first` in its last
  // digits (see Measurement::number_readings). The next number; -1: off.
  void number_readings(long first);
  long next_reading_number() const;
  // Runs `change` on the model under the lock, as a message would (tests
  // feed the logger or set input lines this way).
  void with_state(const std::function<void(MeterState&)>& change);
  uint8_t status_byte();                     // as "*STB?" reads it
  uint16_t operation_condition();
  std::vector<QueuedError> errors() const;
  bool remote() const;
  int local_count() const;
  std::string dump();  // key=value lines

 private:
  void settle(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mu_;
  std::condition_variable changed_;
  MeterState state_;
};

}  // namespace tsim
