/*
 * Keeps the stop request in lock-free atomics that a signal handler may set. A plain request is
 * undone by clear(), but after request_for_good clear() puts the pending flag back until
 * end_for_good. A separate counter records the safe points passed.
 */
#include "TransferStop.h"

#include <atomic>

namespace transfer_stop {

namespace {
// Lock-free, so a signal handler may set it.
std::atomic<bool> pending{false};
std::atomic<bool> for_good{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<unsigned long> passed{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free);
}  // namespace

void request() noexcept { pending.store(true, std::memory_order_relaxed); }
// Stores for_good rather than false, so a stop for good outlasts any clear.
void clear() noexcept { pending.store(for_good.load(std::memory_order_relaxed), std::memory_order_relaxed); }
bool requested() noexcept { return pending.load(std::memory_order_relaxed); }
void request_for_good() noexcept {
  for_good.store(true, std::memory_order_relaxed);
  pending.store(true, std::memory_order_relaxed);
}
void end_for_good() noexcept {
  for_good.store(false, std::memory_order_relaxed);
  pending.store(false, std::memory_order_relaxed);
}

void passed_safe_point() noexcept { passed.fetch_add(1, std::memory_order_relaxed); }
unsigned long safe_points() noexcept { return passed.load(std::memory_order_relaxed); }

}  // namespace transfer_stop
