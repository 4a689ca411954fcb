// Backup of the 32 settings memories against the simulated meter: the file,
// its restore into another meter, the progress, and that cancelled, foreign
// and failed files touch neither the meter nor the records.
#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <cstring>

#include "Backup.h"
#include "SimCompare.h"
#include "Transfer.h"
#include "file_fixture.h"
#include "records.h"

using ui::test::Answer;
using ui::test::Kind;

namespace {

// Title of the error popup; the tests pick popups out by title.
const QString kError = QStringLiteral("Fehler-Meldung :");
// Matched by containment in a popup's text, not by its title.
const QString kLoggerQuestion = QStringLiteral("Datalogger Einstellungen");

// Settings that differ from memory to memory and from the meter's defaults.
void give_memory(tsim::MeterState::Settings& s, int n) {
  tsim::MeasureSettings& m = s.measure;
  m.average_type = n % 2 ? tsim::AverageType::Repeating : tsim::AverageType::Moving;
  // Memory n averages n + 2 values, which the tests read back: memory 17 holds 19.
  m.average_count = n + 2;
  m.inductive_load = n % 3 == 0;
  m.continuous = n % 4 != 0;
  m.voltage_limit = n % 5 == 0;
  m.sequence = static_cast<tsim::Sequence>(n % 4);
  // Changes every second memory: n = 5 gives (5 / 2) % 4 = 2.
  m.speed = static_cast<tsim::Speed>((n / 2) % 4);
  m.auto_range = n % 3 == 0;
  m.manual_range = 1 + n % 7;
  m.auto_low = 1 + n % 3;
  m.auto_high = 5 + n % 3;
  m.display_mode = static_cast<tsim::DisplayMode>(n % 3);
  m.reference_ohms = 50.5 + n;
  m.fine_resolution = n % 2 == 1;
  m.comparator_on = n % 2 == 0;
  m.fault_upper = n % 3 == 1;
  m.limit_count = n % 4 == 3 ? 2 : 4;
  m.limits = {80.0 + n, 90.25 + n, 140.5 + n, 150.0 + n};
  m.envelope_on = n % 2 == 1;
  m.tcomp_on = n % 2 == 0;
  m.temp_source = static_cast<tsim::TempSource>(n % 4);
  m.reference_temperature = 20.5 + n;
  m.manual_temperature = 25.0 + n;
  // Coefficient i is 1000 * i + n, so memory 4 holds 4, 1004, ... 9004.
  for (int i = 0; i < 10; ++i) m.coefficients[i] = 1000 * i + n;
  m.selected_coefficient = 1 + n % 10;
  m.pt100_scale = {100.5, 0.25 * n, 1.5};
  m.voltage_scale = {0.5, 9.5, -10.0 - n, 200.0 + n};
  m.current_scale = {4.0, 19.5, -20.0 - n, 300.0 + n};

  tsim::SystemSettings& y = s.system;
  y.logger_on = n % 2 == 1;
  y.active_block = n;
  // Flag i takes bit i % 5 of n, so the sixth flag (i = 5) repeats bit 0: memory 3 sets it and
  // memory 2 clears it.
  for (int i = 0; i < tsim::kAccessFlagCount; ++i) y.access[i] = (n >> (i % 5)) & 1;
  // Print item i is bit i of n.
  for (int i = 0; i < tsim::kPrintItemCount; ++i) y.printer.items[i] = (n >> i) & 1;
  y.printer.header_interval = 1 + n;
  y.printer.label = "PRN" + std::to_string(n);
  y.printer.hours = n % 24;
  y.printer.minutes = n;
  y.printer.seconds = (7 * n) % 60;
}

// What a record set cannot carry: the manual range while ranging is
// automatic, the outer limits in 2-limit mode, the manual temperature while
// another source is chosen. Those stay as the meter had them before.
tsim::MeasureSettings carried(tsim::MeasureSettings m) {
  // Memory 0 has auto_range set, so its manual range of 1 is zeroed on both sides before
  // comparing.
  if (m.auto_range) m.manual_range = 0;
  // Memory 3 has n % 4 == 3 and so 2 limits; only 93.25 and 143.5 are compared.
  if (m.limit_count == 2) m.limits[0] = m.limits[3] = 0.0;
  if (m.temp_source != tsim::TempSource::Manual) m.manual_temperature = 0.0;
  return m;
}

class Backup : public MeterFileTest {
 protected:
  void SetUp() override {
    MeterFileTest::SetUp();
    meter->sim->meter().with_state([](tsim::MeterState& s) {
      for (int n = 0; n < BACKUP_MEMORIES; ++n) give_memory(s.memories[n], n);
      for (int b = 0; b < tsim::kLoggerBlocks; ++b) {
        // Names and sizes differ from block to block, so a restore that leaves them unchanged is
        // visible.
        s.system_rt.blocks[b].name = "SRC" + std::to_string(b);
        s.system_rt.blocks[b].size = 100 + 10 * b;
      }
      for (int n = 0; n < tsim::kMemoryCount; ++n) s.system_rt.memory_labels[n] = "SET" + std::to_string(n);
      // Unsaved working settings, which a backup does not keep.
      s.settings.measure.average_count = 99;
    });
  }

