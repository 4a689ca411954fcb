/*
 * Argument checks that either store a parsed value and return true, or queue an SCPI-style error
 * on the Call and return false with the output untouched. Beside them sit the firmware generation
 * test, the meter's shifted clock and the resistance text. Command handlers call the checks before
 * writing any setting, so a rejected argument changes nothing.
 */
#include "SystemSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tsim::system_support {

bool real_arg(Call& c, size_t index, double min, double max, double& value) {
  if (index >= c.args.size()) {
    c.error(-109, "Missing parameter");
    return false;
  }
  const char* text = c.args[index].c_str();
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  // The whole text must be a finite number: "1.5x", "" and "inf" all fail. A non-number gets -222
  // like an out-of-range one.
  if (end == text || *end != '\0' || !std::isfinite(number) || number < min || number > max) {
    c.error(-222, "Data out of range");
    return false;
  }
  value = number;
  return true;
}

bool text_arg(Call& c, size_t index, size_t max_length, std::string& value) {
  if (index >= c.args.size()) {
    c.error(-109, "Missing parameter");
    return false;
  }
  // Length is checked before the characters, so an overlong text gets -223 even if it also holds a
  // blank.
  if (c.args[index].size() > max_length) {
    c.error(-223, "Too much data");
    return false;
  }
  // Names and labels are printable Latin-1 (German operators write umlauts);
  // the host sends blanks as underscores, and control bytes are refused.
  for (unsigned char ch : c.args[index]) {
    if (ch < 0x21 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) {
      c.error(-151, "Invalid string data");
      return false;
    }
  }
  value = c.args[index];
  return true;
}

bool flag_arg(Call& c, size_t index, int& value) {
  long v;
  if (!c.integer_arg(index, 0, 1, v)) return false;
  value = static_cast<int>(v);
  return true;
}

namespace {

// Two characters from 1-based position `pos` read as a decimal integer.
int two_digits(const std::string& text, size_t pos) {
  if (text.size() < pos) return 0;
  const std::string part = text.substr(pos - 1, 2);
  // Non-digits read as 0, so a firmware text without digits there counts as year 0, which falls in
  // the 2000s.
  return static_cast<int>(std::strtol(part.c_str(), nullptr, 10));
}

}  // namespace

bool new_firmware(const Identity& identity) {
  const int year = two_digits(identity.firmware, 4);
  // Characters 4 to 5 reading 97 gives false with 03 in characters 2 to 3 and true with 04. A year
  // of 98, or of 03, gives true.
  if (year == 97) return two_digits(identity.firmware, 2) >= 4;
  return year > 97 || year < 50;
}

std::chrono::system_clock::time_point meter_now(const std::chrono::system_clock::duration& offset) {
  return std::chrono::system_clock::now() + offset;
}

std::string value_text(double ohms) {
  char text[32];
  const double size = std::fabs(ohms);
  // The unit is chosen by magnitude and the sign is kept: 0.0123 gives "12.3000MOHM" and -2500
  // gives "-2.5000KOHM".
  if (size < 1.0) {
    std::snprintf(text, sizeof text, "%.4fMOHM", ohms * 1000.0);
  } else if (size < 1000.0) {
    std::snprintf(text, sizeof text, "%.4fOHM", ohms);
  } else {
    std::snprintf(text, sizeof text, "%.4fKOHM", ohms / 1000.0);
  }
  return text;
}

}  // namespace tsim::system_support
