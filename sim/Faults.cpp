/*
 * Keeps one fault plan behind a mutex: set arms it with a count and a number of exchanges to skip
 * first, take gives it to each exchange and counts it off, and peek reads it without counting.
 */
#include "Faults.h"

namespace tsim {

void FaultInjector::set(Fault kind, int count, int slow_ms, int after) {
  std::lock_guard lock(mu_);
  if (count == 0) kind = Fault::None;
  plan_ = {kind, slow_ms < 0 ? 0 : slow_ms};
  remaining_ = count < 0 ? -1 : count;
  after_ = after < 0 ? 0 : after;
}

void FaultInjector::clear() { set(Fault::None, 0, 0); }

FaultPlan FaultInjector::peek() const {
  std::lock_guard lock(mu_);
  return after_ > 0 ? FaultPlan{} : plan_;
}

FaultPlan FaultInjector::take(bool gpib) {
  std::lock_guard lock(mu_);
  const FaultPlan plan = plan_;
  if (plan.kind == Fault::None) return plan;
  if (after_ > 0) {
    --after_;
    return {};
  }
  if (gpib && (plan.kind == Fault::Nak || plan.kind == Fault::Eot)) return {};
  // A count of -1 never reaches zero here, so that fault lasts until set or clear replaces it.
  if (remaining_ > 0 && --remaining_ == 0) plan_ = {};
  return plan;
}

}  // namespace tsim
