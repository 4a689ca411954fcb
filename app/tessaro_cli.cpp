// tessaro-cli: the meter's driver from the command line, and the program's
// whole-state work without a window (configuration files, backups).
//
//   tessaro-cli --device PATH [--baud N] [--timeout S] COMMAND ...
//   tessaro-cli --gpib-sim SOCKET [--address N] [--timeout S] COMMAND ...
//   tessaro-cli --gpib-board N | --gpib-prologix DEVICE | --gpib-prologix-tcp HOST[:PORT] ...
//
// Commands are looked up in a table, so new ones are one entry each.
#include "tessaro_cli.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Backup.h"
#include "ConfigFile.h"
#include "DataFolders.h"
#include "EXPORT.h"
#include "Limits.h"
#include "MeasPanel.h"
#include "NV4817.h"
#include "NV4817_registry.h"
#include "Pacing.h"
#include "Reconnect.h"
#include "Session.h"
#include "Tes-4817.h"
#include "SerialAdvice.h"
#include "ScpiServe.h"
#include "ScpiServer.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "Upload.h"
#include "gpib_layer.h"
#include "gpib_linux_backend.h"
#include "gpib_prologix_backend.h"
#include "gpib_sim_backend.h"
#include "io_abort.h"
#include "records.h"
#include "ui.h"
#include "serial_layer.h"
#include "ui_test.h"
#include "cli_stop.h"

namespace {

struct Options {
  std::string device;       // RS-232 device path (typed, no port table needed)
  int port = 1;             // port number the device is mapped to
  int baud = 38400;
  double timeout = 10.0;    // seconds
  std::string gpib_socket;  // the simulator's GPIB link
  std::string prologix_usb; // a Prologix-compatible GPIB-USB adapter's serial device
  std::string prologix_tcp; // a Prologix-compatible GPIB-Ethernet adapter, HOST[:PORT]
  int gpib_board = -1;      // a linux-gpib board (its minor number)
  int address = 8;
  bool reset = false;
  std::string trace;        // --trace FILE: the protocol trace ("-": standard error)
};

struct Session {
  int handle = 0;
  char identification[NV4817_ANSWER_SIZE] = {};
  LineOpener reopen;   // the same line opened anew (without a reset)
};

using Handler = int (*)(Session&, const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;
  Handler run;
  bool popups = false;   // runs the program's code, which shows popups and a busy cursor
};

bool parse_int(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_double(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text && !*end;
}

// A text from the meter or a file as one terminal line: control characters
// (C0, DEL and the C1 range, which some terminals obey as well) and the
// backslash are written as escapes, so an answer of garbage can neither
// break the name=value lines nor drive the terminal.
void append_escaped(std::string& out, unsigned code) {
  if (code == '\\') {
    out += "\\\\";
  } else if (code == '\n') {
    out += "\\n";
  } else if (code == '\r') {
    out += "\\r";
  } else {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
    out += escaped;
  }
}

bool needs_escape(unsigned code) { return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == '\\'; }

// Latin-1 bytes as the driver delivers them.
std::string terminal_text(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto code = static_cast<unsigned char>(c);
    if (needs_escape(code))
      append_escaped(out, code);
    else
      out += c;
  }
  return out;
}

// A text of the program (a popup, a file name), in the terminal's encoding.
std::string local_terminal_text(const QString& text) {
  std::string out;
  QString run;
  for (const QChar c : text) {
    if (!needs_escape(c.unicode())) {
      run += c;
      continue;
    }
    out += run.toLocal8Bit().toStdString();
    run.clear();
    append_escaped(out, c.unicode());
  }
  return out + run.toLocal8Bit().toStdString();
}

void print_line(std::string_view text) { std::printf("%s\n", terminal_text(text).c_str()); }

// The operator's comment for a file head, in the file's Latin-1; a longer
// one than the head takes is cut, and the operator told.
std::string file_comment(const std::string& local) {
  const std::string latin1 = ui::to_latin1(ui::with_latin1_stand_ins(QString::fromLocal8Bit(local.c_str())));
  if (latin1.size() > COMMENT_MAX_CHARS)
    std::fprintf(stderr, "the comment is cut to its first %zu characters\n", COMMENT_MAX_CHARS);
  return head_text(latin1.c_str());
}

int report(int status) {
  if (status != 0) std::fprintf(stderr, "status %d\n", status);
  return status == 0 ? 0 : 1;
}

int cmd_scpi(Session& session, const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "scpi needs exactly one text\n");
    return 2;
  }
  const std::string& text = args[0];
  // A query by its header: "DAT:STATE:NAME? 3" asks as much as "*IDN?".
  if (scpi_is_query(text)) {
    char answer[NV4817_ANSWER_SIZE] = {};
    const int status = nv4817_receive_scpi(session.handle, text.c_str(), answer);
    if (status == 0) print_line(answer);
    return report(status);
  }
  return report(nv4817_send_scpi(session.handle, text.c_str()));
}

int cmd_idn(Session& session, const std::vector<std::string>&) {
  print_line(session.identification);
  return 0;
}

