// The device printer dialog against the simulated meter.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

#include "PanelLink.h"
#include "PrnConf.h"
#include "dialog_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;
using Sent = std::vector<std::string>;

// Seeds the printer record with known values before each test and keeps a copy in before_, so a
// test can prove the record was left unchanged.
class PrinterDialog : public dlgtest::DialogRun {
 protected:
  void SetUp() override {
    DialogRun::SetUp();
    auto& p = state::print;
    // Printing starts switched off, which is why OK without ticking the box ends with HCOP:ABORT.
    p.state = 0;
    p.item_time = 1;
    p.item_number = 0;
    p.item_date = 1;
    p.item_temperature = 0;
    p.item_label = 1;
    // Copies the label into the record's fixed character buffer.
    state::set_record_text(p.label_text, "LINE_7");
    p.header_interval = 25;
    p.interval_hours = 2;
    p.interval_minutes = 0;
    p.interval_seconds = 5;
    // The snapshot is taken after seeding, so it holds exactly the values the dialog opens with.
    before_ = p;
  }
  state::print_record before_{};
};

TEST_F(PrinterDialog, ShowsTheRecordAndOkSendsTheModeThenThePrintingState) {
  // The callback runs while the dialog is up: it checks the shown values, makes the operator's
  // edits, and then OK is committed.
  ui::test::script().answer_next(Answer::commit("OK", [](int panel) {
    EXPECT_EQ(ui::get_int(panel, "PRINTING"), 0);
    EXPECT_EQ(ui::get_int(panel, "ITEM_TIME"), 1);
    EXPECT_EQ(ui::get_int(panel, "ITEM_NUMBER"), 0);
    EXPECT_EQ(ui::get_int(panel, "ITEM_DATE"), 1);
    EXPECT_EQ(ui::get_int(panel, "ITEM_TEMPERATURE"), 0);
    EXPECT_EQ(ui::get_int(panel, "ITEM_LABEL"), 1);
    EXPECT_EQ(ui::get_text(panel, "LABEL_TEXT"), QStringLiteral("LINE_7"));
    EXPECT_EQ(ui::get_int(panel, "HEADER_INTERVAL"), 25);
    EXPECT_EQ(ui::get_int(panel, "INTERVAL_HOURS"), 2);
    EXPECT_EQ(ui::get_int(panel, "INTERVAL_MINUTES"), 0);
    EXPECT_EQ(ui::get_int(panel, "INTERVAL_SECONDS"), 5);
    // The operator's edits: printing on, another label, the temperature too.
    ui::set_int(panel, "PRINTING", 1);
    ui::set_int(panel, "ITEM_TEMPERATURE", 1);
    ui::set_text(panel, "LABEL_TEXT", QStringLiteral("Prüf A"));
  }));
  EXPECT_EQ(print_config(), 0);

  // Sends the item states in the order temperature, number, label, time, date, then the header
  // interval, the label text and the interval, and finally the printing state. The ü goes out as
  // the single byte \xFC, and the blank becomes an underscore.
  EXPECT_EQ(sent(), (Sent{"HCOP:ITEM:TEMP:STAT 1\n", "HCOP:ITEM:NUM:STAT 0\n", "HCOP:ITEM:LAB:STAT 1\n",
                          "HCOP:ITEM:TIME:STAT 1\n", "HCOP:ITEM:DATE:STAT 1\n", "HCOP:HEAD 25\n",
                          "HCOP:ITEM:LAB:TEXT Pr\xFC" "f_A\n", "HCOP:TDST 02,00,05\n", "HCOP\n"}));
  // The record follows what was sent.
  EXPECT_EQ(state::print.state, 1);
  EXPECT_EQ(state::print.item_temperature, 1);
  EXPECT_STREQ(state::print.label_text, "Pr\xFC" "f_A");
  EXPECT_TRUE(messages().empty());
  // OK closes the dialog.
  EXPECT_EQ(ui::test::panel_named("DEVPRINTER"), -1);
}

// The meter keeps ten characters and the driver would refuse the whole
// printer mode for more; the numerics keep to the meter's ranges likewise.
TEST_F(PrinterDialog, ValuesOutsideTheMetersRangesNeverReachTheDriver) {
  ui::test::script().answer_next(Answer::commit("OK", [](int panel) {
    ui::set_text(panel, "LABEL_TEXT", QStringLiteral("ABCDEFGHIJKL"));
    ui::set_int(panel, "HEADER_INTERVAL", 0);
    ui::set_int(panel, "INTERVAL_HOURS", 150);
    ui::set_int(panel, "INTERVAL_MINUTES", 60);
  }));
  EXPECT_EQ(print_config(), 0);
  // Each value is clamped before sending: the label is cut to ABCDEFGHIJ, header 0 rises to 1,
  // hours 150 fall to 99, and minutes 60 fall to 59. The untouched 5 seconds still go out as two
  // digits. Printing stays off from the seed, so HCOP:ABORT comes last.
  EXPECT_EQ(sent(), (Sent{"HCOP:ITEM:TEMP:STAT 0\n", "HCOP:ITEM:NUM:STAT 0\n", "HCOP:ITEM:LAB:STAT 1\n",
                          "HCOP:ITEM:TIME:STAT 1\n", "HCOP:ITEM:DATE:STAT 1\n", "HCOP:HEAD 1\n",
                          "HCOP:ITEM:LAB:TEXT ABCDEFGHIJ\n", "HCOP:TDST 99,59,05\n", "HCOP:ABORT\n"}));
}

