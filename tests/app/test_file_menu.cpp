// The main menu's file commands: they reach the configuration and backup
// files with the storage folders and the program's one session.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>

#include "FilePaths.h"
#include "Screenshot.h"
#include "SimFixture.h"
#include "Tes-4817.h"
#include "Transfer.h"
#include "app_fixture.h"
#include "records.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

// Fixture for the file-menu tests. Each test calls start() itself, so the simulator member is
// already up when the program connects through it.
class FileMenu : public apptest::ProgramRun {
 protected:
  // Serial port 2 is set to 38400 baud and routed to the simulator's pty before the program
  // starts, and the start must report 1.
  void start() {
    write_com(com_for_serial(2, 38400));
    route_serial(2, sim.pty_link);
    ASSERT_EQ(start_program(options()), 1);
  }
  // Joins folder and name with QDir::filePath, so the result has the same form as the paths the
  // file dialogs are expected to show.
  static QString in(const char* folder, const char* name) {
    return QDir(QString::fromLatin1(folder)).filePath(QString::fromLatin1(name));
  }
  // The bytes a saved configuration should hold: a RECORD_SET_SIZE buffer that write_record_set
  // fills from the current state, which is the state read at start-up.
  static QByteArray records_image() {
    QByteArray image(static_cast<qsizetype>(state::RECORD_SET_SIZE), '\0');
    state::write_record_set(image.data(), state::RECORD_SET_SIZE);
    return image;
  }
  // An unreadable or missing file gives an empty array, so the comparison fails instead of the
  // test stopping.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  SimFixture sim;
};

// Saving should open the file dialog on "*.cfg" in the configuration folder. Loading, answered
// with No to the transfer question, should send nothing to the device.
TEST_F(FileMenu, ConfigurationCommandsUseTheConfigurationFolder) {
  start();
  const QString file = in(st_file_paths.config_path, "menu.cfg");
  ui::test::script().answer_next(Answer::path(file));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "CONFIG_SAVE"), 0);
  EXPECT_EQ(ui::test::shown().back().text, in(st_file_paths.config_path, "*.cfg"));
  EXPECT_EQ(read(file), records_image()) << "the state read at start-up";

  // Cleared so that only traffic caused by the load is checked below.
  sim.sim->clear_received();
  // Scripted answers are used in order: first the file dialog gets the path, then the transfer
  // question gets No.
  ui::test::script().answer_next(Answer::path(file)).answer_next(Answer::no());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "CONFIG_LOAD"), 0);
  EXPECT_EQ(ui::test::shown().back().text,
            QString::fromUtf8("Wollen Sie die Konfiguration in das Gerät übertragen?"));
  EXPECT_TRUE(sim.sim->received().empty());
}

// The backup dialog is not the last thing shown, so every shown window is searched for it, matched
// by both its title and its start pattern.
TEST_F(FileMenu, BackupCommandsUseTheBackupFolderAndTheSession) {
  start();
  const QString file = in(st_file_paths.backup_path, "menu.bak");
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(file));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_MAKE"), 0);
  // The size a complete backup of the simulator's memories is expected to have.
  EXPECT_EQ(read(file).size(), 124800);
  const auto& shown = ui::test::shown();
  const bool started_in_backup_folder =
      std::any_of(shown.begin(), shown.end(), [](const ui::test::Shown& s) {
        return s.title == QStringLiteral("Backup-Datei erstellen") &&
               s.text == in(st_file_paths.backup_path, "*.bak");
      });
  EXPECT_TRUE(started_in_backup_folder);

  sim.sim->clear_received();
  // Loading is cancelled at the file dialog, so the dialog must still have opened on "*.bak" in
  // the backup folder, and nothing may be sent.
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::cancel());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_LOAD"), 0);
  EXPECT_EQ(ui::test::shown().back().text, in(st_file_paths.backup_path, "*.bak"));
  EXPECT_TRUE(sim.sim->received().empty());
}

// Finished work says so in the status bar, without a popup, until the next.
TEST_F(FileMenu, FinishedWorkLeavesItsWordInTheStatusBar) {
  start();
  // Re-reads the status line on each call, so every check sees the state after the latest command.
  const auto word = [] { return ui::status_line(main_panel); };
  // The start-up message ends in a bracketed detail that the test does not fix, so only its start
  // is compared.
  EXPECT_TRUE(word().startsWith(QString::fromUtf8("Einstellungen aus dem Gerät gelesen ("))) << word().toStdString();

  const QString file = in(st_file_paths.config_path, "wort.cfg");
  ui::test::script().answer_next(Answer::path(file));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "CONFIG_SAVE"), 0);
  EXPECT_EQ(word(), QStringLiteral("Konfiguration gespeichert: ") + file);

  ui::test::script().answer_next(Answer::path(file)).answer_next(Answer::no());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "CONFIG_LOAD"), 0);
  EXPECT_EQ(word(), QStringLiteral("Konfiguration geladen: ") + file);

  // Yes to the transfer and No to the question after it. The status line then joins both results
  // with "; " instead of opening a popup.
  ui::test::script().answer_next(Answer::path(file)).answer_next(Answer::yes()).answer_next(Answer::no());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "CONFIG_LOAD"), 0);
  EXPECT_TRUE(word().startsWith(QString::fromUtf8("Konfiguration geladen: %1; Konfiguration in das Gerät übertragen (")
                                    .arg(file)))
      << word().toStdString();
  EXPECT_TRUE(ui::test::shown().back().text.contains(QStringLiteral("Datalogger"))) << "no popup after the work";
  shoot(main_panel, "main_window_status_line", 300, 150);
}

// The progress window during a backup: the memory's own steps, the overall
// line under them, and "Abbrechen".
TEST_F(FileMenu, BackupProgressWindowShowsTheWholeOfTheWork) {
  start();
  bool shot = false;
  // The listener runs on every progress update. The shot flag makes the checks run once, when the
  // label for memory Nr. 4 reaches 12.
  set_progress_listener([&](const char* label, int value, int) {
    if (shot || std::string(label) != "Lese Ger\xE4teeinstellung Nr. 4" || value != 12) return;
    shot = true;
    EXPECT_TRUE(ui::is_visible(upload_current_state_panel, "OVERALL"));
    // OVERALL reads 4 while the text names memory 5 of 32: the bar counts finished memories, and
    // the text numbers the current one.
    EXPECT_EQ(ui::get_int(upload_current_state_panel, "OVERALL"), 4);
    EXPECT_LE(ui::get_int(upload_current_state_panel, "PROGRESS"), 12) << "the previous memory's full slide";
    EXPECT_FALSE(ui::is_dimmed(upload_current_state_panel, "CANCEL"));
    EXPECT_TRUE(overall_text().startsWith(QString::fromUtf8("Gerätespeicher 5 von 32 \u2013 noch etwa ")))
        << overall_text().toStdString();
    shoot(upload_current_state_panel, "backup_progress", 300, 80);
  });
  const QString file = in(st_file_paths.backup_path, "bild.bak");
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(file));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "BACKUP_MAKE"), 0);
  // Cleared before the test returns, because the listener holds a reference to the local shot.
  set_progress_listener({});
  EXPECT_TRUE(shot);
  EXPECT_TRUE(ui::status_line(main_panel).startsWith(QString::fromUtf8("Sicherung gespeichert: %1 (32 Gerätespeicher, ").arg(file)));
}

}  // namespace
