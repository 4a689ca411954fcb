// GLOB helpers: logger statistics texts, date and time texts, string edits.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "FakeGpib.h"
#include "GLOB.h"
#include "NV4817.h"
#include "gpib_layer.h"

namespace {

// Expected display text for every statistic of an empty block. STREQ compares it byte for byte, so
// its encoding must match the bytes the code under test returns.
const char* const kCleared = "Gel\xF6scht";  // Latin-1

// Fills the four statistics fields of a logger record with raw meter answers, in the order
// minimum, maximum, average, deviation. The shown[] array in statistics_texts uses the same order.
void set_statistics(state::datalog_record& log, const char* min, const char* max, const char* avg,
                    const char* dev) {
  state::set_record_text(log.stat_minimum, min);
  state::set_record_text(log.stat_maximum, max);
  state::set_record_text(log.stat_average, avg);
  state::set_record_text(log.stat_deviation, dev);
}

// A single field holding the empty-block answer blanks all four display texts, in any letter case.
// Here only the maximum is empty, and the other three hold valid values.
TEST(StatisticsTexts, AnEmptyBlockShowsClearedInAnyLetterCase) {
  for (const char* empty : {"BLOCK EMPTY", "block empty", "Block Empty"}) {
    state::datalog_record log{};
    set_statistics(log, "1.0OHM", empty, "2.0OHM", "0.1OHM");
    const char* shown[4] = {};
    statistics_texts(log, shown);
    for (const char* text : shown) EXPECT_STREQ(text, kCleared) << empty;
    // The record keeps what the meter sent.
    EXPECT_STREQ(log.stat_minimum, "1.0OHM");
    EXPECT_STREQ(log.stat_maximum, empty);
  }
}

// The raw unit suffixes are rewritten in place, inside the record. For example, "1.2KOHM" becomes
// "1.2 kOhm", "12.5MOHM" becomes "12.5 mOhm" and "OHM" becomes " Ohm".
TEST(StatisticsTexts, ValuesAreFormattedInTheRecord) {
  state::datalog_record log{};
  set_statistics(log, "1.0012OHM", "1.2KOHM", "12.5MOHM", "0.0003OHM");
  const char* shown[4] = {};
  statistics_texts(log, shown);
  EXPECT_STREQ(log.stat_minimum, "1.0012 Ohm");
  EXPECT_STREQ(log.stat_maximum, "1.2 kOhm");
  EXPECT_STREQ(log.stat_average, "12.5 mOhm");
  EXPECT_STREQ(log.stat_deviation, "0.0003 Ohm");
  // shown[] points into the record itself, so these are pointer comparisons of identity, not text
  // comparisons.
  EXPECT_EQ(shown[0], log.stat_minimum);
  EXPECT_EQ(shown[1], log.stat_maximum);
  EXPECT_EQ(shown[2], log.stat_average);
  EXPECT_EQ(shown[3], log.stat_deviation);
}

// get_statistics against a recording meter: the queries of the active block,
// the raw answers into the record, the display texts out.
class GetStatistics : public ::testing::Test {
 protected:
  // Each test starts with empty records and a fresh fake bus. The identity query is scripted so
  // that nv4817_init_gpib succeeds, and its calls are then cleared so that messages() holds only
  // what the test triggers.
  void SetUp() override {
    state::clear_records();
    gpib::set_backend(bus);
    bus->on_query("*IDN?", {"NORVANE,TESSARO 4817,1,V1"});
    char id[NV4817_ANSWER_SIZE] = {};
    ASSERT_EQ(nv4817_init_gpib(8, 13, 0, id, &handle), 0);
    bus->clear_calls();
  }
  // Closes the driver session before the backend is detached. The records are cleared so that one
  // test's state::datalog changes do not reach the next test.
  void TearDown() override {
    nv4817_close(handle);
    gpib::set_backend(nullptr);
    state::clear_records();
  }

