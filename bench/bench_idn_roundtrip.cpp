// Many "*IDN?" round trips with the simulator emulating the wire: over the
// meter's RS-232 line at 38400 baud, and through the emulated
// Prologix-compatible GPIB adapter on its USB pseudo-terminal and on its
// Ethernet port, with the adapter's line emulated at 115200 baud. Prints
// each time as a ratio to the wire time of the bytes the exchange puts on
// that line (1.00 would be a perfect line).
//
//   bench_idn_roundtrip [ROUNDS] [rs232|usb|tcp|all] [--no-wire]
//
// --no-wire shows what the path itself costs per round trip.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchLine.h"
#include "NV4817.h"
#include "gpib_layer.h"
#include "gpib_prologix_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kSerialBaud = 38400;
constexpr long kAdapterBaud = 115200;
bool wire_timing = true;

// Seconds for `rounds` queries; negative after a failure.
double time_rounds(int handle, int rounds, std::string& answer) {
  char text[NV4817_ANSWER_SIZE] = {};
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i)
    if (int s = nv4817_receive_scpi(handle, "*IDN?", text)) {
      std::fprintf(stderr, "round %d: status %d\n", i, s);
      return -1;
    }
  answer = text;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void print(const char* path, int rounds, double measured, double wire) {
  std::printf("%-14s round trips: %d, measured %.3f s (%.3f ms each)", path, rounds, measured,
              measured * 1000 / rounds);
  if (wire_timing) std::printf(", wire %.3f s, ratio %.3f", wire, measured / wire);
  std::printf("\n");
}

bool over_rs232(int rounds) {
  BenchLine line(kSerialBaud, wire_timing);
  if (!line.ok()) return false;
  std::string answer;
  const double measured = time_rounds(line.handle(), rounds, answer);
  if (measured < 0) return false;
  // Host: STX "*IDN?" LF ETX, EOT, ACK. Meter: ACK, STX answer CR LF ETX, EOT.
  const double host_bytes = 1 + 6 + 1 + 1 + 1;
  const double meter_bytes = 1 + 1 + answer.size() + 2 + 1 + 1;
  print("RS-232", rounds, measured, rounds * (host_bytes + meter_bytes) * 10.0 / kSerialBaud);
  return true;
}

// Through the adapter, once it is set up and addressed, a query is the
// message with its line feed escaped and the adapter's line end, then
// "++read eoi"; the adapter sends the answer with CR LF.
bool prologix(int rounds, bool usb) {
  char tmpl[] = "/tmp/tessaro-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  const std::string dir = tmpl;
  tsim::SimOptions options;
  options.gpib_socket = dir + "/gpib.sock";
  options.prologix_pty = dir + "/prologix";
  options.prologix_tcp = 0;
  options.baud = kAdapterBaud;
  options.wire_timing = wire_timing;
  bool ok = false;
  {
    tsim::Simulator sim(options);
    std::string error;
    if (!sim.start(&error)) {
      std::fprintf(stderr, "simulator: %s\n", error.c_str());
    } else {
      gpib::set_backend(usb ? gpib::PrologixBackend::usb(options.prologix_pty)
                            : gpib::PrologixBackend::tcp("127.0.0.1", sim.prologix_tcp_port()));
      char id[NV4817_ANSWER_SIZE] = {};
      int handle = 0;
      if (int s = nv4817_init_gpib(8, gpib::T10s, 0, id, &handle)) {
        std::fprintf(stderr, "connect: status %d\n", s);
      } else {
        const size_t commands_before = sim.adapter_commands().size();
        std::string answer;
        const double measured = time_rounds(handle, rounds, answer);
        const size_t commands = sim.adapter_commands().size() - commands_before;
        if (measured >= 0) {
          const double host_bytes = std::strlen("*IDN?") + 2 + 1 + std::strlen("++read eoi\n");
          const double adapter_bytes = answer.size() + 2;
          print(usb ? "Prologix USB" : "Prologix TCP", rounds, measured,
                rounds * (host_bytes + adapter_bytes) * 10.0 / kAdapterBaud);
          if (commands != static_cast<size_t>(rounds))
            std::printf("  (the adapter got %zu commands, the floor counts %d)\n", commands, rounds);
          ok = true;
        }
        nv4817_close(handle);
      }
      gpib::CloseInstrDevs("nv4817");
      gpib::set_backend(nullptr);
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 200;
  std::string which = "all";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-wire") == 0) wire_timing = false;
    else if (std::atoi(argv[i]) > 0) rounds = std::atoi(argv[i]);
    else which = argv[i];
  }
  const bool all = which == "all";
  bool ok = true;
  if (all || which == "rs232") ok = over_rs232(rounds) && ok;
  if (all || which == "usb") ok = prologix(rounds, true) && ok;
  if (all || which == "tcp") ok = prologix(rounds, false) && ok;
  return ok ? 0 : 1;
}
