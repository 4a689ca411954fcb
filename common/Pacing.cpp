#include "Pacing.h"

#include <chrono>
#include <thread>

namespace {
double pacing_scale = 1.0;
double paced_total = 0.0;
}

void Delay(double seconds) {
  const double scaled = seconds * pacing_scale;
  if (scaled <= 0.0) return;
  paced_total += scaled;
  std::this_thread::sleep_for(std::chrono::duration<double>(scaled));
}

void set_pacing_scale(double scale) { pacing_scale = scale < 0.0 ? 0.0 : scale; }

double paced_seconds() { return paced_total; }