  int make_backup(const QString& to) {
    // The notice is answered "Ja" and the file popup is given the path; 1 means the file was
    // written.
    ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(to));
    return MakeBackupFile(session, folder().c_str());
  }
  // Restores with the logger question answered `logger_answer`; notes the
  // progress label that was up when it was asked.
  int restore(const QString& from, Answer logger_answer) {
    ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(from));
    // Only the logger question is answered here; every other popup falls through to the scripted
    // answers.
    ui::test::script().set_responder([this, logger_answer](const ui::test::Shown& s) -> std::optional<Answer> {
      if (!s.text.contains(kLoggerQuestion)) return std::nullopt;
      // Notes which progress step was up when the question came, for the tests to check.
      asked_at.push_back(current_label);
      return logger_answer;
    });
    return LoadBackupFile(session, folder().c_str());
  }
  std::vector<std::string> asked_at;
};

TEST_F(Backup, FileHoldsEveryMemoryAndTheMeterEndsWithMemory0) {
  ASSERT_EQ(make_backup(path("all.bak")), 1);
  const QByteArray last_read = records_image();
  const QByteArray file = file_bytes(path("all.bak"));
  // 32 record sets of 3900 bytes each.
  ASSERT_EQ(file.size(), 124800);
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    SCOPED_TRACE(n);
    // Each set is loaded into the records to be inspected; 0 means it was taken.
    ASSERT_EQ(state::read_record_set(file.constData() + n * 3900, 3900), 0);
    EXPECT_EQ(state::measurement_configuration.average_count, n + 2);
    EXPECT_EQ(state::tempconf.coefficient[3], 2000 + n);
    EXPECT_EQ(state::access.mem, n & 1);   // the meter's sixth flag, "acc:mem"
    // The blocks and labels are read with memory 0 and repeated.
    EXPECT_EQ(std::string(state::datalog.block_name[4]), "SRC4");
    EXPECT_EQ(std::string(state::memory.label[30]), "SET30");
  }

  // Memory 0 recalled and read in full: the unsaved working settings are gone.
  meter->sim->meter().with_state([](tsim::MeterState& s) {
    // The unsaved average count of 99 from SetUp has been replaced by memory 0's settings.
    EXPECT_EQ(s.settings.measure, s.memories[0].measure);
  });
  // After the backup, the records hold what was last read, and on these 56 bytes they match the
  // file's first set.
  EXPECT_EQ(QByteArray(last_read.constData() + 132, 56), QByteArray(file.constData() + 132, 56));

  std::vector<std::string> expected;
  for (int n = 0; n < BACKUP_MEMORIES; ++n) expected.push_back("Lese Ger\xE4teeinstellung Nr. " + std::to_string(n));
  ASSERT_GE(labels.size(), expected.size());
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    EXPECT_EQ(labels[n].label, expected[n]);
    // labels[n] is the n-th distinct label, because the listener adds one only when the label
    // changes.
    EXPECT_EQ(labels[n].maximum, n == 0 ? 89 : 25) << n;
  }
  const auto notice = shown_titled(QStringLiteral("Hinweis"));
  ASSERT_EQ(notice.size(), 1u);
  // The notice offers exactly these two buttons, in this order.
  EXPECT_EQ(notice[0].buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Abbrechen")}));
  EXPECT_EQ(shown_titled(QStringLiteral("Backup-Datei erstellen")).size(), 1u);
}

