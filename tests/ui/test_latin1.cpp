// The Latin-1 boundary: record fields get printable Latin-1 bytes, cut to
// their size with a NUL, whatever the interface text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ui.h"

namespace {

TEST(Latin1, FieldsAreCutAndHoldOnlyPrintableBytes) {
  struct Case {
    const char* what;
    QString text;
    std::size_t size;
    std::string expected;
  } cases[] = {
      {"umlaut", "Gelöscht", 30, "Gel\xF6scht"},
      {"cut to the field", "Gelöscht", 5, "Gel\xF6"},
      {"one byte field", "abc", 1, ""},
      {"control characters", "a\tb\nc\x1b", 30, "a b c "},
      {"C1 controls", QString(QChar(0x85)) + "x", 30, " x"},
      {"code page 1252", QString::fromUtf8("20 € „gut“ – ’s"), 30, "20 \x80 \x84gut\x93 \x96 \x92s"},
      {"outside code page 1252", QString::fromUtf8("20 ≤ 5"), 30, "20 ? 5"},
      {"beyond 16 bits", QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), 30, "a?b"},
      {"Ohm sign", "Ω", 30, "?"},
  };
  for (const Case& c : cases) {
    char field[32];
    std::memset(field, 'X', sizeof field);
    const std::size_t n = ui::to_latin1(c.text, field, c.size);
    EXPECT_EQ(std::string(field, n), c.expected) << c.what;
    EXPECT_EQ(field[n], '\0') << c.what;
    EXPECT_EQ(field[c.size], 'X') << c.what << ": wrote past the field";
    EXPECT_EQ(ui::to_latin1(c.text).substr(0, c.size - 1), c.expected) << c.what;
  }
}

// Bytes 0x80..0x9F are the characters of code page 1252 both ways; a byte
// the code page leaves undefined goes back as a blank, never as 0x1A.
TEST(Latin1, TheBytesOfCodePage1252AreItsCharacters) {
  const char bytes[] = "\x80 \x84" "Block\x93 \x85 \x8A\x9F \x99";
  const QString text = ui::from_latin1(bytes);
  EXPECT_EQ(text, QString::fromUtf8("€ „Block“ … ŠŸ ™"));
  EXPECT_EQ(ui::to_latin1(text), std::string(bytes));
  EXPECT_EQ(ui::from_latin1(bytes, 3), QString::fromUtf8("€ „"));
  const char undefined[] = "a\x81" "b\x9D";
  EXPECT_EQ(ui::to_latin1(ui::from_latin1(undefined)), "a b ");
  std::string all;
  for (int c = 0x20; c < 0x3000; ++c) all += ui::to_latin1(QString(QChar(char16_t(c))));
  EXPECT_EQ(all.find('\x1A'), std::string::npos);
  // A block name the meter holds in code page 1252 is shown as such.
  const char name[11] = "\x80-Probe";
  EXPECT_EQ(ui::from_meter_text(name, sizeof name), QString::fromUtf8("€-Probe"));
}

TEST(Latin1, ReadsFieldsWithAndWithoutTerminator) {
  const char full[4] = {'A', 'B', '\xE4', 'D'};   // fills its field, no NUL
  EXPECT_EQ(ui::from_latin1(full, sizeof full), "ABäD");
  const char shorter[6] = "M\xFC" "h";
  EXPECT_EQ(ui::from_latin1(shorter, sizeof shorter), "Müh");
  EXPECT_EQ(ui::from_latin1("Ger\xE4t"), "Gerät");
  EXPECT_EQ(ui::from_latin1(nullptr), "");
}

// Texts bound for Latin-1 files: what Latin-1 cannot hold becomes readable,
// not a '?'.
TEST(Latin1, StandInsKeepTextsReadable) {
  const struct {
    const char* utf8;
    const char* latin1;
  } cases[] = {
      {"R = 12 Ω", "R = 12 Ohm"},
      {"12 \u2126", "12 Ohm"},
      {"Serie 3−5 \u2010 Probe", "Serie 3-5 - Probe"},
      {"Serie 3–5 — Probe", "Serie 3\x96" "5 \x97 Probe"},   // code page 1252 has them
      {"\u201EA\u201C ‘b’", "\x84" "A\x93 \x91" "b\x92"},
      {"Prüfung 20 °C ± 5 µ", "Pr\xFC" "fung 20 \xB0" "C \xB1 5 \xB5"},
      {"20 €…", "20 \x80\x85"},
      {"12 \u2264 x \u2248 13", "12 <= x ~ 13"},
      {"\u4E2D", "?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::to_latin1(ui::with_latin1_stand_ins(QString::fromUtf8(c.utf8))), c.latin1) << c.utf8;
}

// A meter's text is read as UTF-8 where its bytes are UTF-8, else as Latin-1.
TEST(Latin1, MeterTextsAreDecodedAsWhatTheyAre) {
  const struct {
    std::string bytes;
    QString text;
  } cases[] = {
      {"Pr\xC3\xBC" "fung", QString::fromUtf8("Prüfung")},   // UTF-8
      {"Pr\xFC" "fung", QString::fromUtf8("Prüfung")},       // Latin-1
      {"BLOCK_00", QStringLiteral("BLOCK_00")},
      {"\xC3", QString::fromUtf8("Ã")},                      // a lone lead byte is Latin-1
  };
  for (const auto& c : cases) {
    char field[11] = {};
    std::memcpy(field, c.bytes.data(), std::min(c.bytes.size(), sizeof field));
    EXPECT_EQ(ui::from_meter_text(field, sizeof field), c.text) << c.bytes;
  }
  // A field filled to its end, without a terminator.
  const char full[4] = {'A', '\xC3', '\xA4', 'B'};
  EXPECT_EQ(ui::from_meter_text(full, sizeof full), QString::fromUtf8("AäB"));
}

}  // namespace
