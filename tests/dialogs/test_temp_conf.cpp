// The temperature compensation dialog against the simulated meter: what it
// shows, what OK sends and in which order, the coefficient prompt's rules,
// and that Cancel and a missing session send nothing.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MeterState.h"
#include "PanelLink.h"
#include "Session.h"
#include "TempConf.h"
#include "Tes-4817.h"
#include "dialog_fixture.h"
#include "operator_input.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

// Seeds the compensation record with the voltage input as the source, registers 1..10 holding
// 100..1000, and register 4 active.
class TempConfDialog : public dlgtest::DialogRun {
 protected:
  void SetUp() override {
    DialogRun::SetUp();
    state::tempconf_record& t = state::tempconf;
    t.state = 1;
    t.sensor = 2;
    t.reference_temperature = 21.5;
    t.manual_temperature = 24.0;
    // Register k holds 100*k; index 0 is never used, since the list and the lines sent cover
    // registers 1..10.
    for (int k = 1; k <= 10; ++k) t.coefficient[k] = 100 * k;
    t.active_coefficient = 4;
    // Voltage scaling 1 V to -20 and 9 V to 150; current scaling 4 mA to 0 and 20 mA to 300; three
    // PT100 values.
    const double volts[4] = {1.0, 9.0, -20.0, 150.0};
    const double amps[4] = {4.0, 20.0, 0.0, 300.0};
    const double pt100[3] = {100.0, 0.5, 1.25};
    std::copy(volts, volts + 4, t.voltage_scale);
    std::copy(amps, amps + 4, t.current_scale);
    std::copy(pt100, pt100 + 3, t.pt100_scale);
  }

  // Opens the dialog through its menu entry, as the operator would, and returns the panel found by
  // name.
  int open() {
    EXPECT_EQ(ui::test::choose_menu(main_menubar, "TEMP_CONFIG"), 0);
    const int panel = ui::test::panel_named("TEMPCONF");
    EXPECT_GT(panel, 0);
    return panel;
  }

  // Right-clicks register k and answers the coefficient prompt with
  // `answer` (and the refusal that follows, when one is expected).
  static void edit_coefficient(int panel, int k, Answer answer, bool refused = false) {
    // The answers are queued before the right click that opens the prompt. Register k sits in list
    // row k-1.
    ui::test::script().answer_next(std::move(answer));
    if (refused) ui::test::script().answer_next(Answer::ok());
    dlgtest::click_entry(panel, "COEF_LIST", k - 1, Qt::RightButton);
  }

  // Reads the Qt "maximum" property of the control's widget.
  static double maximum(int panel, const char* control) {
    return ui::test::object_of(panel, control)->property("maximum").toDouble();
  }

  // Builds the ten coefficient lines in register order, from 1 to 10.
  static std::vector<std::string> coefficient_lines(const int (&c)[11]) {
    std::vector<std::string> lines;
    for (int k = 1; k <= 10; ++k) lines.push_back("SENS:TCOM:TCO " + std::to_string(k) + "," + std::to_string(c[k]) + "\n");
    return lines;
  }
};

