#include "gpib_prologix_backend.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "io_abort.h"

namespace gpib {

namespace {

constexpr char kEscape = 0x1B;
constexpr int kLineTimeoutMs = 1000;    // the adapter's own answers come at once
constexpr int kSettleMs = 3000 + kLineTimeoutMs;   // its longest read, then its answer
constexpr int kQuietMs = 100;           // silence that ends a message without EOS
constexpr int kSrqPollGapMs = 20;       // at most 50 polls a second

int to_ms(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2.0e9));
}

// The next wait of at most `slice_ms`, no longer than the deadline allows
// (which may be for ever).
int slice_of(const QDeadlineTimer& deadline, int slice_ms) {
  const qint64 left = deadline.remainingTime();
  return static_cast<int>(left < 0 ? slice_ms : std::min<qint64>(left, slice_ms));
}

// Both adapter kinds are a QIODevice with blocking waits.
bool write_all(QIODevice& device, const std::string& bytes, int timeout_ms) {
  if (device.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    return false;
  const QDeadlineTimer deadline(timeout_ms);
  while (device.bytesToWrite() > 0)
    if (!device.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  return true;
}

// A wait that came back early without bytes: the line itself failed.
bool broken(QIODevice& device) {
  if (auto* socket = qobject_cast<QAbstractSocket*>(&device))
    return socket->state() != QAbstractSocket::ConnectedState;
  if (auto* port = qobject_cast<QSerialPort*>(&device))
    return port->error() != QSerialPort::NoError && port->error() != QSerialPort::TimeoutError;
  return !device.isOpen();
}

// What has come, or what comes within the time-out; false when nothing did.
// Waits in slices, so a request to give up ends the wait soon.
bool wait_for_bytes(QIODevice& device, int timeout_ms) {
  if (device.bytesAvailable() > 0) return true;
  const QDeadlineTimer deadline(timeout_ms);
  QElapsedTimer silent;
  silent.start();
  do {
    if (io_abort::requested()) return false;
    if (device.waitForReadyRead(io_abort::slice(deadline.remainingTime()))) return true;
    if (broken(device)) return false;
    io_abort::wait_work(silent.elapsed());
  } while (!deadline.hasExpired());
  return false;
}

class SerialStream : public PrologixBackend::Stream {
 public:
  explicit SerialStream(std::string device) : device_(std::move(device)) {}
  bool open(std::string& error) override {
    port_.setPortName(QString::fromStdString(device_));
    if (!port_.open(QIODevice::ReadWrite) || !port_.setBaudRate(115200) ||
        !port_.setFlowControl(QSerialPort::NoFlowControl)) {
      error = "Der GPIB-USB-Adapter " + device_ + " l\xC3\xA4sst sich nicht \xC3\xB6" "ffnen: " +
              port_.errorString().toStdString();
      port_.close();
      return false;
    }
    port_.clear();
    return true;
  }
  void close() override { port_.close(); }
  bool write(const std::string& bytes, int timeout_ms) override { return write_all(port_, bytes, timeout_ms); }
  long read(char* data, long max, int timeout_ms) override {
    if (!wait_for_bytes(port_, timeout_ms)) {
      const bool failed = broken(port_);
      port_.clearError();
      return failed ? -1 : 0;
    }
    return static_cast<long>(port_.read(data, max));
  }

 private:
  std::string device_;
  QSerialPort port_;
};

class TcpStream : public PrologixBackend::Stream {
 public:
  TcpStream(std::string host, int port) : host_(std::move(host)), port_(port) {}
  bool open(std::string& error) override {
    socket_.connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_));
    if (socket_.waitForConnected(3000)) {
      // Short commands and answers in turn: waiting to fill a segment would
      // cost tens of milliseconds each.
      socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
      return true;
    }
    const std::string where = host_ + ":" + std::to_string(port_);
    switch (socket_.error()) {
      case QAbstractSocket::HostNotFoundError:
        error = "Der Rechner " + host_ + " des GPIB-Ethernet-Adapters ist nicht bekannt.";
        break;
      case QAbstractSocket::ConnectionRefusedError:
        error = "Der GPIB-Ethernet-Adapter " + where + " lehnt die Verbindung ab.";
        break;
      default:
        error = "Der GPIB-Ethernet-Adapter " + where + " ist nicht erreichbar: " +
                socket_.errorString().toStdString();
    }
    socket_.abort();
    return false;
  }
  void close() override { socket_.abort(); }
  bool write(const std::string& bytes, int timeout_ms) override {
    return socket_.state() == QAbstractSocket::ConnectedState && write_all(socket_, bytes, timeout_ms);
  }
  long read(char* data, long max, int timeout_ms) override {
    if (!wait_for_bytes(socket_, timeout_ms))
      return socket_.state() == QAbstractSocket::ConnectedState ? 0 : -1;
    return static_cast<long>(socket_.read(data, max));
  }

 private:
  std::string host_;
  int port_;
  QTcpSocket socket_;
};

