// The line to the meter fails in the middle of a whole-state read, a backup
// or a restore: the work ends at that transfer, says so, gives up the
// session, and leaves no file that would pass for a complete one.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>


#include <functional>
#include <string>

#include "Backup.h"
#include "ConfigFile.h"
#include "Session.h"
#include "Transfer.h"
#include "file_fixture.h"
#include "records.h"

using ui::test::Answer;

namespace {

const QString kError = QStringLiteral("Fehler-Meldung :");
const QByteArray kOldFile(124800, '\x5A');

enum class Work { Read, Backup, Restore };
enum class Cut { ClosedLine, NoAnswer, SwitchedOff };

struct Case {
  const char* what;
  Work work;
  Cut cut;
  int after;   // exchanges that still pass before the line fails
};

int lost_calls = 0;
int lost_id = 0;

class LostLine : public MeterFileTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    MeterFileTest::SetUp();
    lost_calls = 0;
    set_session_lost_handler([](int id) {
      ++lost_calls;
      lost_id = id;
    });
  }
  void TearDown() override {
    set_session_lost_handler(nullptr);
    MeterFileTest::TearDown();
  }

  void write_old(const char* name) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kOldFile);
  }

  // Cuts the line `after` exchanges from now. A meter switched off is gone
  // at once: the simulator ends when its log reaches that point.
  void cut_line(Cut cut, int after) {
    const std::size_t at = meter->sim->received().size() + static_cast<std::size_t>(after);
    switch (cut) {
      case Cut::ClosedLine:
        meter->sim->set_fault(tsim::Fault::ClosedLine, -1, 0, after);
        break;
      case Cut::NoAnswer:
        meter->sim->set_fault(tsim::Fault::NoAnswer, -1, 0, after);
        break;
      case Cut::SwitchedOff:
        set_progress_listener([this, at](const char*, int, int) {
          if (meter->sim->received().size() >= at) meter->sim->stop();
        });
        break;
    }
  }
};

