// The measurement configuration dialog and the routine that sends the
// measurement configuration, against the simulated meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Screenshot.h"
#include "MeasConf.h"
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

// Each test starts with a valid record: fixed range 3, DELTA display and reference 12.5. The
// dialog is run with scripted answers, and the tests compare the lines sent, the popups and the
// simulated meter's settings.
class MeasConf : public dlgtest::DialogRun {
 protected:
  void SetUp() override {
    DialogRun::SetUp();
    dlgtest::close_messages_with_ok();
    // A valid configuration, fixed range, DELTA display.
    state::measurement_configuration = {3, 2, 6, 0, 1, 17, 1, 1, 0, 2, 3, 1, 12.5};
  }
  // The global record itself, not a copy. A change made here is what both the dialog and
  // transmit_meas_config see.
  state::measurement_configuration_record& m() { return state::measurement_configuration; }

  // Runs the dialog; `steps` answer its waits in turn.
  int run(std::vector<Answer> steps) {
    // Answers are consumed in order, one per wait of the dialog. measurement_config returns -1
    // after Cancel and 0 after an OK that was accepted.
    for (auto& s : steps) ui::test::script().answer_next(std::move(s));
    return measurement_config();
  }
  static const QString& error_title() {
    static const QString t = QStringLiteral("Fehler-Meldung :");
    return t;
  }
};

// The commands of the measurement settings as the record above sends them.
const Strings kMeasCommands = {"SENSE:AVER:TCON REP",  "sens:aver:coun 17",   "init:cont on",
                               "sour:volt:lim:stat off", "sens:fres:load real", "sens:fres:mode stan",
                               "sens:fres:nplc max"};
// Sent last. The range query comes first, then the DELTA math for display mode 1, then the
// reference with six decimals after two spaces, so 12.5 becomes "12.500000".
const Strings kDisplayCommands = {"SENSE:FRES:RANG:MAN?", "calc:math:expr DELT",
                                  "sens:fres:ref  12.500000", "sens:fres:res 0.00005"};

Strings concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(MeasConf, ShowsTheRecordAndCancelSendsNothing) {
  m().inductive = 1;
  // The callback inspects the controls while the dialog waits. The commit then presses CANCEL.
  const int result = run({Answer::commit("CANCEL", [this](int p) {
    EXPECT_EQ(ui::get_int(p, "RANGE"), 3);
    EXPECT_EQ(ui::get_int(p, "AUTO_LOW"), 2);
    EXPECT_EQ(ui::get_int(p, "AUTO_HIGH"), 6);
    EXPECT_EQ(ui::get_int(p, "INDUCTIVE"), 1);
    EXPECT_EQ(ui::get_int(p, "CONTINUOUS"), 1);
    EXPECT_EQ(ui::get_int(p, "AVERAGE_COUNT"), 17);
    EXPECT_EQ(ui::get_int(p, "AVERAGE_TYPE"), 1);
    EXPECT_EQ(ui::get_int(p, "RESOLUTION"), 1);
    EXPECT_EQ(ui::get_int(p, "VOLTAGE_LIMIT"), 0);
    EXPECT_EQ(ui::get_int(p, "SPEED"), 2);
    EXPECT_EQ(ui::get_int(p, "SEQUENCE"), 3);
    EXPECT_EQ(ui::get_text(p, "SEQUENCE_MIRROR"), "STAN");
    EXPECT_EQ(ui::get_int(p, "DISPLAY_MODE"), 1);
    EXPECT_DOUBLE_EQ(ui::get_double(p, "REFERENCE"), 12.5);
    EXPECT_FALSE(ui::is_dimmed(p, "REFERENCE"));
    EXPECT_TRUE(ui::is_dimmed(p, "VOLTAGE_LIMIT"));     // inductive is on
    EXPECT_FALSE(ui::is_visible(p, "AUTO_LOW"));        // a fixed range
    EXPECT_FALSE(ui::is_visible(p, "AUTO_HIGH"));
    EXPECT_FALSE(ui::is_visible(p, "VOLTAGE_LIMIT_LED"));
    EXPECT_EQ(ui::panel_title(p), "Messkonfiguration");
    shoot(p, "measurement_config_dialog", 200, 100);
  })});
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(popups().empty());
}

