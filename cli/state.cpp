// state, backup, restore: the program's whole-state work with its files.
#include <QFileInfo>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Backup.h"
#include "ConfigFile.h"
#include "DataFolders.h"
#include "Tes-4817.h"
#include "Transfer.h"
#include "cli_stop.h"
#include "commands.h"
#include "headless.h"
#include "terminal.h"

namespace cli {

namespace {

// FILE [--with-logger], as read by a command's parser.
struct FileArguments {
  std::string file;
  bool with_logger = false;
  PopupAnswers answers() const { return {QString::fromLocal8Bit(file.c_str()), with_logger}; }
};

// The file of a command, and --with-logger where it writes to the meter.
void file_arguments(CLI::App& parser, FileArguments& a, bool logger_option) {
  parser.add_option("FILE", a.file, "the file")->type_name("");
  if (logger_option)
    parser.add_flag("--with-logger", a.with_logger,
                    "the logger blocks and memory labels too (clears the logger)");
  // A file whose name looks like an option ("-x.cfg") is the file all the same.
  parser.allow_extras();
}

// Exactly one file was named; false for none or more.
bool one_file(const CLI::App& parser, FileArguments& a) {
  const std::vector<std::string> rest = parser.remaining();
  if (parser.get_option("FILE")->count() + rest.size() != 1) return false;
  if (!rest.empty()) a.file = rest.front();
  return true;
}

int needs_a_file(const char* command, bool logger_option) {
  std::fprintf(stderr, "%s needs a file%s\n", command, logger_option ? " [--with-logger]" : "");
  return 2;
}

// The file's folder, where the program's file popup would start (Latin-1).
std::string folder_of(const QString& file) { return QFileInfo(file).absolutePath().toLatin1().toStdString(); }

// The file as chosen: a saved name gets its extension. Interrupted: 130.
int finish(int result, const char* done) {
  end_progress_line();
  const int failed = cli_stop::interrupted() ? 130 : 1;
  if (result != 1) return failed;
  std::printf("%s %s\n", done,
              local_terminal_text(QString::fromLatin1(file_name)).c_str());
  return cli_stop::interrupted() ? 130 : 0;
}

int state_read(Session& session, const PopupAnswers& answers) {
  answer_popups_from(answers);
  show_progress_on_terminal();
  stop_transfers_on_interrupt();
  const std::string folder = folder_of(answers.file);
  // The identity comes with the connection, as at the program's start.
  split_identification(session.identification);
  check_new_version();
  // A read the line broke off, stopped, or with a field the meter refused
  // holds stale records: nothing is saved.
  if (upload_current_state(session.handle, 1) != 0) {
    if (transfer_stopped() || transfer_refused())
      std::fprintf(stderr, "nothing saved; %s is as it was\n", local_terminal_text(answers.file).c_str());
    return finish(-1, "saved");
  }
  return finish(save_configuration_to_hard_disc(folder.c_str()), "saved");
}

int state_write(Session& session, const PopupAnswers& answers) {
  answer_popups_from(answers);
  show_progress_on_terminal();
  stop_transfers_on_interrupt();
  return finish(load_configuration_and_transfer(session.handle, folder_of(answers.file).c_str()), "written from");
}

}  // namespace

Invocation define_state(CLI::App& parser) {
  describe_command(parser, "state read FILE.cfg | state write FILE.cfg [--with-logger]",
                   "the whole device state and a configuration file");
  auto a = std::make_shared<FileArguments>();
  CLI::App* read = parser.add_subcommand("read");
  describe_command(*read, "state read FILE.cfg", "read the whole device state into a configuration file");
  file_arguments(*read, *a, false);
  CLI::App* write = parser.add_subcommand("write");
  describe_command(*write, "state write FILE.cfg [--with-logger]", "write a configuration file to the meter");
  file_arguments(*write, *a, true);
  parser.require_subcommand(0, 1);
  Invocation invocation;
  invocation.fits = [read, write, a] {
    return (read->parsed() && one_file(*read, *a)) || (write->parsed() && one_file(*write, *a));
  };
  // Without "read" or "write" the tool says nothing, as it always did.
  invocation.misuse = [read, write](const std::vector<std::string>&) {
    if (read->parsed()) return needs_a_file("state read", false);
    if (write->parsed()) return needs_a_file("state write", true);
    return 2;
  };
  invocation.run = [a, read](Session& session) {
    return read->parsed() ? state_read(session, a->answers()) : state_write(session, a->answers());
  };
  return invocation;
}

Invocation define_backup(CLI::App& parser) {
  describe_command(parser, "backup FILE.bak", "back up the settings memories 0 to 31 (ends with memory 0)");
  auto a = std::make_shared<FileArguments>();
  file_arguments(parser, *a, false);
  Invocation invocation;
  invocation.fits = [&parser, a] { return one_file(parser, *a); };
  invocation.misuse = [](const std::vector<std::string>&) { return needs_a_file("backup", false); };
  invocation.run = [a](Session& session) {
    const PopupAnswers answers = a->answers();
    answer_popups_from(answers);
    show_progress_on_terminal();
    stop_transfers_on_interrupt();
    return finish(MakeBackupFile(session.handle, folder_of(answers.file).c_str()), "saved");
  };
  return invocation;
}

Invocation define_restore(CLI::App& parser) {
  describe_command(parser, "restore FILE.bak [--with-logger]",
                   "write a backup into memories 0 to 31 (ends with memory 0)");
  auto a = std::make_shared<FileArguments>();
  file_arguments(parser, *a, true);
  Invocation invocation;
  invocation.fits = [&parser, a] { return one_file(parser, *a); };
  invocation.misuse = [](const std::vector<std::string>&) { return needs_a_file("restore", true); };
  invocation.run = [a](Session& session) {
    const PopupAnswers answers = a->answers();
    answer_popups_from(answers);
    show_progress_on_terminal();
    stop_transfers_on_interrupt();
    return finish(LoadBackupFile(session.handle, folder_of(answers.file).c_str()), "restored from");
  };
  return invocation;
}

}  // namespace cli
