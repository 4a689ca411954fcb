// tessaro-sim: the simulated Tessaro 4817 as a program. Prints "ready" once
// its servers listen (after the Ethernet adapter's port, when it has one); SIGINT/SIGTERM end it, SIGUSR1 prints the meter state.
#include <signal.h>
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

#include "Meter.h"
#include "Simulator.h"

namespace {

// Written to stdout for --help, and to stderr after an unknown option or when no link is given.
const char kUsage[] =
    "Usage: tessaro-sim [options]\n"
    "The simulated Tessaro 4817 four-wire resistance meter, over RS-232 (a\n"
    "pseudo-terminal), GPIB (a local socket) and Prologix-compatible adapters.\n"
    "\n"
    "Options:\n"
    "  --pty PATH           publish the RS-232 pseudo-terminal as symlink PATH\n"
    "  --gpib SOCKET        serve the GPIB link on local socket SOCKET\n"
    "  --address N          GPIB primary address (default 8)\n"
    "  --prologix-pty PATH  a Prologix-compatible GPIB-USB adapter with the meter on\n"
    "                       its bus, published as symlink PATH\n"
    "  --prologix-tcp PORT  the same as a GPIB-Ethernet adapter on 127.0.0.1:PORT\n"
    "                       (0: any free port, printed as \"prologix-tcp PORT\")\n"
    "  --baud N             baud rate for wire timing (default 38400)\n"
    "  --wire-timing        let every byte take 10/baud seconds on the line\n"
    "  --log FILE           append every received message to FILE\n"
    "  --idn \"A,B,C,D,E\"    identity: manufacturer,model,serial,firmware,extra\n"
    "  --manufacturer T, --model T, --serial T, --firmware T, --extra T\n"
    "  --interval MS        time between readings while measuring (default: by\n"
    "                       the integration time, 20 to 400)\n"
    "  --resistance OHMS    resistance of the device under test (default 100)\n"
    "  --fault KIND[:COUNT[:MS[:AFTER]]]\n"
    "                       inject nak|eot|noanswer|garbage|slow|closedline for\n"
    "                       COUNT exchanges (default 1, -1 for ever), slow by MS,\n"
    "                       starting after AFTER exchanges (default 0)\n"
    "  --exit-after N       end at once, like a meter switched off, once N\n"
    "                       messages have been received\n"
    "  --dump               print the meter state when ending (SIGUSR1: at once)\n"
    "  --help               this text\n";

// Defaults match the usage text: one exchange, no delay, starting from the first exchange.
struct FaultOption {
  tsim::Fault kind = tsim::Fault::None;
  int count = 1;
  int slow_ms = 0;
  int after = 0;
};

// Empty optionals leave the simulator's own defaults in place.
struct Options {
  tsim::SimOptions sim;
  std::optional<FaultOption> fault;
  std::optional<long> interval_ms;
  std::optional<double> resistance;
  std::optional<long> exit_after;
  bool dump = false;
};

bool parse_long(const std::string& text, long min, long max, long& value) {
  char* end = nullptr;
  // errno is cleared so an out-of-range number (ERANGE) is caught. "", "12x" and values outside
  // [min, max] fail.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max) return false;
  value = v;
  return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(separator, start);
    // Empty parts are kept: "a::b" gives {"a", "", "b"} and "" gives one empty part, so parts[0]
    // below always exists.
    parts.push_back(text.substr(start, pos == std::string::npos ? pos : pos - start));
    if (pos == std::string::npos) return parts;
    start = pos + 1;
  }
}

std::optional<FaultOption> parse_fault(const std::string& text) {
  static const struct {
    const char* name;
    tsim::Fault kind;
  } kinds[] = {{"nak", tsim::Fault::Nak},           {"eot", tsim::Fault::Eot},
               {"noanswer", tsim::Fault::NoAnswer}, {"no-answer", tsim::Fault::NoAnswer},
               {"garbage", tsim::Fault::Garbage},   {"slow", tsim::Fault::Slow},
               {"closedline", tsim::Fault::ClosedLine},
               {"closed-line", tsim::Fault::ClosedLine}};
  const std::vector<std::string> parts = split(text, ':');
  if (parts.size() > 4) return std::nullopt;
  FaultOption fault;
  for (const auto& k : kinds) {
    // Names match case-insensitively, so "NAK" and "Closed-Line" both match.
    if (strcasecmp(parts[0].c_str(), k.name) == 0) fault.kind = k.kind;
  }
  if (fault.kind == tsim::Fault::None) return std::nullopt;
  long value = 0;
  // Later fields are optional: "slow:3:250" gives Slow, count 3, slow_ms 250, after 0, and
  // "eot:-1" repeats for ever.
  if (parts.size() > 1) {
    if (!parse_long(parts[1], -1, 1000000, value)) return std::nullopt;
    fault.count = static_cast<int>(value);
  }
  if (parts.size() > 2) {
    if (!parse_long(parts[2], 0, 3600000, value)) return std::nullopt;
    fault.slow_ms = static_cast<int>(value);
  }
  if (parts.size() > 3) {
    if (!parse_long(parts[3], 0, 100000000, value)) return std::nullopt;
    fault.after = static_cast<int>(value);
  }
  return fault;
}

