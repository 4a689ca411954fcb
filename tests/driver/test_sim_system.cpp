// The driver's logger, access, printer, memory, display and system
// operations against the simulated meter, over the real links.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "LoggerRecords.h"
#include "Meter.h"
#include "NV4817.h"
#include "DriverLink.h"
#include "SimFixture.h"
#include "WaitUntil.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"
#include "nv4817_internal.h"
#include "serial_layer.h"

namespace {

using namespace std::chrono_literals;

// A driver session on a fresh simulated meter.
class Session {
 public:
  // Only stores the transport; the session opens in open(), so a test fixture can hold a Session
  // as a member and open it in the test body.
  explicit Session(int transport) : transport_(transport) {}
  // Runs before fixture is destroyed, as in Link.
  ~Session() { release_sim_routing(); }
  int open() { return open_sim_session(fixture, transport_); }
  tsim::Meter& meter() { return fixture.sim->meter(); }

  SimFixture fixture;

 private:
  int transport_;
};

// EXPECT rather than ASSERT, because gtest fatal assertions need a void function; a failed query
// records a failure and the test goes on.
std::string ask(int h, const std::string& query) {
  char answer[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_receive_scpi(h, query.c_str(), answer), 0) << query;
  return answer;
}

// Readings handed to the logger as the measurement engine hands them.
void offer(tsim::Meter& meter, const std::vector<double>& ohms) {
  // Readings go straight into logger_on_reading inside the meter state, stamped with the current
  // time, without using either link.
  meter.with_state([&](tsim::MeterState& s) {
    for (double v : ohms) {
      tsim::Reading r;
      r.ohms = v;
      tsim::logger_on_reading(s, r, std::chrono::system_clock::now());
    }
  });
}


// Splits on every comma and keeps empty fields: "1,2" gives {"1","2"}, "" gives {""}, and a
// trailing comma gives a trailing empty string.
std::vector<std::string> split_values(const std::string& answer) {
  std::vector<std::string> values;
  size_t pos = 0;
  for (;;) {
    const size_t comma = answer.find(',', pos);
    values.push_back(answer.substr(pos, comma == std::string::npos ? comma : comma - pos));
    if (comma == std::string::npos) return values;
    pos = comma + 1;
  }
}

// Returns a copy of text with every from replaced by to.
std::string with(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

// ---- the logger, over both links ----

class LoggerRoundTrip : public ::testing::TestWithParam<int> {
 protected:
  Session session{GetParam()};
};

TEST_P(LoggerRoundTrip, EveryThirdReadingFillsTheBlockAndReadsBackAlikeEveryWay) {
  const int h = session.open();
  tsim::Meter& meter = session.meter();
  // The driver takes a non-const char*, so the name lives in a writable array.
  char name[] = "LINE 7";
  ASSERT_EQ(nv4817_set_datalogger_name(h, 7, name), 0);
  ASSERT_EQ(nv4817_set_datalogger_block_size(h, 7, 14), 0);
  // Filter 3 keeps every nth reading, here every third, into block 7 of 14 values.
  ASSERT_EQ(nv4817_set_datalogger_filter(h, 7, 3, 3, 0, 0, 1, 1.0), 0);
  ASSERT_EQ(nv4817_datalogger_clear_block(h, 7), 0);
  // First argument 1 selects by name, so the block number 0 is not used; the statistics test
  // selects by number with 0 and 9.
  ASSERT_EQ(nv4817_set_active_datalogger_block(h, 1, 0, name), 0);  // by its name
  int active = -1;
  ASSERT_EQ(nv4817_get_active_datalogger_block(h, &active), 0);
  EXPECT_EQ(active, 7);

  meter.set_reading_interval(2ms);
  ASSERT_EQ(nv4817_meas_start(h), 0);
  ASSERT_EQ(nv4817_set_datalogger_state(h, 1), 0);
  // The measurement hands each reading to the logger; the full block ends it.
  int state = 1, asked = 0;
  (void)testwait::poll_until(
      [&] {
        asked = nv4817_get_datalogger_state(h, &state);
        return asked != 0 || state == 0;
      },
      2ms);
  // A zero status means the state read last is valid.
  ASSERT_EQ(asked, 0);
  EXPECT_EQ(nv4817_meas_stop(h), 0);
  ASSERT_EQ(state, 0);  // the full block switched the logger off

  int count = 0;
  ASSERT_EQ(nv4817_datalogger_read_num_counts(h, 7, &count), 0);
  ASSERT_EQ(count, 14);
  // Every third reading was kept.
  EXPECT_NE(meter.dump().find("logger.filter_seen=42\n"), std::string::npos);

  std::vector<double> stored;
  meter.with_state([&](tsim::MeterState& s) {
    // The values the simulator stored, used as reference for everything read back over the link.
    for (const tsim::LoggedValue& v : s.system_rt.blocks[7].values) stored.push_back(v.ohms);
  });
  ASSERT_EQ(stored.size(), 14u);

  std::vector<LoggerRecord> records;
  // Two DV? queries starting at values 1 and 8 each return 7 records, 14 in all.
  for (int v = 1; v <= 14; v += 7) {
    const auto part = split_logger_records(ask(h, "DV? 7," + std::to_string(v)), 10);
    ASSERT_EQ(part.size(), 7u);
    records.insert(records.end(), part.begin(), part.end());
  }
  // DA? gives all 14 values of the block in one comma-separated answer.
  const std::vector<std::string> values = split_values(ask(h, "DA? 7,1"));
  ASSERT_EQ(values.size(), 14u);
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i + 1);
    // Text values are rounded, so they only match the stored ohms to 1e-4.
    EXPECT_NEAR(convert_string_to_value(records[i].value.c_str()), stored[i], 1e-4);
    EXPECT_EQ(values[i], records[i].value);
    char value[NV4817_LOG_VALUE_SIZE], date[NV4817_LOG_DATE_SIZE], time[NV4817_LOG_TIME_SIZE];
    ASSERT_EQ(nv4817_datalogger_read_block(h, 7, i + 1, value, date, time), 0);
    EXPECT_EQ(value, records[i].value);
    // The driver gives the date with dots and the time with colons where the raw record has
    // commas.
    EXPECT_EQ(date, with(records[i].date, ',', '.'));
    EXPECT_EQ(time, with(records[i].time, ',', ':'));
  }
  // Value 14 asked alone must equal the last record.
  EXPECT_EQ(ask(h, "DAT:DATA:FRES? 7,14"), records[13].value);
}

