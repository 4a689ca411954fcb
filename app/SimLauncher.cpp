/*
 * Runs the simulated meter as a child process, with all its links inside one private temp folder.
 * start passes the folder's paths as arguments, waits for the process to start, then reads its
 * standard output until "ready" appears. Before that word it also reads the TCP port the simulator
 * chose. stop asks the process to terminate and kills it if it lingers. The destructor calls stop,
 * and the QTemporaryDir in Impl removes the folder when Impl is destroyed.
 */
#include "SimLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif

namespace {

constexpr int kReadyWaitMs = 10000;

// Socket paths are limited to about 100 bytes: keep to /tmp when the
// temp folder is deep.
QString temp_pattern() {
  QString base = QDir::tempPath();
  // The socket path is this base plus the pattern plus "/gpib.sock". Capping the base at 60
  // characters keeps that path within the socket limit.
  if (base.size() > 60) base = QStringLiteral("/tmp");
  return base + QStringLiteral("/tessaro4817-sim-XXXXXX");
}

}  // namespace

struct SimLauncher::Impl {
  QTemporaryDir dir{temp_pattern()};
  QProcess process;
  // Stays 0 until start finds the port line.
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
  // Every failure also stops the process, so a half-started simulator never lingers.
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
  // The simulator's standard error goes straight to this program's terminal. Standard output is
  // kept for reading the "ready" line.
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
  // The simulator must not outlive this program, not even a crash of it.
  p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
  p.start();
  if (!p.waitForStarted(kReadyWaitMs)) return fail(QStringLiteral("cannot start ") + p.program());
  QByteArray seen;
  // Output may come in pieces, so it is gathered until "ready" appears, even when the word is
  // split across reads. Each read waits up to 10 s anew.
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
  // "prologix-tcp 40123\n..." gives 40123. When the line is missing or not a number, the port
  // stays 0.
  if (at >= 0) impl_->prologix_port = seen.mid(at + kPortLine.size()).split('\n').front().trimmed().toInt();
  return true;
}

bool SimLauncher::running() const { return impl_->process.state() != QProcess::NotRunning; }

void SimLauncher::stop() {
  QProcess& p = impl_->process;
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  // Three seconds to end on its own, then a kill and one more second.
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(1000);
  }
}

std::string simulator_beside_program() {
  return QDir(QCoreApplication::applicationDirPath()).filePath("tessaro-sim").toStdString();
}
