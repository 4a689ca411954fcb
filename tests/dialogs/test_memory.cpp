// The settings memories dialogs (recall, save, rename) against the simulated
// meter.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

#include "Memory.h"
#include "MeterState.h"
#include "dialog_fixture.h"
#include "operator_input.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;
using Sent = std::vector<std::string>;

class MemoryDialog : public dlgtest::DialogRun {
 protected:
  // Fails the test unless activate_memory returns 0, then finds the recall dialog by its panel
  // name. When no such panel exists, panel_named gives -1, so callers assert on a positive id.
  int open_recall() {
    EXPECT_EQ(activate_memory(), 0);
    return ui::test::panel_named("MEMRECALL");
  }
  // Same as open_recall, but through save_memory and the "MEMSAVE" panel.
  int open_save() {
    EXPECT_EQ(save_memory(), 0);
    return ui::test::panel_named("MEMSAVE");
  }
  // True when any logged line starts with prefix. rfind(prefix, 0) only tests position 0, so text
  // found later in a line does not count, and an empty log gives false.
  static bool asked(const Sent& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  }
};

// Start-up has read the labels the meter holds: "MEM_00".."MEM_31", "DEFAULT".
TEST_F(MemoryDialog, BothListsShowEveryMemoryWithItsLabel) {
  // Memory 7 is selected beforehand so that both dialogs can be checked to preselect it.
  state::memory.selected = 7;
  // Runs the same checks first on the recall dialog and then on the save dialog. Each dialog is
  // closed before the next one opens.
  for (const bool recall : {true, false}) {
    const int panel = recall ? open_recall() : open_save();
    ASSERT_GT(panel, 0);
    // There are 33 rows: 0..31 are the user memories and 32 is the default set. Each label reads
    // "index,label", except the last, which shows "Default" instead of 32.
    ASSERT_EQ(ui::item_count(panel, "MEMORY_LIST"), 33);
    EXPECT_EQ(ui::item_label(panel, "MEMORY_LIST", 0), QStringLiteral("0,MEM_00"));
    EXPECT_EQ(ui::item_label(panel, "MEMORY_LIST", 31), QStringLiteral("31,MEM_31"));
    EXPECT_EQ(ui::item_label(panel, "MEMORY_LIST", 32), QStringLiteral("Default,DEFAULT"));
    // Each row's value equals its row number, so row 32 carries 32 for the default set.
    for (int n = 0; n < 33; ++n) EXPECT_EQ(ui::item_value_int(panel, "MEMORY_LIST", n), n);
    EXPECT_EQ(ui::get_int(panel, "MEMORY_LIST"), 7);
    ui::test::commit(panel, "CLOSE");
    EXPECT_FALSE(ui::panel_exists(panel));
  }
  // Opening, browsing and closing either list sends nothing to the meter.
  EXPECT_TRUE(sent().empty());
}

// One recall case: the row clicked, the list entry the confirmation quotes, and the header
// interval the read-back must yield.
struct RecallCase {
  const char* name;
  int memory;
  const char* entry;
  int header_interval;   // what the recalled settings hold
};

class Recall : public MemoryDialog, public ::testing::WithParamInterface<RecallCase> {};

