// The comparator limits: their order rule with its messages, and the texts
// shown for them.
#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <string>

#include "Limits.h"
#include "UiTest.h"
#include "records.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

// Expected message when any of the four limits breaks the order; the test picks it by count alone,
// not by which pair is out of order.
const QString kFourLimitMessage = QString::fromUtf8(
    "Grenzen sind inconsistent.\n\nBitte Grenze Eingabe ändern\n\n"
    "Grenzwert '>>' > Grenzwert '>',\nGrenzwert '>' > Grenzwert '<'\n\nusw.");
// The two-limit message names only the middle pair, since only limit[1] and limit[2] are checked.
const QString kTwoLimitMessage = QString::fromUtf8(
    "Grenzen sind inconsistent.\n\nBitte Grenze Eingabe ändern\n\nGrenzwert '>' > Grenzwert '<'");

struct LimitCase {
  const char* name;
  int count;
  std::array<double, 4> limits;   // limit[0] (the top) .. limit[3]
  // True means check_limits must return 1 and show nothing; false means -1 and exactly one error
  // box.
  bool consistent;
};

class CheckLimits : public UiTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CheckLimits, AcceptsStrictOrderAndOtherwiseSaysWhichOrder) {
  const LimitCase& lc = GetParam();
  // Resets the whole record so limits or counts left from an earlier case cannot affect this
  // check.
  state::compare = {};
  state::compare.limit_count = lc.count;
  // All four slots are filled even for count 2, so the ignored outer values are really present, as
  // in TwoFallingOuterAnything's -7 and 900.
  for (int i = 0; i < 4; ++i) state::compare.limit[i] = lc.limits[i];
  // The error box is answered with OK in advance, so the scripted dialog returns.
  if (!lc.consistent) ui::test::script().answer_next(Answer::ok());

  EXPECT_EQ(check_limits(), lc.consistent ? 1 : -1);

  if (lc.consistent) {
    EXPECT_TRUE(ui::test::shown().empty());
    return;
  }
  ASSERT_EQ(ui::test::shown().size(), 1u);
  EXPECT_EQ(ui::test::shown()[0].title, QStringLiteral("Fehler-Meldung :"));
  EXPECT_EQ(ui::test::shown()[0].text, lc.count == 4 ? kFourLimitMessage : kTwoLimitMessage);
}

// With four limits the order must fall strictly: {300,200,200,50} fails on the equal pair, and
// {300,200,100,150} fails because the lowest lies above the third. With two, only limit[1] >
// limit[2] counts: {10,10} and {5,10} fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLimits,
    ::testing::Values(LimitCase{"FourFalling", 4, {300, 200, 100, 50}, true},
                      LimitCase{"FourWithEqualMiddle", 4, {300, 200, 200, 50}, false},
                      LimitCase{"FourWithEqualTop", 4, {300, 300, 100, 50}, false},
                      LimitCase{"FourWithLowestAbove", 4, {300, 200, 100, 150}, false},
                      LimitCase{"TwoEqual", 2, {0, 10, 10, 0}, false},
                      LimitCase{"TwoRising", 2, {0, 5, 10, 0}, false},
                      // The outer limits do not matter with two.
                      LimitCase{"TwoFallingOuterAnything", 2, {-7, 10, 5, 900}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each text with the unit its own size picks, whatever the meter's range.
TEST(FormatLimitForDisplay, PicksTheUnitByTheValue) {
  struct Row {
    double ohms;
    const char* shown;
  };
  // The rows cover each unit: 150000 gives 150.00 kOhm and 1500 gives 1.5000 kOhm; 12.5 stays in
  // Ohm; 0.15 becomes 150.00 mOhm. A negative value such as -2 also lands in mOhm, as -2000.00.
  const Row rows[] = {
      {150000, "150.00 kOhm"}, {100000, "100.00 kOhm"}, {15000, "15.000 kOhm"}, {10000, "10.000 kOhm"},
      {1500, "1.5000 kOhm"},   {1000, "1.0000 kOhm"},   {150, "150.00 Ohm"},    {12.5, "12.50 Ohm"},
      {1.25, "1.2500 Ohm"},    {1, "1.0000 Ohm"},       {0.15, "150.00 mOhm"},  {0, "0.00 mOhm"},
      {-2, "-2000.00 mOhm"},
  };
  for (const Row& row : rows) {
    state::compare = {};
    state::compare.limit_count = 2;   // all four are built whatever the count
    // The same value goes into all four limits, so each of the four texts must carry the same
    // number.
    for (double& limit : state::compare.limit) limit = row.ohms;
    EXPECT_EQ(format_limit_for_display(), 0);
    // Texts 0 and 1 take the "R>" prefix and texts 2 and 3 take "R<", whatever the value.
    EXPECT_EQ(std::string(state::compare.limit_text[0]), std::string("R>") + row.shown);
    EXPECT_EQ(std::string(state::compare.limit_text[1]), std::string("R>") + row.shown);
    EXPECT_EQ(std::string(state::compare.limit_text[2]), std::string("R<") + row.shown);
    EXPECT_EQ(std::string(state::compare.limit_text[3]), std::string("R<") + row.shown);
  }
}

}  // namespace
