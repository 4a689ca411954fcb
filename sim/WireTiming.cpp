/*
 * Paces the simulated serial line: each byte takes ten bit times at the set baud. Incoming and
 * outgoing directions keep separate idle times, so traffic one way never delays the other.
 * arrived() stamps bytes read from the line, and send() writes replies on an absolute schedule.
 * The reception record is shared with its reader under its own mutex.
 */
#include "WireTiming.h"

#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tsim {

void WireTiming::precise_sleeps() {
#ifdef __linux__
  ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
}

void WireTiming::set(bool on, long baud) {
  // A non-positive baud falls back to 38400.
  baud_ = baud > 0 ? baud : 38400;
  on_ = on;
}

WireTiming::Clock::duration WireTiming::byte_time() const {
  // Ten bits per byte: 38400 baud gives about 260 µs.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / baud_));
}

WireTiming::Clock::time_point WireTiming::arrived(Clock::time_point now) {
  if (!on_) return now;
  // Bytes read together queue behind each other: at 38400 baud, three read at t arrive at t+260,
  // t+521 and t+781 µs.
  rx_free_ = std::max(rx_free_, now) + byte_time();
  return rx_free_;
}

void WireTiming::send(int fd, std::string_view bytes, Clock::time_point earliest, const StopPipe& stop) {
  const bool timed = on_;
  // With timing the send schedule itself waits for `earliest`: a separate
  // sleep first would add its overshoot to every reply.
  if (!timed && !stop.sleep_until(earliest)) return;
  const auto start = std::max({tx_free_, earliest, Clock::now()});
  const auto per_byte = byte_time();
  for (size_t i = 0; i < bytes.size();) {
    size_t count = bytes.size() - i;
    if (timed) {
      // The schedule is absolute so sleep overshoot does not add up.
      if (!stop.sleep_until(start + per_byte * static_cast<long>(i + 1))) return;
      const auto due = (Clock::now() - start) / per_byte;
      // After an overshooting sleep, every byte already due goes out in one write: 2.4 byte times
      // past start with i at 0 sends 2.
      count = std::clamp<size_t>(static_cast<size_t>(due) - i, 1, bytes.size() - i);
    }
    const ssize_t n = ::write(fd, bytes.data() + i, count);
    if (n > 0) {
      i += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{fd, POLLOUT, 0};
    // A line nobody reads fills up, and after 200 ms without room the remaining bytes are dropped.
    if (::poll(&p, 1, 200) <= 0) return;
  }
  // The next send starts no earlier than this nominal end. A send cut short by a stop leaves
  // tx_free_ as it was.
  if (timed) tx_free_ = start + per_byte * static_cast<long>(bytes.size());
}

void WireTiming::keep_receptions() {
  std::lock_guard<std::mutex> lock(receptions_mutex_);
  keep_receptions_ = true;
  receptions_.clear();
}

void WireTiming::note_reception(Clock::time_point when) {
  if (!keep_receptions_) return;
  std::lock_guard<std::mutex> lock(receptions_mutex_);
  receptions_.push_back(when);
}

std::vector<WireTiming::Clock::time_point> WireTiming::take_receptions() {
  std::lock_guard<std::mutex> lock(receptions_mutex_);
  return std::exchange(receptions_, {});
}

}  // namespace tsim
