#include "StopPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace tsim {

StopPipe::StopPipe() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

StopPipe::~StopPipe() {
  if (fds_[0] >= 0) ::close(fds_[0]);
  if (fds_[1] >= 0) ::close(fds_[1]);
}

void StopPipe::request() {
  requested_ = true;
  const char byte = 1;
  if (fds_[1] >= 0) [[maybe_unused]] auto n = ::write(fds_[1], &byte, 1);
}

void StopPipe::reset() {
  char buffer[16];
  while (fds_[0] >= 0 && ::read(fds_[0], buffer, sizeof buffer) > 0) {
  }
  requested_ = false;
}

bool StopPipe::sleep_until(Clock::time_point when) const {
  // A wake-up comes some tens of microseconds late however fine the timer:
  // the last stretch is waited out awake, so a byte leaves on its wire time.
  constexpr auto kAwake = std::chrono::microseconds(100);
  for (;;) {
    if (requested_) return false;
    if (Clock::now() >= when) return true;
    if (when - Clock::now() <= kAwake) continue;
    // ppoll, not poll: wire timing needs sleeps well below a millisecond.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - kAwake - Clock::now());
    if (left.count() <= 0) continue;
    timespec ts{static_cast<time_t>(left.count() / 1000000000),
                static_cast<long>(left.count() % 1000000000)};
    pollfd p{fds_[0], POLLIN, 0};
    ::ppoll(&p, 1, &ts, nullptr);
  }
}

int poll_timeout_ms(StopPipe::Clock::time_point when) {
  const auto left = when - StopPipe::Clock::now();
  if (left <= StopPipe::Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace tsim