TEST_F(Backup, RestoreIntoAnotherMeterGivesTheSame32Memories) {
  ASSERT_EQ(make_backup(path("all.bak")), 1);
  tsim::MeterState source;
  // Copied before the session moves on, as the reference for every memory.
  meter->sim->meter().with_state([&](tsim::MeterState& s) { source = s; });

  SimFixture fresh;
  // connect closes the session to the first meter and opens one to the fresh meter on a new port.
  connect(fresh);
  labels.clear();
  ASSERT_EQ(restore(path("all.bak"), Answer::yes()), 1);

  fresh.sim->meter().with_state([&](tsim::MeterState& s) {
    for (int n = 0; n < BACKUP_MEMORIES; ++n) {
      SCOPED_TRACE(n);
      // Compared through carried, since a record set cannot hold those fields.
      EXPECT_EQ(carried(s.memories[n].measure), carried(source.memories[n].measure));
      expect_same_carried_system(s.memories[n].system, source.memories[n].system);
    }
    for (int b = 0; b < tsim::kLoggerBlocks; ++b) {
      EXPECT_EQ(s.system_rt.blocks[b].name, source.system_rt.blocks[b].name);
      EXPECT_EQ(s.system_rt.blocks[b].size, source.system_rt.blocks[b].size);
    }
    EXPECT_EQ(s.system_rt.memory_labels, source.system_rt.memory_labels);
    EXPECT_EQ(s.settings.measure, s.memories[0].measure);
  });
  // The logger question is asked once, while the last write step's label stood.
  EXPECT_EQ(asked_at, std::vector<std::string>{"Schreibe Ger\xE4teeinstellung Nr. 31"});
  // 2 is memory 0's average count, n + 2 with n = 0.
  EXPECT_EQ(state::measurement_configuration.average_count, 2) << "the records show memory 0";
}

TEST_F(Backup, RestoreWithoutTheLoggerLeavesBlocksAndLabelsOfTheMeter) {
  ASSERT_EQ(make_backup(path("all.bak")), 1);
  SimFixture fresh;
  tsim::MeterState before;
  // The fresh meter's own state, taken before anything is restored into it.
  fresh.sim->meter().with_state([&](tsim::MeterState& s) { before = s; });
  connect(fresh);
  ASSERT_EQ(restore(path("all.bak"), Answer::no()), 1);

  fresh.sim->meter().with_state([&](tsim::MeterState& s) {
    for (int b = 0; b < tsim::kLoggerBlocks; ++b) {
      EXPECT_EQ(s.system_rt.blocks[b].name, before.system_rt.blocks[b].name);
      EXPECT_EQ(s.system_rt.blocks[b].size, before.system_rt.blocks[b].size);
    }
    EXPECT_EQ(s.system_rt.memory_labels, before.system_rt.memory_labels);
    // The memories are restored even though the logger was declined: 17 + 2.
    EXPECT_EQ(s.memories[17].measure.average_count, 19);
  });
  EXPECT_EQ(asked_at.size(), 1u);
  // The records also keep the meter's block name, not the one from the file.
  EXPECT_STREQ(state::datalog.block_name[4], before.system_rt.blocks[4].name.c_str());
}

