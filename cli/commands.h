// The tool's commands: each takes the open session and its own arguments
// and returns the tool's exit status. One file per group of commands.
#pragma once

#include <string>
#include <vector>

#include "NV4817.h"

namespace cli {

// The session opened with the connection options, and the identification
// read when connecting.
struct Session {
  int handle = 0;
  char identification[NV4817_ANSWER_SIZE] = {};
};

using Handler = int (*)(Session&, const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;
  Handler run;
  bool popups = false;   // runs the program's code, which shows popups and a busy cursor
};

// scpi.cpp: messages and driver operations.
int cmd_scpi(Session& session, const std::vector<std::string>& args);
int cmd_idn(Session& session, const std::vector<std::string>& args);
int cmd_driver(Session& session, const std::vector<std::string>& args);
// --list: every driver operation with its parameters, [outputs] in brackets.
void list_operations();

// state.cpp: the program's whole-state work.
int cmd_state(Session& session, const std::vector<std::string>& args);
int cmd_backup(Session& session, const std::vector<std::string>& args);
int cmd_restore(Session& session, const std::vector<std::string>& args);

// logger.cpp: the data logger's blocks and readout.
int cmd_logger(Session& session, const std::vector<std::string>& args);

// measure.cpp: measuring as the program's panel does.
int cmd_measure(Session& session, const std::vector<std::string>& args);

// serve.cpp: the program's SCPI server without a window.
int cmd_serve(Session& session, const std::vector<std::string>& args);

}  // namespace cli