TEST_P(LoggerRoundTrip, StatisticsOfAFilledAndOfAnEmptyBlock) {
  const int h = session.open();
  // Filter 0 keeps all four readings offered below; the every-nth value 2 plays no part in that.
  ASSERT_EQ(nv4817_set_datalogger_filter(h, 9, 0, 2, 0, 0, 1, 1.0), 0);
  char unused[] = "";
  ASSERT_EQ(nv4817_set_active_datalogger_block(h, 0, 9, unused), 0);
  ASSERT_EQ(nv4817_set_datalogger_state(h, 1), 0);
  // Offered after the logger is on, so all four are kept: the mean is 60.05 / 4 = 15.0125, and the
  // squared deviations sum to about 498.50, so the n − 1 deviation is sqrt(498.50 / 3) ≈ 12.8906.
  offer(session.meter(), {10.0, 20.0, 30.0, 0.05});

  char minimum[NV4817_STAT_TEXT_SIZE], maximum[NV4817_STAT_TEXT_SIZE],
      average[NV4817_STAT_TEXT_SIZE], deviation[NV4817_STAT_TEXT_SIZE];
  ASSERT_EQ(nv4817_datalogger_read_eval_values(h, 9, minimum, maximum, average, deviation), 0);
  EXPECT_DOUBLE_EQ(convert_string_to_value(minimum), 0.05);
  EXPECT_DOUBLE_EQ(convert_string_to_value(maximum), 30.0);
  EXPECT_NEAR(convert_string_to_value(average), 15.0125, 1e-4);
  EXPECT_NEAR(convert_string_to_value(deviation), 12.8906, 1e-4);

  // Block 10 was never written, so all four fields read "BLOCK EMPTY".
  ASSERT_EQ(nv4817_datalogger_read_eval_values(h, 10, minimum, maximum, average, deviation), 0);
  for (const char* text : {minimum, maximum, average, deviation}) EXPECT_STREQ(text, "BLOCK EMPTY");
}

