/*
 * Implements the argument readers declared alongside. Each one first checks that the argument
 * exists and queues -109 if not, then parses it, queueing -224 for an unknown word or -222 for a
 * bad or out-of-range number. number_with_unit underlies real_arg and resistance_arg: it reads a
 * strtod number and an optional unit suffix after blanks.
 */
#include "MeasureArgs.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Measurement.h"

namespace tsim {

namespace {

bool present(Call& c, size_t index) {
  if (index < c.args.size()) return true;
  c.error(-109, "Missing parameter");
  return false;
}

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void skip_blanks(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// Parses "<number>[blanks][suffix]" where suffix is one of `units`;
// `factor` gets the factor of the suffix found (1 without one).
bool number_with_unit(const std::string& text, std::initializer_list<std::pair<const char*, double>> units,
                      double& value, double& factor) {
  const char* start = text.c_str();
  char* end = nullptr;
  value = std::strtod(start, &end);
  // Rejects text with no leading number, as well as infinities and NaN. Anything left after blanks
  // must match one of units exactly, ignoring case: "2.5 kohm" gives 2.5 with factor 1000.
  if (end == start || !std::isfinite(value)) return false;
  const char* rest = end;
  skip_blanks(rest);
  factor = 1.0;
  if (*rest == '\0') return true;
  for (const auto& [unit, f] : units) {
    if (same(rest, unit)) {
      factor = f;
      return true;
    }
  }
  return false;
}

}  // namespace

bool switch_arg(Call& c, size_t index, bool& out) {
  if (!present(c, index)) return false;
  const char* a = c.args[index].c_str();
  if (same(a, "ON") || same(a, "1")) {
    out = true;
    return true;
  }
  if (same(a, "OFF") || same(a, "0")) {
    out = false;
    return true;
  }
  c.error(-224, "Illegal parameter value");
  return false;
}

bool choice_arg(Call& c, size_t index, std::initializer_list<const char*> words, int& out) {
  if (!present(c, index)) return false;
  int i = 0;
  for (const char* word : words) {
    if (header_matches(word, c.args[index])) {
      out = i;
      return true;
    }
    ++i;
  }
  c.error(-224, "Illegal parameter value");
  return false;
}

bool real_arg(Call& c, size_t index, double min, double max, double& out, const char* unit) {
  if (!present(c, index)) return false;
  double value = 0.0, factor = 1.0;
  const bool parsed = unit ? number_with_unit(c.args[index], {{unit, 1.0}}, value, factor)
                           : number_with_unit(c.args[index], {}, value, factor);
  // real_arg checks the number itself against [min, max]; its one unit has factor 1, so "5V" with
  // unit "V" gives 5.
  if (!parsed || value < min || value > max) {
    c.error(-222, "Data out of range");
    return false;
  }
  out = value;
  return true;
}

bool resistance_arg(Call& c, size_t index, double& out) {
  if (!present(c, index)) return false;
  // Relative limits and DELTA references may be negative; nothing sensible
  // lies beyond a few times the largest range.
  constexpr double kLimit = 1e7;
  double value = 0.0, factor = 1.0;
  if (!number_with_unit(c.args[index], {{"MOHM", 0.001}, {"OHM", 1.0}, {"KOHM", 1000.0}}, value,
                        factor) ||
      std::fabs(value * factor) > kLimit) {
    c.error(-222, "Data out of range");
    return false;
  }
  out = value * factor;
  return true;
}

bool range_arg(Call& c, size_t index, int& out) {
  if (!present(c, index)) return false;
  const int range = range_from_text(c.args[index]);
  // A 0 from range_from_text is taken as text that names no range.
  if (range == 0) {
    c.error(-224, "Illegal parameter value");
    return false;
  }
  out = range;
  return true;
}

void answer_switch(Call& c, bool on) { c.answer(on ? "1" : "0"); }

std::string fixed6(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace tsim