// Data bytes the adapter would take for its own line ends or commands are
// sent escaped.
std::string escaped(const uint8_t* data, size_t count) {
  std::string out;
  out.reserve(count + 8);
  for (size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\r' || c == '\n' || c == kEscape || c == '+') out += kEscape;
    out += c;
  }
  return out;
}

}  // namespace

std::shared_ptr<PrologixBackend> PrologixBackend::usb(const std::string& device) {
  return std::make_shared<PrologixBackend>(std::make_unique<SerialStream>(device));
}

std::shared_ptr<PrologixBackend> PrologixBackend::tcp(const std::string& host, int port) {
  return std::make_shared<PrologixBackend>(std::make_unique<TcpStream>(host, port));
}

// An IPv6 address takes brackets when a port follows ("[fe80::1]:1234").
std::shared_ptr<PrologixBackend> PrologixBackend::tcp_at(const std::string& address) {
  std::string host = address;
  std::string port;
  const size_t bracket = address.find(']');
  if (address.starts_with('[') && bracket != std::string::npos) {
    host = address.substr(1, bracket - 1);
    if (address.compare(bracket + 1, 1, ":") == 0) port = address.substr(bracket + 2);
  } else if (const size_t colon = address.find(':'); colon != std::string::npos && colon == address.rfind(':')) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  if (port.empty()) return tcp(host);
  char* end = nullptr;
  const long number = std::strtol(port.c_str(), &end, 10);
  // A port that is none stays in the name, so the message shows it.
  if (*end != '\0' || number < 1 || number > 65535) return tcp(address);
  return tcp(host, static_cast<int>(number));
}

