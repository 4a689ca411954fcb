// The word a finished transfer or file operation leaves in the main window's
// status bar ("Sicherung gespeichert: ..."), kept until the next one. The
// modules below the main window only say it; the main window shows it.
#pragma once

#include <QString>

#include <chrono>

// Says `text` (and keeps it as the last word).
void say_status_line(const QString& text);
// The last word said, empty before the first.
QString status_line_text();

// Where the word goes; the main window installs one. Empty: kept only.
using StatusLineSink = void (*)(const QString& text);
void set_status_line_sink(StatusLineSink sink);

// Whole seconds since `start`, rounded, for "(..., 37 s)".
int seconds_since(std::chrono::steady_clock::time_point start);
