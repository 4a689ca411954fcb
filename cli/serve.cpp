// serve: the program's SCPI server without a window, on the tool's session,
// until Ctrl-C, SIGTERM or SIGHUP.
#include <QEventLoop>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ScpiServer.h"
#include "cli_stop.h"
#include "commands.h"
#include "io_abort.h"

namespace cli {

namespace {

int wake_pipe[2] = {-1, -1};
volatile std::sig_atomic_t signalled = 0;

// The first signal gives up the wait under way on the meter and wakes the
// event loop through the pipe; a second one ends the tool at once.
void on_signal(int) {
  if (signalled) {
    static const char kAtOnce[] = "interrupted again: ended at once\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, kAtOnce, sizeof kAtOnce - 1);
    std::_Exit(130);
  }
  signalled = 1;
  io_abort::request();
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(wake_pipe[1], &byte, 1);
}

bool parse_options(const std::vector<std::string>& args, ScpiServerOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--allow-calibration") {
      o.allow_calibration = true;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    const QString value = QString::fromLocal8Bit(args[++i].c_str());
    bool ok = true;
    if (a == "--listen") {
      o.listen = QHostAddress(value);
      ok = !o.listen.isNull();
    } else if (a == "--port") {
      const int port = value.toInt(&ok);
      ok = ok && port >= 1 && port <= 65535;
      o.port = static_cast<quint16>(port);
    } else if (a == "--allow") {
      QString bad;
      QList<ScpiSubnet> more;
      ok = parse_scpi_allow_list(value, more, &bad);
      o.allow += more;
    } else if (a == "--idle-timeout") {
      const double seconds = value.toDouble(&ok);
      ok = ok && seconds > 0 && seconds <= 86400;
      o.idle_timeout_ms = static_cast<int>(seconds * 1000);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bad value for %s: %s\n", a.c_str(), args[i].c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// args: [--listen ADDR] [--port N] [--allow LIST] [--allow-calibration]
// [--idle-timeout S].
int cmd_serve(Session& tool_session, const std::vector<std::string>& args) {
  const int handle = tool_session.handle;
  ScpiServerOptions options;
  if (!parse_options(args, options)) {
    std::fprintf(stderr,
                 "serve [--listen ADDR] [--port N] [--allow LIST] [--allow-calibration] [--idle-timeout S]\n");
    return 2;
  }
  int session = handle;
  ScpiMeter meter;
  meter.session = [&session] { return session; };
  // No reconnecting without a window: the clients are told until the tool ends.
  meter.lost = [&session] { session = 0; };
  ScpiServer server(meter, [](const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
  });

  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "cannot set up the signal pipe: %s\n", std::strerror(errno));
    return 1;
  }
  signalled = 0;
  io_abort::clear();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) cli_stop::catch_signal(signal, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  int result = 0;
  QString error;
  if (server.start(options, &error)) {
    QEventLoop loop;
    QSocketNotifier wake(wake_pipe[0], QSocketNotifier::Read);
    QObject::connect(&wake, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
    server.stop();   // every client closed, the port given back
  } else {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    result = 1;
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) cli_stop::catch_signal(signal, SIG_DFL);
  io_abort::clear();   // the session is closed after this, on a quiet line
  ::close(wake_pipe[0]);
  ::close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
  return result;
}

}  // namespace cli
