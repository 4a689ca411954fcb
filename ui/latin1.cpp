// The one conversion between record/file texts (Latin-1 bytes) and the texts
// the user interface shows.
#include "ui.h"

#include <cstring>

namespace ui {

namespace {

// A byte that may stand in a record text: printable Latin-1 only, so nothing
// written here can disturb a frame on the line or a fixed-size field.
char to_byte(char16_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return ' ';
  if (c > 0xFF) return '?';
  return static_cast<char>(c);
}

}  // namespace

QString from_latin1(const char* text) { return text ? QString::fromLatin1(text) : QString(); }

QString from_latin1(const char* field, std::size_t size) {
  if (!field) return {};
  const void* nul = std::memchr(field, 0, size);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
  return QString::fromLatin1(field, static_cast<qsizetype>(n));
}

std::size_t to_latin1(const QString& text, char* field, std::size_t size) {
  if (!field || size == 0) return 0;
  std::size_t n = 0;
  for (qsizetype i = 0; i < text.size() && n + 1 < size; ++i) {
    const char16_t c = text.at(i).unicode();
    // A character beyond the 16-bit range is one '?' for its pair.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) ++i;
    field[n++] = to_byte(c);
  }
  field[n] = '\0';
  return n;
}

std::string to_latin1(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) ++i;
    out.push_back(to_byte(c));
  }
  return out;
}

}  // namespace ui
