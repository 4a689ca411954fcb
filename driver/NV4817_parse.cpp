// Reading numbers off the start of the meter's answers, and cutting texts
// into fixed-size outputs.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <charconv>

#include "NV4817.h"
#include "nv4817_internal.h"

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

namespace {

// Reads the longest decimal number at `start` (sign, digits, point,
// exponent); nullptr when there is none. Hexadecimal, "inf" and "nan" are
// no decimal numbers.
const char* parse_real(const char* start, double* value) {
  const char* p = start;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const bool digit_first = std::isdigit(static_cast<unsigned char>(p[0])) ||
                           (p[0] == '.' && std::isdigit(static_cast<unsigned char>(p[1])));
  if (!digit_first) return nullptr;
  const char* end = p + std::strlen(p);
  double v = 0.0;
  auto [stop, ec] = std::from_chars(p, end, v, std::chars_format::general);
  // "0x10" is the number 0 followed by text.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) stop = p + 1, v = 0.0;
  if (stop == p) return nullptr;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: strtod gives HUGE_VAL or 0.
    const char* e = p;
    while (e < stop && *e != 'e' && *e != 'E') ++e;
    const bool tiny = e + 1 < stop && e[1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  }
  *value = negative ? -v : v;
  return stop;
}

}  // namespace

bool nv4817_leading_real(const char* answer, double* out) {
  if (!answer || !out) return false;
  double v = 0.0;
  if (!parse_real(skip_space(answer), &v)) return false;
  *out = v;
  return true;
}

double nv4817_atof(const char* text) {
  double v = 0.0;
  if (text) parse_real(skip_space(text), &v);
  return v;
}

void nv4817_format_real(char* out, int size, double value) {
  char number[512];
  const auto [end, ec] = std::to_chars(number, number + sizeof number - 1, value,
                                       std::chars_format::fixed, NV4817_REAL_DECIMALS);
  *(ec == std::errc() ? end : number) = '\0';
  nv4817_copy_text(out, size, number);
}

void nv4817_copy_text(char* out, int size, const char* text) {
  if (!out || size <= 0) return;
  if (!text) text = "";
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memmove(out, text, n);
  out[n] = '\0';
}