INSTANTIATE_TEST_SUITE_P(Links, LoggerRoundTrip, ::testing::Values(NV4817_RS232, NV4817_GPIB),
                         [](const auto& info) {
                           return std::string(info.param == NV4817_RS232 ? "Rs232" : "Gpib");
                         });

// ---- block configuration, memories and the rest, over RS-232 ----

class SystemRoundTrip : public ::testing::Test {
 protected:
  Session session{NV4817_RS232};
};

struct Filter {
  int filter, every_nth, hours, minutes, seconds;
  double delta;
};

TEST_F(SystemRoundTrip, EveryFilterAndBlockSettingReadsBack) {
  const int h = session.open();
  // Covers each filter number; 3 uses 9999 as every nth, 4 uses 1:05:09, and 5 uses a delta of
  // 0.00001.
  const Filter filters[] = {{0, 2, 0, 0, 0, 0.1}, {1, 2, 0, 0, 0, 0.1},
                            {2, 2, 0, 0, 0, 0.1}, {3, 9999, 0, 0, 0, 0.1},
                            {4, 2, 1, 5, 9, 0.1}, {5, 2, 0, 0, 0, 0.00001}};
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.filter);
    ASSERT_EQ(nv4817_set_datalogger_filter(h, 30, f.filter, f.every_nth, f.hours, f.minutes,
                                           f.seconds, f.delta),
              0);
    // Seeded with -1 so an output the getter leaves unwritten cannot pass by chance.
    Filter got{-1, -1, -1, -1, -1, -1.0};
    ASSERT_EQ(nv4817_get_datalogger_filter(h, 30, &got.filter, &got.every_nth, &got.hours,
                                           &got.minutes, &got.seconds, &got.delta),
              0);
    EXPECT_EQ(got.filter, f.filter);
    // Every parameter is asked whatever the filter; the one it uses must match.
    if (f.filter == 3) {
      EXPECT_EQ(got.every_nth, f.every_nth);
    } else if (f.filter == 4) {
      EXPECT_EQ((std::vector{got.hours, got.minutes, got.seconds}),
                (std::vector{f.hours, f.minutes, f.seconds}));
    } else if (f.filter == 5) {
      EXPECT_DOUBLE_EQ(got.delta, f.delta);
    }
  }

  char name[] = "OVEN 2";
  ASSERT_EQ(nv4817_set_datalogger_name(h, 30, name), 0);
  char read_name[NV4817_NAME_SIZE] = {};
  ASSERT_EQ(nv4817_get_datalogger_name(h, 30, read_name), 0);
  // The space comes back as an underscore.
  EXPECT_STREQ(read_name, "OVEN_2");

  // DAT:SIZE? gives the logger's total capacity, in the same units as block sizes.
  const int total = std::atoi(ask(h, "DAT:SIZE?").c_str());
  // The return is not checked; the refusal is seen through the error queue and the unchanged size
  // of 500.
  nv4817_set_datalogger_block_size(h, 30, 20000);  // refused: more than the other blocks leave
  EXPECT_EQ(nv4817_system_error(h), -225);
  int size = 0;
  ASSERT_EQ(nv4817_get_datalogger_block_size(h, 30, &size), 0);
  EXPECT_EQ(size, 500);
  // The largest size that fits beside 31 other blocks of 500 each; one value more would be refused
  // like the 20000 above.
  ASSERT_EQ(nv4817_set_datalogger_block_size(h, 30, total - 31 * 500), 0);
  ASSERT_EQ(nv4817_get_datalogger_block_size(h, 30, &size), 0);
  EXPECT_EQ(size, total - 31 * 500);
}

struct Access {
  int f[19];
};
// a{} zeroes all 19 fields; the getter fills them in argument order.
Access read_access(int h) {
  Access a{};
  int* p = a.f;
  EXPECT_EQ(nv4817_get_config_device_access(h, p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6, p + 7,
                                            p + 8, p + 9, p + 10, p + 11, p + 12, p + 13, p + 14,
                                            p + 15, p + 16, p + 17, p + 18),
            0);
  return a;
}
int write_access(int h, const Access& a) {
  const int* p = a.f;
  return nv4817_set_config_device_access(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8],
                                         p[9], p[10], p[11], p[12], p[13], p[14], p[15], p[16],
                                         p[17], p[18]);
}

