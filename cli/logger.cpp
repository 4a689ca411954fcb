// logger: the data logger's blocks, and a block read out as the readout
// dialog reads it, listed or exported.
#include <QString>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "EXPORT.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Tes-4817.h"
#include "Transfer.h"
#include "Upload.h"
#include "commands.h"
#include "headless.h"
#include "records.h"
#include "terminal.h"

namespace cli {

namespace {

// Prints one tab-separated line per block: number, name, size and value count. The first failing
// driver call stops the list and reports that call's status, so the lines already printed remain.
// Delay paces the meter between blocks.
int logger_blocks(Session& session) {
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

// from and to are numbers of stored values, counted from 1.
struct LoggerReadArgs {
  int block = -1;
  int from = 0, to = 0;   // 0: the whole block
  bool values_only = false, statistics = false;
  std::string export_file, format_file, comment;
  // As given, read as numbers by read_numbers().
  std::string block_text, from_text, to_text;
};

// The block and the range as numbers, and the options that go together.
bool read_numbers(LoggerReadArgs& a) {
  // The block must lie between 0 and LOGGER_BLOCKS − 1.
  if (!parse_int(a.block_text.c_str(), a.block) || a.block < 0 || a.block >= state::LOGGER_BLOCKS) return false;
  if (!a.from_text.empty() && !parse_int(a.from_text.c_str(), a.from)) return false;
  if (!a.to_text.empty() && !parse_int(a.to_text.c_str(), a.to)) return false;
  const bool range = a.from != 0 || a.to != 0;
  // For example, "--from 5" alone leaves to at 0 and is refused; "--from 0 --to 0" counts as no
  // range, meaning the whole block.
  if (range && (a.from == 0 || a.to == 0)) return false;   // both or neither
  // A workbook ("FILE.xlsx") needs no format file.
  if (!a.export_file.empty() && a.format_file.empty())
    return is_workbook_export(nullptr, QString::fromLocal8Bit(a.export_file.c_str()));
  // Apart from a workbook target, --export and --format must be given together or not at all.
  return a.export_file.empty() == a.format_file.empty();
}

// Fills the shared datalog and upload records, which read_logger_values and the exports read. It
// then reads the values and either exports or lists them, so those records must be filled before
// the read.
int logger_read(Session& session, const LoggerReadArgs& a) {
  // The identity decides the date layout, as at the program's start.
  split_identification(session.identification);
  check_new_version();
  state::datalog_record& d = state::datalog;
  d.active_block = a.block;
  nv4817_get_datalogger_name(session.handle, a.block, d.block_name[a.block]);
  // The name call's status goes unchecked; the count's status is the first one checked.
  int status = nv4817_datalogger_read_num_counts(session.handle, a.block, &d.active_count);
  if (status != 0) return report(status);
  if (d.active_count == 0) {
    std::fprintf(stderr, "block %d holds no values\n", a.block);
    return 1;
  }
  state::upload_record& u = state::upload;
  // With no range the whole block is read: for a count of 250 that is values 1 to 250. "--from 10
  // --to 20" reads values 10 to 20.
  u.whole_block = a.from == 0 ? 1 : 0;
  u.from = a.from == 0 ? 1 : a.from;
  u.to = a.from == 0 ? d.active_count : a.to;
  u.values_only = a.values_only ? 1 : 0;
  u.with_statistics = a.statistics ? 1 : 0;
  // For example, "--from 20 --to 10" prints the program's German message and exits with 2.
  if (u.to < u.from) {
    std::fprintf(stderr, "%s\n", QString::fromUtf8("Auswahl nicht zulässig \n'von' muss keiner sein als 'bis'")
                                     .toLocal8Bit()
                                     .constData());
    return 2;
  }
  // The range is checked against the count just read: with 100 values, "--to 150" is refused with
  // exit 2.
  if (u.from < 1 || u.to > d.active_count) {
    std::fprintf(stderr, "block %d holds values 1 to %d\n", a.block, d.active_count);
    return 2;
  }

  const int count = u.to - u.from + 1;
  // Ctrl-C handling starts only now, after every check and just before the readout.
  stop_transfers_on_interrupt();
  const auto began = std::chrono::steady_clock::now();
  const readout_outcome outcome = read_logger_values(session.handle, [&](int v) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // v − from is the number of values done. The minimum keeps the count at most `count`, e.g.
    // 100/100 when v reaches 101 for values 1 to 100.
    std::fprintf(stderr, "\rDatenlogger Block %d: %d/%d  %s\033[K", a.block, std::min(v - u.from, count), count,
                 readout_left_text(v, u.from, u.to, u.values_only, elapsed).toLocal8Bit().constData());
    std::fflush(stderr);
  });
  // Ends the progress line, which was drawn with carriage returns.
  std::fputc('\n', stderr);
  // Result codes handled here: −1 no memory, −2 the line failed (stopped_at gives the value), −4
  // stopped, −3 a failure described by readout_failure_text.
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
    std::fprintf(stderr, "%s\n", popup_terminal_text(QString::fromStdString(readout_failure_text(outcome, u.from, u.to))).c_str());
    // Without --export, a stopped readout falls through and lists the partial values, then exits
    // with 130.
    if (!a.export_file.empty()) {
      std::fprintf(stderr, "nothing exported\n");
      return 130;
    }
  }
  if (outcome.result == -3) {
    std::fprintf(stderr, "%s\n", popup_terminal_text(QString::fromStdString(readout_failure_text(outcome, u.from, u.to))).c_str());
    return 1;
  }
  if (!a.export_file.empty()) {
    // The export formats are looked for beside the program.
    set_program_folder_beside_tool();
    QString error;
    const std::string comment = file_comment(a.comment);
    const QString target = QString::fromLocal8Bit(a.export_file.c_str());
    // The workbook export takes the comment as given; the format-file export takes it after
    // file_comment.
    const int written = is_workbook_export(a.format_file.c_str(), target)
                            ? export_datalogger_workbook(target, QString::fromLocal8Bit(a.comment.c_str()), &error)
                            : export_datalogger_file(a.format_file.c_str(), target, comment.c_str(), &error);
    // Any result other than 1 counts as a failed export.
    if (written != 1) {
      std::fprintf(stderr, "export failed: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    std::printf("exported to %s\n", a.export_file.c_str());
    return 0;
  }
  // Statistic rows are printed as three space-separated fields; other rows are tab-separated, and
  // their first field is not passed through terminal_text.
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
  // 130 marks a readout stopped by Ctrl-C, the same status as a third signal in cli_stop.
  return outcome.result == -4 ? 130 : 0;
}

}  // namespace

Invocation define_logger(CLI::App& parser) {
  describe_command(parser, "logger blocks | logger read BLOCK ...", "the data logger's blocks and stored values");
  CLI::App* blocks = parser.add_subcommand("blocks");
  describe_command(*blocks, "logger blocks", "list the 32 logger blocks: number, name, size, count");
  CLI::App* read = parser.add_subcommand("read");
  describe_command(*read,
                   "logger read BLOCK [--from N --to M] [--values-only] [--statistics]\n"
                   "      [--export FILE --format FORMATFILE] [--comment TEXT]",
                   "read stored values (the whole block unless a range is given) and list them,\n"
                   "or export them in a format of \"format.for\"");
  // The arguments live in a shared_ptr, so the lambdas below keep them after define_logger
  // returns; CLI11 fills them during the parse.
  auto a = std::make_shared<LoggerReadArgs>();
  read->add_option("BLOCK", a->block_text, "the block, 0 to 31")->required()->type_name("");
  read->add_option("--from", a->from_text, "the first value of the range (from 1)")->type_name("N");
  read->add_option("--to", a->to_text, "the last value of the range")->type_name("M");
  read->add_flag("--values-only", a->values_only, "the values without date and time");
  read->add_flag("--statistics", a->statistics, "the statistics lines first");
  read->add_option("--export", a->export_file, "an export file instead of the list (.xlsx: a workbook)")
      ->type_name("FILE");
  read->add_option("--format", a->format_file, "its format file in \"format.for\", or xlsx")
      ->type_name("FORMATFILE");
  read->add_option("--comment", a->comment, "the export file's comment")->type_name("TEXT");
  // The parser accepts no subcommand at all, but then neither one is parsed, so fits fails and the
  // misuse text is printed.
  parser.require_subcommand(0, 1);
  Invocation invocation;
  // Numeric and pairing errors found by read_numbers come out as a misuse with exit 2, before any
  // meter is contacted.
  invocation.fits = [blocks, read, a] { return blocks->parsed() || (read->parsed() && read_numbers(*a)); };
  invocation.misuse = [](const std::vector<std::string>&) {
    std::fprintf(stderr, "logger blocks | logger read BLOCK [--from N --to M] [--values-only] [--statistics]\n"
                         "  [--export FILE --format FORMATFILE] [--comment TEXT]\n");
    return 2;
  };
  invocation.run = [blocks, a](Session& session) {
    if (blocks->parsed()) return logger_blocks(session);
    // `{}` gives empty file answers and answers "Nein" to the logger question.
    answer_popups_from({});
    return logger_read(session, *a);
  };
  return invocation;
}

}  // namespace cli