TEST_F(MeasConf, OpensWithTheVoltageLimitShown) {
  // The comma operator sets three fields in one statement. Range 1 with the voltage limit on dims
  // INDUCTIVE and shows the LED, and display mode 0 dims REFERENCE.
  m().range = 1, m().voltage_limit = 1, m().display_mode = 0;
  run({Answer::commit("CANCEL", [](int p) {
    EXPECT_TRUE(ui::is_dimmed(p, "INDUCTIVE"));
    EXPECT_FALSE(ui::is_dimmed(p, "VOLTAGE_LIMIT"));
    EXPECT_TRUE(ui::is_visible(p, "VOLTAGE_LIMIT_LED"));
    EXPECT_TRUE(ui::is_dimmed(p, "REFERENCE"));
  })});
}

TEST_F(MeasConf, OkSendsTheWholeConfigurationInOrder) {
  pretend_measure_panel_open();
  const int result = run({Answer::commit("OK", [](int p) {
    ui::test::operate(p, "RANGE", 0);   // automatic: the limits go too
    ui::test::operate(p, "AUTO_LOW", 2);
    ui::test::operate(p, "AUTO_HIGH", 6);
  })});
  EXPECT_EQ(result, 0);
  // With automatic range the limits are sent between the measurement settings and the display
  // commands. Ring values 2 and 6 go out as 2OHM and 20KOHM.
  EXPECT_EQ(lines(sent()),
            concat({kMeasCommands,
                    {":SENSE:FRES:RANG:AUTO ON", ":SENSE:FRES:RANG:LOW 2OHM",
                     ":SENSE:FRES:RANG:UPP 20KOHM"},
                    kDisplayCommands}));
  // The open measurement panel is refreshed once after the accepted OK.
  EXPECT_EQ(refresh_count, 1);
  EXPECT_TRUE(popups().empty());
  sim.sim->meter().with_state([](tsim::MeterState& s) {
    const auto& ms = s.settings.measure;
    EXPECT_TRUE(ms.auto_range);
    EXPECT_EQ(ms.auto_low, 2);
    EXPECT_EQ(ms.auto_high, 6);
    EXPECT_EQ(ms.average_count, 17);
    EXPECT_EQ(ms.display_mode, tsim::DisplayMode::Delta);
    EXPECT_DOUBLE_EQ(ms.reference_ohms, 12.5);
  });
}

TEST_F(MeasConf, FixedRangeChecksButDoesNotSendTheAutoRangeLimits) {
  // Both limits on 200 kOhm: refused at OK even with a fixed range; the
  // rings fall back to the full span and the second OK goes through.
  const int result = run({Answer::commit("OK", [](int p) {
                            // set_int bypasses the rings' own check, so equal limits are only
                            // caught by the check at OK. That check runs even though RANGE is then
                            // fixed.
                            ui::set_int(p, "AUTO_LOW", 7);
                            ui::set_int(p, "AUTO_HIGH", 7);
                            ui::test::operate(p, "RANGE", 5);
                            ui::test::operate(p, "CONTINUOUS", 0);
                          }),
                          Answer::ok(),   // the message
                          Answer::commit("OK", [this](int p) {
                            EXPECT_TRUE(sent().empty());
                            EXPECT_EQ(ui::get_int(p, "AUTO_LOW"), 1);
                            EXPECT_EQ(ui::get_int(p, "AUTO_HIGH"), 7);
                            EXPECT_EQ(m().auto_range_low, 1);
                            EXPECT_EQ(m().auto_range_high, 7);
                          })});
  EXPECT_EQ(result, 0);
  Strings meas = kMeasCommands;
  // CONTINUOUS 0 turns the third measurement command into "init:cont off". Fixed range 5 then
  // sends AUTO OFF and MAN 2KOHM in place of the limits.
  meas[2] = "init:cont off";
  EXPECT_EQ(lines(sent()), concat({meas, {"SENSE:FRES:RANG:AUTO OFF", ":SENSE:FRES:RANG:MAN 2KOHM"},
                                   kDisplayCommands}));
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_EQ(popups()[0], std::make_pair(error_title(), QStringLiteral("Auto-Range Min >= Max ist nicht erlaubt")));
}

