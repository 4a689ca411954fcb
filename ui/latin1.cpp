// The one conversion between record/file texts (Latin-1 bytes) and the texts
// the user interface shows.
#include "ui.h"

#include <QByteArray>
#include <QStringDecoder>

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

QString with_latin1_stand_ins(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u <= 0xFF) {
      out += c;
      continue;
    }
    switch (u) {
      case 0x03A9: case 0x2126: out += QStringLiteral("Ohm"); break;                 // Ω, ohm sign
      case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015:
      case 0x2212: out += QLatin1Char('-'); break;                                     // dashes, minus
      case 0x2018: case 0x2019: case 0x201A: case 0x2032: out += QLatin1Char('\''); break;
      case 0x201C: case 0x201D: case 0x201E: case 0x2033: out += QLatin1Char('"'); break;
      case 0x2026: out += QStringLiteral("..."); break;
      case 0x20AC: out += QStringLiteral("EUR"); break;
      case 0x2022: case 0x2219: case 0x22C5: out += QLatin1Char('*'); break;
      case 0x2264: out += QStringLiteral("<="); break;
      case 0x2265: out += QStringLiteral(">="); break;
      case 0x2248: out += QLatin1Char('~'); break;
      case 0x2030: out += QStringLiteral("o/oo"); break;
      case 0x2103: out += QString(QChar(0xB0)) + QLatin1Char('C'); break;            // degree Celsius
      case 0x00A0: case 0x2002: case 0x2003: case 0x2009: case 0x202F: out += QLatin1Char(' '); break;
      default: out += c; break;   // to_latin1() makes it a '?'
    }
  }
  return out;
}

QString from_meter_text(const char* field, std::size_t size) {
  if (!field) return {};
  const void* nul = std::memchr(field, 0, size);
  const auto n = static_cast<qsizetype>(nul ? static_cast<const char*>(nul) - field : size);
  const QByteArray bytes(field, n);
  bool beyond_ascii = false;
  for (const char b : bytes) beyond_ascii = beyond_ascii || (static_cast<unsigned char>(b) & 0x80) != 0;
  if (!beyond_ascii) return QString::fromLatin1(bytes);
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString utf8 = decoder.decode(bytes);
  return decoder.hasError() ? QString::fromLatin1(bytes) : utf8;
}

}  // namespace ui
