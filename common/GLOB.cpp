/*
 * Reads logger statistics from the driver straight into the shared datalog record and turns them
 * into the texts shown. It also provides calendar texts and in-place edits of Latin-1 strings.
 */
#include "GLOB.h"

#include <cstdio>
#include <cstring>

#include "NV4817.h"
#include "ValueFormat.h"
#include "latin1.h"

using namespace state::literals;

namespace {

// Only ASCII letters are folded, so Latin-1 letters above 0x7F must match exactly; a shorter
// string never equals a longer one.
bool equal_ignoring_case(const char* a, const char* b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

}  // namespace

// The driver cuts each statistics answer to this size, so it can write into
// the record fields directly.
static_assert(sizeof state::datalog.stat_minimum == NV4817_STAT_TEXT_SIZE);

// The four texts are formatted whatever the driver returns, and the status is handed back for the
// caller to judge.
int get_statistics(int instr_id, const char* (&shown)[4]) {
  state::datalog_record& log = state::datalog;
  const int status = nv4817_datalogger_read_eval_values(
      instr_id, log.active_block, log.stat_minimum, log.stat_maximum, log.stat_average,
      log.stat_deviation);
  statistics_texts(log, shown);
  return status;
}

void statistics_texts(state::datalog_record& log, const char* (&shown)[4]) {
  if (equal_ignoring_case(log.stat_maximum, "BLOCK EMPTY")) {
    for (const char*& text : shown) text = "Gelöscht"_latin1;
    return;
  }
  char* const texts[4] = {log.stat_minimum, log.stat_maximum, log.stat_average,
                          log.stat_deviation};
  for (int i = 0; i < 4; ++i) {
    // The display texts are formatted inside the record's own buffers; `shown` points into them,
    // with no copy.
    format_for_display(texts[i], sizeof log.stat_minimum);
    shown[i] = texts[i];
  }
}

std::tm* t_now(std::tm* record) {
  if (!record) return nullptr;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  tm_Copy(record, &local);
  // tm_year counts from 1900, so 113 becomes 2013.
  record->tm_year += 1900;
  return record;
}

// Members beyond the nine named fields keep whatever the destination held.
std::tm* tm_Copy(std::tm* destination, const std::tm* source) {
  if (!destination || !source) return nullptr;
  destination->tm_sec = source->tm_sec;
  destination->tm_min = source->tm_min;
  destination->tm_hour = source->tm_hour;
  destination->tm_mday = source->tm_mday;
  destination->tm_mon = source->tm_mon;
  destination->tm_year = source->tm_year;
  destination->tm_wday = source->tm_wday;
  destination->tm_yday = source->tm_yday;
  destination->tm_isdst = source->tm_isdst;
  return destination;
}

const char* get_date(const std::tm* record) {
  // Shared by every call; 40 bytes holds three widest ints (11 each), two dots and the terminator
  // (36).
  static char text[40];
  if (!record) return "";
  const int day = record->tm_mday > 0 ? record->tm_mday : 1;
  // Month 0 prints as "01"; the year is printed as stored, so a t_now record gives "2013".
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, record->tm_mon + 1, record->tm_year);
  return text;
}

const char* get_time(const std::tm* record) {
  static char text[40];
  if (!record) return "";
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", record->tm_hour, record->tm_min,
                record->tm_sec);
  return text;
}

char* strtrans(char* text, char from, char to) {
  if (!text) return text;
  for (char* c = text; *c; ++c)
    if (*c == from) *c = to;
  return text;
}

char* str_kill_space(char* text) {
  if (!text) return text;
  // For "  ab  ", lead is 2 and length 4. memmove, which allows the overlap, shifts "ab  " to the
  // front, and the loop then trims it to "ab".
  const std::size_t lead = std::strspn(text, " ");
  std::size_t length = std::strlen(text + lead);
  std::memmove(text, text + lead, length + 1);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  return text;
}
