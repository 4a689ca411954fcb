// The time bytes take on a serial line at a baud rate (start bit, eight
// data bits, stop bit), each way on its own. Shared by the links that can
// emulate it: the meter's RS-232 line and the Prologix adapter's line.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "StopPipe.h"

namespace tsim {

class WireTiming {
 public:
  using Clock = StopPipe::Clock;

  // Byte times are a fraction of a millisecond: the calling thread's
  // sleeps must not overshoot by the default timer slack of 50 us.
  static void precise_sleeps();

  void set(bool on, long baud);
  bool on() const { return on_; }
  // When a byte that was read at `now` had crossed the incoming line.
  Clock::time_point arrived(Clock::time_point now);
  // Writes `bytes` to `fd`, the first no sooner than `earliest`. With timing
  // on, each byte reaches the other side only once it has crossed the line.
  // Bytes the other side does not take (nobody reads) are dropped after a
  // short wait rather than block the sender.
  void send(int fd, std::string_view bytes, Clock::time_point earliest, const StopPipe& stop);

  // When the receiver noticed incoming bytes, read by read: a real meter's
  // UART sees each byte as it crosses the line, this one only once the
  // pseudo-terminal has handed them over. Kept only when asked, for
  // benchmarks that count that delay as the simulator's own time;
  // keep_receptions() starts the record afresh.
  void keep_receptions();
  void note_reception(Clock::time_point when);
  std::vector<Clock::time_point> take_receptions();

 private:
  Clock::duration byte_time() const;

  std::atomic<bool> on_{false};
  std::atomic<long> baud_{38400};
  Clock::time_point rx_free_{};  // when the incoming line is idle again
  Clock::time_point tx_free_{};  // when the outgoing line is idle again

  std::atomic<bool> keep_receptions_{false};
  std::mutex receptions_mutex_;
  std::vector<Clock::time_point> receptions_;
};

}  // namespace tsim