TEST_F(TempConfDialog, ShowsTheRecordAndSendsNothingOnOpening) {
  const int panel = open();
  EXPECT_EQ(ui::get_int(panel, "STATE"), 1);
  EXPECT_EQ(ui::get_int(panel, "SENSOR"), 2);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "REF_TEMP"), 21.5);
  ASSERT_EQ(ui::item_count(panel, "COEF_LIST"), 10);
  for (int k = 1; k <= 10; ++k) {
    // Row k-1 shows 100*k as its label and carries k as its value.
    EXPECT_EQ(ui::item_label(panel, "COEF_LIST", k - 1), QString::number(100 * k));
    EXPECT_EQ(ui::item_value_int(panel, "COEF_LIST", k - 1), k);
  }
  // Reading the list gives the selected value, which is register 4.
  EXPECT_EQ(ui::get_int(panel, "COEF_LIST"), 4);
  // With source 2 only the input group is visible.
  EXPECT_TRUE(ui::is_visible(panel, "INPUT_GROUP"));
  EXPECT_FALSE(ui::is_visible(panel, "MANUAL_GROUP"));
  EXPECT_FALSE(ui::is_visible(panel, "PT100_GROUP"));
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "SIGNAL_1"), 1.0);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "SIGNAL_2"), 9.0);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "TEMP_1"), -20.0);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "TEMP_2"), 150.0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(TempConfDialog, EachSourceShowsItsOwnGroupWithItsScaling) {
  const int panel = open();
  struct Case {
    int sensor;
    const char* group;
    const char* unit;
    const char* low;
    const char* high;
    double signal_max;
  };
  // Source 3 is the current input (mA, I1/I2, up to 20), 2 the voltage input (V, U1/U2, up to 10),
  // 1 the PT100 group and 0 the manual group.
  const Case cases[] = {
      {3, "INPUT_GROUP", "mA", "I1", "I2", 20.0},
      {2, "INPUT_GROUP", "V", "U1", "U2", 10.0},
      {1, "PT100_GROUP", nullptr, nullptr, nullptr, 0},
      {0, "MANUAL_GROUP", nullptr, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensor);
    ASSERT_EQ(ui::test::operate(panel, "SENSOR", c.sensor), 0);
    EXPECT_EQ(state::tempconf.sensor, c.sensor) << "stored at once";
    for (const char* group : {"MANUAL_GROUP", "PT100_GROUP", "INPUT_GROUP"})
      EXPECT_EQ(ui::is_visible(panel, group), std::string(group) == c.group) << group;
    if (c.unit) {
      EXPECT_EQ(ui::get_text(panel, "UNIT_1"), c.unit);
      EXPECT_EQ(ui::get_text(panel, "UNIT_2"), c.unit);
      EXPECT_EQ(ui::label(panel, "SIGNAL_1"), c.low);
      EXPECT_EQ(ui::label(panel, "SIGNAL_2"), c.high);
      EXPECT_DOUBLE_EQ(maximum(panel, "SIGNAL_1"), c.signal_max);
      EXPECT_DOUBLE_EQ(maximum(panel, "SIGNAL_2"), c.signal_max);
    }
  }
  // The current input's values reach the numerics uncut although the
  // voltage input had been shown before.
  ASSERT_EQ(ui::test::operate(panel, "SENSOR", 3), 0);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "SIGNAL_2"), 20.0);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "TEMP_2"), 300.0);
  ASSERT_EQ(ui::test::operate(panel, "SENSOR", 1), 0);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "PT100_3"), 1.25);
  ASSERT_EQ(ui::test::operate(panel, "SENSOR", 0), 0);
  EXPECT_DOUBLE_EQ(ui::get_double(panel, "MANUAL_TEMP"), 24.0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(TempConfDialog, OkSendsCoefficientsSelectionCompensationThenTheSourcesScaling) {
  struct Case {
    int sensor;
    std::vector<std::string> tail;   // what follows the reference temperature
  };
  const Case cases[] = {
      {0, {"SENS:TCOM:TEMP 18.500000\n"}},
      {1, {"SCAL:PT100 100.000000,0.500000,1.250000\n"}},
      {2, {"SCAL:VOLT 1.000000,9.000000,-20.000000,150.000000\n"}},
      {3, {"SCAL:CURR 4.000000MA,20.000000MA,0.000000,300.000000\n"}},
  };
  // Indexed by the source number 0..3.
  static const char* const kSensorWords[] = {"MAN", "PT100", "UINP", "IINP"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensor);
    pretend_measure_panel_open();
    // Put back each round, because the manual round stores 18.5.
    state::tempconf.manual_temperature = 24.0;
    const int panel = open();
    ASSERT_EQ(ui::test::operate(panel, "SENSOR", c.sensor), 0);
    ui::set_int(panel, "STATE", 0);
    ui::set_double(panel, "REF_TEMP", 25.0);
    if (c.sensor == 0) ui::set_double(panel, "MANUAL_TEMP", 18.5);
    // Selects register 7, which OK must send as the selection.
    ASSERT_EQ(ui::test::operate(panel, "COEF_LIST", 7), 0);
    ASSERT_EQ(ui::test::commit(panel, "OK"), 0);

    // The coefficients are unchanged from the seed, so the expected lines come straight from the
    // record.
    std::vector<std::string> expected = coefficient_lines(state::tempconf.coefficient);
    expected.push_back("SENS:TCOM:TCO:SEL 7\n");
    expected.push_back("SENS:TCOM:STAT 0\n");
    // The source command is sent in lower case, unlike the lines around it.
    expected.push_back(std::string("sens:tcom ") + kSensorWords[c.sensor] + "\n");
    expected.push_back("SENS:TCOM:TEMP:REF 25.000000\n");
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(sent(), expected);

    EXPECT_EQ(state::tempconf.active_coefficient, 7);
    EXPECT_EQ(state::tempconf.state, 0);
    EXPECT_DOUBLE_EQ(state::tempconf.reference_temperature, 25.0);
    EXPECT_DOUBLE_EQ(state::tempconf.manual_temperature, c.sensor == 0 ? 18.5 : 24.0)
        << "read with the manual source only";
    EXPECT_EQ(refresh_count, 1);
    EXPECT_FALSE(ui::panel_exists(panel));
  }
  // The last round used source 3, so the meter ends on the current input.
  sim.sim->meter().with_state([](tsim::MeterState& m) {
    EXPECT_EQ(m.settings.measure.selected_coefficient, 7);
    EXPECT_EQ(m.settings.measure.temp_source, tsim::TempSource::CurrentInput);
  });
}

