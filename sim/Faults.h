// Faults injected on request, shared by both links. One exchange is one
// message from the host together with the meter's reply to it.
#pragma once

#include <mutex>
#include <string_view>

#include "Simulator.h"

namespace tsim {

// What the meter sends in place of a reply under Fault::Garbage: no framing
// byte, no line end, so nothing on the host side mistakes it for protocol.
inline constexpr std::string_view kJunk = "\xFF?\xA7~\\\xE4";

struct FaultPlan {
  Fault kind = Fault::None;
  int slow_ms = 0;
};

class FaultInjector {
 public:
  // The fault starts after `after` exchanges have passed without it.
  void set(Fault kind, int count, int slow_ms, int after = 0);
  void clear();
  // The fault in force, without using up an exchange.
  FaultPlan peek() const;
  // The fault for the next exchange on a link; counts it off when it applies
  // there (NAK and EOT mean nothing on GPIB).
  FaultPlan take(bool gpib);

 private:
  mutable std::mutex mu_;
  FaultPlan plan_;
  int remaining_ = 0;  // -1: until cleared
  int after_ = 0;      // exchanges still to pass before it applies
};

}  // namespace tsim
