// The connection options and the session they open: RS-232 by device
// path, or GPIB through the simulator's link, a linux-gpib board or a
// Prologix-compatible adapter; and the protocol trace of the run.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NV4817.h"
#include "commands.h"
#include "gpib_layer.h"

namespace cli {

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

// What the command line asks before its command.
enum class Start { Command, Usage, List, BadOption };
struct CommandLine {
  Options options;
  Start start = Start::Command;
  std::string bad_option;             // Start::BadOption: the option as given
  std::vector<std::string> command;   // COMMAND ARGS...: everything after the options
};

// Reads the connection options in order, as the tool always did: the first
// that is unknown, lacks its value or has a bad one ends the reading, and so
// do --help and --list; the first word that is no option starts the command.
CommandLine read_command_line(int argc, char** argv);

bool over_gpib(const Options& o);

// The GPIB backend of the run; released before the end of main.
extern std::shared_ptr<gpib::Backend> gpib_backend;

// nullptr when the backend cannot be had at all (`problem` says why).
std::shared_ptr<gpib::Backend> gpib_backend_for(const Options& o, std::string& problem);

// The driver's status.
int open_session(const Options& o, Session& session);

// The connection options as given: "--device /dev/ttyUSB0 --baud 38400".
std::string connection_text(const Options& o);
// What to check when the meter does not answer on that connection, naming
// the options that choose it.
std::string connection_hint(const Options& o);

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

}  // namespace cli
