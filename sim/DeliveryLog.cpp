/*
 * Numbers and counts each sent answer under one mutex and keeps texts only for an unbroken run, at
 * most limit_ long, that restarts once take() empties the list.
 */
#include "DeliveryLog.h"

namespace tsim {

void DeliveryLog::keep(std::size_t limit) {
  std::lock_guard lock(mu_);
  limit_ = limit;
}

long DeliveryLog::sent(std::string_view text) {
  std::lock_guard lock(mu_);
  const long number = count_.sent++;
  if (kept_.empty()) first_kept_ = number;
  // With limit 2 and kept_ starting at 5, answers 5 and 6 are kept and 7 is only counted.
  if (kept_.size() < limit_ && first_kept_ + static_cast<long>(kept_.size()) == number)
    kept_.push_back({std::string(text), false});
  else
    ++count_.not_kept;
  return number;
}

void DeliveryLog::acknowledged(long number) {
  std::lock_guard lock(mu_);
  ++count_.acknowledged;
  const long index = number - first_kept_;
  // Unkept answers are counted only.
  if (index >= 0 && index < static_cast<long>(kept_.size())) kept_[static_cast<std::size_t>(index)].acknowledged = true;
}

std::vector<Delivery> DeliveryLog::take() {
  std::lock_guard lock(mu_);
  std::vector<Delivery> out;
  out.swap(kept_);
  return out;
}

DeliveryCount DeliveryLog::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

}  // namespace tsim
