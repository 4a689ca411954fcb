// The driver's measuring operations against the simulated meter, over the
// real links: measurement cycles, over-range, settings read back as they
// were set, comparator limits and calibration.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "Meter.h"
#include "NV4817.h"
#include "DriverLink.h"
#include "SimFixture.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"
#include "nv4817_internal.h"
#include "serial_layer.h"

namespace {

using namespace std::chrono_literals;

// A driver session on a fresh simulated meter, reset as the application opens it.
class Link {
 public:
  // The fixture member is declared before handle, so it is built first and the session opens on
  // it; swapping the two fields would open the session on a fixture not yet constructed.
  explicit Link(int transport) : handle(open_sim_session(fixture, transport, 1)) {}
  // The destructor body runs before the members are destroyed, so routing is released while the
  // fixture still exists.
  ~Link() { release_sim_routing(); }
  tsim::Meter& meter() { return fixture.sim->meter(); }
  // Counts only log entries equal to the whole message, so callers must include the trailing
  // newline, as in "FE?\n".
  int count_received(const std::string& message) {
    const auto log = fixture.sim->received();
    return static_cast<int>(std::count(log.begin(), log.end(), message));
  }

  SimFixture fixture;
  int handle = 0;
};

// Any parameter other than NV4817_RS232 is named "Gpib", so a third transport would share that
// name.
const char* transport_name(const ::testing::TestParamInfo<int>& info) {
  return info.param == NV4817_RS232 ? "Rs232" : "Gpib";
}

// ---- measurement cycles ----

TEST(MeasureCycle, GpibWaitsForTheServiceRequestOfEachValue) {
  Link link(NV4817_GPIB);
  const int h = link.handle;
  link.meter().set_resistance(1234.5);
  link.meter().set_reading_interval(10ms);
  // The fourth argument is the continuous flag, in the order that get_config_meas reports the same
  // settings in the system tests; here it is on, so values keep coming until the stop.
  ASSERT_EQ(nv4817_set_config_meas(h, 0, 0, 0, 1, 0, 3, 3), 0);
  ASSERT_EQ(nv4817_set_config_range(h, 5), 0);  // 2 kOhm

  // Over GPIB each read blocks until the meter raises its service request, so the loop needs no
  // polling.
  ASSERT_EQ(nv4817_meas_start(h), 0);
  for (int i = 0; i < 3; ++i) {
    char text[NV4817_ANSWER_SIZE] = {};
    ASSERT_EQ(nv4817_meas_read_string(h, text), 0);
    // 1234.5 Ω on the 2 kOhm range prints as one digit, a point, six digits and KOHM, for example
    // "1.234500KOHM"; the converter must scale it back to ohms for the 0.5 tolerance to hold.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\.\d{6}KOHM)"))) << text;
    EXPECT_NEAR(convert_string_to_value(text), 1234.5, 0.5) << text;
  }
  EXPECT_EQ(nv4817_meas_stop(h), 0);
  // Exactly three fetches shows the driver sends none beyond one for each value it read.
  EXPECT_EQ(link.count_received("FE?\n"), 3);  // one fetch per service request
  // After the stop, the meter must show no measuring bits and no pending service request.
  EXPECT_EQ(link.meter().operation_condition() & MEASURING_MASK, 0);
  EXPECT_FALSE(link.meter().service_requested());
}

TEST(MeasureCycle, Rs232PollsUntilAValueIsReady) {
  Link link(NV4817_RS232);
  const int h = link.handle;
  link.meter().set_resistance(0.1505);
  ASSERT_EQ(nv4817_set_config_range(h, 1), 0);  // 200 mOhm
  // A ten minute interval makes sure no value is ready for the first read.
  link.meter().set_reading_interval(std::chrono::minutes(10));

  ASSERT_EQ(nv4817_meas_start(h), 0);
  char text[NV4817_ANSWER_SIZE] = "kept";
  // Status 301 means no value yet; the caller's buffer keeps its old text.
  EXPECT_EQ(nv4817_meas_read_string(h, text), 301);
  EXPECT_STREQ(text, "kept");
  // The not-ready answer came without any FE? being sent.
  EXPECT_EQ(link.count_received("FE?\n"), 0);

  // Values now arrive quickly enough for the loop below.
  link.meter().set_reading_interval(5ms);
  // The loop ends after three values or 2000 polls; a run that never gets three values ends
  // quietly here and is caught by the fetch count below.
  for (int values = 0, polls = 0; values < 3 && polls < 2000; ++polls) {
    const int status = nv4817_meas_read_string(h, text);
    if (status == 301) continue;
    ASSERT_EQ(status, 0);
    ++values;
    // 0.1505 Ω on the 200 mOhm range prints as three digits, a point, four digits and MOHM, for
    // example "150.5000MOHM".
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{3}\.\d{4}MOHM)"))) << text;
    EXPECT_NEAR(convert_string_to_value(text), 0.1505, 1e-4) << text;
  }
  // Still three: polls that got 301 added no fetch.
  EXPECT_EQ(link.count_received("FE?\n"), 3);
  EXPECT_EQ(nv4817_meas_stop(h), 0);
}

