// tessaro-cli serve: the program's SCPI server without a window, on the
// tool's session, until Ctrl-C, SIGTERM or SIGHUP.
#pragma once

#include <string>
#include <vector>

// args: [--listen ADDR] [--port N] [--allow LIST] [--allow-calibration]
// [--idle-timeout S]. Returns the tool's exit status.
int serve_scpi(int session, const std::vector<std::string>& args);