// Inputs come from the command line in call order; outputs are printed as
// name=value lines after the status.
int cmd_driver(Session& session, const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "driver needs an operation name (see: tessaro-cli --list)\n");
    return 2;
  }
  const nv4817_operation* op = nv4817_find_operation(args[0].c_str());
  if (!op) {
    std::fprintf(stderr, "unknown operation %s\n", args[0].c_str());
    return 2;
  }
  std::vector<nv4817_arg> values(op->params.size());
  size_t next = 1;
  for (size_t p = 0; p < op->params.size(); ++p) {
    const nv4817_param& param = op->params[p];
    const bool input = param.kind == nv4817_kind::integer || param.kind == nv4817_kind::real ||
                       param.kind == nv4817_kind::text_in;
    if (!input) continue;
    if (next >= args.size()) {
      std::fprintf(stderr, "%s: missing %s\n", op->name, param.name);
      return 2;
    }
    const char* text = args[next++].c_str();
    bool ok = true;
    if (param.kind == nv4817_kind::integer) ok = parse_int(text, values[p].i);
    else if (param.kind == nv4817_kind::real) ok = parse_double(text, values[p].d);
    else nv4817_copy_text(values[p].text, sizeof values[p].text, text);
    if (!ok) {
      std::fprintf(stderr, "%s: %s is not a number: %s\n", op->name, param.name, text);
      return 2;
    }
  }
  if (next != args.size()) {
    std::fprintf(stderr, "%s: too many arguments\n", op->name);
    return 2;
  }
  const int status = op->invoke(session.handle, values.data());
  std::printf("status=%d\n", status);
  for (size_t p = 0; p < op->params.size(); ++p) {
    const nv4817_param& param = op->params[p];
    if (param.kind == nv4817_kind::int_out) std::printf("%s=%d\n", param.name, values[p].i);
    if (param.kind == nv4817_kind::real_out) std::printf("%s=%.10g\n", param.name, values[p].d);
    if (param.kind == nv4817_kind::text_out)
      std::printf("%s=%s\n", param.name, terminal_text(values[p].text).c_str());
  }
  return report(status);
}

// ---- the program's whole-state work ------------------------------------------------

// The progress label last shown on the terminal; empty before the first.
std::string progress_line;

// One line on the terminal per progress label, its value counting up.
void show_progress_on_terminal() {
  set_progress_listener([](const char* label, int value, int maximum) {
    if (progress_line != label && !progress_line.empty()) std::fputc('\n', stderr);
    progress_line = label;
    // A full read takes a step more than its maximum; the count stays full.
    std::fprintf(stderr, "\r%s %d/%d", QString::fromLatin1(label).toLocal8Bit().constData(),
                 value < maximum ? value : maximum, maximum);
    const QString overall = overall_text();
    if (!overall.isEmpty()) std::fprintf(stderr, "  %s\033[K", overall.toLocal8Bit().constData());
    std::fflush(stderr);
  });
}

void end_progress_line() {
  if (!progress_line.empty()) std::fputc('\n', stderr);
  progress_line.clear();
}

// The program's popups, answered as the command line says: every file popup
// with the file given, every question with "Ja" except the one about the
// logger blocks and labels, which --with-logger answers. Messages go to
// stderr.
struct PopupAnswers {
  QString file;
  bool with_logger = false;
};

void answer_popups_from(const PopupAnswers& given) {
  using ui::test::Answer;
  using ui::test::Kind;
  ui::test::set_test_mode(true);
  ui::test::set_failure_handler(
      [](const QString& what) { std::fprintf(stderr, "%s\n", what.toLocal8Bit().constData()); });
  ui::test::script().set_responder([given](const ui::test::Shown& shown) -> std::optional<Answer> {
    switch (shown.kind) {
      case Kind::FileSelect:
        return Answer::path(given.file);
      case Kind::Message:
        end_progress_line();
        std::fprintf(stderr, "%s %s\n", local_terminal_text(shown.title).c_str(),
                     local_terminal_text(shown.text).c_str());
        return Answer::ok();
      case Kind::Confirm:
      case Kind::Generic: {
        // After Ctrl-C the tool ends: it says what happened and reads nothing back.
        if (shown.text.contains(QString::fromUtf8("aus dem Gerät gelesen werden"))) {
          end_progress_line();
          for (const QString& line : shown.text.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n')))
            std::fprintf(stderr, "%s\n", local_terminal_text(line).c_str());
          return Answer::choose(QStringLiteral("Nein"));
        }
        // The write's logger question is the one that clears the logger.
        const bool logger_question = shown.text.contains(QStringLiteral("Datalogger"));
        const bool yes = !logger_question || given.with_logger;
        return Answer::choose(yes ? QStringLiteral("Ja") : QStringLiteral("Nein"));
      }
      default:
        return std::nullopt;
    }
  });
}

// The delivered export formats live beside the program (which is beside
// this tool) or in its share folder.
void set_program_folder_beside_tool() {
  std::snprintf(curr_dir, sizeof curr_dir, "%s",
                QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toLatin1().constData());
}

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

// The line's speed, for how long a stop waits on a silent line (0: GPIB).
int line_baud = 0;

// Ctrl-C stops a transfer between two messages; the word a transfer ends
// with goes to stderr.
void stop_transfers_on_interrupt() {
  cli_stop::catch_for_transfer(cli_stop::silence_bound_ms(line_baud));
  set_status_line_sink([](const QString& word) {
    end_progress_line();
    std::fprintf(stderr, "%s\n", local_terminal_text(word).c_str());
  });
}

// The file as chosen: a saved name gets its extension. Interrupted: 130.
int finish(int result, const char* done) {
  end_progress_line();
  const int failed = cli_stop::interrupted() ? 130 : 1;
  if (result != 1) return failed;
  std::printf("%s %s\n", done,
              local_terminal_text(QString::fromLatin1(file_name)).c_str());
  return cli_stop::interrupted() ? 130 : 0;
}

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

// ---- the data logger ------------------------------------------------------------

int cmd_logger_blocks(Session& session) {
  for (int b = 0; b < state::LOGGER_BLOCKS; ++b) {
    char name[NV4817_NAME_SIZE] = {};
    int size = 0;
    int count = 0;
    int status = nv4817_get_datalogger_name(session.handle, b, name);
    if (status == 0) status = nv4817_get_datalogger_block_size(session.handle, b, &size);
    if (status == 0) status = nv4817_datalogger_read_num_counts(session.handle, b, &count);
    if (status != 0) return report(status);
    std::printf("%d\t%s\t%d\t%d\n", b, terminal_text(name).c_str(), size, count);
    Delay(TRANSFER_SHORT_DELAY);
  }
  return 0;
}

struct LoggerReadArgs {
  int block = -1;
  int from = 0, to = 0;   // 0: the whole block
  bool values_only = false, statistics = false;
  std::string export_file, format_file, comment;
};

bool parse_logger_read(const std::vector<std::string>& args, LoggerReadArgs& a) {
  if (args.size() < 2 || !parse_int(args[1].c_str(), a.block) || a.block < 0 ||
      a.block >= state::LOGGER_BLOCKS)
    return false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& opt = args[i];
    const bool has_value = i + 1 < args.size();
    if (opt == "--values-only") a.values_only = true;
    else if (opt == "--statistics") a.statistics = true;
    else if (opt == "--from" && has_value && parse_int(args[i + 1].c_str(), a.from)) ++i;
    else if (opt == "--to" && has_value && parse_int(args[i + 1].c_str(), a.to)) ++i;
    else if (opt == "--export" && has_value) a.export_file = args[++i];
    else if (opt == "--format" && has_value) a.format_file = args[++i];
    else if (opt == "--comment" && has_value) a.comment = args[++i];
    else return false;
  }
  const bool range = a.from != 0 || a.to != 0;
  if (range && (a.from == 0 || a.to == 0)) return false;   // both or neither
  // A workbook ("FILE.xlsx") needs no format file.
  if (!a.export_file.empty() && a.format_file.empty())
    return is_workbook_export(nullptr, QString::fromLocal8Bit(a.export_file.c_str()));
  return a.export_file.empty() == a.format_file.empty();
}

