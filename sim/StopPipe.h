// A self-pipe that wakes a server thread out of poll() when it must stop,
// and lets it sleep without holding up a stop.
#pragma once

#include <atomic>
#include <chrono>

namespace tsim {

class StopPipe {
 public:
  using Clock = std::chrono::steady_clock;

  StopPipe();
  ~StopPipe();
  StopPipe(const StopPipe&) = delete;
  StopPipe& operator=(const StopPipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int fd() const { return fds_[0]; }  // readable once a stop was requested
  void request();
  void reset();
  bool requested() const { return requested_; }
  // Sleeps until `when`; false when a stop cut it short.
  bool sleep_until(Clock::time_point when) const;

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> requested_{false};
};

// Milliseconds from now until `when` for poll(), rounded up, at least 0.
int poll_timeout_ms(StopPipe::Clock::time_point when);

}  // namespace tsim