PrologixBackend::PrologixBackend(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

PrologixBackend::~PrologixBackend() {
  if (stream_) stream_->close();
}

Io PrologixBackend::lost() {
  stream_->close();
  open_ = false;
  address_ = -1;
  read_timeout_ms_ = -1;
  pending_.clear();
  unsettled_ = false;
  return {ENEB, 0, false};
}

bool PrologixBackend::command(const std::string& text) { return stream_->write(text + "\n", kLineTimeoutMs); }

bool PrologixBackend::answer_line(std::string& line, double timeout_s) {
  const QDeadlineTimer deadline(timeout_s > 0 ? to_ms(timeout_s) : kLineTimeoutMs);
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (deadline.hasExpired() || io_abort::requested()) return false;
    char chunk[256];
    const long n = stream_->read(chunk, sizeof chunk, static_cast<int>(deadline.remainingTime()));
    if (n < 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
  }
}

// Controller mode, no reading after every line (the driver asks), EOI with
// the last byte, nothing appended: the driver's messages carry their own
// line feed. "++ver" proves an adapter is listening.
bool PrologixBackend::ready(int pad) {
  if (!open_) {
    problem_.clear();
    if (!stream_->open(problem_)) return false;
    pending_.clear();
    if (!command("++mode 1") || !command("++auto 0") || !command("++eoi 1") || !command("++eos 3") ||
        !command("++eot_enable 0") || !command("++ver") || !answer_line(version_, 0)) {
      if (problem_.empty()) problem_ = "Der GPIB-Adapter antwortet nicht auf \"++ver\".";
      stream_->close();
      return false;
    }
    open_ = true;
    unsettled_ = false;
    address_ = -1;
    read_timeout_ms_ = -1;
  }
  if (unsettled_ && !settle()) return false;
  if (address_ != pad) {
    if (!command("++addr " + std::to_string(pad))) return false;
    address_ = pad;
  }
  return true;
}

// The adapter does one thing at a time: its answer to "++ver" comes only
// once it is done with the exchange given up, after anything that exchange
// still brings. Everything before that answer is dropped.
bool PrologixBackend::settle() {
  pending_.clear();
  if (!command("++ver")) return false;
  const QDeadlineTimer deadline(kSettleMs);
  std::string line;
  while (answer_line(line, std::max<qint64>(deadline.remainingTime(), 1) / 1000.0)) {
    // Bytes of the given-up exchange without a line end of their own run
    // into the answer's line.
    if (line.ends_with(version_)) {
      unsettled_ = false;
      return true;
    }
  }
  return false;
}

// Anything but a read starts a new exchange: the unread rest of an answer
// is given up, as the meter gives it up on a new message.
bool PrologixBackend::begin(int pad) {
  if (!pending_.empty()) unsettled_ = true;
  return ready(pad);
}

Io PrologixBackend::write(int pad, const uint8_t* data, size_t count, double timeout_s) {
  if (!begin(pad)) return lost();
  const int ms = timeout_s > 0 ? to_ms(timeout_s) : kLineTimeoutMs;
  if (!stream_->write(escaped(data, count) + "\n", ms)) return lost();
  return {0, static_cast<long>(count), false};
}

Io PrologixBackend::deliver(uint8_t* data, size_t count, bool end) {
  std::copy_n(pending_.data(), count, data);
  pending_.erase(0, count);
  return {0, static_cast<long>(count), end};
}

Io PrologixBackend::read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) {
  if (!ready(pad)) return lost();
  // The rest of the message being read comes first; then the adapter is
  // asked to read up to the device's end of message.
  if (pending_.empty()) {
    const int adapter_ms = std::clamp(timeout_s > 0 ? to_ms(timeout_s) : 3000, 1, 3000);
    if (adapter_ms != read_timeout_ms_) {
      if (!command("++read_tmo_ms " + std::to_string(adapter_ms))) return lost();
      read_timeout_ms_ = adapter_ms;
    }
    if (!command("++read eoi")) return lost();
  }
  const QDeadlineTimer deadline(timeout_s > 0 ? to_ms(timeout_s) : QDeadlineTimer::Forever);
  for (;;) {
    if (eos >= 0) {
      const size_t at = pending_.find(static_cast<char>(eos));
      if (at != std::string::npos && at < max) return deliver(data, at + 1, true);
    }
    if (pending_.size() >= max) return deliver(data, max, false);
    if (deadline.hasExpired() || io_abort::requested()) {
      unsettled_ = true;
      return {EABO, 0, false};
    }
    char chunk[512];
    const long n = stream_->read(chunk, sizeof chunk, slice_of(deadline, kQuietMs));
    if (n < 0) return lost();
    pending_.append(chunk, static_cast<size_t>(n));
    // The adapter passes a message on as the device talks it. Silence after
    // some of it, without the end-of-string byte, ends the message (EOI);
    // the adapter may still be at it, so the next exchange settles first.
    if (n == 0 && !pending_.empty()) {
      unsettled_ = true;
      const Io io = deliver(data, std::min(pending_.size(), max), true);
      pending_.clear();
      return io;
    }
  }
}

Io PrologixBackend::clear(int pad, double) {
  if (!begin(pad) || !command("++clr")) return lost();
  return {};
}

Io PrologixBackend::go_to_local(int pad, double) {
  if (!begin(pad) || !command("++loc")) return lost();
  return {};
}

Io PrologixBackend::serial_poll(int pad, uint8_t& status_byte, double timeout_s) {
  if (!begin(pad)) return lost();
  if (!command("++spoll " + std::to_string(pad))) return lost();
  std::string line;
  if (!answer_line(line, timeout_s)) {
    unsettled_ = true;
    return {EABO, 0, false};
  }
  char* end = nullptr;
  const long value = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str() || value < 0 || value > 255) {
    unsettled_ = true;
    return {ESTB, 0, false};
  }
  status_byte = static_cast<uint8_t>(value);
  return {0, 1, false};
}

// The adapter shows the SRQ line on request only: it is asked at a bounded
// rate until the time-out.
Io PrologixBackend::wait_for_request(int pad, double timeout_s, bool& requested) {
  requested = false;
  if (!begin(pad)) return lost();
  const QDeadlineTimer deadline(timeout_s > 0 ? to_ms(timeout_s) : QDeadlineTimer::Forever);
  for (;;) {
    if (!command("++srq")) return lost();
    // Anything but "0" or "1" is no adapter of this kind: start anew.
    std::string line;
    if (!answer_line(line, 0) || (line != "0" && line != "1")) return lost();
    if (line == "1") {
      requested = true;
      return {};
    }
    if (deadline.hasExpired() || io_abort::requested()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(slice_of(deadline, kSrqPollGapMs)));
  }
}

}  // namespace gpib
