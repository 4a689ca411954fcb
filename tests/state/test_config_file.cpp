// Configuration files against the simulated meter: what is saved, what a
// load changes, and that cancelled, foreign and failed files change nothing.
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

#include "ConfigFile.h"
#include "Transfer.h"
#include "file_fixture.h"
#include "records.h"

using ui::test::Answer;
using ui::test::Kind;

namespace {

const QString kError = QStringLiteral("Fehler-Meldung :");
const QString kTransferQuestion = QString::fromUtf8("Wollen Sie die Konfiguration in das Gerät übertragen?");

class ConfigFile : public MeterFileTest {
 protected:
  int save(const QString& to) {
    ui::test::script().answer_next(Answer::path(to));
    return save_configuration_to_hard_disc(folder().c_str());
  }
  // The load menu command, declining the transfer unless told otherwise.
  int load(const QString& from, bool transfer = false) {
    ui::test::script().answer_next(Answer::path(from)).answer_next(transfer ? Answer::yes() : Answer::no());
    return load_configuration_and_transfer(session, folder().c_str());
  }
  static void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
};

TEST_F(ConfigFile, SavedStateLoadsBackByteForByteAndSavesIdentically) {
  upload_current_state(session, 1);
  const QByteArray read = records_image();
  ASSERT_STREQ(state::memory.label[5], "MEM_05");   // the full read reached the records

  ASSERT_EQ(save(path("first")), 1);   // the extension is added
  const QByteArray saved = file_bytes(path("first.cfg"));
  EXPECT_EQ(saved.size(), 3900);
  EXPECT_EQ(saved, read);
  const ui::test::Shown& popup = ui::test::shown().back();
  EXPECT_EQ(popup.kind, Kind::FileSelect);
  EXPECT_EQ(popup.title, QStringLiteral("Speichern der Konfiguration"));
  EXPECT_EQ(popup.text, path("*.cfg"));
  EXPECT_EQ(QString::fromLatin1(file_name), path("first.cfg"));

  state::clear_records();
  meter->sim->clear_received();
  ASSERT_EQ(load(path("first.cfg")), 1);
  EXPECT_EQ(records_image(), saved);
  EXPECT_TRUE(meter->sim->received().empty()) << "the transfer was declined";
  const auto questions = shown_titled(QStringLiteral("Frage :"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, kTransferQuestion);
  EXPECT_EQ(shown_titled(QStringLiteral("Laden der Konfiguration")).size(), 1u);

  ASSERT_EQ(save(path("second.cfg")), 1);
  EXPECT_EQ(file_bytes(path("second.cfg")), saved);
}

TEST_F(ConfigFile, LoadedFileGoesToTheMeterWhenTheOperatorAgrees) {
  upload_current_state(session, 1);
  state::measurement_configuration.average_count = 42;
  state::set_record_text(state::memory.label[3], "LOADED");
  ASSERT_EQ(save(path("mine.cfg")), 1);
  state::clear_records();

  ui::test::script().answer_next(Answer::path(path("mine.cfg"))).answer_next(Answer::yes());
  ui::test::script().answer_next(Answer::yes());   // the logger blocks and labels too
  ASSERT_EQ(load_configuration_and_transfer(session, folder().c_str()), 1);

  meter->sim->meter().with_state([](tsim::MeterState& s) {
    EXPECT_EQ(s.settings.measure.average_count, 42);
    EXPECT_EQ(s.system_rt.memory_labels[3], "LOADED");
  });
}

TEST_F(ConfigFile, CancelledFilePopupChangesNothing) {
  state::tempconf.coefficient[4] = 1234;
  const QByteArray before = records_image();
  meter->sim->clear_received();

  ui::test::script().answer_next(Answer::cancel());
  EXPECT_EQ(save_configuration_to_hard_disc(folder().c_str()), -1);
  ui::test::script().answer_next(Answer::cancel());
  EXPECT_EQ(load_configuration_and_transfer(session, folder().c_str()), -1);

  EXPECT_TRUE(files().empty());
  EXPECT_EQ(records_image(), before);
  EXPECT_TRUE(shown_titled(QStringLiteral("Frage :")).empty());
  EXPECT_TRUE(meter->sim->received().empty());
}

// A file that is not a whole record set must not overwrite part of the
// records (the identity first): it is reported and nothing changes.
TEST_F(ConfigFile, FileOfAnotherLengthIsReportedAndLoadsNothing) {
  const struct {
    const char* name;
    int size;
  } cases[] = {{"empty.cfg", 0}, {"short.cfg", 100}, {"one_less.cfg", 3899}, {"one_more.cfg", 3901}};
  state::device.new_version = 1;
  state::set_record_text(state::device.model, "4817");
  const QByteArray before = records_image();
  meter->sim->clear_received();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::test::clear_shown();
    write_file(path(c.name), QByteArray(c.size, '\x5A'));
    ui::test::script().answer_next(Answer::path(path(c.name))).answer_next(Answer::ok());
    EXPECT_EQ(load_configuration_and_transfer(session, folder().c_str()), -1);
    EXPECT_EQ(records_image(), before);
    const auto errors = shown_titled(kError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(path(c.name))) << errors[0].text.toStdString();
    EXPECT_TRUE(shown_titled(QStringLiteral("Frage :")).empty());
  }
  EXPECT_TRUE(meter->sim->received().empty());
}

TEST_F(ConfigFile, UnopenableFileIsReportedWithItsPath) {
  const QString missing = path("missing.cfg");
  const QString no_folder = path("no/such/folder.cfg");
  ui::test::script().answer_next(Answer::path(missing)).answer_next(Answer::ok());
  EXPECT_EQ(load_configuration_from_hard_disc(folder().c_str()), -1);
  upload_current_state(session, 1);
  ui::test::script().answer_next(Answer::path(no_folder)).answer_next(Answer::ok());
  EXPECT_EQ(save_configuration_to_hard_disc(folder().c_str()), -1);
  const auto errors = shown_titled(kError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(missing));
  EXPECT_EQ(errors[1].text, QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(no_folder));
}

// Every file the program writes loads again: records that no meter has
// filled (all zero) would be refused on loading, so they are not saved and
// no file popup is shown.
TEST_F(ConfigFile, RecordsNoMeterTakesAreNotSaved) {
  ui::test::script().answer_next(Answer::ok());
  EXPECT_EQ(save_configuration_to_hard_disc(folder().c_str()), -1);
  const auto errors = shown_titled(kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.contains(QString::fromUtf8("keine vollständige Konfiguration"))) << errors[0].text.toStdString();
  EXPECT_EQ(files(), std::vector<QString>{});
}

// A write that stops half-way (a full disc) must not leave a file that
// looks like a configuration: the old one stays, no partial file remains.
TEST_F(ConfigFile, FailedWriteIsReportedAndKeepsTheOldFile) {
  upload_current_state(session, 1);
  ASSERT_EQ(save(path("kept.cfg")), 1);
  const QByteArray old_file = file_bytes(path("kept.cfg"));
  state::measurement_configuration.average_count = 77;
  int result = 0;
  {
    FileSizeLimit full_disc(1000);
    ui::test::script().answer_next(Answer::path(path("kept.cfg"))).answer_next(Answer::ok());
    result = save_configuration_to_hard_disc(folder().c_str());
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(file_bytes(path("kept.cfg")), old_file);
  EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("kept.cfg")});
  const auto errors = shown_titled(kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.contains(path("kept.cfg")));
}

}  // namespace
