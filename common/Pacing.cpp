#include "Pacing.h"

#include <chrono>
#include <thread>

namespace {
double pacing_scale = 1.0;
}

void Delay(double seconds) {
  const double scaled = seconds * pacing_scale;
  if (scaled <= 0.0) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(scaled));
}

void set_pacing_scale(double scale) { pacing_scale = scale < 0.0 ? 0.0 : scale; }
