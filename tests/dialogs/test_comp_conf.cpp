// The comparator configuration dialog against the simulated meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Screenshot.h"
#include "CompConf.h"
#include "MeterState.h"
#include "PanelLink.h"
#include "Tes-4817.h"
#include "dialog_checks.h"
#include "dialog_fixture.h"
#include "operator_input.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using dlgtest::lines;
using dlgtest::popups;
using ui::test::Answer;
using Strings = std::vector<std::string>;

// The expected refusal texts for four and for two limits. They are compared with the popup text
// after UTF-8 decoding.
const char kFourLimitMessage[] =
    "Grenzen sind inconsistent.\n\nBitte Grenze Eingabe ändern\n\n"
    "Grenzwert '>>' > Grenzwert '>',\nGrenzwert '>' > Grenzwert '<'\n\nusw.";
const char kTwoLimitMessage[] =
    "Grenzen sind inconsistent.\n\nBitte Grenze Eingabe ändern\n\nGrenzwert '>' > Grenzwert '<'";

// Each test starts with the comparator on, four limits 300, 200, 100, 50, counters 50 to 54 and
// range 4, so limits show in ohms. Message popups close with OK unless an answer is queued.
class CompConf : public dlgtest::DialogRun {
 protected:
  void SetUp() override {
    DialogRun::SetUp();
    dlgtest::close_messages_with_ok();
    state::measurement_configuration.range = 4;   // limits shown in ohms
    auto& c = state::compare;
    c.state = 1, c.relative = 0, c.fault_mode = 1, c.limit_count = 4;
    set_limits(300, 200, 100, 50);
    for (int i = 0; i < 5; ++i) c.counts[i] = 50 + i;
  }
  // Record order is highest first, so limit[0] is the outer upper limit. The meter's GW1 to GW4
  // run the other way: record 400, 300, 200, 100 goes out as GW1 100 up to GW4 400.
  static void set_limits(double a, double b, double c, double d) {
    state::compare.limit[0] = a, state::compare.limit[1] = b;
    state::compare.limit[2] = c, state::compare.limit[3] = d;
  }
  // The meter's comparator: `count` limits, its class counters lowest first.
  void meter_counts(int count, std::array<long, 5> lowest_first) {
    // Sets the simulator's limit count and class counters directly, without going through the
    // program.
    sim.sim->meter().with_state([&](tsim::MeterState& s) {
      s.settings.measure.limit_count = count;
      s.measure_rt.class_counts = lowest_first;
    });
  }
  // Queues the scripted answers, then opens the dialog. compare_config returns once a queued
  // answer closes the dialog.
  int run(std::vector<Answer> steps) {
    for (auto& s : steps) ui::test::script().answer_next(std::move(s));
    return compare_config();
  }
  static void enter_limits(int p, double a, double b, double c, double d) {
    ui::set_double(p, "LIMIT_0", a);
    ui::set_double(p, "LIMIT_1", b);
    ui::set_double(p, "LIMIT_2", c);
    ui::set_double(p, "LIMIT_3", d);
  }
  // Reads the five counter fields with suffixes 0 to 4. The measurement panel uses the prefix
  // CLASS_COUNT_ instead.
  static std::vector<int> shown_counters(int p, const char* prefix = "COUNT_") {
    std::vector<int> out;
    for (int i = 0; i < 5; ++i) out.push_back(ui::get_int(p, (prefix + std::to_string(i)).c_str()));
    return out;
  }
  // Returns the record's five counters as a vector, for comparing the whole array at once.
  static std::vector<int> record_counters() {
    return {state::compare.counts, state::compare.counts + 5};
  }
};

// The dialog opens with the record's values, and the counters show in record order, 50 to 54.
TEST_F(CompConf, ShowsTheRecord) {
  run({Answer::commit("CANCEL", [](int p) {
    EXPECT_EQ(ui::panel_title(p), "Komparator-Konfiguration");
    EXPECT_EQ(ui::get_int(p, "COMPARE_STATE"), 1);
    EXPECT_EQ(ui::get_int(p, "RELATIVE"), 0);
    EXPECT_EQ(ui::get_int(p, "FAULT_MODE"), 1);
    EXPECT_EQ(ui::get_int(p, "LIMIT_COUNT"), 4);
    EXPECT_DOUBLE_EQ(ui::get_double(p, "LIMIT_0"), 300);
    EXPECT_DOUBLE_EQ(ui::get_double(p, "LIMIT_3"), 50);
    EXPECT_EQ(ui::get_text(p, "UNIT"), "Messwert in Ohm");
    EXPECT_EQ(shown_counters(p), (std::vector<int>{50, 51, 52, 53, 54}));
    EXPECT_TRUE(ui::is_visible(p, "LIMIT_0"));
    EXPECT_TRUE(ui::is_visible(p, "COUNT_4"));
    shoot(p, "comparator_config_dialog", 200, 100);
  })});
}

