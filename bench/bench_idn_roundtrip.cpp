// Many "*IDN?" round trips over the pseudo-terminal, with the simulator
// emulating the wire at 38400 baud. Prints the measured time as a ratio to
// the wire time of the bytes exchanged (1.00 would be a perfect line).
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchLine.h"
#include "NV4817.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const long baud = 38400;

  BenchLine line(baud, true);
  if (!line.ok()) return 1;
  const int handle = line.handle();
  char answer[NV4817_ANSWER_SIZE] = {};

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
  return 0;
}
