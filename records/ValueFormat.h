// Meter value texts ("12.345OHM", "1.5KOHM") turned into what the operator
// sees and into ohms: pure text and number handling, no driver, no window.
// All texts are Latin-1 bytes.
#pragma once

#include <cstddef>

constexpr std::size_t READING_SIZE = 300;      // reading buffer of the measurement cycle
constexpr std::size_t STATUS_TEXT_SIZE = 56;   // status text buffer of the measurement cycle

// Rewrites a value text in place into its display form ("12.345OHM" ->
// "12.345 Ohm") and returns its value in ohms; a text without a letter from
// its third character on stays as it is and gives 0. The text grows by at
// most one blank; what does not fit into `size` is cut, always terminated.
float format_for_display(char* text, std::size_t size);

template <std::size_t N>
float format_for_display(char (&text)[N]) {
  return format_for_display(text, N);
}

// A display text that is a value: a number and the unit "Ohm", "mOhm" or
// "kOhm" after it. Over-range, the reference measurement ("000"), comparator
// words such as "LOW" and empty texts are not; they must not count as 0 Ohm.
bool is_ohm_value(const char* display_text);

enum : int { DISPLAY_OHM = 0, DISPLAY_DELTA = 1, DISPLAY_LIMIT = 2 };

// What the value display shows for a reading of status 0.
struct reading_display {
  char text[READING_SIZE];
  bool has_value;   // is_ohm_value(text): false for status readings and outside OHM mode
  float ohms;
};

reading_display display_of_reading(const char* reading, int display_mode);

// Text shown for a reading status; false (text left alone) for 0 and for 301,
// when nothing is to be shown.
bool reading_status_text(int status, char* text, std::size_t size);

template <std::size_t N>
bool reading_status_text(int status, char (&text)[N]) {
  return reading_status_text(status, text, N);
}

// Unit and scale of the graph for a range number: plotted value = ohms *
// factor, axis from 0 to axis_max. In automatic ranging (0) the axis follows
// the range in use (1..7). False for a range outside the table.
struct range_scale {
  const char* unit;
  double factor;
  double axis_max;
};

bool range_scale_of(int range, int range_in_use, range_scale* out);