// With two limits, only LIMIT_1, LIMIT_2 and the inner three counters stay visible. Range 1 shows
// mOhm, so the record's 0.15 ohm appears as 150.
TEST_F(CompConf, TwoLimitsHideTheOuterOnesAndTheUnitFollowsTheRange) {
  state::compare.limit_count = 2;
  state::measurement_configuration.range = 1;
  set_limits(9, 0.15, 0.1, 0);
  run({Answer::commit("CANCEL", [](int p) {
    for (const char* outer : {"LIMIT_0", "LIMIT_3", "COUNT_0", "COUNT_4"})
      EXPECT_FALSE(ui::is_visible(p, outer)) << outer;
    EXPECT_EQ(ui::get_text(p, "UNIT"), "Messwert in mOhm");
    EXPECT_NEAR(ui::get_double(p, "LIMIT_1"), 150, 1e-9);
    EXPECT_NEAR(ui::get_double(p, "LIMIT_2"), 100, 1e-9);
    shoot(p, "comparator_config_dialog_2_limits", 200, 100);
  })});
}

// With the measurement panel marked open, OK sends state, relative, fault mode, count, GW1 to GW4
// lowest first and an acknowledgement query. It refreshes the panel once and builds "R>" text for
// the top limit and "R<" text for the bottom one.
TEST_F(CompConf, OkSendsModeAndFourLimits) {
  pretend_measure_panel_open();
  state::compare.fault_mode = 0;
  run({Answer::commit("OK", [](int p) {
    enter_limits(p, 400, 300, 200, 100);
    ui::test::operate(p, "FAULT_MODE", 1);
    ui::test::operate(p, "RELATIVE", 1);
  })});
  // fault_mode 1 goes out as "calc:lim:faul upp", and every limit carries six decimals.
  EXPECT_EQ(lines(sent()),
            (Strings{"CALC:LIM:STAT 1", "CALC:LIM:REL 1", "calc:lim:faul upp", "CALC:LIM:COUN 4",
                     "CALC:LIM:GW1 100.000000", "CALC:LIM:GW2 200.000000", "CALC:LIM:GW3 300.000000",
                     "CALC:LIM:GW4 400.000000", "CALC:LIM:ACKNOWLEDGE?"}));
  EXPECT_EQ(refresh_count, 1);
  EXPECT_TRUE(popups().empty());
  const auto& c = state::compare;
  EXPECT_EQ(c.relative, 1);
  EXPECT_EQ(c.fault_mode, 1);
  EXPECT_STREQ(c.limit_text[0], "R>400.00 Ohm");
  EXPECT_STREQ(c.limit_text[3], "R<100.00 Ohm");
  // The simulator holds the limits in GW order, ascending here.
  sim.sim->meter().with_state([](tsim::MeterState& s) {
    EXPECT_EQ(s.settings.measure.limit_count, 4);
    EXPECT_EQ(s.settings.measure.limits, (std::array<double, 4>{100, 200, 300, 400}));
  });
}

