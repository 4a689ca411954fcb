#include "io_abort.h"

#include <atomic>

namespace io_abort {

namespace {
// Lock-free, hence safe to set from a signal handler.
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void request() noexcept { pending.store(true, std::memory_order_relaxed); }
void clear() noexcept { pending.store(false, std::memory_order_relaxed); }
bool requested() noexcept { return pending.load(std::memory_order_relaxed); }

}  // namespace io_abort
