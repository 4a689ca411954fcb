// state, backup, restore: the program's whole-state work with its files.
#include <QFileInfo>

#include <cstdio>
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

// FILE [--with-logger]: false (with a message) for anything else.
bool file_arguments(const char* command, const std::vector<std::string>& args, bool logger_option,
                    PopupAnswers& answers) {
  const bool with_logger = logger_option && args.size() == 2 && args[1] == "--with-logger";
  if (args.size() == 1 || with_logger) {
    answers.file = QString::fromLocal8Bit(args[0].c_str());
    answers.with_logger = with_logger;
    return true;
  }
  std::fprintf(stderr, "%s needs a file%s\n", command, logger_option ? " [--with-logger]" : "");
  return false;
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

}  // namespace

int cmd_state(Session& session, const std::vector<std::string>& args) {
  const bool read = !args.empty() && args[0] == "read";
  const bool write = !args.empty() && args[0] == "write";
  PopupAnswers answers;
  if ((!read && !write) ||
      !file_arguments(read ? "state read" : "state write", {args.begin() + 1, args.end()}, write, answers))
    return 2;
  answer_popups_from(answers);
  show_progress_on_terminal();
  stop_transfers_on_interrupt();
  const std::string folder = folder_of(answers.file);
  if (read) {
    // The identity comes with the connection, as at the program's start.
    split_identification(session.identification);
    check_new_version();
    // A read the line broke off, or stopped, holds stale records: nothing is saved.
    if (upload_current_state(session.handle, 1) != 0) {
      if (transfer_stopped())
        std::fprintf(stderr, "nothing saved; %s is as it was\n", local_terminal_text(answers.file).c_str());
      return finish(-1, "saved");
    }
    return finish(save_configuration_to_hard_disc(folder.c_str()), "saved");
  }
  return finish(load_configuration_and_transfer(session.handle, folder.c_str()), "written from");
}

int cmd_backup(Session& session, const std::vector<std::string>& args) {
  PopupAnswers answers;
  if (!file_arguments("backup", args, false, answers)) return 2;
  answer_popups_from(answers);
  show_progress_on_terminal();
  stop_transfers_on_interrupt();
  return finish(MakeBackupFile(session.handle, folder_of(answers.file).c_str()), "saved");
}

int cmd_restore(Session& session, const std::vector<std::string>& args) {
  PopupAnswers answers;
  if (!file_arguments("restore", args, true, answers)) return 2;
  answer_popups_from(answers);
  show_progress_on_terminal();
  stop_transfers_on_interrupt();
  return finish(LoadBackupFile(session.handle, folder_of(answers.file).c_str()), "restored from");
}
}  // namespace cli