// Entries are made in the shown unit and stored in ohms by range. Range 1 divides by 1000 (150
// becomes 0.15), range 6 multiplies by 1000 (15 becomes 15000) and range 0 keeps the number.
TEST_F(CompConf, EnteredLimitsAreStoredInOhmsByTheRange) {
  struct Case {
    int range;
    double upper, lower;   // as entered
    double upper_ohms;
    const char *upper_text, *lower_text, *upper_command;
  };
  const Case cases[] = {
      {1, 150, 100, 0.15, "R>150.00 mOhm", "R<100.00 mOhm", "CALC:LIM:UPP 0.150000"},
      {6, 15, 1.5, 15000, "R>15.000 kOhm", "R<1.5000 kOhm", "CALC:LIM:UPP 15000.000000"},
      {0, 15, 1, 15, "R>15.00 Ohm", "R<1.0000 Ohm", "CALC:LIM:UPP 15.000000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.upper_text);
    state::measurement_configuration.range = k.range;
    state::compare.limit_count = 2;
    run({Answer::commit("OK", [&k](int p) {
      ui::set_double(p, "LIMIT_1", k.upper);
      ui::set_double(p, "LIMIT_2", k.lower);
    })});
    EXPECT_NEAR(state::compare.limit[1], k.upper_ohms, 1e-9);
    EXPECT_STREQ(state::compare.limit_text[1], k.upper_text);
    EXPECT_STREQ(state::compare.limit_text[2], k.lower_text);
    const Strings out = lines(sent());
    EXPECT_NE(std::find(out.begin(), out.end(), k.upper_command), out.end());
    // With two limits the inner pair goes out as UPP and LOW, and the count stays 2, so no "COUN
    // 4" is sent.
    EXPECT_EQ(std::find(out.begin(), out.end(), "CALC:LIM:COUN 4"), out.end());
  }
}

// Equal neighbours are enough for a refusal: 200 and 200 with four limits, or 10 and 10 with two,
// where the outer 0 and 999 are ignored. A refused OK shows one error popup and sends nothing.
TEST_F(CompConf, InconsistentLimitsAreRefusedAndCancelSendsTheFormerOnes) {
  struct Case {
    int count;
    double limits[4];
    const char* message;
  };
  const Case cases[] = {
      {4, {300, 200, 200, 50}, kFourLimitMessage},
      {2, {0, 10, 10, 999}, kTwoLimitMessage},   // outer limits are not looked at
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    state::compare.limit_count = k.count;
    set_limits(300, 200, 100, 50);
    ui::test::clear_shown();
    run({Answer::commit("OK", [&k](int p) {
           enter_limits(p, k.limits[0], k.limits[1], k.limits[2], k.limits[3]);
         }),
         Answer::ok(),   // the message
         Answer::commit("CANCEL", [this, &k](int) {
           EXPECT_TRUE(sent().empty());   // the refused OK sent nothing
           EXPECT_EQ(state::compare.limit[2], k.limits[2]);   // but the record holds it
         })});
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0], std::make_pair(QStringLiteral("Fehler-Meldung :"), QString::fromUtf8(k.message)));
    // Cancel puts the limits the dialog found back into the record and the meter.
    EXPECT_EQ(state::compare.limit[2], 100);
    const Strings out = lines(sent());
    ASSERT_FALSE(out.empty());
    // Cancel's resend starts with the state command. The lower inner limit 100 goes out as GW2
    // with four limits and as LOW with two.
    EXPECT_EQ(out[0], "CALC:LIM:STAT 1");
    EXPECT_NE(std::find(out.begin(), out.end(),
                        k.count == 4 ? "CALC:LIM:GW2 100.000000" : "CALC:LIM:LOW 100.000000"),
              out.end());
  }
}

// Changing the ring sends the new count at once and reads GW1 to GW4 and the counters back into
// the fields. The record changes only on OK. Cancel resends the opening settings, so the meter
// returns to two limits.
TEST_F(CompConf, CountRingActsAtOnceAndCancelTakesItBack) {
  state::compare.limit_count = 2;
  set_limits(0, 101, 99, 0);
  meter_counts(2, {});   // GW1..GW4 = 90, 99, 101, 110
  run({Answer::commit("CANCEL", [this](int p) {
    ui::test::operate(p, "LIMIT_COUNT", 4);
    EXPECT_EQ(lines(sent()), (Strings{"CALC:LIM:COUN 4", "CALC:LIM:GW1?", "CALC:LIM:GW2?",
                                      "CALC:LIM:GW3?", "CALC:LIM:GW4?", "CALC:LIM:REP?"}));
    EXPECT_TRUE(ui::is_visible(p, "LIMIT_0"));
    EXPECT_TRUE(ui::is_visible(p, "COUNT_4"));
    // LIMIT_0 takes the meter's highest GW, 110, and LIMIT_3 its lowest, 90.
    EXPECT_DOUBLE_EQ(ui::get_double(p, "LIMIT_0"), 110);
    EXPECT_DOUBLE_EQ(ui::get_double(p, "LIMIT_3"), 90);
    EXPECT_EQ(state::compare.limit_count, 2);   // the record waits for OK
    EXPECT_EQ(state::compare.limit[0], 0);
  })});
  EXPECT_EQ(lines(sent()),
            (Strings{"CALC:LIM:STAT 1", "CALC:LIM:REL 0", "calc:lim:faul upp", "CALC:LIM:COUN 2",
                     "CALC:LIM:LOW 99.000000", "CALC:LIM:UPP 101.000000", "CALC:LIM:ACKNOWLEDGE?"}));
  sim.sim->meter().with_state([](tsim::MeterState& s) { EXPECT_EQ(s.settings.measure.limit_count, 2); });
}

