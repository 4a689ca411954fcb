// The one conversion between record/file texts (Latin-1 bytes) and the texts
// the user interface shows.
#include "ui.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cstring>

namespace ui {

namespace {

// Windows code page 1252 in 0x80..0x9F, where ISO Latin-1 has control
// characters; 0 where the code page leaves a byte undefined.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,   // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,        // 88..8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,   // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};  // 98..9F

// The code page's byte for a character beyond Latin-1, or 0 without one.
char cp1252_byte(char16_t c) {
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return static_cast<char>(0x80 + i);
  return 0;
}

// A byte that may stand in a record text: printable code page 1252 only, so
// nothing written here can disturb a frame on the line (the frame bytes are
// all below 0x20) or a fixed-size field. What the code page cannot hold is a
// '?', never the 0x1A of other encoders.
char to_byte(char16_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return ' ';
  if (c <= 0xFF) return static_cast<char>(c);
  const char b = cp1252_byte(c);
  return b ? b : '?';
}

// Bytes of a record text as characters; an undefined byte stays the
// control character it is in Latin-1 (and becomes a blank when written).
QString decode(const char* bytes, std::size_t n) {
  QString out(static_cast<qsizetype>(n), Qt::Uninitialized);
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const char16_t mapped = b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : 0;
    out[static_cast<qsizetype>(i)] = QChar(mapped ? mapped : char16_t(b));
  }
  return out;
}

}  // namespace

QString from_latin1(const char* text) { return text ? decode(text, std::strlen(text)) : QString(); }

QString from_latin1(const char* field, std::size_t size) {
  if (!field) return {};
  const void* nul = std::memchr(field, 0, size);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
  return decode(field, n);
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
    // What the code page holds is written as itself.
    if (u <= 0xFF || cp1252_byte(u)) {
      out += c;
      continue;
    }
    switch (u) {
      case 0x03A9: case 0x2126: out += QStringLiteral("Ohm"); break;                 // Ω, ohm sign
      case 0x2010: case 0x2011: case 0x2012: case 0x2015:
      case 0x2212: out += QLatin1Char('-'); break;                                     // hyphens, bar, minus
      case 0x2032: out += QLatin1Char('\''); break;                                    // prime
      case 0x2033: out += QLatin1Char('"'); break;
      case 0x2219: case 0x22C5: out += QLatin1Char('*'); break;
      case 0x2264: out += QStringLiteral("<="); break;
      case 0x2265: out += QStringLiteral(">="); break;
      case 0x2248: out += QLatin1Char('~'); break;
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
  return decoder.hasError() ? decode(bytes.constData(), static_cast<std::size_t>(bytes.size())) : utf8;
}

}  // namespace ui
