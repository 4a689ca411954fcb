// The protocol trace: one line per message written to the meter, per answer
// or handshake byte read from it, and per transport failure. Off until a
// sink is set; the transport then pays one test of a flag per message.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "nv4817_internal.h"

// Holds whether trace_sink holds a callable; nv4817_set_trace sets both together.
bool nv4817_tracing = false;

namespace {

nv4817_trace_sink trace_sink;
// While nonempty, it is shown in brackets on each line except notes.
std::string trace_mark;

// Local wall-clock time with milliseconds, "HH:MM:SS.mmm".
void append_time(std::string& line) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // The sub-second part comes from the epoch count in milliseconds, modulo 1000; for example, a
  // count ending in ...12345 gives 345, shown as ".345".
  const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  // Sixteen bytes hold the twelve characters of "HH:MM:SS.mmm" plus the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                millis);
  line += text;
}

// Builds "time direction [mark] text" and passes it to the sink. Callers test trace_sink first,
// because emit calls it unchecked.
void emit(char direction, const std::string& text) {
  std::string line;
  line.reserve(text.size() + 16);
  append_time(line);
  line += ' ';
  line += direction;
  line += ' ';
  if (!trace_mark.empty()) {
    line += '[';
    line += trace_mark;
    line += "] ";
  }
  line += text;
  trace_sink(line.c_str());
}

}  // namespace

// A null data pointer gives an empty string. Every byte outside printable ASCII becomes \xHH, so
// 0x1B reads as \x1B, while newline and carriage return use their short forms. The backslash is
// doubled so that an escape cannot be mistaken for data.
std::string nv4817_escape(const char* data, int count) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (!data) return out;
  out.reserve(static_cast<std::size_t>(count) + 8);
  for (int i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
    }
  }
  return out;
}

void nv4817_set_trace(nv4817_trace_sink sink) {
  trace_sink = std::move(sink);
  nv4817_tracing = static_cast<bool>(trace_sink);
}

void nv4817_set_trace_mark(const char* mark) { trace_mark = mark ? mark : ""; }

void nv4817_trace_note(const char* text) {
  if (!trace_sink || !text) return;
  // Notes are printed without the mark; the saved mark is put back afterwards.
  const std::string saved = std::exchange(trace_mark, std::string());
  emit('#', nv4817_escape(text, static_cast<int>(std::strlen(text))));
  trace_mark = saved;
}

void nv4817_trace_write_bytes(char direction, const char* data, int count) {
  if (trace_sink) emit(direction, nv4817_escape(data, count));
}

void nv4817_trace_write_failure(int status) {
  if (trace_sink) emit('!', "Status " + std::to_string(status));
}

void nv4817_trace_write_poll(int status_byte) {
  char text[32];
  // Masking to the low byte keeps two hex digits when a signed char value arrives; for example, -1
  // prints as 0xFF.
  std::snprintf(text, sizeof text, "Serial Poll 0x%02X", status_byte & 0xFF);
  if (trace_sink) emit('<', text);
}
