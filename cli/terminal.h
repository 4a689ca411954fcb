// What the tool writes on the terminal and how it reads numbers: texts from
// the meter or a file as one escaped line, a driver status on stderr.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace cli {

// The whole text as a number (strtol, strtod); false for anything else.
bool parse_int(const char* text, int& out);
bool parse_double(const char* text, double& out);

// Latin-1 bytes as the driver delivers them, control bytes and the
// backslash escaped.
std::string terminal_text(std::string_view latin1);
// A text of the program (a popup, a file name), in the terminal's encoding.
std::string local_terminal_text(const QString& text);
// A popup's text: its line breaks stay line breaks, each line escaped as above.
std::string popup_terminal_text(const QString& text);
void print_line(std::string_view text);

// The operator's comment for a file head, in the file's Latin-1.
std::string file_comment(const std::string& local);

// A driver status in words, with its number: "Keine Antwort vom Gerät (Status 231)".
std::string status_words(int status);
// A failure on stderr in words, and what to do when the line failed; the
// tool's exit status for `status`.
int report(int status);

}  // namespace cli
