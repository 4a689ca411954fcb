/*
 * Holds the process-wide abort flag as a lock-free atomic, and one registered wait-work callback
 * behind a guard that stops it from nesting.
 */
#include "io_abort.h"

#include <atomic>

namespace io_abort {

namespace {
// Lock-free, hence safe to set from a signal handler.
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

namespace {
WaitWork work = nullptr;
bool working = false;
}  // namespace

void set_wait_work(WaitWork w) noexcept { work = w; }

void wait_work(long long silent_ms) {
  // A wait begun from inside the work skips the callback instead of calling it again.
  if (!work || working) return;
  working = true;
  work(silent_ms);
  working = false;
}

bool in_wait_work() noexcept { return working; }
bool has_wait_work() noexcept { return work != nullptr; }

void request() noexcept { pending.store(true, std::memory_order_relaxed); }
void clear() noexcept { pending.store(false, std::memory_order_relaxed); }
bool requested() noexcept { return pending.load(std::memory_order_relaxed); }

}  // namespace io_abort