TEST_P(Recall, RecallsReadsTheStateBackRefreshesAndConfirms) {
  const RecallCase& c = GetParam();
  // Gives the live settings 33 and memory 5 the value 77. After "*RCL 5" the read-back must show
  // 77, not the 33 that was live before.
  sim.sim->meter().with_state([](tsim::MeterState& m) {
    m.settings.system.printer.header_interval = 33;
    m.memories[5].system.printer.header_interval = 77;
  });
  // Installs a measurement panel so the refresh that follows a recall is counted in refresh_count.
  pretend_measure_panel_open();
  const int panel = open_recall();
  dlgtest::click_entry(panel, "MEMORY_LIST", c.memory);
  // The confirmation box is answered before the commit that raises it, because the commit runs the
  // whole recall at once.
  ui::test::script().answer_next(Answer::ok());
  ui::test::commit(panel, "ACTIVATE");

  const Sent log = sent();
  ASSERT_FALSE(log.empty());
  // The recall command must be the first line sent, ahead of any read-back query.
  EXPECT_EQ(log[0], "*RCL " + std::to_string(c.memory) + "\n");
  EXPECT_TRUE(asked(log, "HCOP:HEAD?"));
  EXPECT_FALSE(asked(log, "mem:stat:name?"));   // labels and blocks stay as they were
  EXPECT_EQ(state::print.header_interval, c.header_interval);
  EXPECT_EQ(state::memory.selected, c.memory);
  // Exactly one refresh of the measurement panel per recall.
  EXPECT_EQ(refresh_count, 1);
  // A recall closes its dialog; a save leaves it open.
  EXPECT_FALSE(ui::panel_exists(panel));
  const auto shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, QStringLiteral("Meldung :"));
  EXPECT_EQ(shown[0].second,
            QStringLiteral("Die Einstellungen vom Block '%1' sind aktiviert").arg(c.entry));
}

