// "*IDN?" through the SCPI socket server against the same query sent
// directly on the session, over the meter's RS-232 line at 38400 baud with
// the simulator emulating the wire; and the server's CPU while it waits
// with a client connected and silent.
//
//   bench_remote_idn [ROUNDS]
//
// Goals: remote/direct at most 1.05 (the wire dominates); no CPU while idle.
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BenchLine.h"
#include "ScpiServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the server's thread alone (the in-process simulator has threads of its own).
double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double direct_rounds(int handle, int rounds) {
  char answer[NV4817_ANSWER_SIZE] = {};
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i)
    if (nv4817_receive_scpi(handle, "*IDN?", answer) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 100;
  BenchLine line(38400, true);
  if (!line.ok()) return 1;
  const int handle = line.handle();

  ScpiMeter meter;
  meter.session = [handle] { return handle; };
  ScpiServer server(meter, {});
  ScpiServerOptions options;
  options.port = 0;
  QString error;
  if (!server.start(options, &error)) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
  }
  const quint16 port = server.port();

  const double direct = direct_rounds(handle, rounds);
  if (direct < 0) return 1;

  // The client in a thread of its own with blocking sockets; the server on
  // the main thread's event loop, as in the program.
  double remote = -1, idle_cpu = -1;
  clockid_t server_clock{};
  pthread_getcpuclockid(pthread_self(), &server_clock);
  std::thread client([&] {
    QTcpSocket s;
    s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (s.waitForConnected(3000)) {
      const auto start = Clock::now();
      int done = 0;
      for (; done < rounds; ++done) {
        s.write("*IDN?\n");
        s.waitForBytesWritten(3000);
        while (!s.canReadLine() && s.waitForReadyRead(3000)) {
        }
        if (!s.canReadLine()) break;
        s.readLine();
      }
      if (done == rounds) remote = std::chrono::duration<double>(Clock::now() - start).count();
      // Idle with the client connected: what the server costs doing nothing.
      const double cpu0 = cpu_seconds(server_clock);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      idle_cpu = (cpu_seconds(server_clock) - cpu0) / 2.0;
    }
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  client.join();
  if (remote < 0) {
    std::fprintf(stderr, "remote round trips failed\n");
    return 1;
  }
  std::printf("direct *IDN?: %d round trips, %.3f ms each\n", rounds, direct * 1000 / rounds);
  std::printf("remote *IDN?: %d round trips, %.3f ms each\n", rounds, remote * 1000 / rounds);
  std::printf("ratio remote/direct %.3f (goal at most 1.05)\n", remote / direct);
  std::printf("idle: %.2f ms CPU per second with a client connected (goal: none)\n", idle_cpu * 1000);
  return remote / direct <= 1.05 ? 0 : 1;
}
