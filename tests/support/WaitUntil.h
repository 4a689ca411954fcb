// Waits in tests end when what they wait for has happened, or at a deadline
// far beyond what it takes on an idle machine; never after a count of tries
// or a pause that stands for "long enough": on a machine busy with other
// builds and tests, a count of ticks passes in less time than the awaited
// thing takes.
#pragma once

#include <chrono>
#include <thread>

namespace testwait {

// Reached only when the awaited thing will never come.
inline constexpr std::chrono::milliseconds kDeadline{30000};
inline constexpr int kDeadlineMs = static_cast<int>(kDeadline.count());

// Runs `step` until `condition` holds; false when `deadline` passed first.
// The condition is asked once more after the deadline, so a last step that
// took long still counts.
template <class Condition, class Step>
[[nodiscard]] bool wait_until(Condition&& condition, Step&& step,
                              std::chrono::steady_clock::duration deadline = kDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return condition();
    step();
  }
  return true;
}

// Asks `condition` every `every` until it holds; false when `deadline` passed first.
template <class Condition>
[[nodiscard]] bool poll_until(Condition&& condition, std::chrono::milliseconds every = std::chrono::milliseconds(5),
                              std::chrono::steady_clock::duration deadline = kDeadline) {
  return wait_until(condition, [every] { std::this_thread::sleep_for(every); }, deadline);
}

}  // namespace testwait