int cmd_logger_read(Session& session, const LoggerReadArgs& a) {
  // The identity decides the date layout, as at the program's start.
  split_identification(session.identification);
  check_new_version();
  state::datalog_record& d = state::datalog;
  d.active_block = a.block;
  nv4817_get_datalogger_name(session.handle, a.block, d.block_name[a.block]);
  int status = nv4817_datalogger_read_num_counts(session.handle, a.block, &d.active_count);
  if (status != 0) return report(status);
  if (d.active_count == 0) {
    std::fprintf(stderr, "block %d holds no values\n", a.block);
    return 1;
  }
  state::upload_record& u = state::upload;
  u.whole_block = a.from == 0 ? 1 : 0;
  u.from = a.from == 0 ? 1 : a.from;
  u.to = a.from == 0 ? d.active_count : a.to;
  u.values_only = a.values_only ? 1 : 0;
  u.with_statistics = a.statistics ? 1 : 0;
  if (u.to < u.from) {
    std::fprintf(stderr, "%s\n", QString::fromUtf8("Auswahl nicht zulässig \n'von' muss keiner sein als 'bis'")
                                     .toLocal8Bit()
                                     .constData());
    return 2;
  }
  if (u.from < 1 || u.to > d.active_count) {
    std::fprintf(stderr, "block %d holds values 1 to %d\n", a.block, d.active_count);
    return 2;
  }

  const int count = u.to - u.from + 1;
  stop_transfers_on_interrupt();
  const auto began = std::chrono::steady_clock::now();
  const readout_outcome outcome = read_logger_values(session.handle, [&](int v) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "\rDatenlogger Block %d: %d/%d  %s\033[K", a.block, std::min(v - u.from, count), count,
                 readout_left_text(v, u.from, u.to, u.values_only, elapsed).toLocal8Bit().constData());
    std::fflush(stderr);
  });
  std::fputc('\n', stderr);
  if (outcome.result == -1) {
    std::fprintf(stderr, "Kann keinen Speicher zuweisen\n");
    return 1;
  }
  if (outcome.result == -2) {
    std::fprintf(stderr, "the meter stopped answering at value %d: ", outcome.stopped_at);
    return report(outcome.line_status);
  }
  // Stopped: the values read so far are listed, nothing is exported.
  if (outcome.result == -4) {
    std::fprintf(stderr, "%s\n", local_terminal_text(QString::fromStdString(readout_failure_text(outcome, u.from, u.to))).c_str());
    if (!a.export_file.empty()) {
      std::fprintf(stderr, "nothing exported\n");
      return 130;
    }
  }
  if (outcome.result == -3) {
    std::fprintf(stderr, "%s\n", local_terminal_text(QString::fromStdString(readout_failure_text(outcome, u.from, u.to))).c_str());
    return 1;
  }
  if (!a.export_file.empty()) {
    set_program_folder_beside_tool();
    QString error;
    const std::string comment = file_comment(a.comment);
    const QString target = QString::fromLocal8Bit(a.export_file.c_str());
    const int written = is_workbook_export(a.format_file.c_str(), target)
                            ? export_datalogger_workbook(target, comment.c_str(), &error)
                            : export_datalogger_file(a.format_file.c_str(), target, comment.c_str(), &error);
    if (written != 1) {
      std::fprintf(stderr, "export failed: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    std::printf("exported to %s\n", a.export_file.c_str());
    return 0;
  }
  for (const readout_row& row : readout_rows()) {
    if (row.statistic) {
      std::printf("%s %s   %s\n", row.fields[0].c_str(), row.fields[1].c_str(),
                  terminal_text(row.fields[2]).c_str());
      continue;
    }
    std::string line = row.fields[0];
    for (size_t i = 1; i < row.fields.size(); ++i) line += '\t' + terminal_text(row.fields[i]);
    std::printf("%s\n", line.c_str());
  }
  return outcome.result == -4 ? 130 : 0;
}

int cmd_logger(Session& session, const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "blocks") return cmd_logger_blocks(session);
  LoggerReadArgs a;
  if (args.empty() || args[0] != "read" || !parse_logger_read(args, a)) {
    std::fprintf(stderr, "logger blocks | logger read BLOCK [--from N --to M] [--values-only] [--statistics]\n"
                         "  [--export FILE --format FORMATFILE] [--comment TEXT]\n");
    return 2;
  }
  answer_popups_from({});
  return cmd_logger_read(session, a);
}

