// The measured values the meter sent to the host over RS-232, for benchmarks
// and tests that hold what reached the host against what the host kept.
// Always counted; the texts are kept only when asked for, and only as many
// as asked for.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Simulator.h"

namespace tsim {

class DeliveryLog {
 public:
  void keep(std::size_t limit);
  // A value answer written to the line; its number, for acknowledged().
  long sent(std::string_view text);
  // The host's ACK of answer `number` came: it took the value.
  void acknowledged(long number);
  std::vector<Delivery> take();
  DeliveryCount count() const;

 private:
  mutable std::mutex mu_;
  std::size_t limit_ = 0;
  std::vector<Delivery> kept_;
  long first_kept_ = 0;  // the number of kept_[0]
  DeliveryCount count_;
};

}  // namespace tsim
