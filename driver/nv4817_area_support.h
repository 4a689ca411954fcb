// Shared by the operations of the meter's areas: the start of every
// operation, parameter checks, command formatting and answer parsing.
// Not for callers of the driver.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "nv4817_internal.h"

namespace nv4817_area {

// One value for a placeholder of a command pattern.
struct Arg {
  enum Kind { Int, Real, Text } kind;
  int i = 0;
  double d = 0.0;
  const char* s = nullptr;
  Arg(int v) : kind(Int), i(v) {}
  Arg(double v) : kind(Real), d(v) {}
  Arg(const char* v) : kind(Text), s(v) {}
};

// Fills a command pattern as the meter's command texts are written:
// "%d"/"%i" an integer, "%f" a real with NV4817_REAL_DECIMALS places, "%s" a
// text, and "[w2p0]" right after "%d" for two digits with a leading zero.
// The result is cut to `size` - 1 characters.
void format(char* out, int size, const char* pattern, std::initializer_list<Arg> args);

// last_status := 0, then the handle check: 0, or -1 for a bad handle
// (NV4817_CHECK_ONLY passes; send and query then transfer nothing and give 0).
int begin(int instr_id);
// Sets last_status to `code` and returns it.
int fail(int code);
// 0 when text holds at most `max` characters; otherwise last_status := code
// and -1. A missing text fails too.
int invalid_text_length(const char* text, int max, int code);
// Every blank becomes an underscore, in the caller's text itself.
void replace_blanks(char* text);

// Formats and sends one command; the status of nv4817_send_scpi.
int send(int instr_id, const char* pattern, std::initializer_list<Arg> args = {});
// Formats and sends one query; the answer lands in `answer`, which holds
// NV4817_BUFFER_SIZE characters and is empty when the query failed.
int query(int instr_id, char* answer, const char* pattern, std::initializer_list<Arg> args = {});

// Whole-text comparison without regard to letter case.
bool same_word(const char* answer, const char* word);
// Index of the first word in `words` equal to `answer` (letter case ignored), or -1.
int word_index(const char* answer, std::span<const char* const> words);
// *out := word_index of the answer; left alone when no word matches.
void set_from_word(const char* answer, std::span<const char* const> words, int* out);
// The text before the first white space, cut into out of `size` bytes.
void first_word(const char* answer, char* out, int size);
// The leading number of a text as atof reads it: 0.0 without one.
double leading_number(std::string_view text);
// Length of the decimal number at the start of text (after white space
// included), 0 when there is none.
int leading_number_length(const char* text);
// Fields of a text split at `separator`; at most `max_fields`, the last one
// keeping the rest with its separators.
std::vector<std::string_view> split(std::string_view text, char separator, int max_fields);
// Leading integer / real of a field (see nv4817_leading_int / _real):
// `out` is left alone when the field does not start with a number.
void leading_int(std::string_view field, int* out);
void leading_real(std::string_view field, double* out);
// Copies a field into out of `size` bytes, cut to fit.
void copy_field(std::string_view field, char* out, int size);

}  // namespace nv4817_area