// A report fills the counters in reverse: the meter's lowest class lands in COUNT_4, so {1, 2, 3,
// 4, 5} shows as 5, 4, 3, 2, 1. The record takes the same values.
TEST_F(CompConf, ReportsFillTheCountersHighestClassFirst) {
  meter_counts(4, {1, 2, 3, 4, 5});
  run({Answer::commit("CANCEL", [](int p) {
    ui::test::operate(p, "LIMIT_COUNT", 4);
    EXPECT_EQ(shown_counters(p), (std::vector<int>{5, 4, 3, 2, 1}));
  })});
  EXPECT_EQ(record_counters(), (std::vector<int>{5, 4, 3, 2, 1}));

  // Three classes leave the outer counters as they were.
  state::compare.limit_count = 2;
  // With two limits only three classes are reported. 7, 8, 9 land in slots 3, 2, 1, giving 9, 8, 7
  // there, while slots 0 and 4 keep 5 and 1 from before.
  meter_counts(2, {7, 8, 9, 0, 0});
  run({Answer::commit("CANCEL", [](int p) { ui::test::operate(p, "LIMIT_COUNT", 2); })});
  EXPECT_EQ(record_counters(), (std::vector<int>{5, 9, 8, 7, 1}));
}

// The first CLEAR is declined with No and sends nothing. The second is confirmed with Yes and
// sends the clear and a report query. The inner three counters come back as zeros, while the outer
// 50 and 54, which are not reported with two limits, stay.
TEST_F(CompConf, ClearAsksThenClearsAndShowsTheCountersOnTheMeasurementPanel) {
  state::compare.limit_count = 2;
  meter_counts(2, {7, 8, 9, 0, 0});
  pretend_measure_panel_open();
  // meas_panel points at a loaded MEASSTUB panel, so the counters copied to the measurement panel
  // can be read back from its CLASS_COUNT_ fields.
  meas_panel = ui::load_panel(0, "MEASSTUB");
  ASSERT_GT(meas_panel, 0);
  ui::test::script().answer_next(Answer::commit("CLEAR")).answer_next(Answer::no());
  ui::test::script().answer_next(Answer::commit("CLEAR", [this](int) {
    EXPECT_TRUE(sent().empty());   // declined: nothing happened
  }));
  ui::test::script().answer_next(Answer::yes());
  ui::test::script().answer_next(Answer::commit("CANCEL", [this](int p) {
    EXPECT_EQ(lines(sent()), (Strings{"CALC:LIM:CLE", "CALC:LIM:REP?"}));
    EXPECT_EQ(shown_counters(p), (std::vector<int>{50, 0, 0, 0, 54}));
  }));
  compare_config();
  EXPECT_EQ(shown_counters(meas_panel, "CLASS_COUNT_"), (std::vector<int>{50, 0, 0, 0, 54}));
  // The two popups are the two clear confirmations; the first of them is checked below.
  ASSERT_EQ(popups().size(), 2u);
  EXPECT_EQ(popups()[0], std::make_pair(QStringLiteral("Bitte löschen bestätigen"),
                                        QStringLiteral("Daten des Komparator löschen?")));
  EXPECT_EQ(refresh_count, 0);   // Cancel does not refresh the panel
}