TEST_P(LostLine, EndsAtTheFailedTransferWithAMessageAndNoFile) {
  const Case c = GetParam();
  if (c.work == Work::Restore) {
    // A real backup of this meter to restore from.
    ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(path("src.bak")));
    ASSERT_EQ(MakeBackupFile(session, folder().c_str()), 1);
  }
  write_old("old.bak");
  ui::test::clear_shown();
  const std::size_t before = meter->sim->received().size();
  const auto then_the_message = [] { ui::test::script().answer_next(Answer::ok()); };

  int result = 0;
  switch (c.work) {
    case Work::Read:
      then_the_message();
      cut_line(c.cut, c.after);
      result = upload_current_state(session, 1);
      EXPECT_NE(result, 0);
      break;
    case Work::Backup:
      ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(path("old.bak")));
      then_the_message();
      cut_line(c.cut, c.after);
      result = MakeBackupFile(session, folder().c_str());
      EXPECT_EQ(result, -1);
      break;
    case Work::Restore:
      ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(path("src.bak")));
      ui::test::script().set_responder([](const ui::test::Shown& s) -> std::optional<Answer> {
        if (s.text.contains(QStringLiteral("Datalogger"))) return Answer::choose(QStringLiteral("Nein"));
        return std::nullopt;
      });
      then_the_message();
      cut_line(c.cut, c.after);
      result = LoadBackupFile(session, folder().c_str());
      EXPECT_EQ(result, -1);
      break;
  }

  // Nothing was asked of the meter after the failed transfer.
  if (c.cut != Cut::SwitchedOff) {
    const std::size_t asked = meter->sim->received().size() - before;
    EXPECT_LE(asked, static_cast<std::size_t>(c.after) + 1);
  }
  const auto errors = shown_titled(kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.contains(QStringLiteral("antwortet nicht mehr"))) << errors[0].text.toStdString();
  EXPECT_TRUE(errors[0].text.contains(QStringLiteral("abgebrochen bei Schritt"))) << errors[0].text.toStdString();
  if (c.work == Work::Backup) {
    EXPECT_TRUE(errors[0].text.contains(path("old.bak")));
  }
  EXPECT_EQ(lost_calls, 1);
  EXPECT_EQ(lost_id, session);
  // The old file stands as it was, and nothing was left beside it.
  EXPECT_EQ(file_bytes(path("old.bak")), kOldFile);
  for (const QString& name : files())
    EXPECT_TRUE(name == QStringLiteral("old.bak") || name == QStringLiteral("src.bak")) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostLine,
    ::testing::Values(Case{"ReadClosedAtOnce", Work::Read, Cut::ClosedLine, 0},
                      Case{"ReadNoAnswerAmongTheLabels", Work::Read, Cut::NoAnswer, 110},
                      Case{"ReadSwitchedOffLate", Work::Read, Cut::SwitchedOff, 150},
                      Case{"BackupClosedInMemory0", Work::Backup, Cut::ClosedLine, 40},
                      Case{"BackupNoAnswerInMemory5", Work::Backup, Cut::NoAnswer, 320},
                      Case{"BackupSwitchedOffLate", Work::Backup, Cut::SwitchedOff, 900},
                      Case{"RestoreClosedInMemory0", Work::Restore, Cut::ClosedLine, 20},
                      Case{"RestoreNoAnswerInMemory2", Work::Restore, Cut::NoAnswer, 500},
                      Case{"RestoreSwitchedOffLate", Work::Restore, Cut::SwitchedOff, 3000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

TEST_F(MeterFileTest, WithoutASessionNothingRunsAndNoFileIsWritten) {
  ui::test::script().answer_next(Answer::ok()).answer_next(Answer::ok()).answer_next(Answer::ok());
  meter->sim->clear_received();
  EXPECT_EQ(MakeBackupFile(0, folder().c_str()), -1);
  EXPECT_EQ(LoadBackupFile(0, folder().c_str()), -1);
  EXPECT_EQ(download_current_state(0), -1);
  const auto errors = shown_titled(QStringLiteral("Fehler-Meldung :"));
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& e : errors) EXPECT_TRUE(e.text.contains(QStringLiteral("Keine Verbindung")));
  EXPECT_TRUE(meter->sim->received().empty());
  EXPECT_TRUE(files().empty());
}

// A report the meter refuses leaves the shown texts as they were: they are
// formatted from an answer only, never again from themselves.
TEST_F(MeterFileTest, EnvelopeTextsStayAsTheyWereAcrossRefusedReads) {
  ASSERT_EQ(upload_current_state(session, 0), 0);
  const std::string shown[3] = {state::env.report_field1, state::env.report_field2, state::env.report_field3};
  ASSERT_EQ(shown[0], "Gel\xF6scht");
  for (int read = 0; read < 2; ++read) {
    // The envelope report is the exchange after the fifth step of a partial read.
    bool armed = false;
    set_progress_listener([&](const char*, int value, int) {
      if (value != 5 || armed) return;
      armed = true;
      meter->sim->set_fault(tsim::Fault::Nak, 1);
    });
    EXPECT_EQ(upload_current_state(session, 0), 0);
    EXPECT_TRUE(armed);
    EXPECT_EQ(std::string(state::env.report_field1), shown[0]);
    EXPECT_EQ(std::string(state::env.report_field2), shown[1]);
    EXPECT_EQ(std::string(state::env.report_field3), shown[2]);
  }
}

// A named pipe or a device would block the program for good: refused like
// a file that cannot be opened, for loading and for saving.
TEST_F(MeterFileTest, OnlyRegularFilesAreOpened) {
  const QString pipe = path("pipe.bak");
  ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  const QString expected = QStringLiteral("Kann Datei : %1 nicht öffnnen").arg(pipe);
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(pipe)).answer_next(Answer::ok());
  EXPECT_EQ(MakeBackupFile(session, folder().c_str()), -1);
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(pipe)).answer_next(Answer::ok());
  EXPECT_EQ(LoadBackupFile(session, folder().c_str()), -1);
  const QString device = path("zero.cfg");
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
  ui::test::script().answer_next(Answer::path(device)).answer_next(Answer::ok());
  EXPECT_EQ(load_configuration_from_hard_disc(folder().c_str()), -1);
  const auto errors = shown_titled(kError);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].text, expected);
  EXPECT_EQ(errors[1].text, expected);
  EXPECT_EQ(errors[2].text, QStringLiteral("Kann Datei : %1 nicht öffnnen").arg(device));
  EXPECT_TRUE(QFileInfo(pipe).isSymLink() || !QFileInfo(pipe).isFile()) << "the pipe is still a pipe";
}

}  // namespace
