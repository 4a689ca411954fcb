/*
 * Keeps the last status word and passes each one to the installed sink, if any; seconds_since
 * rounds steady-clock time to whole seconds.
 */
#include "StatusLine.h"

#include <cmath>

namespace {
QString last_word;
StatusLineSink line_sink = nullptr;
}  // namespace

void say_status_line(const QString& text) {
  last_word = text;
  if (line_sink) line_sink(text);
}

QString status_line_text() { return last_word; }

void set_status_line_sink(StatusLineSink sink) { line_sink = sink; }

int seconds_since(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // lround rounds halves away from zero, so 36.5 s gives 37.
  return static_cast<int>(std::lround(elapsed.count()));
}