struct Printer {
  int items[5];
  int header;
  std::string label;  // as sent; read back with underscores
  int hours, minutes, seconds;
};
Printer read_printer(int h) {
  Printer p{};
  char label[NV4817_PRINT_LABEL_SIZE] = {};
  EXPECT_EQ(nv4817_get_config_printer_mode(h, &p.items[0], &p.items[1], &p.items[2], &p.items[3],
                                           &p.items[4], &p.header, label, &p.hours, &p.minutes,
                                           &p.seconds),
            0);
  p.label = label;
  return p;
}
// The label is copied because the driver takes a non-const char*.
int write_printer(int h, const Printer& p) {
  std::string label = p.label;
  return nv4817_set_config_printer_mode(h, p.items[0], p.items[1], p.items[2], p.items[3],
                                        p.items[4], p.header, label.data(), p.hours, p.minutes,
                                        p.seconds);
}
bool operator==(const Printer& a, const Printer& b) {
  // Spaces are turned into underscores on both sides, because labels are sent with spaces and read
  // back with underscores.
  return std::equal(a.items, a.items + 5, b.items) && a.header == b.header &&
         with(a.label, ' ', '_') == with(b.label, ' ', '_') && a.hours == b.hours &&
         a.minutes == b.minutes && a.seconds == b.seconds;
}

