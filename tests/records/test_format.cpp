// Meter value texts to display texts and ohms; reading and status texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ValueFormat.h"

namespace {

// Each case runs a meter text through format_for_display in place and checks both the returned ohm
// value and the rewritten text; the table shows K scaling by 1000 ("1.5KOHM" gives 1500), M by
// 1/1000 ("12.5MOHM" gives 0.0125), and an exponent left out of the value (" -5.0E2OHM" gives
// -5.0).
TEST(FormatForDisplay, UnitsScalesAndOddTexts) {
  struct Case {
    const char* text;
    const char* shown;
    float ohms;
  };
  const Case cases[] = {
      {"0.1234OHM", "0.1234 Ohm", 0.1234f},
      {"12.5MOHM", "12.5 mOhm", 0.0125f},
      {"1.5KOHM", "1.5 kOhm", 1500.0f},
      {"123.45KOHM", "123.45 kOhm", 123450.0f},
      {"12.3 OHM", "12.3  Ohm", 12.3f},         // a blank before the unit stays
      {" -5.0E2OHM", " -5.0 e2ohm", -5.0f},     // the exponent letter starts the unit
      {"1E3OHM", "1E3 Ohm", 1000.0f},           // the first two characters are never the unit
      {"+7OHM", "+7 Ohm", 7.0f},
      {"OK12", "OK12", 0.0f},                   // letters only in the first two characters
      {"OHM12", "OH m12", 0.0f},
      {"000", "000", 0.0f},
      {"", "", 0.0f},
      {"1.0ABCDEFGHIJKLMN", "1.0 abcdefghij", 1.0f},  // unit cut to 10 characters
      {"2.0XOHM", "2.0 xOhm", 2.0f},
  };
  for (const Case& c : cases) {
    // A zeroed READING_SIZE buffer leaves room for the text to grow by the blank inserted before
    // the unit, as "+7OHM" (five characters) becomes "+7 Ohm" (six).
    char text[READING_SIZE] = {};
    std::strcpy(text, c.text);
    // EXPECT_FLOAT_EQ allows a few ULPs, so a scaled value such as 12.5 / 1000 matches 0.0125f
    // even if it is computed rather than parsed exactly.
    EXPECT_FLOAT_EQ(format_for_display(text), c.ohms) << c.text;
    EXPECT_STREQ(text, c.shown) << c.text;
  }
}

// The second argument of format_for_display is the buffer size. Here it is 12, so the grown text
// is cut to 11 characters plus the terminator instead of spilling into the guard bytes.
TEST(FormatForDisplay, StaysInsideASmallBuffer) {
  // A record field holding a text up to its last byte: the added blank must not overflow it.
  char field[16];
  // The '#' fill marks every byte beyond the 12-byte field, so any write past it shows up in the
  // last check.
  std::memset(field, '#', sizeof field);
  // Twelve bytes are the eleven characters plus their terminator, which fills the field to its
  // last byte.
  std::memcpy(field, "12345678OHM", 12);
  EXPECT_FLOAT_EQ(format_for_display(field, 12), 12345678.0f);
  // "12345678 Ohm" would need 13 bytes; cutting at 12 keeps "12345678 Oh".
  EXPECT_STREQ(field, "12345678 Oh");
  EXPECT_EQ(std::string(field + 12, 4), "####");
}

// display_of_reading picks its layout by mode. OHM inserts the blank and yields a value, LIMIT
// right-aligns behind ten blanks within 15 characters ("12345678" becomes "12345"), and DELTA and
// unknown modes add no blank. The reading "000" shows "Ref.Mess." in every mode.
TEST(ReadingDisplay, ByDisplayMode) {
  struct Case {
    int mode;
    const char* reading;
    const char* shown;
    bool has_value;
    float ohms;
  };
  const Case cases[] = {
      {DISPLAY_OHM, "12.345OHM", "12.345 Ohm", true, 12.345f},
      {DISPLAY_OHM, "0.150MOHM", "0.150 mOhm", true, 0.00015f},
      {DISPLAY_OHM, ">>>", ">>> Over Range", false, 0.0f},
      // Status readings carry no value: never 0 Ohm in statistics or charts.
      {DISPLAY_OHM, "000", "Ref.Mess.", false, 0.0f},
      {DISPLAY_OHM, "LOW", "LO w", false, 0.0f},
      {DISPLAY_OHM, "12.345OHM,PASS", "12.345 Ohm,pass", true, 12.345f},
      {DISPLAY_LIMIT, "12345678", "          12345", false, 0.0f},
      {DISPLAY_LIMIT, "PASS", "          PASS", false, 0.0f},
      {DISPLAY_LIMIT, "000", "Ref.Mess.", false, 0.0f},
      {DISPLAY_DELTA, "-0.0012MOHM", "-0.0012mOhm", false, 0.0f},
      {DISPLAY_DELTA, "000", "Ref.Mess.", false, 0.0f},
      {DISPLAY_DELTA, "1234567890123456789012345678OHM", "1234567890123456789012345678Oh", false, 0.0f},
      {7, "1.0OHM", "1.0Ohm", false, 0.0f},  // unknown modes show like DELTA
  };
  for (const Case& c : cases) {
    const reading_display shown = display_of_reading(c.reading, c.mode);
    EXPECT_STREQ(shown.text, c.shown) << c.mode << " " << c.reading;
    EXPECT_EQ(shown.has_value, c.has_value) << c.mode << " " << c.reading;
    // ohms is compared only for readings with a value, because status readings leave it
    // meaningless.
    if (c.has_value) {
      EXPECT_FLOAT_EQ(shown.ohms, c.ohms) << c.reading;
    }
  }
}

// is_ohm_value needs a number, at least one blank, then exactly Ohm, mOhm or kOhm. Text may follow
// behind a comma or blank, so "1.0Ohm", "1.0 Ohms" and "nan Ohm" are refused.
TEST(ReadingDisplay, OnlyANumberWithAnOhmUnitIsAValue) {
  const struct {
    const char* text;
    bool value;
  } cases[] = {
      {"12.345 Ohm", true},      {"0.150 mOhm", true},   {" -1.5E2  kOhm", true},
      {"12.3 Ohm, IO", true},    {"12.3 Ohm PASS", true}, {"1.0 Ohms", false},
      {">>> Over Range", false}, {"Ref.Mess.", false},  {"000", false},
      {"          LOW", false},  {"Ohm", false},        {"", false},
      {"nan Ohm", false},        {"1.0Ohm", false},     {"-0.0012mOhm", false},
  };
  // The text is printed in quotes so leading blanks are visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(is_ohm_value(c.text), c.value) << '"' << c.text << '"';
}

// Codes 310 to 317 have their own texts and other codes fall back to "Error n". Codes 0 and 301
// return false and leave the buffer as it was.
TEST(ReadingStatusText, TableAndFallback) {
  struct Case {
    int status;
    const char* text;  // Latin-1
  };
  const Case cases[] = {
      {310, "T-Komp.Error"}, {311, "U-KabelError"}, {312, "I-Osiz.Error"},
      {313, "Untersteuert"}, {314, "\xDC" "bersteuert"}, {315, "I-Over"},
      {316, "Mess I-Over"},  {317, "Mess U-Over"},  {318, "Error 318"},
      {230, "Error 230"},    {-1, "Error -1"},
  };
  for (const Case& c : cases) {
    // Presetting "old" shows whether the call wrote the buffer at all.
    char text[STATUS_TEXT_SIZE] = "old";
    EXPECT_TRUE(reading_status_text(c.status, text)) << c.status;
    EXPECT_STREQ(text, c.text) << c.status;
  }
  for (int nothing_shown : {0, 301}) {
    char text[STATUS_TEXT_SIZE] = "old";
    EXPECT_FALSE(reading_status_text(nothing_shown, text));
    EXPECT_STREQ(text, "old");
  }
}

// range_scale_of gives unit, factor and axis maximum for ranges 1 to 7. For range 0 the in_use
// argument is used instead, as in {0, 1} giving Ohm with an axis of 0.2.
TEST(RangeScale, UnitFactorAndAxisPerRange) {
  struct Case {
    int range, in_use;
    const char* unit;
    double factor, axis_max;
  };
  const Case cases[] = {
      {1, 0, "mOhm", 1000.0, 200.0}, {2, 0, "Ohm", 1.0, 2.0},      {4, 0, "Ohm", 1.0, 200.0},
      {5, 0, "kOhm", 0.001, 2.0},    {7, 0, "kOhm", 0.001, 200.0}, {0, 1, "Ohm", 1.0, 0.2},
      {0, 7, "Ohm", 1.0, 200000.0},
  };
  for (const Case& c : cases) {
    range_scale scale{};
    ASSERT_TRUE(range_scale_of(c.range, c.in_use, &scale)) << c.range;
    EXPECT_STREQ(scale.unit, c.unit) << c.range;
    EXPECT_DOUBLE_EQ(scale.factor, c.factor) << c.range;
    EXPECT_DOUBLE_EQ(scale.axis_max, c.axis_max) << c.range << "/" << c.in_use;
  }
  // 0.150 ohms in the 200 mOhm range are plotted as 150.
  range_scale milli{};
  ASSERT_TRUE(range_scale_of(1, 0, &milli));
  // 0.150 ohms times the factor 1000 of range 1 is 150 on the mOhm axis.
  EXPECT_FLOAT_EQ(static_cast<float>(display_of_reading("0.150OHM", DISPLAY_OHM).ohms * milli.factor), 150.0f);

  range_scale unused{};
  // Range 8, range -1 and range 0 with in_use 0 are all refused.
  EXPECT_FALSE(range_scale_of(8, 0, &unused));
  EXPECT_FALSE(range_scale_of(-1, 0, &unused));
  EXPECT_FALSE(range_scale_of(0, 0, &unused));
}

}  // namespace