// Limits go back exactly as the meter holds them, in every unit, negative
// ones included, also when the count ring has read them anew; an entry
// takes the micro-ohm in the shown unit.
TEST_F(CompConf, LimitsRoundTripThroughOk) {
  struct Case {
    const char* what;
    int range, count;
    std::array<double, 4> held;   // GW1..GW4 in the meter and the record
    bool to_two;                  // the ring goes from 4 to 2 limits first
    const char* typed_upper;      // an entry into '>', or none
    std::array<double, 4> after;  // GW1..GW4 after OK
  };
  const Case cases[] = {
      {"ring 4 to 2, ohms", 4, 4, {0.01, 0.012345, 0.012399, 0.02}, true, nullptr, {0.01, 0.012345, 0.012399, 0.02}},
      {"milliohms", 1, 4, {-0.000001, 0.012345, 0.012399, 0.020001}, false, nullptr, {-0.000001, 0.012345, 0.012399, 0.020001}},
      {"kiloohms", 6, 4, {-0.5, 1234.567891, 12345.678901, 199999.999999}, false, nullptr, {-0.5, 1234.567891, 12345.678901, 199999.999999}},
      {"relative, negative", 4, 2, {0, -0.012345, 0.012345, 0}, false, nullptr, {0, -0.012345, 0.012345, 0}},
      {"entered in milliohms", 1, 2, {0, 0.01, 0.02, 0}, false, "12.345", {0, 0.01, 0.012345, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    state::measurement_configuration.range = k.range;
    state::compare.limit_count = k.count;
    // Record order is the reverse of GW order, so held[3], the highest GW, goes to limit[0].
    set_limits(k.held[3], k.held[2], k.held[1], k.held[0]);
    sim.sim->meter().with_state([&k](tsim::MeterState& s) {
      s.settings.measure.limit_count = k.count;
      s.settings.measure.limits = k.held;
    });
    std::vector<Answer> steps;
    // Key Up on the ring selects two limits from four, so the limits are read anew from the meter
    // before OK.
    if (k.to_two) steps.push_back(Answer::input([](int p) { dlgtest::press_key(p, "LIMIT_COUNT", Qt::Key_Up); }));
    steps.push_back(Answer::input([&k](int p) {
      // Typing 12.345 into '>' in the mOhm range must store exactly 0.012345 ohm, and Enter
      // presses OK. Without an entry, OK is clicked.
      if (k.typed_upper) dlgtest::enter_into(p, "LIMIT_1", QString::fromLatin1(k.typed_upper));
      else dlgtest::click(p, "OK");
    }));
    run(std::move(steps));
    EXPECT_TRUE(popups().empty());
    const int count = k.to_two ? 2 : k.count;
    EXPECT_EQ(state::compare.limit_count, count);
    sim.sim->meter().with_state([&k, count](tsim::MeterState& s) {
      EXPECT_EQ(s.settings.measure.limit_count, count);
      // Exact double equality: any rounding through the shown unit or the six-decimal commands
      // would fail here.
      EXPECT_EQ(s.settings.measure.limits, k.after);
    });
    EXPECT_EQ(state::compare.limit[1], k.after[2]);
    EXPECT_EQ(state::compare.limit[2], k.after[1]);
    // Drains the received messages so that the next case starts from an empty sent().
    sent();
  }
}

// Limits the meter does not acknowledge are a refusal like any other: it
// is named, the dialog stays open and the record keeps what it held.
TEST_F(CompConf, UnacknowledgedLimitsAreRefused) {
  state::compare.limit_count = 2;
  set_limits(0, 101, 99, 0);
  const state::compare_record before = state::compare;
  run({Answer::input([this](int p) {
         // OK sends state, relative, fault mode, count and both limits;
         // then the acknowledgement is answered with no number.
         sim.sim->set_fault(tsim::Fault::Garbage, 1, 0, 6);
         dlgtest::enter_into(p, "LIMIT_1", "150");   // Enter: OK
       }),
       Answer::ok(),
       Answer::input([&before](int p) {
         // The record is byte for byte as before, so the refused acknowledgement wrote nothing
         // into it.
         EXPECT_EQ(std::memcmp(&state::compare, &before, sizeof before), 0);
         dlgtest::click(p, "CANCEL");
       })});
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_EQ(popups()[0].first, "Fehler-Meldung :");
  EXPECT_EQ(popups()[0].second,
            QString::fromUtf8("4817-Fehler: Config-Limits 330\n\nDas Gerät hat die Grenzwerte nicht bestätigt."));
  // Cancel resends the opening upper limit 101, so both the record and the meter's third GW hold
  // it.
  EXPECT_EQ(state::compare.limit[1], 101);
  sim.sim->meter().with_state([](tsim::MeterState& s) { EXPECT_EQ(s.settings.measure.limits[2], 101); });
}

// With the session handle zeroed, compare_config returns -1 after one error popup. The handle is
// restored before any assertion could end the test early.
TEST_F(CompConf, WithoutASessionNothingIsSent) {
  const int session = tessaro;
  tessaro = 0;
  EXPECT_EQ(compare_config(), -1);
  tessaro = session;
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_EQ(popups()[0].first, "Fehler-Meldung :");
  EXPECT_TRUE(sent().empty());
}

// Choosing COMP_CONFIG from the main menu, which is not dimmed, opens the panel named CONFIGCOMP.
TEST_F(CompConf, TheMenuOpensIt) {
  ui::test::script().answer_next(Answer::commit("CANCEL", [](int p) {
    EXPECT_EQ(ui::panel_constant_name(p), "CONFIGCOMP");
  }));
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "COMP_CONFIG"));
  EXPECT_EQ(ui::test::choose_menu(main_menubar, "COMP_CONFIG"), 0);
}

}  // namespace