// The manual temperature stays the record's while another source is chosen,
// however often OK is pressed, and goes out once the manual source is back.
TEST_F(TempConfDialog, ManualTemperatureOutlivesOkWithThePt100) {
  // The PT100 is the source, so the manual temperature is never sent in the first two rounds.
  state::tempconf.sensor = 1;
  state::tempconf.manual_temperature = 23.0;
  for (int round = 0; round < 2; ++round) {
    const int panel = open();
    EXPECT_DOUBLE_EQ(ui::get_double(panel, "MANUAL_TEMP"), 23.0) << "filled whatever the source";
    dlgtest::click(panel, "OK");
    EXPECT_FALSE(ui::panel_exists(panel));
    EXPECT_DOUBLE_EQ(state::tempconf.manual_temperature, 23.0) << round;
  }
  // Drains the log so the check below sees only the third round.
  sent();
  const int panel = open();
  // Key_Up moves the source from 1 to 0.
  dlgtest::press_key(panel, "SENSOR", Qt::Key_Up);   // PT100 -> manual
  ASSERT_EQ(state::tempconf.sensor, 0);
  dlgtest::click(panel, "OK");
  const auto log = sent();
  EXPECT_NE(std::find(log.begin(), log.end(), "SENS:TCOM:TEMP 23.000000\n"), log.end());
  sim.sim->meter().with_state([](tsim::MeterState& m) { EXPECT_EQ(m.settings.measure.manual_temperature, 23.0); });
}

