#include "Pacing.h"

#include "io_abort.h"

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {
double pacing_scale = 1.0;
double paced_total = 0.0;
void (*pause_work)() = nullptr;
bool in_pause_work = false;   // the work may itself pause: it does not nest

using Clock = std::chrono::steady_clock;

// A sleep wakes up late: by the kernel's timer slack (50 us unless asked
// otherwise) and the scheduler. Over the hundreds of pauses of a transfer
// that adds up to whole percents of its time. So a pause sleeps, with the
// least slack, until just before its deadline and waits out the rest awake:
// it ends on time, never before.
constexpr std::chrono::microseconds kAwakeTail{100};
// Slices of a pause between which the window's work runs.
constexpr std::chrono::milliseconds kWorkSlice{10};
constexpr std::chrono::milliseconds kWorkMargin{5};

void precise_sleeps_once() {
#ifdef __linux__
  // Per thread: the protocol runs on the one thread that pauses.
  thread_local bool done = false;
  if (done) return;
  done = true;
  ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
}
}  // namespace

void Delay(double seconds) {
  const double scaled = seconds * pacing_scale;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(scaled, 0.0)));
  // Also in a pause shortened to nothing under test: the work still gets done.
  if (pause_work && !in_pause_work) {
    in_pause_work = true;
    pause_work();
    in_pause_work = false;
  }
  if (scaled <= 0.0) return;
  paced_total += scaled;
  precise_sleeps_once();
  // The window keeps drawing and taking input through a longer pause; the
  // last few milliseconds are slept, so its work cannot push the end out
  // unless it outlasts them.
  for (auto left = deadline - Clock::now(); io_abort::has_wait_work() && left > kWorkSlice + kWorkMargin;
       left = deadline - Clock::now()) {
    std::this_thread::sleep_for(kWorkSlice);
    io_abort::wait_work(0);
  }
  if (deadline - Clock::now() > kAwakeTail) std::this_thread::sleep_until(deadline - kAwakeTail);
  while (Clock::now() < deadline) {
  }
}

void set_pause_work(void (*work)()) { pause_work = work; }

void set_pacing_scale(double scale) { pacing_scale = scale < 0.0 ? 0.0 : scale; }

double pacing_scale_in_use() { return pacing_scale; }

double paced_seconds() { return paced_total; }