struct Display {
  int f[8];
  double contrast;
};
Display read_display(int h) {
  Display d{};
  int* p = d.f;
  EXPECT_EQ(
      nv4817_get_config_display_options(h, p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6, p + 7), 0);
  EXPECT_EQ(nv4817_get_config_display_contrast(h, &d.contrast), 0);
  return d;
}
int write_display(int h, const Display& d) {
  const int* p = d.f;
  const int status =
      nv4817_set_config_display_options(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  // Contrast is only sent when the options were accepted; the first nonzero status is returned.
  return status ? status : nv4817_set_config_display_contrast(h, d.contrast);
}

struct Settings {
  Access access;
  Printer printer;
  Display display;
};
void expect_settings(int h, const Settings& s) {
  const Access a = read_access(h);
  EXPECT_TRUE(std::equal(a.f, a.f + 19, s.access.f));
  EXPECT_TRUE(read_printer(h) == s.printer);
  const Display d = read_display(h);
  EXPECT_TRUE(std::equal(d.f, d.f + 8, s.display.f));
  EXPECT_DOUBLE_EQ(d.contrast, s.display.contrast);
}
// An ASSERT here returns only from this helper, so the caller keeps running after a failed write.
void write_settings(int h, const Settings& s) {
  ASSERT_EQ(write_access(h, s.access), 0);
  ASSERT_EQ(write_printer(h, s.printer), 0);
  ASSERT_EQ(write_display(h, s.display), 0);
}

// Alternating flags, the same flags inverted, and only the last flag set; the printer fields
// include a header of 1000, a ten-character label and 99:59:59.
const Settings kPatterns[] = {
    {{{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
     {{0, 1, 0, 1, 0}, 1, "A B", 0, 0, 0},
     {{0, 1, 0, 1, 0, 1, 0, 1}, 0.0}},
    {{{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
     {{1, 0, 1, 0, 1}, 1000, "TEN CHARS!", 99, 59, 59},
     {{1, 0, 1, 0, 1, 0, 1, 0}, 1.0}},
    {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
     {{0, 0, 0, 0, 0}, 7, "X", 2, 0, 5},
     {{0, 0, 0, 0, 0, 0, 0, 1}, 0.333333}},
};

TEST_F(SystemRoundTrip, AccessPrinterAndDisplayReadBackAsSet) {
  const int h = session.open();
  for (const Settings& s : kPatterns) {
    SCOPED_TRACE(s.printer.label);
    write_settings(h, s);
    expect_settings(h, s);
  }
}

TEST_F(SystemRoundTrip, AMemorySavedIsRecalledAndTheDefaultSetIsFixed) {
  const int h = session.open();
  // Defaults are read before anything is written, so memory 32 can be compared with them later.
  const Settings defaults{read_access(h), read_printer(h), read_display(h)};

  // The measuring side's settings go into the memory as well.
  auto set_average_count = [h](int count) {
    // Only the second argument, the average count, changes between calls.
    return nv4817_set_config_meas(h, 0, count, 0, 1, 0, 3, 3);
  };
  auto average_count = [h] {
    int type, count = -1, inductive, continuous, limit, sequence, speed;
    EXPECT_EQ(nv4817_get_config_meas(h, &type, &count, &inductive, &continuous, &limit, &sequence,
                                     &speed),
              0);
    return count;
  };
  const int default_count = average_count();

  write_settings(h, kPatterns[0]);
  ASSERT_EQ(set_average_count(17), 0);
  ASSERT_EQ(nv4817_set_config_memory(h, 5), 0);
  write_settings(h, kPatterns[1]);
  ASSERT_EQ(set_average_count(42), 0);
  // Recalling memory 5 must undo the second pattern and the count of 42.
  ASSERT_EQ(nv4817_get_config_memory(h, 5), 0);
  expect_settings(h, kPatterns[0]);
  EXPECT_EQ(average_count(), 17);

  // Memory 32 recalls the defaults captured at the start.
  ASSERT_EQ(nv4817_get_config_memory(h, 32), 0);
  expect_settings(h, defaults);
  EXPECT_EQ(average_count(), default_count);
  // Saving into memory 32 is refused, so the return is left unchecked and -222 is read from the
  // error queue.
  nv4817_set_config_memory(h, 32);  // refused by the meter
  EXPECT_EQ(nv4817_system_error(h), -222);

  char label[] = "LINE A 1";
  ASSERT_EQ(nv4817_set_config_memory_label(h, 12, label), 0);
  char read_label[NV4817_NAME_SIZE] = {};
  ASSERT_EQ(nv4817_get_config_memory_label(h, 12, read_label), 0);
  EXPECT_STREQ(read_label, "LINE_A_1");
}

TEST_F(SystemRoundTrip, RegistersClockKeyboardAndPrinterRun) {
  const int h = session.open();
  ASSERT_EQ(nv4817_system_set_register(h, 1, 0, 1), 0);
  // Outputs 1, 0, 1 read back as 5, binary 101.
  EXPECT_EQ(ask(h, "REG:OUTP?"), "5");
  // Inputs set to 10, binary 1010, must come back as {1,0,1,0}, highest bit first.
  session.meter().with_state([](tsim::MeterState& s) { s.system_rt.register_inputs = 10; });
  int in[4] = {-1, -1, -1, -1};
  ASSERT_EQ(nv4817_system_get_register(h, &in[0], &in[1], &in[2], &in[3]), 0);
  EXPECT_EQ((std::vector<int>(in, in + 4)), (std::vector{1, 0, 1, 0}));

  // Arguments go hour, minute, second, day, month, year; the meter answers the date as year,
  // zero-padded month, zero-padded day.
  ASSERT_EQ(nv4817_system_date_time(h, 12, 34, 56, 5, 1, 2013), 0);
  EXPECT_EQ(ask(h, "SYST:DATE?"), "2013,01,05");
  // Only the first seven characters are compared, because the seconds may have moved on since they
  // were set.
  EXPECT_EQ(ask(h, "SYST:TIME?").substr(0, 7), "12,34,5");

  ASSERT_EQ(nv4817_system_keyboard(h, 1), 0);
  EXPECT_EQ(ask(h, "SYST:KLOC?"), "1");

  ASSERT_EQ(nv4817_set_config_printer_state(h, 1), 0);
  EXPECT_NE(session.meter().dump().find("printer.printing=1\n"), std::string::npos);
  ASSERT_EQ(nv4817_send_scpi(h, "HCOP:ABOR"), 0);
  EXPECT_NE(session.meter().dump().find("printer.printing=0\n"), std::string::npos);
  ASSERT_EQ(nv4817_printer_counter_reset(h), 0);

  int busy = -1;
  ASSERT_EQ(nv4817_get_cal_status(h, &busy), 0);
  EXPECT_EQ(busy, 0);
  // An empty error queue shows the meter refused none of the commands above.
  EXPECT_EQ(nv4817_system_error(h), 0);  // nothing on the way was refused
}

}  // namespace