TEST_F(MeasConf, AutoRangeRingsRefuseAWrongOrderAtOnce) {
  m().range = 0;
  run({Answer::commit("CANCEL", [](int p) {
    // operate runs the ring's check at once. Raising the upper limit to 3 above the lower 2 passes
    // without a message.
    ui::test::operate(p, "AUTO_HIGH", 3);   // 2 < 3: fine
    EXPECT_TRUE(ui::test::shown().empty());
    // Lower 3 equal to upper 3 is refused at once. Both rings return to the full span 1 and 7, and
    // one error popup is shown.
    ui::test::operate(p, "AUTO_LOW", 3);    // 3 >= 3
    EXPECT_EQ(ui::get_int(p, "AUTO_LOW"), 1);
    EXPECT_EQ(ui::get_int(p, "AUTO_HIGH"), 7);
  })});
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_EQ(popups()[0].second, "Auto-Range Min >= Max ist nicht erlaubt");
  EXPECT_TRUE(sent().empty());
}

TEST_F(MeasConf, RulesBetweenTheControls) {
  m().range = 0, m().display_mode = 0;
  run({Answer::commit("CANCEL", [this](int p) {
    // The range ring shows or hides the auto-range rings.
    ui::test::operate(p, "RANGE", 4);
    EXPECT_FALSE(ui::is_visible(p, "AUTO_LOW"));
    EXPECT_FALSE(ui::is_visible(p, "AUTO_HIGH"));
    ui::test::operate(p, "RANGE", 0);
    EXPECT_TRUE(ui::is_visible(p, "AUTO_LOW"));
    EXPECT_TRUE(ui::is_visible(p, "AUTO_HIGH"));

    // The 20 mV limit works in the 200 mOhm range only, never with inductive load.
    ui::test::operate(p, "VOLTAGE_LIMIT", 1);
    EXPECT_EQ(ui::get_int(p, "RANGE"), 1);
    EXPECT_FALSE(ui::is_visible(p, "RANGE"));
    EXPECT_FALSE(ui::is_visible(p, "AUTO_LOW"));
    EXPECT_FALSE(ui::is_visible(p, "AUTO_HIGH"));
    EXPECT_TRUE(ui::is_dimmed(p, "INDUCTIVE"));
    EXPECT_TRUE(ui::is_visible(p, "VOLTAGE_LIMIT_LED"));
    EXPECT_EQ(m().voltage_limit, 1);
    ui::test::operate(p, "VOLTAGE_LIMIT", 0);
    EXPECT_EQ(ui::get_int(p, "RANGE"), 0);
    EXPECT_TRUE(ui::is_visible(p, "RANGE"));
    EXPECT_TRUE(ui::is_visible(p, "AUTO_LOW"));
    EXPECT_FALSE(ui::is_dimmed(p, "INDUCTIVE"));
    EXPECT_FALSE(ui::is_visible(p, "VOLTAGE_LIMIT_LED"));

    ui::test::operate(p, "INDUCTIVE", 1);
    EXPECT_TRUE(ui::is_dimmed(p, "VOLTAGE_LIMIT"));
    EXPECT_EQ(m().inductive, 1);
    ui::test::operate(p, "INDUCTIVE", 0);
    EXPECT_FALSE(ui::is_dimmed(p, "VOLTAGE_LIMIT"));

    // The display mode enables the reference value, the record waits for OK.
    ui::test::operate(p, "DISPLAY_MODE", 1);
    EXPECT_FALSE(ui::is_dimmed(p, "REFERENCE"));
    EXPECT_EQ(m().display_mode, 0);
    ui::test::operate(p, "DISPLAY_MODE", 2);
    EXPECT_TRUE(ui::is_dimmed(p, "REFERENCE"));

    // The mirror text follows the sequence ring: 1 shows NONC here, and 3 shows STAN in the first
    // test.
    ui::test::operate(p, "SEQUENCE", 1);
    EXPECT_EQ(ui::get_text(p, "SEQUENCE_MIRROR"), "NONC");
    EXPECT_EQ(m().sequence, 1);
  })});
  EXPECT_TRUE(sent().empty());
}

