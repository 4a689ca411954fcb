#include "terminal.h"

#include <cstdio>
#include <cstdlib>

#include "EXPORT.h"
#include "Limits.h"
#include "NV4817.h"
#include "Protocol.h"
#include "Transfer.h"
#include "ui.h"

namespace cli {

bool parse_int(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_double(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text && !*end;
}

// A text from the meter or a file as one terminal line: control characters
// (C0, DEL and the C1 range, which some terminals obey as well) and the
// backslash are written as escapes, so an answer of garbage can neither
// break the name=value lines nor drive the terminal.
namespace {

void append_escaped(std::string& out, unsigned code) {
  if (code == '\\') {
    out += "\\\\";
  } else if (code == '\n') {
    out += "\\n";
  } else if (code == '\r') {
    out += "\\r";
  } else {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
    out += escaped;
  }
}

bool needs_escape(unsigned code) { return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == '\\'; }

}  // namespace

// Latin-1 bytes as the driver delivers them.
std::string terminal_text(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto code = static_cast<unsigned char>(c);
    if (needs_escape(code))
      append_escaped(out, code);
    else
      out += c;
  }
  return out;
}

// A text of the program (a popup, a file name), in the terminal's encoding.
std::string local_terminal_text(const QString& text) {
  std::string out;
  QString run;
  for (const QChar c : text) {
    if (!needs_escape(c.unicode())) {
      run += c;
      continue;
    }
    out += run.toLocal8Bit().toStdString();
    run.clear();
    append_escaped(out, c.unicode());
  }
  return out + run.toLocal8Bit().toStdString();
}

std::string popup_terminal_text(const QString& text) {
  std::string out;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += local_terminal_text(lines[i]);
  }
  return out;
}

void print_line(std::string_view text) { std::printf("%s\n", terminal_text(text).c_str()); }

// The operator's comment for a file head, in the file's Latin-1; a longer
// one than the head takes is cut, and the operator told.
std::string file_comment(const std::string& local) {
  const std::string latin1 = ui::to_latin1(ui::with_latin1_stand_ins(QString::fromLocal8Bit(local.c_str())));
  if (latin1.size() > COMMENT_MAX_CHARS)
    std::fprintf(stderr, "the comment is cut to its first %zu characters\n", COMMENT_MAX_CHARS);
  return head_text(latin1.c_str());
}

namespace {

// The line to the meter failed (or the meter is silent), rather than the
// meter refusing a message.
bool line_failure(int status) { return transport_failure(status) || status == NV4817_ERR_WAIT_SRQ; }

}  // namespace

std::string status_words(int status) { return local_terminal_text(transfer_status_text(status)); }

int report(int status) {
  if (status == 0) return 0;
  std::fprintf(stderr, "%s\n", status_words(status).c_str());
  if (line_failure(status))
    std::fprintf(stderr, "check that the meter is switched on and its cable is in, then run the command again\n");
  return 1;
}

}  // namespace cli