// One case for the printing box: the interface, the box as left, and whether the serial-printer
// warning must appear.
struct TickCase {
  const char* name;
  int interface;   // 0 GPIB, 1 RS-232
  int printing;    // the box as the operator leaves it
  bool warned;
};

class PrintingBox : public PrinterDialog, public ::testing::WithParamInterface<TickCase> {};

// The warning tells, it does not forbid: OK still sends the state ticked.
TEST_P(PrintingBox, WarnsOnlyWhenTickedOverRs232) {
  const TickCase& c = GetParam();
  state::com.interface = static_cast<std::int16_t>(c.interface);
  // The record starts opposite to the case, so setting the box is a real change for its handler to
  // see.
  state::print.state = 1 - c.printing;
  // Committing the PRINTING control runs its handler at once, and that handler may raise the
  // warning before OK is pressed.
  ui::test::script().answer_next(Answer::commit("PRINTING", [&c](int panel) {
    ui::set_int(panel, "PRINTING", c.printing);
  }));
  // The OK for the warning is queued only when a warning is expected, so that the next scripted
  // answer meets the dialog's OK button.
  if (c.warned) ui::test::script().answer_next(Answer::ok());
  ui::test::script().answer_next(Answer::commit("OK"));
  EXPECT_EQ(print_config(), 0);

  const auto shown = messages();
  if (c.warned) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Meldung :"));
    EXPECT_EQ(shown[0].second, QString::fromUtf8("Sie können den seriellen Drucker während der "
                                                 "Kommunikation mit dem PC nicht verwenden"));
  } else {
    EXPECT_TRUE(shown.empty());
  }
  const Sent s = sent();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), c.printing ? "HCOP\n" : "HCOP:ABORT\n");
  EXPECT_EQ(state::print.state, c.printing);
}

// Only ticking over RS-232 warns: GPIB ticked is silent and RS-232 cleared is silent.
INSTANTIATE_TEST_SUITE_P(Cases, PrintingBox,
                         ::testing::Values(TickCase{"GpibTicked", 0, 1, false},
                                           TickCase{"Rs232Ticked", 1, 1, true},
                                           TickCase{"Rs232Cleared", 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrinterDialog, CounterResetActsAtOnceAndCancelSendsNothingElse) {
  // The first reset is declined and the second confirmed. The edits before Cancel must all be
  // thrown away.
  ui::test::script()
      .answer_next(Answer::commit("RESET_COUNTER"))
      .answer_next(Answer::no())
      .answer_next(Answer::commit("RESET_COUNTER"))
      .answer_next(Answer::yes())
      .answer_next(Answer::commit("CANCEL", [](int panel) {
        ui::set_int(panel, "PRINTING", 1);
        ui::set_int(panel, "HEADER_INTERVAL", 99);
      }));
  // print_config returns -1 when the dialog is cancelled.
  EXPECT_EQ(print_config(), -1);

  // Only the confirmed reset reaches the meter, and it goes out the moment it is confirmed, not at
  // OK.
  EXPECT_EQ(sent(), (Sent{"HCOP:NUM:RES\n"}));
  const auto shown = messages();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& [title, text] : shown) {
    EXPECT_EQ(title, QStringLiteral("Bitte löschen bestätigen"));
    EXPECT_EQ(text, QString::fromUtf8("Reset Drucker Zähler?"));
  }
  // Bytewise comparison with the snapshot: neither the reset nor the discarded edits touched the
  // record.
  EXPECT_EQ(std::memcmp(&state::print, &before_, sizeof before_), 0);
}

// The measurement panel's device printer switch follows the state sent.
TEST_F(PrinterDialog, OkSetsTheMeasurementPanelsPrinterSwitch) {
  // Writes a minimal .ui file holding a single checkbox named MEAS_PANEL_PRINTER_SWITCH, so the
  // dialog has a measurement panel switch to set.
  QTemporaryDir dir;
  QFile ui_file(dir.filePath("FAKEMEAS.ui"));
  ASSERT_TRUE(ui_file.open(QIODevice::WriteOnly));
  ui_file.write(QStringLiteral("<ui version=\"4.0\"><class>FAKEMEAS</class>"
                               "<widget class=\"QWidget\" name=\"FAKEMEAS\">"
                               "<layout class=\"QVBoxLayout\" name=\"l\"><item>"
                               "<widget class=\"QCheckBox\" name=\"%1\"/></item></layout>"
                               "</widget></ui>")
                    .arg(MEAS_PANEL_PRINTER_SWITCH)
                    .toUtf8());
  ui_file.close();
  // The temporary directory is added to the panel search path, so load_panel can find FAKEMEAS.
  ui::add_panel_path(dir.path());
  meas_panel = ui::load_panel(0, "FAKEMEAS");
  ASSERT_GT(meas_panel, 0);
  // Installs the loaded panel as the measurement panel.
  pretend_measure_panel_open();

  ui::test::script().answer_next(Answer::commit("OK", [](int panel) { ui::set_int(panel, "PRINTING", 1); }));
  EXPECT_EQ(print_config(), 0);
  // Ticking printing and pressing OK must set the panel's switch to 1.
  EXPECT_EQ(ui::get_int(meas_panel, MEAS_PANEL_PRINTER_SWITCH), 1);
}

}  // namespace