// Temperatures go back to the meter to the hundredth as they were read, and
// an operator can enter hundredths.
TEST_F(TempConfDialog, TemperaturesRoundTripToTheHundredth) {
  struct Case {
    double reference, manual;   // as read from the meter
    const char* typed_reference;   // the operator's entry, or none
    double sent_reference;
  };
  // The values are hundredths, as read from the meter, including negative ones and 0.01. The last
  // case types 21.75 in place of the stored 20.0.
  const Case cases[] = {
      {20.25, 20.25, nullptr, 20.25},
      {-12.34, 0.01, nullptr, -12.34},
      {20.0, 23.0, "21.75", 21.75},
  };
  // Uses the manual source, so the manual temperature is sent too and can be checked on the meter.
  state::tempconf.sensor = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent_reference);
    state::tempconf.reference_temperature = c.reference;
    state::tempconf.manual_temperature = c.manual;
    const int panel = open();
    // Entering the typed value ends the dialog by itself, so the typed case needs no OK click.
    if (c.typed_reference) dlgtest::enter_into(panel, "REF_TEMP", QString::fromLatin1(c.typed_reference));
    else dlgtest::click(panel, "OK");
    EXPECT_FALSE(ui::panel_exists(panel));
    EXPECT_DOUBLE_EQ(state::tempconf.reference_temperature, c.sent_reference);
    sim.sim->meter().with_state([&c](tsim::MeterState& m) {
      EXPECT_DOUBLE_EQ(m.settings.measure.reference_temperature, c.sent_reference);
      EXPECT_DOUBLE_EQ(m.settings.measure.manual_temperature, c.manual);
    });
  }
}

TEST_F(TempConfDialog, EditedScalingIsStoredAndSent) {
  const int panel = open();
  ASSERT_EQ(ui::test::operate(panel, "SIGNAL_1", 2.5), 0);
  ASSERT_EQ(ui::test::operate(panel, "TEMP_2", 99.0), 0);
  ASSERT_EQ(ui::test::commit(panel, "OK"), 0);
  // The voltage scaling line is last because source 2 is active.
  EXPECT_EQ(sent().back(), "SCAL:VOLT 2.500000,9.000000,-20.000000,99.000000\n");
  EXPECT_DOUBLE_EQ(state::tempconf.voltage_scale[0], 2.5);
  EXPECT_DOUBLE_EQ(state::tempconf.voltage_scale[3], 99.0);
  // The current scaling keeps its seed value.
  EXPECT_DOUBLE_EQ(state::tempconf.current_scale[1], 20.0) << "the other input is left alone";
}

TEST_F(TempConfDialog, CoefficientPromptAcceptsUpTo99999AndCutsTowardZero) {
  struct Case {
    const char* answer;
    int stored;         // sent with OK
    const char* label;  // the list entry afterwards
    const char* error;  // message shown, or none
  };
  const char* const kRange = "Der Wert muss zwischen -99,999 und 99,999 sein.\n\nEs sind keine Änderungen getätigt.";
  // The prompt trims blanks and stores the value cut toward zero, while the list keeps the text as
  // typed: 12.9 stores 12 and "  -7.5 " stores -7. Out-of-range or non-numeric answers show an
  // error and keep 300. A blanks-only answer keeps 300 without any error.
  const Case cases[] = {
      {"99999", 99999, "99999", nullptr},
      {"-99999", -99999, "-99999", nullptr},
      {"12.9", 12, "12.9", nullptr},
      {"  -7.5 ", -7, "-7.5", nullptr},
      {"99999.5", 300, "300", kRange},
      {"-100000", 300, "300", kRange},
      {"12abc", 300, "300", "Der Wert ist keine Zahl.\n\nEs sind keine Änderungen getätigt."},
      {"   ", 300, "300", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const int panel = open();
    ui::test::clear_shown();
    // Register 3 sits in list row 2; the extra OK is queued only when an error box follows.
    edit_coefficient(panel, 3, Answer::type_text(QString::fromUtf8(c.answer)), c.error != nullptr);
    const auto& shown = ui::test::shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().title, QString::fromUtf8("Den Temperaturkoeffizient ändern"));
    EXPECT_EQ(shown.front().text,
              QString::fromUtf8("Der Temperaturkoeffizient in diesem Register ist\n\n300\n\nÄndern Sie "
                                "diesen Koeffizienten, indem Sie den neuen Wert eingeben.\n\nDrücken "
                                "Sie <ESC> zum Abbruch"));
    if (c.error) {
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown.back().title, "Fehler-Meldung :");
      EXPECT_EQ(shown.back().text, QString::fromUtf8(c.error));
    } else {
      EXPECT_EQ(shown.size(), 1u);
    }
    EXPECT_EQ(ui::item_label(panel, "COEF_LIST", 2), c.label);
    EXPECT_EQ(ui::item_value_int(panel, "COEF_LIST", 2), 3);
    EXPECT_TRUE(sent().empty()) << "nothing before OK";
    ASSERT_EQ(ui::test::commit(panel, "OK"), 0);
    // Index 2 is register 3's line, because the ten coefficient lines lead, in register order.
    EXPECT_EQ(sent()[2], "SENS:TCOM:TCO 3," + std::to_string(c.stored) + "\n");
    EXPECT_EQ(state::tempconf.coefficient[3], c.stored);
    // Restores 300 so the next case's prompt quotes the same value.
    state::tempconf.coefficient[3] = 300;
  }
  // Reopened, the list shows what was stored.
  state::tempconf.coefficient[3] = 12;
  const int panel = open();
  EXPECT_EQ(ui::item_label(panel, "COEF_LIST", 2), "12");
}