  std::shared_ptr<fake::FakeGpibBackend> bus = std::make_shared<fake::FakeGpibBackend>();
  int handle = 0;
};

// get_statistics takes the block from state::datalog.active_block and sends one query per
// statistic. The expected list fixes the order and the exact spelling, including the lower-case
// "max".
TEST_F(GetStatistics, ReadsTheActiveBlockAndFormatsIt) {
  state::datalog.active_block = 5;
  bus->on_query("DAT:MIN? 5", {"0.998OHM"});
  bus->on_query("DAT:max? 5", {"1.002OHM"});
  bus->on_query("DAT:AVER? 5", {"1.000OHM"});
  bus->on_query("DAT:DEV? 5", {"0.5MOHM"});

  const char* shown[4] = {};
  EXPECT_EQ(get_statistics(handle, shown), 0);

  const std::vector<std::string> expected = {"DAT:MIN? 5\n", "DAT:max? 5\n", "DAT:AVER? 5\n",
                                             "DAT:DEV? 5\n"};
  EXPECT_EQ(bus->messages(), expected);
  EXPECT_STREQ(shown[0], "0.998 Ohm");
  EXPECT_STREQ(shown[1], "1.002 Ohm");
  EXPECT_STREQ(shown[2], "1.000 Ohm");
  EXPECT_STREQ(shown[3], "0.5 mOhm");
  EXPECT_STREQ(state::datalog.stat_deviation, "0.5 mOhm");
}

// When every answer is the empty-block text, all four shown texts become the cleared text. The
// record keeps the raw answer unformatted.
TEST_F(GetStatistics, EmptyBlockKeepsTheRawAnswers) {
  state::datalog.active_block = 0;
  for (const char* query : {"DAT:MIN? 0", "DAT:max? 0", "DAT:AVER? 0", "DAT:DEV? 0"})
    bus->on_query(query, {"Block Empty"});

  const char* shown[4] = {};
  EXPECT_EQ(get_statistics(handle, shown), 0);
  for (const char* text : shown) EXPECT_STREQ(text, kCleared);
  EXPECT_STREQ(state::datalog.stat_average, "Block Empty");
}

// Block 32 is rejected before anything goes on the bus, and the driver's status -2 comes back
// unchanged.
TEST_F(GetStatistics, ABadBlockNumberIsTheDriversStatus) {
  state::datalog.active_block = 32;
  const char* shown[4] = {};
  EXPECT_EQ(get_statistics(handle, shown), -2);
  EXPECT_TRUE(bus->messages().empty());
}

// Puts the values into std::tm as they stand. The month is zero-based, and the year goes straight
// into tm_year, which get_date reads as the full year: (15, 0, 2013) prints as 15.01.2013.
std::tm calendar(int day, int month, int year, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_mday = day;
  t.tm_mon = month;
  t.tm_year = year;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(DateAndTime, Texts) {
  struct DateCase {
    std::tm t;
    const char* text;
  };
  // Edge cases: day 0 and a negative day both print as 01, month 11 prints as 12, and year 999 is
  // padded to four digits.
  const DateCase dates[] = {
      {calendar(15, 0, 2013), "15.01.2013"},
      {calendar(0, 0, 2013), "01.01.2013"},   // day 0 counts as 1
      {calendar(-4, 11, 999), "01.12.0999"},
      {calendar(31, 11, 2024), "31.12.2024"},
  };
  for (const DateCase& c : dates) EXPECT_STREQ(get_date(&c.t), c.text);

  const std::tm afternoon = calendar(1, 0, 2013, 16, 18, 17);
  EXPECT_STREQ(get_time(&afternoon), "16:18:17");
  const std::tm midnight = calendar(1, 0, 2013);
  EXPECT_STREQ(get_time(&midnight), "00:00:00");
}

// t_now stores the full year, that is localtime's tm_year + 1900, which is the same reading of
// tm_year that get_date uses.
TEST(DateAndTime, NowHasTheFullYearAndMissingRecordsGiveNothing) {
  EXPECT_EQ(t_now(nullptr), nullptr);

  std::tm now{};
  ASSERT_EQ(t_now(&now), &now);
  const std::time_t clock = std::time(nullptr);
  std::tm local{};
  localtime_r(&clock, &local);
  EXPECT_EQ(now.tm_year, local.tm_year + 1900);
  EXPECT_EQ(now.tm_mon, local.tm_mon);
  // Only the year and month are compared exactly; for the day the test checks only the lower
  // bound.
  EXPECT_GE(now.tm_mday, 1);

  // Every field, including weekday, day of year and the DST flag, gets its own value, so a field
  // that tm_Copy skips would show.
  std::tm source = calendar(2, 3, 2020, 4, 5, 6);
  source.tm_wday = 4;
  source.tm_yday = 92;
  source.tm_isdst = 1;
  std::tm copy{};
  ASSERT_EQ(tm_Copy(&copy, &source), &copy);
  const auto fields = [](const std::tm& t) {
    return std::vector<int>{t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
                            t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
  };
  EXPECT_EQ(fields(copy), fields(source));
  // tm_Copy returns nullptr if either pointer is null.
  EXPECT_EQ(tm_Copy(nullptr, &source), nullptr);
  EXPECT_EQ(tm_Copy(&copy, nullptr), nullptr);
}

// strtrans replaces every occurrence in place and returns the same buffer. A text without the
// character, or an empty text, comes back unchanged.
TEST(StringEdits, TranslateEveryOccurrence) {
  struct Case {
    const char* text;
    char from, to;
    const char* result;
  };
  const Case cases[] = {
      {"1,5;2,75;3,0", ',', '.', "1.5;2.75;3.0"},
      {"no commas here", ',', '.', "no commas here"},
      {"", ',', '.', ""},
  };
  for (const Case& c : cases) {
    // The literals are copied into a writable 32-byte buffer because the edit works in place;
    // every case text fits in it.
    char text[32];
    std::strcpy(text, c.text);
    EXPECT_EQ(strtrans(text, c.from, c.to), text);
    EXPECT_STREQ(text, c.result);
  }
}

// str_kill_space trims leading and trailing space characters in place and returns the buffer. An
// all-blank text becomes empty.
TEST(StringEdits, KillSpaceTrimsBlanksOnly) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"  zwei Worte  ", "zwei Worte"},
      {"", ""},
      {"     ", ""},
      {"\tTab \t", "\tTab \t"},   // only the space character counts
      {"x", "x"},
      {" a  ", "a"},
  };
  for (const Case& c : cases) {
    char text[32];
    std::strcpy(text, c.text);
    EXPECT_EQ(str_kill_space(text), text);
    EXPECT_STREQ(text, c.result) << "'" << c.text << "'";
  }
}

}  // namespace
