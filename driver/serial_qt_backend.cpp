#include "serial_qt_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <climits>
#include <cmath>

#include <sys/ioctl.h>
#include <unistd.h>

#include "io_abort.h"

namespace rs232 {
namespace {

int to_msecs(double seconds) {
  if (!(seconds > 0)) return 0;
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

QSerialPort::Parity to_parity(int parity) {
  switch (parity) {
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    default: return QSerialPort::NoParity;
  }
}

// A symlink (such as the simulator's published pseudo-terminal) is resolved
// so that the lock QSerialPort takes names the real device: two openers
// through different names still exclude each other.
QString resolve(const std::string& device) {
  const QString path = QString::fromStdString(device);
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  const QString target = info.canonicalFilePath();
  return target.isEmpty() ? path : target;
}

// Without a QCoreApplication (command-line tools, tests) the calling thread
// has no event dispatcher, and QSerialPort's socket notifiers warn on every
// open and write. The blocking calls used here do not need the notifiers, so
// exactly that warning is dropped; every other message goes on unchanged.
QtMessageHandler g_previous_handler = nullptr;

void drop_notifier_warning(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type == QtWarningMsg &&
      message.startsWith(QLatin1String("QSocketNotifier: Can only be used"))) {
    return;
  }
  if (g_previous_handler) g_previous_handler(type, context, message);  // Qt's default, at least
}

void quiet_without_event_loop() {
  static bool installed = false;
  if (installed || QCoreApplication::instance()) return;
  installed = true;
  g_previous_handler = qInstallMessageHandler(drop_notifier_warning);
}

// Qt reports a missing permission and a port held by another program alike;
// the device's own access rights tell them apart.
OpenProblem classify(const QString& device, QSerialPort::SerialPortError error) {
  const QByteArray path = QFile::encodeName(device);
  if (!QFileInfo::exists(device) || error == QSerialPort::DeviceNotFoundError) return OpenProblem::NotFound;
  if (::access(path.constData(), R_OK | W_OK) != 0) return OpenProblem::NoPermission;
  if (error == QSerialPort::PermissionError) return OpenProblem::Busy;
  return OpenProblem::Other;
}

class QtSerialChannel : public Channel {
 public:
  explicit QtSerialChannel(std::unique_ptr<QSerialPort> port) : port_(std::move(port)) {}
  ~QtSerialChannel() override { port_->close(); }

  int write(const uint8_t* data, size_t count, double timeout_s) override {
    const qint64 queued = port_->write(reinterpret_cast<const char*>(data),
                                       static_cast<qint64>(count));
    if (queued != static_cast<qint64>(count)) return kErrWrite;
    const auto deadline = QDeadlineTimer(to_msecs(timeout_s));
    QElapsedTimer still;
    still.start();
    while (port_->bytesToWrite() > 0) {
      if (io_abort::requested()) return kErrTimeout;
      const qint64 before = port_->bytesToWrite();
      if (port_->waitForBytesWritten(io_abort::slice(deadline.remainingTime()))) {
        if (port_->bytesToWrite() < before) still.restart();
        continue;
      }
      if (failure(kErrWrite) != kErrTimeout) return kErrWrite;
      if (deadline.hasExpired()) return kErrTimeout;
      io_abort::wait_work(still.elapsed());
    }
    return kNoError;
  }

  long read(uint8_t* data, size_t max, double timeout_s) override {
    if (max == 0) return 0;
    // Waits in slices, so a request to give up ends the wait soon.
    const auto deadline = QDeadlineTimer(to_msecs(timeout_s));
    QElapsedTimer silent;
    silent.start();
    while (port_->bytesAvailable() == 0) {
      if (io_abort::requested()) return 0;
      if (port_->waitForReadyRead(io_abort::slice(deadline.remainingTime()))) continue;
      if (failure(kErrRead) != kErrTimeout) return kErrRead;
      if (deadline.hasExpired()) return 0;
      io_abort::wait_work(silent.elapsed());
    }
    const qint64 n = port_->read(reinterpret_cast<char*>(data), static_cast<qint64>(max));
    return n < 0 ? long{kErrRead} : static_cast<long>(n);
  }

  // Called before every message; a flush of the line costs far more than
  // asking whether anything is waiting, which is rarely the case.
  void discard_input() override {
    int queued = 0;
    if (port_->bytesAvailable() == 0 && ::ioctl(port_->handle(), FIONREAD, &queued) == 0 && queued == 0) return;
    port_->clear(QSerialPort::Input);
  }

 private:
  // Maps the port's last error to ours and clears it: QSerialPort keeps a
  // time-out error set until someone clears it.
  int failure(int otherwise) {
    const auto error = port_->error();
    port_->clearError();
    return error == QSerialPort::TimeoutError ? kErrTimeout : otherwise;
  }

  std::unique_ptr<QSerialPort> port_;
};

}  // namespace

std::unique_ptr<Channel> QtSerialBackend::open(const std::string& device,
                                               const LineSettings& s, int& error) {
  quiet_without_event_loop();
  auto port = std::make_unique<QSerialPort>();
  const QString name = resolve(device);
  port->setPortName(name);
  if (!port->open(QIODevice::ReadWrite)) {
    note_open_failure(classify(name, port->error()), device, port->errorString().toStdString());
    error = kErrOpenFailed;
    return nullptr;
  }
  // The read buffer stays unbounded: a bounded QSerialPort buffer stops
  // taking bytes from the device once full, and the kernel's queue already
  // bounds what can pile up. The queue sizes have no other Qt counterpart.
  const bool configured =
      port->setBaudRate(static_cast<qint32>(s.baud)) &&
      port->setDataBits(static_cast<QSerialPort::DataBits>(s.data_bits)) &&
      port->setParity(to_parity(s.parity)) &&
      port->setStopBits(s.stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
      port->setFlowControl(QSerialPort::NoFlowControl);
  if (!configured) {
    port->close();
    error = kErrConfig;
    return nullptr;
  }
  port->clear(QSerialPort::AllDirections);
  error = kNoError;
  return std::make_unique<QtSerialChannel>(std::move(port));
}

}  // namespace rs232