// Returns 0 to run, 1 after --help, 2 on a bad command line.
int parse_options(int argc, char** argv, Options& options) {
  tsim::Identity& id = options.sim.identity;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::optional<std::string> inline_value;
    // Only "--name=value" is split, at the first '='. The rest, further '=' included, is the
    // value.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Takes the inline value when there is one, otherwise consumes the next argument; returns
    // false when neither exists.
    auto value = [&](std::string& out) {
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    long number = 0;
    bool ok = true;
    if (name == "--help" || name == "-h") {
      std::cout << kUsage;
      return 1;
    } else if (name == "--wire-timing") {
      options.sim.wire_timing = true;
    } else if (name == "--dump") {
      options.dump = true;
    } else if (name == "--pty") {
      ok = value(options.sim.pty_link);
    } else if (name == "--gpib") {
      ok = value(options.sim.gpib_socket);
    } else if (name == "--log") {
      ok = value(options.sim.log_path);
    } else if (name == "--address") {
      ok = value(v) && parse_long(v, 0, 30, number);
      options.sim.gpib_address = static_cast<int>(number);
    } else if (name == "--baud") {
      ok = value(v) && parse_long(v, 1, 10000000, number);
      options.sim.baud = number;
    } else if (name == "--interval") {
      ok = value(v) && parse_long(v, 1, 3600000, number);
      options.interval_ms = number;
    } else if (name == "--resistance") {
      ok = value(v);
      char* end = nullptr;
      const double ohms = ok ? std::strtod(v.c_str(), &end) : 0.0;
      ok = ok && !v.empty() && *end == '\0' && ohms >= 0.0 && ohms <= 1e7;
      if (ok) options.resistance = ohms;
    } else if (name == "--idn") {
      ok = value(v);
      const std::vector<std::string> f = split(v, ',');
      // Needs exactly five comma-separated fields, with empty ones counting: "A,B,C,D" fails.
      ok = ok && f.size() == 5;
      if (ok) id = {f[0], f[1], f[2], f[3], f[4]};
    } else if (name == "--manufacturer") {
      ok = value(id.manufacturer);
    } else if (name == "--model") {
      ok = value(id.model);
    } else if (name == "--serial") {
      ok = value(id.serial_number);
    } else if (name == "--firmware") {
      ok = value(id.firmware);
    } else if (name == "--extra") {
      ok = value(id.extra);
    } else if (name == "--prologix-pty") {
      ok = value(options.sim.prologix_pty);
    } else if (name == "--prologix-tcp") {
      long port = 0;
      ok = value(v) && parse_long(v, 0, 65535, port);
      if (ok) options.sim.prologix_tcp = static_cast<int>(port);
    } else if (name == "--exit-after") {
      long n = 0;
      ok = value(v) && parse_long(v, 1, 100000000, n);
      if (ok) options.exit_after = n;
    } else if (name == "--fault") {
      // The assignment inside the test keeps the parsed fault. An unknown kind or a bad number
      // makes ok false.
      ok = value(v) && (options.fault = parse_fault(v)).has_value();
    } else {
      std::cerr << "tessaro-sim: unknown option " << name << "\n" << kUsage;
      return 2;
    }
    if (!ok) {
      std::cerr << "tessaro-sim: bad or missing value for " << name << "\n";
      return 2;
    }
  }
  // At least one link must be requested; a negative prologix_tcp counts as none given.
  if (options.sim.pty_link.empty() && options.sim.gpib_socket.empty() && options.sim.prologix_pty.empty() &&
      options.sim.prologix_tcp < 0) {
    std::cerr << "tessaro-sim: give --pty, --gpib, --prologix-pty or --prologix-tcp\n" << kUsage;
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // --help returns 1 here, which ends the program with status 0.
  if (const int rc = parse_options(argc, argv, options); rc != 0) return rc == 1 ? 0 : rc;

  // Signals are taken synchronously below; block them before any server
  // thread exists so none of those threads receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Reading interval, resistance and fault are set before start, so the first exchange already
  // sees them.
  tsim::Simulator sim(options.sim);
  if (options.interval_ms) {
    sim.meter().set_reading_interval(std::chrono::milliseconds(*options.interval_ms));
  }
  if (options.resistance) sim.meter().set_resistance(*options.resistance);
  if (options.fault) {
    sim.set_fault(options.fault->kind, options.fault->count, options.fault->slow_ms, options.fault->after);
  }
  std::string error;
  if (!sim.start(&error)) {
    std::cerr << "tessaro-sim: " << error << "\n";
    return 1;
  }
  // Printed before "ready" so a reader learns the actual port, including when 0 asked for any free
  // one.
  if (options.sim.prologix_tcp >= 0) std::cout << "prologix-tcp " << sim.prologix_tcp_port() << "\n";
  std::cout << "ready" << std::endl;

  for (;;) {
    int signal = 0;
    // With --exit-after, the received count is checked every 5 ms between signal waits.
    if (options.exit_after) {
      // Switched off mid-conversation: gone at once, the line dead, as a
      // meter losing its power would be.
      if (static_cast<long>(sim.received().size()) >= *options.exit_after) std::_Exit(0);
      const timespec tick{0, 5'000'000};
      signal = sigtimedwait(&signals, nullptr, &tick);
      // A timeout returns -1, and the count is checked again.
      if (signal < 0) continue;
    } else if (sigwait(&signals, &signal) != 0) {
      continue;
    }
    // SIGUSR1 prints the state and keeps running, while SIGINT and SIGTERM leave the loop.
    if (signal == SIGUSR1) {
      std::cout << sim.meter().dump() << std::flush;
      continue;
    }
    break;
  }
  // Stopped before the final dump so the dump shows the state the servers left behind.
  sim.stop();
  if (options.dump) std::cout << sim.meter().dump() << std::flush;
  return 0;
}