// ---- measure -------------------------------------------------------------------

struct MeasureArgs {
  long long count = 0;    // values to read; 0: no limit
  double seconds = 0.0;   // 0: no limit
  std::string store, format, comment;
  bool reconnect = false; // a lost meter is tried again instead of ending the run
};

bool parse_measure(const std::vector<std::string>& args, MeasureArgs& a) {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& opt = args[k];
    if (opt == "--reconnect") {
      a.reconnect = true;
      continue;
    }
    const char* value = k + 1 < args.size() ? args[k + 1].c_str() : nullptr;
    if (!value) return false;
    int number = 0;
    if (opt == "--count" && parse_int(value, number) && number > 0) a.count = number;
    else if (opt == "--seconds" && parse_double(value, a.seconds) && a.seconds > 0.0) {}
    else if (opt == "--store") a.store = value;
    else if (opt == "--format") a.format = value;
    else if (opt == "--comment") a.comment = value;
    else return false;
    ++k;
  }
  const bool both_limits = a.count > 0 && a.seconds > 0.0;
  const bool store_incomplete =
      a.store.empty() != a.format.empty() &&
      !(a.format.empty() && is_workbook_export(nullptr, QString::fromLocal8Bit(a.store.c_str())));
  return !both_limits && !store_incomplete && (a.comment.empty() || !a.store.empty());
}

// Time for the rest of a given-up exchange to arrive (a frame at 1200 baud).
constexpr int kSettleAfterAbortMs = 200;

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t time_up = 0;
volatile std::sig_atomic_t stopping = 0;

// The first Ctrl-C (or SIGTERM, SIGHUP) gives up the wait under way, so the
// run ends and the stop is sent; another one, or one during the stop, ends
// the tool at once.
// One interruption may arrive twice at once (`timeout` signals the tool and
// its process group): a repeat this soon is the same, not a second Ctrl-C.
constexpr long kRepeatWindowNs = 300'000'000;
volatile std::sig_atomic_t first_signal_s = 0;
volatile long first_signal_ns = 0;

bool repeat_of_first() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);   // async-signal-safe
  const long long since = (static_cast<long long>(now.tv_sec) - first_signal_s) * 1'000'000'000LL +
                          (now.tv_nsec - first_signal_ns);
  return since < kRepeatWindowNs;
}

void note_first_signal() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  first_signal_s = static_cast<std::sig_atomic_t>(now.tv_sec);
  first_signal_ns = now.tv_nsec;
}

void on_interrupt(int) {
  if (interrupted && repeat_of_first()) return;
  if (interrupted || stopping) {
    static const char kAtOnce[] = "interrupted again: ended without the stop, the meter may still be measuring\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, kAtOnce, sizeof kAtOnce - 1);
    std::_Exit(130);
  }
  note_first_signal();
  interrupted = 1;
  io_abort::request();
}

// --seconds: the run's own clock gives up the wait under way the same way.
void on_time_up(int) {
  if (stopping) return;
  time_up = 1;
  io_abort::request();
}

// The run ends on a signal with the stop sent and whole lines on disk. A
// closed standard output (`| head`) is seen as a failed write, not a signal.
void catch_interrupt() {
  interrupted = 0;
  time_up = 0;
  stopping = 0;
  io_abort::clear();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) cli_stop::catch_signal(signal, on_interrupt);
  cli_stop::catch_signal(SIGALRM, on_time_up);
  std::signal(SIGPIPE, SIG_IGN);
}