TEST_F(TempConfDialog, EscapeInThePromptChangesNothing) {
  const int panel = open();
  edit_coefficient(panel, 5, Answer::escape());
  EXPECT_EQ(ui::item_label(panel, "COEF_LIST", 4), "500");
  // Escape raises only the prompt, with no message after it.
  EXPECT_EQ(ui::test::shown().size(), 1u);
}

TEST_F(TempConfDialog, CancelSendsNothingAndKeepsTheRecord) {
  // Snapshot for the bytewise comparison after Cancel.
  const state::tempconf_record before = state::tempconf;
  int panel = open();
  edit_coefficient(panel, 2, Answer::type_text("4711"));
  ASSERT_EQ(ui::test::operate(panel, "SENSOR", 1), 0);
  ASSERT_EQ(ui::test::operate(panel, "COEF_LIST", 9), 0);
  ASSERT_EQ(ui::test::commit(panel, "CANCEL"), 0);
  EXPECT_FALSE(ui::panel_exists(panel));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(std::memcmp(&before, &state::tempconf, sizeof before), 0)
      << "the source chosen before Cancel is not kept either";

  panel = open();
  // The 4711 typed into register 2 was thrown away, so row 1 shows 200 again.
  EXPECT_EQ(ui::item_label(panel, "COEF_LIST", 1), "200");
  EXPECT_EQ(ui::get_int(panel, "SENSOR"), 2);
  // The window's close button is Cancel.
  ASSERT_EQ(ui::test::operate(panel, "SENSOR", 0), 0);
  ui::test::close_request(panel);
  EXPECT_FALSE(ui::panel_exists(panel));
  // Closing the window put the source back to 2.
  EXPECT_EQ(state::tempconf.sensor, 2);
  EXPECT_TRUE(sent().empty());
}

TEST_F(TempConfDialog, WithoutSessionOnlyTheMessage) {
  const int session = tessaro;
  // A zero tessaro makes the dialog run without a session; the old value is restored right after
  // the call.
  tessaro = 0;
  ui::test::script().answer_next(Answer::ok());
  // Returns -1 with the error message only: no panel opens and nothing is sent.
  EXPECT_EQ(temp_config(), -1);
  tessaro = session;
  EXPECT_EQ(ui::test::panel_named("TEMPCONF"), -1);
  ASSERT_EQ(ui::test::shown().size(), 1u);
  EXPECT_EQ(ui::test::shown().front().title, "Fehler-Meldung :");
  EXPECT_TRUE(sent().empty());
}

}  // namespace