TEST_F(MeasConf, CancelTakesBackWhatTheControlsStored) {
  // A full copy of the record. The memcmp below proves Cancel restores every byte the controls had
  // stored.
  const auto as_opened = m();
  run({Answer::commit("CANCEL", [](int p) {
    ui::test::operate(p, "RANGE", 6);
    ui::test::operate(p, "SEQUENCE", 2);
    ui::test::operate(p, "INDUCTIVE", 1);
  })});
  EXPECT_EQ(std::memcmp(&m(), &as_opened, sizeof as_opened), 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(MeasConf, ForbiddenCombinationsAreRefusedFirstOneFirst) {
  struct Case {
    int range, inductive, voltage_limit, sequence;
    const char* message;
  };
  // The checks run in this order and report only the first combination that fails. In the first
  // case, automatic range plus inductive is reported even though the voltage limit is also on.
  const Case cases[] = {
      {0, 1, 1, 0, "Automatischer Bereichswahl und Induktive Messung ist nicht erlaubt"},
      {0, 0, 1, 0, "Automatischer Bereichswahl und 20mV Begrenzung ist nicht erlaubt"},
      {2, 1, 1, 3, "Induktive Messung und 20mV Begrenzung ist nicht erlaubt"},
      {0, 0, 0, 0, "Automatischer Bereichswahl und 'Mess-Sequenze = Referenz' is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui::test::clear_shown();
    m().range = c.range, m().inductive = c.inductive, m().voltage_limit = c.voltage_limit;
    m().sequence = c.sequence;
    EXPECT_EQ(transmit_meas_config(), -1);
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0], std::make_pair(error_title(), QString::fromUtf8(c.message)));
    EXPECT_TRUE(sent().empty());
  }
  // Automatic ranging works with every other sequence.
  m().range = 0, m().inductive = 0, m().voltage_limit = 0;
  for (int sequence : {1, 2, 3}) {
    m().sequence = sequence;
    EXPECT_EQ(transmit_meas_config(), 1) << sequence;
  }
}

TEST_F(MeasConf, RefusedOkKeepsTheDialogOpenWithTheValuesInTheRecord) {
  m().range = 1;
  // The first OK fails the sequence 0 with automatic range check. The dialog stays open with the
  // operator's values in the record, and switching to sequence 1 lets the second OK send.
  const int result = run({Answer::commit("OK", [](int p) {
                            ui::test::operate(p, "SEQUENCE", 0);
                            ui::test::operate(p, "RANGE", 0);
                          }),
                          Answer::ok(),
                          Answer::commit("OK", [this](int p) {
                            EXPECT_TRUE(sent().empty());
                            EXPECT_EQ(m().range, 0);
                            EXPECT_EQ(m().sequence, 0);
                            ui::test::operate(p, "SEQUENCE", 1);
                          })});
  EXPECT_EQ(result, 0);
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_EQ(popups()[0].second, "Automatischer Bereichswahl und 'Mess-Sequenze = Referenz' is not allowed");
  EXPECT_FALSE(sent().empty());
}

TEST_F(MeasConf, AFailingStepStopsTheSequenceAndNamesItself) {
  // A range the meter has not got: the measurement settings are sent, the
  // range step fails in its parameter check.
  m().range = 9;
  // Range 9 lets the measurement settings go out, then the range step fails. Its message names the
  // step and carries the number -2.
  EXPECT_EQ(transmit_meas_config(), -1);
  EXPECT_EQ(lines(sent()), kMeasCommands);
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_EQ(popups()[0], std::make_pair(error_title(), QStringLiteral("4817-Fehler: Config-Range -2")));

  ui::test::clear_shown();
  // An average count of 101 fails in the measurement step itself, before any line goes out, and
  // reports -3.
  m().range = 3, m().average_count = 101;
  EXPECT_EQ(transmit_meas_config(), -1);
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_EQ(popups()[0].second, "4817-Fehler: Config-Measure -3");
}

// The reference value goes back exactly as read, negative ones included,
// and takes an entry to the micro-ohm.
TEST_F(MeasConf, ReferenceValueRoundTripsThroughOk) {
  struct Case {
    double read;          // what the record holds from the meter
    const char* typed;    // the operator's entry, or none
    const char* command;
    double held;          // what the meter then holds
  };
  // The first three cases keep the value read from the meter. The last types a new negative value
  // over 100.0. Each must reach the meter and come back equal with no loss.
  const Case cases[] = {
      {0.012345, nullptr, "sens:fres:ref  0.012345", 0.012345},
      {-0.012345, nullptr, "sens:fres:ref  -0.012345", -0.012345},
      {-1234.567891, nullptr, "sens:fres:ref  -1234.567891", -1234.567891},
      {100.0, "-0.012345", "sens:fres:ref  -0.012345", -0.012345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    m().reference_value = c.read;
    const int result = run({Answer::input([&c](int p) {
      if (c.typed) dlgtest::enter_into(p, "REFERENCE", QString::fromLatin1(c.typed));
      else dlgtest::click(p, "OK");
    })});
    EXPECT_EQ(result, 0);
    const Strings out = lines(sent());
    EXPECT_NE(std::find(out.begin(), out.end(), c.command), out.end());
    EXPECT_EQ(m().reference_value, c.held);
    // Exact equality holds because six decimals carry these values without loss.
    sim.sim->meter().with_state([&c](tsim::MeterState& s) { EXPECT_EQ(s.settings.measure.reference_ohms, c.held); });
  }
}

// The range step fails after the measurement settings went through: Cancel
// leaves in the record what the meter took, and no more.
TEST_F(MeasConf, CancelAfterAPartlyRefusedOkKeepsWhatTheMeterTook) {
  sim.sim->meter().with_state([](tsim::MeterState& s) {
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 3;
  });
  const auto as_opened = m();
  const int result = run({Answer::input([](int p) { dlgtest::press_key(p, "RANGE", Qt::Key_Up); }),
                          Answer::input([this](int p) {
                            // The fault lets exactly the measurement settings through, so average
                            // count 42 reaches the meter and the range step that follows fails.
                            sim.sim->set_fault(tsim::Fault::ClosedLine, 1, 0, int(kMeasCommands.size()));
                            dlgtest::enter_into(p, "AVERAGE_COUNT", "42");   // Enter: OK
                          }),
                          Answer::ok(),
                          Answer::input([this](int p) {
                            EXPECT_EQ(m().range, 2) << "the refused OK leaves the operator's values";
                            dlgtest::click(p, "CANCEL");
                          })});
  // Cancel returns -1. The record keeps the average count the meter took, and its range goes back
  // to the value as opened, which the meter still holds.
  EXPECT_EQ(result, -1);
  ASSERT_EQ(popups().size(), 1u);
  EXPECT_TRUE(popups()[0].second.startsWith("4817-Fehler: Config-Range ")) << popups()[0].second.toStdString();
  EXPECT_EQ(m().average_count, 42) << "went through";
  EXPECT_EQ(m().range, as_opened.range) << "never reached the meter";
  EXPECT_EQ(m().reference_value, as_opened.reference_value);
  sim.sim->meter().with_state([](tsim::MeterState& s) {
    EXPECT_EQ(s.settings.measure.average_count, 42);
    EXPECT_EQ(s.settings.measure.manual_range, 3);
  });
}

TEST_F(MeasConf, WithoutASessionNothingIsSent) {
  const int session = tessaro;
  tessaro = 0;
  // Both the dialog and the transmit routine refuse without a session, each with its own "Keine
  // Verbindung" message.
  EXPECT_EQ(measurement_config(), -1);
  EXPECT_EQ(transmit_meas_config(), -1);
  tessaro = session;
  ASSERT_EQ(popups().size(), 2u);
  EXPECT_EQ(popups()[0].first, error_title());
  EXPECT_TRUE(popups()[0].second.startsWith("Keine Verbindung"));
  EXPECT_TRUE(sent().empty());
}

TEST_F(MeasConf, TheMenuOpensIt) {
  ui::test::script().answer_next(Answer::commit("CANCEL", [](int p) {
    EXPECT_EQ(ui::panel_constant_name(p), "CONFIGMEAS");
  }));
  EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, "MEAS_CONFIG"));
  EXPECT_EQ(ui::test::choose_menu(main_menubar, "MEAS_CONFIG"), 0);
  // No pending answer means the queued commit was used, so the menu really opened the CONFIGMEAS
  // dialog.
  EXPECT_EQ(ui::test::script().pending(), 0);
}

}  // namespace