// Recalls user memory 5 and the default set 32. The default case expects the simulator's own
// header interval of 10, since only memory 5 was changed.
INSTANTIATE_TEST_SUITE_P(Cases, Recall,
                         ::testing::Values(RecallCase{"UserMemory", 5, "5,MEM_05", 77},
                                           RecallCase{"DefaultSet", 32, "Default,DEFAULT", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// One save case: the row, the exact lines expected on the line, and the message text.
struct SaveCase {
  const char* name;
  int memory;
  Sent sent;
  const char* text;
};

class Save : public MemoryDialog, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(Save, SavesIntoUserMemoriesOnlyAndStaysOpen) {
  const SaveCase& c = GetParam();
  const int panel = open_save();
  dlgtest::click_entry(panel, "MEMORY_LIST", c.memory);
  ui::test::script().answer_next(Answer::ok());
  ui::test::commit(panel, "SAVE");

  // Row 32 sends nothing at all: the default set is refused before any command goes out.
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(messages(), (std::vector<std::pair<QString, QString>>{
                            {QStringLiteral("Meldung :"), QString::fromUtf8(c.text)}}));
  // The clicked row becomes the selection even when the save is refused.
  EXPECT_EQ(state::memory.selected, c.memory);
  EXPECT_TRUE(ui::panel_exists(panel));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Save,
    ::testing::Values(
        SaveCase{"UserMemory", 3, {"*SAV 3\n"}, "Die aktuellen Einstellungen sind im Block '3,MEM_03' gespeichert"},
        SaveCase{"DefaultSetRefused", 32, {}, "Der Default Block kann nicht verändert werden"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recall or save that never reached the meter is not announced as done;
// a failed recall does not read the state back either.
TEST_F(MemoryDialog, AnOperationTheLineLostIsReportedNotConfirmed) {
  // A measurement panel is installed so that any refresh would be counted; neither round may cause
  // one.
  pretend_measure_panel_open();
  for (const bool recall : {true, false}) {
    // Clears what was shown so each round's count covers only its own message.
    ui::test::clear_shown();
    const int panel = recall ? open_recall() : open_save();
    dlgtest::click_entry(panel, "MEMORY_LIST", 4);
    // The fault is armed after the row is chosen, so only the commit's transfer meets the closed
    // line.
    sim.sim->set_fault(tsim::Fault::ClosedLine, 1);
    ui::test::script().answer_next(Answer::ok());
    ui::test::commit(panel, recall ? "ACTIVATE" : "SAVE");

    EXPECT_TRUE(sent().empty()) << recall;
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u) << recall;
    EXPECT_EQ(shown[0].first, QStringLiteral("Fehler-Meldung :")) << recall;
    // The error message names the entry the operator chose.
    EXPECT_TRUE(shown[0].second.contains(QStringLiteral("'4,MEM_04'"))) << recall;
    // The save dialog stays open after its commit, so it is closed here; the recall dialog closed
    // itself.
    if (!recall) ui::test::commit(panel, "CLOSE");
  }
  EXPECT_EQ(refresh_count, 0);
}

// The recall reached the meter, but the line failed while the settings
// were read back: the transfer's own message stands, no success is
// announced, and the program has no session any more.
TEST_F(MemoryDialog, ALineLostDuringTheReadBackIsNotAnnouncedAsActivated) {
  pretend_measure_panel_open();
  const int panel = open_recall();
  dlgtest::click_entry(panel, "MEMORY_LIST", 4);
  sim.sim->set_fault(tsim::Fault::ClosedLine, -1, 0, 3);
  ui::test::script().answer_next(Answer::ok());
  ui::test::commit(panel, "ACTIVATE");

  const auto shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_TRUE(shown[0].second.contains(QStringLiteral("antwortet nicht mehr"))) << shown[0].second.toStdString();
  // tessaro is zero once the session has been dropped.
  EXPECT_EQ(tessaro, 0);
  EXPECT_EQ(refresh_count, 1) << "the records may have changed in part";
}

// One rename case: the scripted answer to the prompt, the exact lines sent, the row label
// afterwards, and the label the prompt quotes.
struct RenameCase {
  const char* name;
  int memory;
  Answer answer;
  Sent sent;
  const char* entry_after;
  const char* current;   // the name the prompt quotes
};

class Rename : public MemoryDialog, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, RightClickRenamesWithTheLabelTheMeterReturns) {
  const RenameCase& c = GetParam();
  const int panel = open_save();
  // The answer is queued before the right click, because the click itself opens the prompt.
  ui::test::script().answer_next(c.answer);
  dlgtest::click_entry(panel, "MEMORY_LIST", c.memory, Qt::RightButton);

  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(ui::item_label(panel, "MEMORY_LIST", c.memory), QString::fromUtf8(c.entry_after));
  EXPECT_EQ(ui::item_value_int(panel, "MEMORY_LIST", c.memory), c.memory);
  const QString entry = QString::fromUtf8(c.entry_after);
  // state::memory.label keeps the bare label, which is the list text after the first comma. For
  // example, "4,NEU_NAME" gives "NEU_NAME" and "Default,WERK" gives "WERK".
  EXPECT_EQ(QString::fromLatin1(state::memory.label[c.memory]), entry.mid(entry.indexOf(',') + 1));
  // The right click also moves the selection to the row it hit.
  EXPECT_EQ(state::memory.selected, c.memory);
  EXPECT_TRUE(ui::panel_exists(panel));

  // Only the prompt is shown; a rename brings no confirmation message.
  const auto& shown = ui::test::shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, ui::test::Kind::Prompt);
  EXPECT_EQ(shown[0].title, QString::fromUtf8("Beschriftung ändern"));
  EXPECT_EQ(shown[0].text,
            QString::fromUtf8("Der aktuelle Name von diesem Block ist : \n\n%1\n\nÄndern Sie diesen Namen "
                              "indem Sie das neue Text eingeben\nBitte keine Leerzeichen eingegeben.\n\n"
                              "Drücken Sie <ESC> zum Abbruch.")
                .arg(c.current));
}

// "  NEU NAME " goes out as NEU_NAME, with the outer blanks dropped. Each rename sends the define
// command and then queries the name back. The default set may be renamed although it cannot be
// saved into. Escape and a blanks-only answer send nothing and keep the old label.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rename,
    ::testing::Values(
        // The meter stores blanks as underscores; the list shows its form.
        RenameCase{"UserMemory", 4, Answer::type_text("  NEU NAME "),
                   {"mem:stat:def NEU_NAME,4\n", "mem:stat:name? 4\n"}, "4,NEU_NAME", "MEM_04"},
        RenameCase{"DefaultSet", 32, Answer::type_text("WERK"),
                   {"mem:stat:def WERK,32\n", "mem:stat:name? 32\n"}, "Default,WERK", "DEFAULT"},
        RenameCase{"Escape", 4, Answer::escape(), {}, "4,MEM_04", "MEM_04"},
        RenameCase{"OnlyBlanks", 4, Answer::type_text("   "), {}, "4,MEM_04", "MEM_04"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
