// The Latin-1 boundary: record fields get printable Latin-1 bytes, cut to
// their size with a NUL, whatever the interface text holds.
#include <gtest/gtest.h>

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
      {"outside Latin-1", "20 €", 30, "20 ?"},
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

TEST(Latin1, ReadsFieldsWithAndWithoutTerminator) {
  const char full[4] = {'A', 'B', '\xE4', 'D'};   // fills its field, no NUL
  EXPECT_EQ(ui::from_latin1(full, sizeof full), "ABäD");
  const char shorter[6] = "M\xFC" "h";
  EXPECT_EQ(ui::from_latin1(shorter, sizeof shorter), "Müh");
  EXPECT_EQ(ui::from_latin1("Ger\xE4t"), "Gerät");
  EXPECT_EQ(ui::from_latin1(nullptr), "");
}

}  // namespace