// Every way out before the work starts leaves the meter, the records and the
// folder as they were.
TEST_F(Backup, CancelPathsTouchNothing) {
  const struct {
    const char* what;
    bool make;
    std::vector<Answer> answers;
    int result;
  } cases[] = {
      {"notice declined", true, {Answer::choose(QStringLiteral("Abbrechen"))}, 1},
      {"notice escaped", true, {Answer::escape()}, 1},
      {"file popup cancelled", true, {Answer::enter(), Answer::cancel()}, -1},
      {"load answered Nein", false, {Answer::choose(QStringLiteral("Nein"))}, -1},
      {"load escaped", false, {Answer::escape()}, -1},
      {"load file popup cancelled", false, {Answer::enter(), Answer::cancel()}, -1},
  };
  // A nonzero value, so that a clear or a reload of the records would show in the comparison.
  state::compare.limit[2] = 12.5;
  const QByteArray records = records_image();
  // Messages sent after this point would show up in received().
  meter->sim->clear_received();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Answer& a : c.answers) ui::test::script().answer_next(a);
    // A declined or escaped notice on the make side returns 1, while every cancel on the load side
    // returns -1.
    const int result =
        c.make ? MakeBackupFile(session, folder().c_str()) : LoadBackupFile(session, folder().c_str());
    EXPECT_EQ(result, c.result);
    // Every scripted answer was used, so each case stopped at the popup it meant to answer.
    EXPECT_EQ(ui::test::script().pending(), 0);
  }
  EXPECT_TRUE(meter->sim->received().empty());
  EXPECT_EQ(records_image(), records);
  EXPECT_TRUE(files().empty());
}

TEST_F(Backup, FileOfAnotherLengthIsReportedBeforeAnyMemoryIsWritten) {
  // One set alone, one byte short of 32 sets and one byte over.
  for (int size : {3900, 124799, 124801}) {
    SCOPED_TRACE(size);
    QFile f(path("odd.bak"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(size, '\x11'));
    f.close();
    const QByteArray records = records_image();
    meter->sim->clear_received();
    ui::test::clear_shown();
    // enter answers the first popup, the path goes to the file popup, and ok dismisses the error.
    ui::test::script().answer_next(Answer::enter()).answer_next(Answer::path(path("odd.bak")));
    ui::test::script().answer_next(Answer::ok());
    EXPECT_EQ(LoadBackupFile(session, folder().c_str()), -1);
    EXPECT_TRUE(meter->sim->received().empty());
    EXPECT_EQ(records_image(), records);
    ASSERT_EQ(shown_titled(kError).size(), 1u);
    EXPECT_TRUE(shown_titled(kError)[0].text.contains(path("odd.bak")));
  }
}

TEST_F(Backup, FailedWriteIsReportedAndLeavesNoBackupBehind) {
  // A full-length file of its own bytes, which a failed backup must not damage.
  QFile old(path("old.bak"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(124800, '\x22'));
  old.close();
  int result = 0;
  {
    // The limit of 50000 bytes is below the 124800 of a backup, so the write fails part-way.
    FileSizeLimit full_disc(50000);
    ui::test::script().answer_next(Answer::enter()).answer_next(Answer::path(path("old.bak")));
    ui::test::script().answer_next(Answer::ok());
    result = MakeBackupFile(session, folder().c_str());
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(file_bytes(path("old.bak")), QByteArray(124800, '\x22'));
  // No partial or temporary file remains beside the old one.
  EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("old.bak")});
  const auto errors = shown_titled(kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.contains(path("old.bak")));
  // The meter still ends with memory 0, read in full.
  meter->sim->meter().with_state([](tsim::MeterState& s) {
    // The meter is back on memory 0, even though the file write failed.
    EXPECT_EQ(s.settings.measure, s.memories[0].measure);
  });
}

}  // namespace
