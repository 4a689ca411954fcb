// Many "*IDN?" round trips over the pseudo-terminal, with the simulator
// emulating the wire at 38400 baud. Prints the measured time as a ratio to
// the wire time of the bytes exchanged (1.00 would be a perfect line).
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "NV4817.h"
#include "Simulator.h"
#include "serial_layer.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const long baud = 38400;

  char tmpl[] = "/tmp/tessaro-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  tsim::SimOptions options;
  options.pty_link = dir + "/tty";
  options.baud = baud;
  options.wire_timing = true;
  tsim::Simulator sim(options);
  std::string error;
  if (!sim.start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  rs232::set_port_path(1, options.pty_link);
  int handle = 0;
  char answer[NV4817_ANSWER_SIZE] = {};
  if (int s = nv4817_init_serial(1, baud, 5.0, answer, 0, &handle)) {
    std::fprintf(stderr, "connect: status %d\n", s);
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    if (int s = nv4817_receive_scpi(handle, "*IDN?", answer)) {
      std::fprintf(stderr, "round %d: status %d\n", i, s);
      return 1;
    }
  const double measured =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Host: STX "*IDN?" LF ETX, EOT, ACK. Meter: ACK, STX answer CR LF ETX, EOT.
  const double host_bytes = 1 + 6 + 1 + 1 + 1;
  const double meter_bytes = 1 + 1 + std::string(answer).size() + 2 + 1 + 1;
  const double wire = rounds * (host_bytes + meter_bytes) * 10.0 / baud;
  std::printf("idn round trips: %d, measured %.3f s, wire %.3f s, ratio %.3f\n", rounds, measured,
              wire, measured / wire);
  nv4817_close(handle);
  sim.stop();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
