// tessaro-cli: the meter's driver from the command line, and the program's
// whole-state work without a window (configuration files, backups).
//
//   tessaro-cli --device PATH [--baud N] [--timeout S] COMMAND ...
//   tessaro-cli --gpib-sim SOCKET [--address N] [--timeout S] COMMAND ...
//   tessaro-cli --gpib-board N | --gpib-prologix DEVICE | --gpib-prologix-tcp HOST[:PORT] ...
//
// Commands are looked up in a table, so new ones are one entry each; each
// group of commands has a file of its own beside this one. The arguments are
// read with CLI11 (header-only, from Debian): it gives each command its own
// parser and --help, subcommands (state read, logger blocks), and options
// checked the moment they are read, so the first bad one is still the one
// the tool names. Qt's QCommandLineParser has neither subcommands nor a
// help per command.
#include "tessaro_cli.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Connection.h"
#include "ConnectAdvice.h"
#include "DataFolders.h"
#include "SerialAdvice.h"
#include "commands.h"
#include "connection.h"
#include "headless.h"
#include "terminal.h"

namespace cli {
namespace {

const Command kCommands[] = {
    {"scpi", "scpi TEXT        send a command, or a query (ending in ?) and print its answer", define_scpi},
    {"idn", "idn              print the identification read when connecting", define_idn},
    {"driver", "driver NAME ARGS call a driver operation with its inputs; prints status= and outputs", define_driver},
    {"state", "state read FILE.cfg               read the whole device state into a configuration file\n"
              "  state write FILE.cfg [--with-logger] write a configuration file to the meter (--with-logger:\n"
              "                                   the logger blocks and memory labels too; clears the logger)",
     define_state, true},
    {"backup", "backup FILE.bak                  back up the settings memories 0 to 31 (ends with memory 0)",
     define_backup, true},
    {"restore", "restore FILE.bak [--with-logger] write a backup into memories 0 to 31 (ends with memory 0)",
     define_restore, true},
    {"logger", "logger blocks                    list the 32 logger blocks: number, name, size, count\n"
               "  logger read BLOCK [--from N --to M] [--values-only] [--statistics]\n"
               "      [--export FILE --format FORMATFILE] [--comment TEXT]\n"
               "                                   read stored values (the whole block unless a range is given)\n"
               "                                   and list them, or export them in a format of \"format.for\"",
     define_logger, true},
    {"measure", "measure [--count N | --seconds S] [--store FILE --format FORMATFILE --comment TEXT] [--reconnect]\n"
                "                                   measure as the program's panel does: one display text per\n"
                "                                   line; results and statistics of the run on stderr;\n"
                "                                   --reconnect: a lost meter is tried again (1, 2, 4 ... 30 s)\n"
                "                                   and the run goes on, the gap reported on stderr",
     define_measure, true},
    {"serve", "serve [--listen ADDR] [--port N] [--allow LIST] [--allow-calibration] [--idle-timeout S]\n"
              "                                   a SCPI socket server (port 5025, the loopback only by default)\n"
              "                                   on this session until Ctrl-C; LIST: addresses and subnets that\n"
              "                                   may connect when ADDR is not the loopback",
     define_serve},
};

// A command's help: its own usage line after the connection options.
class CommandFormatter : public CLI::Formatter {
 public:
  explicit CommandFormatter(std::string usage) : usage_(std::move(usage)) {}
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: tessaro-cli CONNECTION " + usage_ + "\n" +
           "  (CONNECTION: --device PATH [--baud N] ... or a GPIB option; see tessaro-cli --help)\n";
  }

 private:
  std::string usage_;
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

}  // namespace

void describe_command(CLI::App& parser, const std::string& usage, const std::string& description) {
  parser.description(description);
  parser.formatter(std::make_shared<CommandFormatter>(usage));
  parser.set_help_flag("--help", "this text");
  parser.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace cli

using namespace cli;

int tessaro_cli_main(int argc, char** argv) {
  const CommandLine line = read_command_line(argc, argv);
  switch (line.start) {
    case Start::Usage:
      usage(stdout);
      return 0;
    case Start::List:
      list_operations();
      return 0;
    case Start::BadOption:
      std::fprintf(stderr, "bad option %s\n", line.bad_option.c_str());
      usage(stderr);
      return 2;
    case Start::Command:
      break;
  }
  const Options& o = line.options;
  if (line.command.empty()) {
    usage(stderr);
    return 2;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (line.command[0] == c.name) command = &c;
  const std::vector<std::string> args(line.command.begin() + 1, line.command.end());

  // The command's arguments are read now, so that its --help needs no
  // meter; a misuse is said once the meter is connected, as it always was.
  CLI::App parser;
  Invocation invocation;
  bool misused = false;
  if (command) {
    invocation = command->define(parser);
    try {
      parser.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::CallForHelp&) {
      std::fputs(parser.help().c_str(), stdout);
      return 0;
    } catch (const CLI::ParseError&) {
      misused = true;
    }
    misused = misused || !invocation.fits();
  }
  if (o.device.empty() && !over_gpib(o)) {
    usage(stderr);
    return 2;
  }
  if (!command) {
    std::fprintf(stderr, "unknown command %s\n", line.command[0].c_str());
    usage(stderr);
    return 2;
  }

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
  // The program's messages name the window's interface menu; here the options are the way.
  set_connect_advice({QString::fromUtf8("Bitte geben Sie die Verbindung mit --device und --baud (RS-232) oder "
                                        "--gpib-sim, --gpib-board, --gpib-prologix oder --gpib-prologix-tcp "
                                        "mit --address (GPIB) an."),
                      QString::fromUtf8("Bitte prüfen Sie Gerät und Kabel und rufen Sie den Befehl erneut auf "
                                        "(Verbindung: %1).")
                          .arg(QString::fromStdString(connection_text(o)))});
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
    // The serial layer knows why its port would not open, the GPIB backend
    // why it failed; said with the fix. Otherwise the meter did not answer.
    const QString why = over_gpib(o) ? QString::fromStdString(gpib_backend->problem()) : serial_open_advice();
    if (!why.isEmpty()) {
      std::fprintf(stderr, "cannot connect: %s\n", popup_terminal_text(why).c_str());
    } else {
      std::fprintf(stderr, "cannot connect: %s\n%s\n", status_words(status).c_str(), connection_hint(o).c_str());
    }
    return 1;
  }
  note_session_identification(session.identification);
  line_baud = over_gpib(o) ? 0 : o.baud;
  int result = 2;   // a misuse, said by the command when it says more
  if (!misused) result = invocation.run(session);
  else if (invocation.misuse) result = invocation.misuse(args);
  nv4817_close(session.handle);
  return result == 0 && trace.failed() ? 1 : result;
}

