// tessaro-cli: the meter's driver from the command line.
//
//   tessaro-cli --device PATH [--baud N] [--timeout S] COMMAND ...
//   tessaro-cli --gpib-sim SOCKET [--address N] [--timeout S] COMMAND ...
//
// Commands are looked up in a table, so new ones are one entry each.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NV4817.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"
#include "serial_layer.h"

namespace {

struct Options {
  std::string device;       // RS-232 device path (typed, no port table needed)
  int port = 1;             // port number the device is mapped to
  int baud = 38400;
  double timeout = 10.0;    // seconds
  std::string gpib_socket;  // the simulator's GPIB link
  int address = 8;
  bool reset = false;
};

struct Session {
  int handle = 0;
  char identification[NV4817_ANSWER_SIZE] = {};
};

using Handler = int (*)(Session&, const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;
  Handler run;
};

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
  if (!text.empty() && text.back() == '?') {
    char answer[NV4817_ANSWER_SIZE] = {};
    const int status = nv4817_receive_scpi(session.handle, text.c_str(), answer);
    if (status == 0) std::printf("%s\n", answer);
    return report(status);
  }
  return report(nv4817_send_scpi(session.handle, text.c_str()));
}

int cmd_idn(Session& session, const std::vector<std::string>&) {
  std::printf("%s\n", session.identification);
  return 0;
}

const Command kCommands[] = {
    {"scpi", "scpi TEXT        send a command, or a query (ending in ?) and print its answer", cmd_scpi},
    {"idn", "idn              print the identification read when connecting", cmd_idn},
};

void usage(FILE* to) {
  std::fprintf(to,
               "usage: tessaro-cli --device PATH [--baud N] [--timeout S] COMMAND ...\n"
               "       tessaro-cli --gpib-sim SOCKET [--address N] [--timeout S] COMMAND ...\n"
               "options: --port N (port number the device is mapped to, default 1), --reset\n"
               "commands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.usage);
}

// Smallest GPIB time-out code that waits at least `seconds`.
int gpib_timeout_code(double seconds) {
  for (int code = 1; code <= 17; ++code)
    if (gpib::timeout_seconds(code) >= seconds) return code;
  return 17;
}

int open_session(const Options& o, Session& session) {
  const int reset = o.reset ? 1 : 0;
  if (!o.gpib_socket.empty()) {
    gpib::set_backend(std::make_shared<gpib::SimLinkGpibBackend>(o.gpib_socket));
    return nv4817_init_gpib(o.address, gpib_timeout_code(o.timeout), reset, session.identification,
                            &session.handle);
  }
  rs232::set_port_path(o.port, o.device);
  return nv4817_init_serial(o.port, o.baud, o.timeout, session.identification, reset,
                            &session.handle);
}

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // QSerialPort is happiest with one present
  Options o;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (opt == "--help") {
      usage(stdout);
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
    } else if (opt == "--baud") {
      ok = parse_int(value, o.baud);
    } else if (opt == "--port") {
      ok = parse_int(value, o.port);
    } else if (opt == "--address") {
      ok = parse_int(value, o.address);
    } else if (opt == "--timeout") {
      ok = parse_double(value, o.timeout);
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
  if (i >= argc || (o.device.empty() && o.gpib_socket.empty())) {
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

  Session session;
  const int status = open_session(o, session);
  if (status != 0) {
    std::fprintf(stderr, "cannot connect: ");
    return report(status);
  }
  const int result = command->run(session, args);
  nv4817_close(session.handle);
  return result;
}
