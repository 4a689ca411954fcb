#include "SimLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "ui.h"

namespace {

constexpr int kReadyWaitMs = 10000;

#ifdef Q_OS_UNIX
// The simulator's folder goes with the launcher, so a logout (SIGHUP,
// SIGTERM) or Ctrl-C must end the program the normal way, not in the middle.
// The handler only writes a byte into a pipe; the event loop reads it and
// asks the program to end. A second signal ends it at once (SA_RESETHAND).
class EndSignals {
 public:
  EndSignals() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    write_end_ = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~EndSignals() {
    if (pipe_[0] < 0) return;
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    write_end_ = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  static constexpr int kCount = 3;
  static constexpr int kSignals[kCount] = {SIGTERM, SIGINT, SIGHUP};

  static void on_signal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a request to end.
    if (write_end_ >= 0 && ::write(write_end_, &byte, 1) < 0) {
    }
    errno = saved;
  }

  void drain() {
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    ui::quit_event_loop();
  }

  static inline volatile sig_atomic_t write_end_ = -1;
  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previous_[kCount] {};
};
#else
struct EndSignals {};
#endif

// Socket paths are limited to about 100 bytes: keep to /tmp when the
// temp folder is deep.
QString temp_pattern() {
  QString base = QDir::tempPath();
  if (base.size() > 60) base = QStringLiteral("/tmp");
  return base + QStringLiteral("/tessaro4817-sim-XXXXXX");
}

}  // namespace

struct SimLauncher::Impl {
  // Before the folder exists, so no signal can leave it behind.
  EndSignals end_signals;
  QTemporaryDir dir{temp_pattern()};
  QProcess process;
  int prologix_port = 0;
};

SimLauncher::SimLauncher() : impl_(std::make_unique<Impl>()) {}

SimLauncher::~SimLauncher() { stop(); }

std::string SimLauncher::pty_link() const {
  return QDir(impl_->dir.path()).filePath("tty").toStdString();
}

std::string SimLauncher::gpib_socket() const {
  return QDir(impl_->dir.path()).filePath("gpib.sock").toStdString();
}

std::string SimLauncher::prologix_link() const {
  return QDir(impl_->dir.path()).filePath("prologix").toStdString();
}

int SimLauncher::prologix_port() const { return impl_->prologix_port; }

bool SimLauncher::start(const std::string& program, int gpib_address, std::string* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why.toStdString();
    stop();
    return false;
  };
  if (!impl_->dir.isValid()) return fail(QStringLiteral("no temp folder for the simulator"));
  QProcess& p = impl_->process;
  p.setProgram(QString::fromStdString(program));
  p.setArguments({"--pty", QString::fromStdString(pty_link()), "--gpib",
                  QString::fromStdString(gpib_socket()), "--address",
                  QString::number(gpib_address), "--prologix-pty",
                  QString::fromStdString(prologix_link()), "--prologix-tcp", "0"});
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
  // The simulator must not outlive this program, not even a crash of it.
  p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
  p.start();
  if (!p.waitForStarted(kReadyWaitMs)) return fail(QStringLiteral("cannot start ") + p.program());
  QByteArray seen;
  while (!seen.contains("ready")) {
    if (!p.waitForReadyRead(kReadyWaitMs)) {
      return fail(QStringLiteral("the simulator did not get ready: ") +
                  QString::fromLocal8Bit(seen.trimmed()));
    }
    seen += p.readAllStandardOutput();
  }
  // The Ethernet adapter took any free port and named it before "ready".
  static const QByteArray kPortLine = "prologix-tcp ";
  const qsizetype at = seen.indexOf(kPortLine);
  if (at >= 0) impl_->prologix_port = seen.mid(at + kPortLine.size()).split('\n').front().trimmed().toInt();
  return true;
}

bool SimLauncher::running() const { return impl_->process.state() != QProcess::NotRunning; }

void SimLauncher::stop() {
  QProcess& p = impl_->process;
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(1000);
  }
}

std::string simulator_beside_program() {
  return QDir(QCoreApplication::applicationDirPath()).filePath("tessaro-sim").toStdString();
}