class OverRange : public ::testing::TestWithParam<int> {};

TEST_P(OverRange, ReadsAsTheOverdriveCode) {
  Link link(GetParam());
  const int h = link.handle;
  // 25 Ω is more than the 20 Ohm range set below can show.
  link.meter().set_resistance(25.0);
  link.meter().set_reading_interval(5ms);
  ASSERT_EQ(nv4817_set_config_range(h, 3), 0);  // 20 Ohm
  ASSERT_EQ(nv4817_meas_start(h), 0);
  char text[NV4817_ANSWER_SIZE] = "kept";
  // Seeding 301 makes the loop read at least once; it stops on the first status that is not 301.
  int status = 301;
  for (int polls = 0; status == 301 && polls < 2000; ++polls)
    status = nv4817_meas_read_string(h, text);
  // Over range gives 314 on both links, and unlike 301 it empties the caller's text.
  EXPECT_EQ(status, 314);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(nv4817_meas_stop(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, OverRange, ::testing::Values(NV4817_GPIB, NV4817_RS232),
                         transport_name);

// ---- settings read back as they were set ----

struct SetGet {
  // Used as the test name suffix, so it must be a valid gtest name: letters and digits only.
  const char* name;
  std::function<int(int)> set;
  std::function<void(int)> check;  // reads back and compares
};

class SettingRoundTrip : public ::testing::TestWithParam<SetGet> {};

// Over RS-232: a command the meter refused would give 300.
TEST_P(SettingRoundTrip, ReadsBackWhatWasSet) {
  Link link(NV4817_RS232);
  // Each setter returns 0 or an error code; the combined ones return the result of ||, which is 0
  // or 1, so a failure shows as 1 rather than as the driver's code.
  ASSERT_EQ(GetParam().set(link.handle), 0);
  GetParam().check(link.handle);
}

// Setters joined with || stop at the first nonzero status, so a later command is never sent after
// an earlier one failed.
const SetGet kRoundTrips[] = {
    {"Measurement",
     [](int h) { return nv4817_set_config_meas(h, 1, 42, 1, 0, 1, 2, 1); },
     [](int h) {
       // Seeding -1 makes any output the getter leaves unwritten show up as a mismatch.
       int v[7] = {-1, -1, -1, -1, -1, -1, -1};
       ASSERT_EQ(nv4817_get_config_meas(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
       EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{1, 42, 1, 0, 1, 2, 1}));
     }},
    {"MeasurementOtherWords",
     [](int h) { return nv4817_set_config_meas(h, 0, 0, 0, 1, 0, 0, 3); },
     [](int h) {
       int v[7] = {-1, -1, -1, -1, -1, -1, -1};
       ASSERT_EQ(nv4817_get_config_meas(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
       EXPECT_EQ(std::vector<int>(v, v + 7), (std::vector<int>{0, 0, 0, 1, 0, 0, 3}));
     }},
    {"FixedRange", [](int h) { return nv4817_set_config_range(h, 6); },
     [](int h) {
       int range = -1;
       ASSERT_EQ(nv4817_get_config_range(h, &range), 0);
       EXPECT_EQ(range, 6);
     }},
    {"AutomaticRange",
     [](int h) { return nv4817_set_config_range(h, 2) || nv4817_set_config_range(h, 0); },
     [](int h) {
       int range = -1;
       ASSERT_EQ(nv4817_get_config_range(h, &range), 0);
       EXPECT_EQ(range, 0);
     }},
    {"AutoRangeLimits", [](int h) { return nv4817_set_config_auto_range(h, 2, 6); },
     [](int h) {
       int low = -1, high = -1;
       ASSERT_EQ(nv4817_get_config_auto_range(h, &low, &high), 0);
       EXPECT_EQ(low, 2);
       EXPECT_EQ(high, 6);
     }},
    {"DeltaDisplayInOhm",
     [](int h) { return nv4817_set_config_display_mode(h, 1, 123.456789, 1); },
     [](int h) {
       int mode = -1, resolution = -1;
       double reference = -1;
       ASSERT_EQ(nv4817_get_config_display_mode(h, &mode, &reference, &resolution), 0);
       EXPECT_EQ(mode, 1);
       EXPECT_NEAR(reference, 123.456789, 1e-9);
       EXPECT_EQ(resolution, 1);
     }},
    // The reference comes back in the scale of the range: milliohm and kiloohm.
    {"LimitDisplayInMilliohm",
     [](int h) {
       // Range 1 is 200 mOhm, so the reference travels in milliohm; the 1e-12 tolerance checks
       // that no digits are lost in the scaling.
       return nv4817_set_config_range(h, 1) || nv4817_set_config_display_mode(h, 2, 0.012345, 0);
     },
     [](int h) {
       int mode = -1, resolution = -1;
       double reference = -1;
       ASSERT_EQ(nv4817_get_config_display_mode(h, &mode, &reference, &resolution), 0);
       EXPECT_EQ(mode, 2);
       EXPECT_NEAR(reference, 0.012345, 1e-12);
       EXPECT_EQ(resolution, 0);
     }},
    {"OhmDisplayInKiloohm",
     [](int h) {
       // Range 7 puts the reference in kiloohm; a tolerance of 1e-6 on 150000.123456 needs about
       // twelve significant digits to survive the round trip.
       return nv4817_set_config_range(h, 7) ||
              nv4817_set_config_display_mode(h, 0, 150000.123456, 0);
     },
     [](int h) {
       int mode = -1, resolution = -1;
       double reference = -1;
       ASSERT_EQ(nv4817_get_config_display_mode(h, &mode, &reference, &resolution), 0);
       EXPECT_EQ(mode, 0);
       EXPECT_NEAR(reference, 150000.123456, 1e-6);
     }},
    {"ComparatorMode", [](int h) { return nv4817_set_config_comparator_mode(h, 1, 1, 1); },
     [](int h) {
       int state = -1, relative = -1, fault = -1;
       ASSERT_EQ(nv4817_get_config_comparator_mode(h, &state, &relative, &fault), 0);
       EXPECT_EQ(state, 1);
       EXPECT_EQ(relative, 1);
       EXPECT_EQ(fault, 1);
     }},
    {"TwoLimits",
     [](int h) {
       return nv4817_set_config_range(h, 5) ||
              nv4817_set_config_2_limit_comparator(h, 1000.25, 1999.875);
     },
     [](int h) {
       double lower = -1, upper = -1;
       ASSERT_EQ(nv4817_get_config_2_limit_comparator(h, &lower, &upper), 0);
       EXPECT_NEAR(lower, 1000.25, 1e-9);
       EXPECT_NEAR(upper, 1999.875, 1e-9);
     }},
    {"FourLimits",
     [](int h) { return nv4817_set_config_4_limit_comparator(h, 50.5, 99.75, 100.25, 190.0); },
     [](int h) {
       double g[4] = {-1, -1, -1, -1};
       ASSERT_EQ(nv4817_get_config_4_limit_comparator(h, &g[0], &g[1], &g[2], &g[3]), 0);
       EXPECT_NEAR(g[0], 50.5, 1e-9);
       EXPECT_NEAR(g[1], 99.75, 1e-9);
       EXPECT_NEAR(g[2], 100.25, 1e-9);
       EXPECT_NEAR(g[3], 190.0, 1e-9);
     }},
    {"Envelope", [](int h) { return nv4817_set_envelope_state(h, 1); },
     [](int h) {
       int state = -1;
       ASSERT_EQ(nv4817_get_envelope_state(h, &state), 0);
       EXPECT_EQ(state, 1);
     }},
    {"ManualTemperature",
     [](int h) { return nv4817_set_config_temp_compensation(h, 1, 0, 21.5, -30.25); },
     [](int h) {
       int state = -1, sensor = -1;
       double reference = -1, manual = -1, now = -1;
       ASSERT_EQ(nv4817_get_config_temp_compensation(h, &state, &sensor, &reference, &manual), 0);
       EXPECT_EQ(state, 1);
       EXPECT_EQ(sensor, 0);
       EXPECT_DOUBLE_EQ(reference, 21.5);
       EXPECT_DOUBLE_EQ(manual, -30.25);
       ASSERT_EQ(nv4817_get_temp_value(h, &now), 0);
       EXPECT_DOUBLE_EQ(now, -30.25);
     }},
    {"CurrentInputSource",
     [](int h) { return nv4817_set_config_temp_compensation(h, 0, 3, -5.0, 0.0); },
     [](int h) {
       int state = -1, sensor = -1;
       double reference = -1, manual = 99.0;
       ASSERT_EQ(nv4817_get_config_temp_compensation(h, &state, &sensor, &reference, &manual), 0);
       EXPECT_EQ(state, 0);
       EXPECT_EQ(sensor, 3);
       EXPECT_DOUBLE_EQ(reference, -5.0);
       EXPECT_DOUBLE_EQ(manual, 99.0);  // not asked for a live source
     }},
    {"Pt100Scale", [](int h) { return nv4817_set_config_scale_pt100(h, 100.5, -0.25, 1.002); },
     [](int h) {
       double s[3] = {-1, -1, -1};
       ASSERT_EQ(nv4817_get_config_scale_pt100(h, &s[0], &s[1], &s[2]), 0);
       EXPECT_DOUBLE_EQ(s[0], 100.5);
       EXPECT_DOUBLE_EQ(s[1], -0.25);
       EXPECT_DOUBLE_EQ(s[2], 1.002);
     }},
    {"VoltageScale",
     [](int h) { return nv4817_set_config_scale_ui_input(h, 0, 1.0, 9.5, -50.0, 150.0); },
     [](int h) {
       double s[4] = {-1, -1, -1, -1};
       ASSERT_EQ(nv4817_get_config_scale_ui_input(h, 0, &s[0], &s[1], &s[2], &s[3]), 0);
       EXPECT_EQ(std::vector<double>(s, s + 4), (std::vector<double>{1.0, 9.5, -50.0, 150.0}));
     }},
    {"CurrentScale",
     [](int h) { return nv4817_set_config_scale_ui_input(h, 1, 4.0, 20.0, 0.0, 800.0); },
     [](int h) {
       double s[4] = {-1, -1, -1, -1};
       ASSERT_EQ(nv4817_get_config_scale_ui_input(h, 1, &s[0], &s[1], &s[2], &s[3]), 0);
       EXPECT_EQ(std::vector<double>(s, s + 4), (std::vector<double>{4.0, 20.0, 0.0, 800.0}));
     }},
    {"Coefficient", [](int h) { return nv4817_set_config_temp_coefficient(h, 10, -99999); },
     [](int h) {
       int value = 0;
       ASSERT_EQ(nv4817_get_config_temp_coefficient(h, 10, &value), 0);
       EXPECT_EQ(value, -99999);
     }},
    // The active coefficient is answered by its value.
    {"ActiveCoefficient",
     [](int h) {
       // Storing 4711 under index 7 and then selecting 7 lets the read back tell the value apart
       // from the index.
       return nv4817_set_config_temp_coefficient(h, 7, 4711) ||
              nv4817_set_active_temp_coefficient(h, 7);
     },
     [](int h) {
       int selection = 0;
       ASSERT_EQ(nv4817_get_active_temp_coefficient(h, &selection), 0);
       EXPECT_EQ(selection, 4711);
     }},
};

// Names come from SetGet::name, for example Areas/SettingRoundTrip.Measurement/0.
INSTANTIATE_TEST_SUITE_P(Areas, SettingRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- comparator ----

TEST(Comparator, AcknowledgesConsistentLimitsAndCountsTheClasses) {
  Link link(NV4817_RS232);
  const int h = link.handle;
  // A lower limit above the upper one is refused with 330.
  EXPECT_EQ(nv4817_set_config_2_limit_comparator(h, 101.0, 99.0), 330);
  // 101 above 99 puts the second limit over the third, so the set of four is refused too.
  EXPECT_EQ(nv4817_set_config_4_limit_comparator(h, 90.0, 101.0, 99.0, 110.0), 330);
  EXPECT_EQ(nv4817_set_config_2_limit_comparator(h, 99.0, 101.0), 0);

  // A single LIMIT measurement of a value above the upper limit.
  link.meter().set_resistance(100.5);
  link.meter().set_reading_interval(5ms);
  ASSERT_EQ(nv4817_set_config_comparator_mode(h, 1, 0, 0), 0);
  // Display mode 2 with reference 100 shows the comparator class instead of a number.
  ASSERT_EQ(nv4817_set_config_display_mode(h, 2, 100.0, 0), 0);
  // Continuous is 0 here, so each start gives a single reading.
  ASSERT_EQ(nv4817_set_config_meas(h, 0, 0, 0, 0, 0, 3, 3), 0);
  // 100.5 lies inside 99 to 101 and reads PASS; 102 lies above it and reads HIGH.
  for (double ohms : {100.5, 102.0}) {
    link.meter().set_resistance(ohms);
    ASSERT_EQ(nv4817_meas_start(h), 0);
    char text[NV4817_ANSWER_SIZE] = {};
    int status = 301;
    for (int polls = 0; status == 301 && polls < 2000; ++polls)
      status = nv4817_meas_read_string(h, text);
    ASSERT_EQ(status, 0);
    EXPECT_STREQ(text, ohms < 101.0 ? "PASS" : "HIGH");
    ASSERT_EQ(nv4817_meas_stop(h), 0);
  }
  int counts[3] = {-1, -1, -1};
  ASSERT_EQ(nv4817_comparator_2_limit_report(h, &counts[0], &counts[1], &counts[2]), 0);
  // One PASS and one HIGH put one count in each of the last two places; the first count is the
  // class neither reading hit.
  EXPECT_EQ(std::vector<int>(counts, counts + 3), (std::vector<int>{0, 1, 1}));
  // After the clear all three counts must be zero.
  ASSERT_EQ(nv4817_comparator_clear(h), 0);
  ASSERT_EQ(nv4817_comparator_2_limit_report(h, &counts[0], &counts[1], &counts[2]), 0);
  EXPECT_EQ(std::vector<int>(counts, counts + 3), (std::vector<int>{0, 0, 0}));
}

TEST(Envelope, ReportsTheReadingsAndClears) {
  Link link(NV4817_GPIB);
  const int h = link.handle;
  link.meter().set_reading_interval(5ms);
  ASSERT_EQ(nv4817_set_envelope_state(h, 1), 0);
  ASSERT_EQ(nv4817_meas_start(h), 0);
  char text[NV4817_ANSWER_SIZE] = {};
  // No resistance is set, so the single reading is the simulated meter's starting value; the
  // checks below need it near 100 Ω.
  ASSERT_EQ(nv4817_meas_read_string(h, text), 0);
  ASSERT_EQ(nv4817_meas_stop(h), 0);
  char f1[NV4817_REPORT_SIZE], f2[NV4817_REPORT_SIZE], f3[NV4817_REPORT_SIZE];
  // With one reading, the first two fields match that value and the third is near zero.
  ASSERT_EQ(nv4817_envelope_read_report(h, f1, f2, f3), 0);
  EXPECT_NEAR(convert_string_to_value(f1), 100.0, 0.05) << f1;
  EXPECT_NEAR(convert_string_to_value(f2), 100.0, 0.05) << f2;
  EXPECT_LT(convert_string_to_value(f3), 0.05) << f3;
  ASSERT_EQ(nv4817_envelope_clear(h), 0);
  ASSERT_EQ(nv4817_envelope_read_report(h, f1, f2, f3), 0);
  // After the clear the first field carries text instead of a number.
  EXPECT_STREQ(f1, "ENVELOPE CLEARED");
}

// ---- calibration ----

TEST(Calibration, RefusedOutsideCalibrationModeAndBusyWhileAStepRuns) {
  Link link(NV4817_RS232);
  const int h = link.handle;
  link.meter().set_reading_interval(std::chrono::minutes(1));  // a step lasts two readings
  // Outside calibration mode the step is refused with 300, the RS-232 refusal, and nothing is left
  // running.
  EXPECT_EQ(nv4817_cal_fres(h, 0, 0.2), 300);
  int busy = -1;
  ASSERT_EQ(nv4817_get_cal_status(h, &busy), 0);
  EXPECT_EQ(busy, 0);
  ASSERT_EQ(nv4817_cal_state(h, 1), 0);
  // Inside calibration mode the same step is accepted and, with one-minute readings, is still
  // running when the status is asked.
  EXPECT_EQ(nv4817_cal_fres(h, 0, 0.2), 0);
  ASSERT_EQ(nv4817_get_cal_status(h, &busy), 0);
  EXPECT_EQ(busy, 1);
  // The further steps are each acknowledged with 0 while the first step still runs.
  EXPECT_EQ(nv4817_cal_20mV_mode(h, 1), 0);
  EXPECT_EQ(nv4817_cal_20mV_init(h), 0);
  EXPECT_EQ(nv4817_cal_20mV(h, 1.0, 2.0, 3.0), 0);
  EXPECT_EQ(nv4817_cal_voltage_mode(h, 0), 0);
  EXPECT_EQ(nv4817_cal_voltage_init(h), 0);
  EXPECT_EQ(nv4817_cal_voltage(h, 1.0, 2.0), 0);
  EXPECT_EQ(nv4817_cal_current(h, 0.001), 0);
  EXPECT_EQ(nv4817_cal_pt100_mode(h, 1, 138.5), 0);
  EXPECT_EQ(nv4817_cal_pt100(h), 0);
  // Leaves calibration mode so the session ends in normal operation.
  EXPECT_EQ(nv4817_cal_state(h, 0), 0);
}

TEST(Rejection, ABadValueIsAnsweredNakOverRs232) {
  Link link(NV4817_RS232);
  // An average count of 101 is refused with 300, and the meter queues -222 as the reason.
  EXPECT_EQ(nv4817_send_scpi(link.handle, "sens:aver:coun 101"), 300);
  EXPECT_EQ(nv4817_system_error(link.handle), -222);
}

}  // namespace
