// The tool's commands. Each reads its own arguments with a parser of its
// own (CLI11), before the meter is connected, so that `COMMAND --help`
// needs no meter; a misuse is said after connecting, as the tool always
// did. One file per group of commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NV4817.h"
#include "Reconnect.h"

namespace CLI {
class App;
}

namespace cli {

// The session opened with the connection options, and the identification
// read when connecting.
struct Session {
  int handle = 0;
  char identification[NV4817_ANSWER_SIZE] = {};
  LineOpener reopen;   // the same line opened anew (without a reset)
};

// What a command does once its parser has read the arguments.
struct Invocation {
  // The arguments fit together (beyond what the parser checks itself).
  std::function<bool()> fits = [] { return true; };
  // Says how the command is used (`args`: as given); the exit status of a
  // misuse.
  std::function<int(const std::vector<std::string>& args)> misuse;
  // The command on the open session; the tool's exit status.
  std::function<int(Session&)> run;
};

struct Command {
  const char* name;
  const char* usage;   // its lines in the tool's usage text
  // Declares the command's arguments on `parser` (named and described by
  // describe_command()).
  Invocation (*define)(CLI::App& parser);
  bool popups = false;   // runs the program's code, which shows popups and a busy cursor
};

// The help of a command (or of one of its subcommands): `usage` after the
// tool's name, then `description`. Only "--help" asks for it, so a short
// word such as "-h" stays an argument; a repeated option counts with its
// last value, as it always did.
void describe_command(CLI::App& parser, const std::string& usage, const std::string& description);

// scpi.cpp: messages and driver operations.
Invocation define_scpi(CLI::App& parser);
Invocation define_idn(CLI::App& parser);
Invocation define_driver(CLI::App& parser);
// --list: every driver operation with its parameters, [outputs] in brackets.
void list_operations();

// state.cpp: the program's whole-state work.
Invocation define_state(CLI::App& parser);
Invocation define_backup(CLI::App& parser);
Invocation define_restore(CLI::App& parser);

// logger.cpp: the data logger's blocks and readout.
Invocation define_logger(CLI::App& parser);

// measure.cpp: measuring as the program's panel does.
Invocation define_measure(CLI::App& parser);

// serve.cpp: the program's SCPI server without a window.
Invocation define_serve(CLI::App& parser);

}  // namespace cli