void arm_run_clock(double seconds) {
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(seconds);
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// From here on the meter is spoken to for the stop: no wait is given up any
// more. True when an exchange was given up half-way.
bool begin_stop() {
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  stopping = 1;
  if (!io_abort::requested()) return false;
  io_abort::clear();
  // The rest of an exchange given up half-way (an answer, the closing EOT)
  // may still be on its way: let it arrive, so the stop's first read drops
  // it instead of taking it for the meter's reply.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleAfterAbortMs));
  return true;
}

// The stop. After an exchange given up half-way the meter may still be in
// that dialogue and refuse the first message (NAK, EOT): that one is sent
// again. Silence is not: it would only wait out another time-out.
int send_stop(int h, bool after_abort) {
  const int status = nv4817_meas_stop(h);
  const bool refused = status == NV4817_ERR_NAK || status == NV4817_ERR_EOT;
  return after_abort && refused ? nv4817_meas_stop(h) : status;
}

void say_meter_lost(int status) {
  std::fprintf(stderr, "the meter does not answer any more (status %d); the run has ended\n", status);
}

// What the cycle needs of the meter's settings, read from the meter.
int read_measure_settings(int h) {
  state::measurement_configuration_record& m = state::measurement_configuration;
  state::datalog_record& d = state::datalog;
  int relative = 0, fault_mode = 0;
  const int statuses[] = {
      nv4817_get_config_meas(h, &m.average_type, &m.average_count, &m.inductive, &m.continuous,
                             &m.voltage_limit, &m.sequence, &m.speed),
      nv4817_get_config_range(h, &m.range),
      nv4817_get_config_display_mode(h, &m.display_mode, &m.reference_value, &m.resolution),
      nv4817_get_datalogger_state(h, &d.state),
      nv4817_get_active_datalogger_block(h, &d.active_block),
      nv4817_get_envelope_state(h, &state::env.state),
      nv4817_get_config_comparator_mode(h, &state::compare.state, &relative, &fault_mode),
  };
  for (const int status : statuses)
    if (status != 0) return status;
  if (d.active_block >= 0 && d.active_block < state::LOGGER_BLOCKS)
    nv4817_get_datalogger_block_size(h, d.active_block, &d.block_size[d.active_block]);
  // The limits go into the head of a measured-value file.
  state::compare_record& c = state::compare;
  char answer[NV4817_ANSWER_SIZE] = "";
  if (const int status = nv4817_receive_scpi(h, "CALC:LIM:COUN?", answer); status != 0) return status;
  c.limit_count = std::atoi(answer) == 4 ? 4 : 2;
  const int status = c.limit_count == 4
                         ? nv4817_get_config_4_limit_comparator(h, &c.limit[3], &c.limit[2], &c.limit[1], &c.limit[0])
                         : nv4817_get_config_2_limit_comparator(h, &c.limit[2], &c.limit[1]);
  if (status != 0) return status;
  format_limit_for_display();
  return 0;
}

void print_results(const measure_results& r, const measure_statistics& stats) {
  if (r.logger)
    std::fprintf(stderr, "Datenlogger Block %d: %s\n", state::datalog.active_block,
                 terminal_text(state::datalog.size_text).c_str());
  if (r.envelope) {
    const state::env_record& e = state::env;
    std::fprintf(stderr, "%s: %s | %s | %s\n", local_terminal_text(QString::fromUtf8("Hüllkurve")).c_str(),
                 local_terminal_text(ui::from_latin1(e.report_field1, sizeof e.report_field1)).c_str(),
                 local_terminal_text(ui::from_latin1(e.report_field2, sizeof e.report_field2)).c_str(),
                 local_terminal_text(ui::from_latin1(e.report_field3, sizeof e.report_field3)).c_str());
  }
  if (r.comparator) {
    const int* c = state::compare.counts;
    if (state::compare.limit_count == 4)
      std::fprintf(stderr, "Klassen: %d %d %d %d %d\n", c[0], c[1], c[2], c[3], c[4]);
    else
      std::fprintf(stderr, "Klassen: %d %d %d\n", c[1], c[2], c[3]);
  }
  if (stats.count > 0)
    std::fprintf(stderr, "Werte: %lld, Minimum %.7g Ohm, Maximum %.7g Ohm, Mittelwert %.7g Ohm, Standardabw. %.7g Ohm\n",
                 stats.count, stats.minimum, stats.maximum, stats.mean, stats.deviation());
  if (stats.status_count > 0)
    std::fprintf(stderr, "%lld %s\n", stats.status_count, stats.status_count == 1 ? "Statusmeldung" : "Statusmeldungen");
}

// Waits `seconds` unless a signal or the run's clock ends the run first.
bool wait_for_attempt(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(seconds));
  while (!interrupted && !time_up && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !interrupted && !time_up;
}

// --reconnect: the meter of `session` is lost. Tries the same line again at
// growing intervals until the same meter answers and measures again (true,
// `session` holds the new line) or the run ends meanwhile (false).
bool recover_meter(Session& session, std::optional<MeasureRecovery>& recovery,
                   std::chrono::steady_clock::time_point last_reading,
                   std::chrono::system_clock::time_point last_wall) {
  recovery.emplace(identification_serial(session.identification), MEAS_TIMER_INTERVAL, last_reading, last_wall);
  const std::string lost = "connection lost after the reading of " + clock_text(last_wall);
  nv4817_trace_note(lost.c_str());
  std::fprintf(stderr, "%s; trying again (Ctrl-C ends the run)\n", lost.c_str());
  nv4817_close(session.handle);
  session.handle = tessaro = 0;
  io_abort::clear();
  std::string other_seen;
  while (wait_for_attempt(std::chrono::duration<double>(
      std::max(0.05, reconnect_pause(recovery->attempts()) * pacing_scale_in_use())).count())) {
    const reopen_result found = recovery->attempt(session.reopen);
    if (found.kind == reopen_result::OtherMeter && found.found_serial != other_seen) {
      other_seen = found.found_serial;
      std::fprintf(stderr, "another meter answers on the line (serial number %s, not %s); not used\n",
                   terminal_text(found.found_serial.c_str()).c_str(), terminal_text(recovery->serial().c_str()).c_str());
    }
    if (found.kind != reopen_result::Back) continue;
    session.handle = tessaro = found.handle;
    const int status =
        recovery->resume(session.handle, [](int h) { return measure_start(h, 0); }, state::datalog.state == 1,
                         state::datalog.active_block);
    if (status == 0) {
      std::fprintf(stderr, "the meter is back (attempt %d); measuring again\n", recovery->attempts());
      return true;
    }
    nv4817_close(session.handle);   // lost again while being set up
    session.handle = tessaro = 0;
  }
  return false;
}

// The first reading after the meter came back closes the gap.
void report_gap(const MeasureRecovery& recovery) {
  const measure_gap gap = recovery.gap(std::chrono::steady_clock::now(), std::chrono::system_clock::now());
  const std::string text = gap.text() + " (" + clock_text(gap.began) + " bis " + clock_text(gap.ended) + ")";
  nv4817_trace_note(text.c_str());
  std::fprintf(stderr, "%s\n", local_terminal_text(QString::fromUtf8(text.c_str())).c_str());
}

int cmd_measure(Session& session, const std::vector<std::string>& args) {
  MeasureArgs a;
  if (!parse_measure(args, a)) {
    std::fprintf(stderr, "measure [--count N | --seconds S] [--store FILE --format FORMATFILE --comment TEXT] [--reconnect]\n");
    return 2;
  }
  int h = session.handle;
  tessaro = h;   // the logger count is read on the program's session
  if (const int status = read_measure_settings(h); status != 0) {
    std::fprintf(stderr, "cannot read the measurement settings: ");
    return report(status);
  }
  // A meter that comes back after a loss gets these settings where it lost them.
  if (const int status = a.reconnect ? read_restorable_settings(h) : 0; status != 0) {
    std::fprintf(stderr, "cannot read the measurement settings: ");
    return report(status);
  }
  if (!a.store.empty()) {
    set_program_folder_beside_tool();
    const std::string comment = file_comment(a.comment);
    QString error;
    const QString target = QString::fromLocal8Bit(a.store.c_str());
    const int opened = is_workbook_export(a.format.c_str(), target)
                           ? open_measured_value_workbook(target, comment.c_str(), &error)
                           : open_measured_value_file(a.format.c_str(), target, comment.c_str(), &error);
    if (opened != 1) {
      std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
      return 1;
    }
  }
  catch_interrupt();
  int result = 0;
  measure_statistics stats;
  if (const int status = measure_start(h, 0); status != 0) {
    std::fprintf(stderr, "cannot start: ");
    result = report(status);
  }
  if (a.seconds > 0.0) arm_run_clock(a.seconds);
  const auto began = std::chrono::steady_clock::now();
  auto elapsed = [&began] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  long long readings = 0;
  int failed_ticks = 0, lost_status = 0;
  bool output_open = true;
  std::optional<MeasureRecovery> recovery;
  bool gap_open = false;   // back after a loss; the first reading closes the gap
  auto last_reading = std::chrono::steady_clock::now();
  auto last_wall = std::chrono::system_clock::now();
  while (result == 0 && !interrupted && !time_up) {
    const double tick_began = elapsed();
    const measure_tick tick = measure_one_tick(h, false);
    // A wait given up by Ctrl-C or the clock is no failure of the meter.
    if (tick.line_failed && io_abort::requested()) break;
    if (tick.shown && output_open) {
      std::printf("%s\n", local_terminal_text(ui::from_latin1(tick.text)).c_str());
      if (std::fflush(stdout) != 0) output_open = false;   // the reader went away: end the run
    }
    if (is_reading(tick)) stats.note(tick);   // a reading the line lost is none
    if (tick.store_failed) {
      std::fprintf(stderr, "the measured-value file cannot be written; storing stopped\n");
      result = 1;
    }
    if (tick.logger_off) std::fprintf(stderr, "Datenlogger hat sich abgeschaltet\n");
    if (is_reading(tick)) {
      ++readings;
      last_reading = std::chrono::steady_clock::now();
      last_wall = std::chrono::system_clock::now();
      if (gap_open) report_gap(*recovery);
      gap_open = false;
    }
    failed_ticks = tick.line_failed ? failed_ticks + 1 : 0;
    if (tick.line_failed) lost_status = tick.status ? tick.status : last_status;
    if (failed_ticks >= LOST_METER_TICKS && a.reconnect) {
      if (!recover_meter(session, recovery, last_reading, last_wall)) {
        std::fprintf(stderr, "the meter did not come back; the run has ended\n");
        result = 1;
        break;
      }
      h = session.handle;
      failed_ticks = 0;
      gap_open = true;
      continue;
    }
    if (failed_ticks >= LOST_METER_TICKS) result = 1;
    if (!output_open || tick.stop || (a.count > 0 && readings >= a.count) ||
        (a.seconds > 0.0 && elapsed() >= a.seconds))
      break;
    Delay(std::max(0.0, MEAS_TIMER_INTERVAL - (elapsed() - tick_began)));
  }

  const bool after_abort = begin_stop();
  if (h <= 0) {
    // Ended while the meter was away: there is nothing to stop.
    if (measure_store_mode == 1) {
      QString error;
      if (finish_measured_value_file(&error) != 1) std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    }
    measure_store_mode = 0;
    tessaro = 0;
    return 1;
  }
  const int stop_status = send_stop(h, after_abort);
  if (stop_status != 0 && line_failed) {
    // A meter that does not take the stop will not answer the questions after it.
    say_meter_lost(stop_status);
    result = 1;
  } else if (failed_ticks > 0) {
    // The run ended on readings the line did not bring.
    say_meter_lost(lost_status);
    result = 1;
  } else {
    int line_status = 0;
    switch (wait_until_idle(h, IDLE_POLL_LIMIT, &line_status)) {
      case IdleWait::Idle:
        print_results(measure_collect_results(h), stats);
        break;
      case IdleWait::NoAnswer:
        std::fprintf(stderr, "the meter stopped answering at the stop: ");
        report(line_status);
        result = 1;
        break;
      case IdleWait::StillMeasuring:
        std::fprintf(stderr, "the meter does not end its measurement\n");
        result = 1;
        break;
    }
  }
  if (measure_store_mode == 1) {
    QString error;
    if (finish_measured_value_file(&error) != 1) {
      std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
      result = 1;
    }
  }
  measure_store_mode = 0;
  tessaro = 0;
  return result;
}

int cmd_serve(Session& session, const std::vector<std::string>& args) {
  return serve_scpi(session.handle, args);
}

void list_operations() {
  for (const nv4817_operation& op : nv4817_operations()) {
    std::printf("%s", op.name);
    for (const nv4817_param& param : op.params) {
      const bool output = param.kind == nv4817_kind::int_out ||
                          param.kind == nv4817_kind::real_out ||
                          param.kind == nv4817_kind::text_out;
      std::printf(output ? " [%s]" : " %s", param.name);
    }
    std::printf("\n");
  }
}

const Command kCommands[] = {
    {"scpi", "scpi TEXT        send a command, or a query (ending in ?) and print its answer", cmd_scpi},
    {"idn", "idn              print the identification read when connecting", cmd_idn},
    {"driver", "driver NAME ARGS call a driver operation with its inputs; prints status= and outputs", cmd_driver},
    {"state", "state read FILE.cfg               read the whole device state into a configuration file\n"
              "  state write FILE.cfg [--with-logger] write a configuration file to the meter (--with-logger:\n"
              "                                   the logger blocks and memory labels too; clears the logger)",
     cmd_state, true},
    {"backup", "backup FILE.bak                  back up the settings memories 0 to 31 (ends with memory 0)",
     cmd_backup, true},
    {"restore", "restore FILE.bak [--with-logger] write a backup into memories 0 to 31 (ends with memory 0)",
     cmd_restore, true},
    {"logger", "logger blocks                    list the 32 logger blocks: number, name, size, count\n"
               "  logger read BLOCK [--from N --to M] [--values-only] [--statistics]\n"
               "      [--export FILE --format FORMATFILE] [--comment TEXT]\n"
               "                                   read stored values (the whole block unless a range is given)\n"
               "                                   and list them, or export them in a format of \"format.for\"",
     cmd_logger, true},
    {"measure", "measure [--count N | --seconds S] [--store FILE --format FORMATFILE --comment TEXT] [--reconnect]\n"
                "                                   measure as the program's panel does: one display text per\n"
                "                                   line; results and statistics of the run on stderr;\n"
                "                                   --reconnect: a lost meter is tried again (1, 2, 4 ... 30 s)\n"
                "                                   and the run goes on, the gap reported on stderr",
     cmd_measure, true},
    {"serve", "serve [--listen ADDR] [--port N] [--allow LIST] [--allow-calibration] [--idle-timeout S]\n"
              "                                   a SCPI socket server (port 5025, the loopback only by default)\n"
              "                                   on this session until Ctrl-C; LIST: addresses and subnets that\n"
              "                                   may connect when ADDR is not the loopback",
     cmd_serve},
};

void usage(FILE* to) {
  std::fprintf(to,
               "Usage: tessaro-cli --device PATH [--baud N] [--timeout S] COMMAND ...\n"
               "  or:  tessaro-cli --gpib-sim SOCKET [--address N] [--timeout S] COMMAND ...\n"
               "  or:  tessaro-cli --gpib-board N [--address N] [--timeout S] COMMAND ...   (linux-gpib)\n"
               "  or:  tessaro-cli --gpib-prologix DEVICE [--address N] [--timeout S] COMMAND ...\n"
               "  or:  tessaro-cli --gpib-prologix-tcp HOST[:PORT] [--address N] [--timeout S] COMMAND ...\n"
               "  or:  tessaro-cli --list   (driver operations; [outputs] in brackets)\n"
               "options: --port N (port number the device is mapped to, default 1), --reset,\n"
               "         --trace FILE (every message to and from the meter, one line each; - = stderr)\n"
               "commands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.usage);
}

bool over_gpib(const Options& o) {
  return !o.gpib_socket.empty() || !o.prologix_usb.empty() || !o.prologix_tcp.empty() ||
         o.gpib_board >= 0;
}

std::shared_ptr<gpib::Backend> gpib_backend;

// nullptr when the backend cannot be had at all (`problem` says why).
std::shared_ptr<gpib::Backend> gpib_backend_for(const Options& o, std::string& problem) {
  if (!o.gpib_socket.empty()) return std::make_shared<gpib::SimLinkGpibBackend>(o.gpib_socket);
  if (o.gpib_board >= 0) return gpib::LinuxGpibBackend::load(o.gpib_board, problem);
  if (!o.prologix_usb.empty()) return gpib::PrologixBackend::usb(o.prologix_usb);
  return gpib::PrologixBackend::tcp_at(o.prologix_tcp);
}

int open_session(const Options& o, Session& session) {
  const int reset = o.reset ? 1 : 0;
  if (over_gpib(o)) {
    gpib::set_backend(gpib_backend);
    return nv4817_init_gpib(o.address, gpib::timeout_code(o.timeout), reset, session.identification,
                            &session.handle);
  }
  rs232::set_port_path(o.port, o.device);
  return nv4817_init_serial(o.port, o.baud, o.timeout, session.identification, reset,
                            &session.handle);
}

// The protocol trace into a file or standard error for the whole run. A
// trace that cannot be written (a full disk, a closed pipe) is said once,
// and the tool then ends with a failure.
class TraceFile {
 public:
  bool open(const std::string& path) {
    if (path.empty()) return true;
    path_ = path;
    file_ = path == "-" ? stderr : std::fopen(path.c_str(), "w");
    if (!file_) return false;
    nv4817_set_trace([this](const char* line) { write(line); });
    return true;
  }
  bool failed() const { return failed_; }
  ~TraceFile() {
    if (!file_) return;
    nv4817_set_trace({});
    if (file_ != stderr) std::fclose(file_);
  }

 private:
  void write(const char* line) {
    if (failed_) return;
    if (std::fprintf(file_, "%s\n", line) >= 0 && std::fflush(file_) == 0) return;
    failed_ = true;
    std::fprintf(stderr, "cannot write the trace to %s: %s\n", path_.c_str(), std::strerror(errno));
  }

  FILE* file_ = nullptr;
  std::string path_;
  bool failed_ = false;
};

}  // namespace

int tessaro_cli_main(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (opt == "--help") {
      usage(stdout);
      return 0;
    } else if (opt == "--list") {
      list_operations();
      return 0;
    } else if (opt == "--reset") {
      o.reset = true;
      continue;
    } else if (!value) {
      ok = false;
    } else if (opt == "--device") {
      o.device = value;
    } else if (opt == "--gpib-sim") {
      o.gpib_socket = value;
    } else if (opt == "--gpib-board") {
      ok = parse_int(value, o.gpib_board) && o.gpib_board >= 0;
    } else if (opt == "--gpib-prologix") {
      o.prologix_usb = value;
    } else if (opt == "--gpib-prologix-tcp") {
      o.prologix_tcp = value;
    } else if (opt == "--baud") {
      ok = parse_int(value, o.baud);
    } else if (opt == "--port") {
      ok = parse_int(value, o.port);
    } else if (opt == "--address") {
      ok = parse_int(value, o.address);
    } else if (opt == "--timeout") {
      ok = parse_double(value, o.timeout);
    } else if (opt == "--trace") {
      o.trace = value;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bad option %s\n", opt.c_str());
      usage(stderr);
      return 2;
    }
    ++i;
  }
  if (i >= argc || (o.device.empty() && !over_gpib(o))) {
    usage(stderr);
    return 2;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (argv[i] == std::string(c.name)) command = &c;
  if (!command) {
    std::fprintf(stderr, "unknown command %s\n", argv[i]);
    usage(stderr);
    return 2;
  }
  const std::vector<std::string> args(argv + i + 1, argv + argc);

  // QSerialPort is happiest with an application object present. The
  // program's code sets a busy cursor, which takes a GUI application; it
  // never needs a display.
  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<QTemporaryDir> runtime_dir;
  if (command->popups) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A root shell often has no runtime folder; Qt would warn about it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      runtime_dir = std::make_unique<QTemporaryDir>();   // mode 0700
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir->path()));
    }
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  std::setlocale(LC_NUMERIC, "C");  // Qt adopts the user's locale; numbers stay C
  set_program_names();              // the operator's export formats are the program's

  TraceFile trace;
  if (!trace.open(o.trace)) {
    std::fprintf(stderr, "cannot write the trace to %s\n", o.trace.c_str());
    return 2;
  }
  // The backend goes before the end of main: a library it loaded takes its
  // own statics down at exit before ours.
  struct ReleaseGpib {
    ~ReleaseGpib() {
      gpib::set_backend(nullptr);
      gpib_backend.reset();
    }
  } release_gpib;
  std::string problem;
  if (over_gpib(o) && !(gpib_backend = gpib_backend_for(o, problem))) {
    std::fprintf(stderr, "cannot connect: %s\n", QString::fromStdString(problem).toLocal8Bit().constData());
    return 1;
  }
  Session session;
  const int status = open_session(o, session);
  session.reopen = [o](char* identification, int* handle) {
    Options again = o;
    again.reset = false;   // a meter that comes back keeps what it still holds
    Session line;
    const int opened = open_session(again, line);
    std::memcpy(identification, line.identification, sizeof line.identification);
    *handle = line.handle;
    return opened;
  };
  if (status != 0) {
    std::fprintf(stderr, "cannot connect: ");
    const int code = report(status);
    // The serial layer knows why its port would not open; say it with the fix.
    if (!over_gpib(o)) {
      const QString advice = serial_open_advice();
      if (!advice.isEmpty()) std::fprintf(stderr, "%s\n", advice.toLocal8Bit().constData());
    } else if (!gpib_backend->problem().empty()) {
      std::fprintf(stderr, "%s\n", QString::fromStdString(gpib_backend->problem()).toLocal8Bit().constData());
    }
    return code;
  }
  line_baud = over_gpib(o) ? 0 : o.baud;
  const int result = command->run(session, args);
  nv4817_close(session.handle);
  return result == 0 && trace.failed() ? 1 : result;
}
