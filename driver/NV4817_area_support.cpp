// Helpers under every area operation: formatting of command patterns,
// checks and the parsing of the meter's answers.
#include "nv4817_area_support.h"

#include <strings.h>

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NV4817_check.h"

namespace nv4817_area {

namespace {

// A placeholder followed directly by this suffix is zero-padded to at least two digits, e.g.
// "%d[w2p0]" with 5 gives "05"; after "%f" or "%s" the suffix is consumed but changes nothing.
constexpr char kTwoDigits[] = "[w2p0]";
constexpr size_t kTwoDigitsLength = sizeof(kTwoDigits) - 1;

// Appends with snprintf semantics: never past `size`, always terminated.
class Writer {
 public:
  // The terminator is written at once, so an empty pattern still yields "".
  Writer(char* out, int size) : out_(out), size_(size) { out_[0] = '\0'; }
  // Copies only while one byte is left for the terminator and drops the rest silently, e.g. size 4
  // and "ABCDE" leave "ABC".
  void put(const char* text) {
    while (*text && used_ + 1 < size_) out_[used_++] = *text++;
    out_[used_] = '\0';
  }
  void put(char c) {
    const char text[2] = {c, '\0'};
    put(text);
  }

 private:
  char* out_;
  int size_;
  int used_ = 0;
};

// 'd' and 'i' expect an Int argument, 'f' a Real and 's' a Text; the asserts check this only in
// debug builds, and an unknown conversion writes nothing.
void write_placeholder(Writer& w, char conversion, bool two_digits, const Arg& arg) {
  char number[NV4817_BUFFER_SIZE];
  switch (conversion) {
    case 'd':
    case 'i':
      assert(arg.kind == Arg::Int);
      std::snprintf(number, sizeof number, two_digits ? "%02d" : "%d", arg.i);
      w.put(number);
      return;
    case 'f':
      assert(arg.kind == Arg::Real);
      // A value too large for the buffer is cut with the rest of the command.
      nv4817_format_real(number, sizeof number, arg.d);
      w.put(number);
      return;
    case 's':
      assert(arg.kind == Arg::Text);
      w.put(arg.s ? arg.s : "");
      return;
    default:
      assert(false && "unknown placeholder");
  }
}

}  // namespace

// A '%' at the very end is written as it stands, "%%" gives one '%', and every other placeholder
// takes the next argument in order; in release builds a placeholder without an argument writes
// nothing and leftover arguments are ignored.
void format(char* out, int size, const char* pattern, std::initializer_list<Arg> args) {
  if (!out || size <= 0) return;
  Writer w(out, size);
  const Arg* next = args.begin();
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%' || !p[1]) {
      w.put(*p);
      continue;
    }
    const char conversion = *++p;
    if (conversion == '%') {
      w.put('%');
      continue;
    }
    const bool two_digits = std::strncmp(p + 1, kTwoDigits, kTwoDigitsLength) == 0;
    if (two_digits) p += kTwoDigitsLength;
    assert(next != args.end() && "pattern has more placeholders than arguments");
    if (next == args.end()) continue;
    write_placeholder(w, conversion, two_digits, *next++);
  }
  assert(next == args.end() && "arguments left over");
}

// Clears last_status and the last message before the handle check, so an operation refused before
// sending reports an empty message; NV4817_CHECK_ONLY skips the check, letting parameter checks
// run without a session.
int begin(int instr_id) {
  last_status = 0;
  nv4817_forget_last_message();
  if (instr_id == NV4817_CHECK_ONLY) return 0;
  return nv4817_check_handle(instr_id);
}

int fail(int code) {
  last_status = code;
  return code;
}

// strnlen stops at max + 1, so at most that many bytes are read; a null text is invalid, e.g. max
// 10 and an 11-character name give -1.
int invalid_text_length(const char* text, int max, int code) {
  if (text && strnlen(text, max + 1) <= static_cast<size_t>(max)) return 0;
  last_status = code;
  return -1;
}

// Changes the caller's text in place.
void replace_blanks(char* text) {
  for (; text && *text; ++text)
    if (*text == ' ') *text = '_';
}

// With NV4817_CHECK_ONLY nothing is sent; a command longer than NV4817_MAX_COMMAND characters is
// cut.
int send(int instr_id, const char* pattern, std::initializer_list<Arg> args) {
  if (instr_id == NV4817_CHECK_ONLY) return 0;
  char command[NV4817_MAX_COMMAND + 1];
  format(command, sizeof command, pattern, args);
  return nv4817_send_scpi(instr_id, command);
}

// The answer is emptied before and again after a failed transfer, so callers never parse stale or
// partial text.
int query(int instr_id, char* answer, const char* pattern, std::initializer_list<Arg> args) {
  answer[0] = '\0';
  if (instr_id == NV4817_CHECK_ONLY) return 0;
  char text[NV4817_MAX_COMMAND + 1];
  format(text, sizeof text, pattern, args);
  const int status = nv4817_receive_scpi(instr_id, text, answer);
  if (status != 0) answer[0] = '\0';
  return status;
}

bool same_word(const char* answer, const char* word) { return strcasecmp(answer, word) == 0; }

// Matches whole words without regard to case; the first match wins and -1 means none.
int word_index(const char* answer, std::span<const char* const> words) {
  int index = 0;
  for (const char* word : words) {
    if (same_word(answer, word)) return index;
    ++index;
  }
  return -1;
}

void set_from_word(const char* answer, std::span<const char* const> words, int* out) {
  const int index = word_index(answer, words);
  if (index >= 0) *out = index;
}

void first_word(const char* answer, char* out, int size) {
  const char* end = answer;
  while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
  copy_field(std::string_view(answer, end - answer), out, size);
}

// The length counts leading white space, so text + length points just past the number; a mantissa
// needs a digit and an exponent counts only with digits, e.g. "1.5E-3 OHM" gives 6 and "12e" gives
// 2.
int leading_number_length(const char* text) {
  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
      while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
      p = q;
    }
  }
  return static_cast<int>(p - text);
}

// Returns 0.0 when there is no number, the same as a real zero.
double leading_number(std::string_view text) {
  double value = 0.0;
  leading_real(text, &value);
  return value;
}

// The last field keeps the rest, separators included, e.g. "a;b;c" with max_fields 2 gives "a" and
// "b;c"; empty text gives one empty field.
std::vector<std::string_view> split(std::string_view text, char separator, int max_fields) {
  std::vector<std::string_view> fields;
  while (static_cast<int>(fields.size()) + 1 < max_fields) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    fields.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  fields.push_back(text);
  return fields;
}

// Copies into a terminated buffer first because a view need not end in '\0'.
void leading_int(std::string_view field, int* out) {
  char buffer[NV4817_BUFFER_SIZE];
  copy_field(field, buffer, sizeof buffer);
  nv4817_leading_int(buffer, out);
}

// Decimal numbers only, as the meter writes them: "INF" or "0x10" are no number.
void leading_real(std::string_view field, double* out) {
  char buffer[NV4817_BUFFER_SIZE];
  copy_field(field, buffer, sizeof buffer);
  const int n = leading_number_length(buffer);
  if (n == 0) return;
  buffer[n] = '\0';
  *out = nv4817_atof(buffer);
}

void copy_field(std::string_view field, char* out, int size) {
  if (!out || size <= 0) return;
  const size_t n = std::min(field.size(), static_cast<size_t>(size - 1));
  if (n > 0) std::memmove(out, field.data(), n);  // an empty view may have no data
  out[n] = '\0';
}

}  // namespace nv4817_area
