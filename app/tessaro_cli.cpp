// tessaro-cli: the meter's driver from the command line.
//
//   tessaro-cli --device PATH [--baud N] [--timeout S] COMMAND ...
//   tessaro-cli --gpib-sim SOCKET [--address N] [--timeout S] COMMAND ...
//
// Commands are looked up in a table, so new ones are one entry each.
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NV4817.h"
#include "NV4817_registry.h"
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
    if (param.kind == nv4817_kind::text_out) std::printf("%s=%s\n", param.name, values[p].text);
  }
  return report(status);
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
};

void usage(FILE* to) {
  std::fprintf(to,
               "usage: tessaro-cli --device PATH [--baud N] [--timeout S] COMMAND ...\n"
               "       tessaro-cli --gpib-sim SOCKET [--address N] [--timeout S] COMMAND ...\n"
               "       tessaro-cli --list   (driver operations; [outputs] in brackets)\n"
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // QSerialPort is happiest with one present
  std::setlocale(LC_NUMERIC, "C");    // Qt adopts the user's locale; numbers stay C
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
