/*
 * Turns the meter's reading texts into display texts and numbers. format_for_display rewrites a
 * reading's unit into a spaced, mixed-case form and returns the value in ohms, and is_ohm_value
 * tests whether such a text is a number with an ohm unit. display_of_reading combines both per
 * display mode. reading_status_text names a status code, and range_scale_of gives a measuring
 * range's unit, factor and axis top.
 */
#include "ValueFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "latin1.h"

using namespace state::literals;

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The leading number of a text as strtod reads it in the C locale, but
// independent of the process locale (Qt switches it to the user's, where
// the decimal separator may be a comma).
double leading_number(const char* text) {
  while (is_space(*text)) ++text;
  // from_chars takes no leading '+', so one is skipped; before a '-' it stays and the parse fails,
  // giving 0.
  if (*text == '+' && text[1] != '-') ++text;
  double value = 0.0;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, value).ec != std::errc{}) return 0.0;
  return value;
}

// Copies text into out of `size` bytes, cut to fit, always terminated.
void copy_cut(char* out, std::size_t size, const char* text) {
  // size must be at least 1; a longer text is cut to size - 1 bytes.
  const std::size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

constexpr std::size_t UNIT_MAX = 10;

}  // namespace

float format_for_display(char* text, std::size_t size) {
  if (!text || size == 0) return 0.0f;
  std::size_t length = strnlen(text, size);
  if (length == size) text[--length] = '\0';

  // The first two characters are never the unit.
  std::size_t start = 2;
  while (start < length && !is_letter(text[start])) ++start;
  // With no letter from the third character on, there is no unit: the text stays as it is and 0 is
  // returned.
  if (start >= length) return 0.0f;

  char unit[UNIT_MAX + 1] = {};
  const std::size_t unit_length = std::min(length - start, UNIT_MAX);
  for (std::size_t i = 0; i < unit_length; ++i) unit[i] = lower(text[start + i]);
  // The unit is lower-cased, then the 'o' of "ohm" or of a one-letter prefix is made capital:
  // "12.5KOHM" gives unit "kOhm", text "12.5 kOhm" (one character longer, as far as size allows)
  // and the result 12500.
  if (unit[0] == 'o')
    unit[0] = 'O';
  else if (unit[1] == 'o')
    unit[1] = 'O';

  std::size_t at = start;
  if (at + 1 < size) text[at++] = ' ';
  for (std::size_t i = 0; i < unit_length && at + 1 < size; ++i) text[at++] = unit[i];
  text[at] = '\0';

  double value = leading_number(text);
  if (unit[0] == 'm')
    value /= 1000.0;
  else if (unit[0] == 'k')
    value *= 1000.0;
  return static_cast<float>(value);
}

bool is_ohm_value(const char* text) {
  if (!text) return false;
  while (is_space(*text)) ++text;
  if (*text == '+' && text[1] != '-') ++text;
  const char* end = text + std::strlen(text);
  double value = 0.0;
  const auto parsed = std::from_chars(text, end, value);
  if (parsed.ec != std::errc{} || !std::isfinite(value)) return false;
  const char* unit = parsed.ptr;
  // A number must be followed by at least one blank, then exactly Ohm, mOhm or kOhm, ending the
  // text or followed by a comma or blank: "1.5 kOhm,LO" passes, while "1.5kOhm" and "1.5 kohm" do
  // not.
  if (unit == text || !is_space(*unit)) return false;
  while (is_space(*unit)) ++unit;
  // A comparator word may follow the unit after a comma or a blank.
  std::size_t length = 0;
  while (is_letter(unit[length])) ++length;
  if (unit[length] != '\0' && unit[length] != ',' && !is_space(unit[length])) return false;
  const std::string_view word(unit, length);
  return word == "Ohm" || word == "mOhm" || word == "kOhm";
}

reading_display display_of_reading(const char* reading, int display_mode) {
  reading_display out{};
  char work[READING_SIZE];
  copy_cut(work, sizeof work, reading ? reading : "");

  if (display_mode == DISPLAY_OHM) {
    if (std::strcmp(work, ">>>") == 0) {
      copy_cut(out.text, sizeof out.text, ">>> Over Range");
    } else {
      out.ohms = format_for_display(work);
      // has_value is checked on the text format_for_display already rewrote, so "12.5KOHM" counts
      // as a value once spaced and mixed-cased.
      out.has_value = is_ohm_value(work);
      copy_cut(out.text, sizeof out.text, work);
    }
  } else if (display_mode == DISPLAY_LIMIT) {
    work[std::min<std::size_t>(5, std::strlen(work))] = '\0';
    std::memset(out.text, ' ', 10);
    copy_cut(out.text + 10, sizeof out.text - 10, work);
  } else {
    // DELTA, and whatever else: the meter's unit word in mixed case.
    char status_text[STATUS_TEXT_SIZE] = {};
    std::memcpy(status_text, work, std::min<std::size_t>(30, std::strlen(work)));
    for (char& c : status_text) {
      if (c == 'M') c = 'm';
      if (c == 'H') c = 'h';
    }
    copy_cut(out.text, sizeof out.text, status_text);
  }

  // A zero reading stands for the reference measurement.
  if (std::strcmp(work, "000") == 0) copy_cut(out.text, sizeof out.text, "Ref.Mess.");
  return out;
}

bool reading_status_text(int status, char* text, std::size_t size) {
  if (status == 0 || status == 301 || !text || size == 0) return false;
  static const struct {
    int status;
    const char* text;
  } kTexts[] = {
      {310, "T-Komp.Error"},
      {311, "U-KabelError"},
      {312, "I-Osiz.Error"},
      {313, "Untersteuert"},
      {314, "Übersteuert"_latin1},
      {315, "I-Over"},
      {316, "Mess I-Over"},
      {317, "Mess U-Over"},
  };
  for (const auto& entry : kTexts) {
    if (entry.status == status) {
      copy_cut(text, size, entry.text);
      return true;
    }
  }
  // Codes outside the table are shown by number, as "Error 305" for 305, cut to size.
  std::snprintf(text, size, "Error %d", status);
  return true;
}

bool range_scale_of(int range, int range_in_use, range_scale* out) {
  // Ranges 1 to 7 give the axis top in their own unit: range 1 is 0.2 ohm full scale, shown as 200
  // mOhm with factor 1000.
  static const range_scale kRanges[8] = {
      {"Ohm", 1.0, 0.0},       {"mOhm", 1000.0, 200.0}, {"Ohm", 1.0, 2.0},
      {"Ohm", 1.0, 20.0},      {"Ohm", 1.0, 200.0},     {"kOhm", 0.001, 2.0},
      {"kOhm", 0.001, 20.0},   {"kOhm", 0.001, 200.0},
  };
  static const double kFullScaleOhms[8] = {0.0, 0.2, 2.0, 20.0, 200.0, 2000.0, 20000.0, 200000.0};
  if (!out || range < 0 || range > 7) return false;
  // Range 0 takes entry 0's unit and factor and its axis_max from kFullScaleOhms of the range in
  // use, which must be 1 to 7: range 0 with 3 in use gives {"Ohm", 1.0, 20.0}.
  if (range == 0 && (range_in_use < 1 || range_in_use > 7)) return false;
  *out = kRanges[range];
  if (range == 0) out->axis_max = kFullScaleOhms[range_in_use];
  return true;
}
