// Reading numbers off the start of the meter's answers, and cutting texts
// into fixed-size outputs.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "NV4817.h"

namespace {

const char* skip_space(const char* s) {
  while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
  return s;
}

// strtol clamps out-of-range values; an int output takes the clamp too.
int clamp_to_int(long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

bool nv4817_leading_int(const char* answer, int* out) {
  if (!answer || !out) return false;
  const char* start = skip_space(answer);
  char* end = nullptr;
  const long v = std::strtol(start, &end, 10);
  if (end == start) return false;
  *out = clamp_to_int(v);
  return true;
}

bool nv4817_leading_hex(const char* answer, int* out) {
  if (!answer || !out) return false;
  const char* start = skip_space(answer);
  char* end = nullptr;
  const long v = std::strtol(start, &end, 16);
  if (end == start) return false;
  *out = clamp_to_int(v);
  return true;
}

bool nv4817_leading_real(const char* answer, double* out) {
  if (!answer || !out) return false;
  const char* start = skip_space(answer);
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start) return false;
  *out = v;
  return true;
}

void nv4817_copy_text(char* out, int size, const char* text) {
  if (!out || size <= 0) return;
  if (!text) text = "";
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memmove(out, text, n);
  out[n] = '\0';
}
