#include "Pacing.h"

#include <chrono>
#include <thread>

namespace {
double pacing_scale = 1.0;
double paced_total = 0.0;

using Clock = std::chrono::steady_clock;

// A sleep wakes up late by tens to hundreds of microseconds, more on a busy
// machine; over the hundreds of pauses of a transfer that adds up to whole
// seconds. So the pause sleeps until a little before its deadline and waits
// out the rest awake: it ends on time, never before.
constexpr std::chrono::microseconds kAwakeTail{300};
}  // namespace

void Delay(double seconds) {
  const double scaled = seconds * pacing_scale;
  if (scaled <= 0.0) return;
  paced_total += scaled;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(scaled));
  if (deadline - Clock::now() > kAwakeTail) std::this_thread::sleep_until(deadline - kAwakeTail);
  while (Clock::now() < deadline) std::this_thread::yield();
}

void set_pacing_scale(double scale) { pacing_scale = scale < 0.0 ? 0.0 : scale; }

double paced_seconds() { return paced_total; }
