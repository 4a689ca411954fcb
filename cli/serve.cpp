// serve: the program's SCPI server without a window, on the tool's session,
// until Ctrl-C, SIGTERM or SIGHUP.
#include <QEventLoop>
#include <QSocketNotifier>

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

struct ServeArgs {
  ScpiServerOptions options;
  // The first value that does not fit, as given.
  std::string bad_option, bad_value;
};

// An option whose value is checked as it is read, so that the first bad
// one is the one said, as the tool always did.
void value_option(CLI::App& parser, const std::string& name, const std::string& value_name, const std::string& help,
                  const std::shared_ptr<ServeArgs>& a, std::function<bool(const QString&)> take) {
  parser.add_option_function<std::string>(
      name,
      [name, a, take](const std::string& value) {
        if (take(QString::fromLocal8Bit(value.c_str()))) return;
        a->bad_option = name;
        a->bad_value = value;
        throw CLI::ValidationError(name, "bad value");
      },
      help)
      ->trigger_on_parse()
      ->type_name(value_name);
}

int serve(int handle, const ScpiServerOptions& options) {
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

}  // namespace

Invocation define_serve(CLI::App& parser) {
  describe_command(parser,
                   "serve [--listen ADDR] [--port N] [--allow LIST] [--allow-calibration] [--idle-timeout S]",
                   "a SCPI socket server (port 5025, the loopback only by default) on this session until\n"
                   "Ctrl-C; LIST: addresses and subnets that may connect when ADDR is not the loopback");
  auto a = std::make_shared<ServeArgs>();
  ScpiServerOptions& o = a->options;
  value_option(parser, "--listen", "ADDR", "the address to listen on", a, [&o](const QString& value) {
    o.listen = QHostAddress(value);
    return !o.listen.isNull();
  });
  value_option(parser, "--port", "N", "the port, 1 to 65535", a, [&o](const QString& value) {
    bool ok = true;
    const int port = value.toInt(&ok);
    o.port = static_cast<quint16>(port);
    return ok && port >= 1 && port <= 65535;
  });
  // Each --allow adds to the list.
  value_option(parser, "--allow", "LIST", "addresses and subnets that may connect (10.0.0.0/8, ...)", a,
               [&o](const QString& value) {
                 QString bad;
                 QList<ScpiSubnet> more;
                 const bool ok = parse_scpi_allow_list(value, more, &bad);
                 o.allow += more;
                 return ok;
               });
  parser.add_flag("--allow-calibration", o.allow_calibration, "let clients send calibration and access-lock commands");
  value_option(parser, "--idle-timeout", "S", "close a client silent for S seconds (default 600)", a,
               [&o](const QString& value) {
                 bool ok = true;
                 const double seconds = value.toDouble(&ok);
                 o.idle_timeout_ms = static_cast<int>(seconds * 1000);
                 return ok && seconds > 0 && seconds <= 86400;
               });
  parser.allow_extras();
  Invocation invocation;
  invocation.fits = [&parser] { return parser.remaining().empty(); };
  invocation.misuse = [&parser, a](const std::vector<std::string>& args) {
    // A word the server does not know came before any bad value; as the
    // tool always read it, it takes the word after it as its value.
    const std::vector<std::string> unknown = parser.remaining();
    if (!unknown.empty()) {
      const auto at = std::find(args.begin(), args.end(), unknown.front());
      if (at != args.end() && at + 1 != args.end())
        std::fprintf(stderr, "bad value for %s: %s\n", at->c_str(), (at + 1)->c_str());
    } else if (!a->bad_option.empty()) {
      std::fprintf(stderr, "bad value for %s: %s\n", a->bad_option.c_str(), a->bad_value.c_str());
    }
    std::fprintf(stderr,
                 "serve [--listen ADDR] [--port N] [--allow LIST] [--allow-calibration] [--idle-timeout S]\n");
    return 2;
  };
  invocation.run = [a](Session& session) { return serve(session.handle, a->options); };
  return invocation;
}

}  // namespace cli
