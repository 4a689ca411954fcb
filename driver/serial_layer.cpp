// Numbered serial ports over an exchangeable backend. Each port keeps a few
// bytes that arrived behind a terminator, so reading up to a terminator never
// loses what the device sent after it.
#include "serial_layer.h"

#include "io_abort.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "serial_qt_backend.h"

namespace rs232 {
namespace {

OpenFailure& open_failure() {
  static OpenFailure failure;
  return failure;
}

using Clock = std::chrono::steady_clock;

constexpr double kDefaultTimeout = 10.0;
constexpr size_t kChunk = 256;

struct Port {
  std::unique_ptr<Channel> channel;
  double timeout_s = kDefaultTimeout;
  std::string pending;  // received, not yet handed to the caller
  std::string path;     // empty: the default path
};

struct Layer {
  std::shared_ptr<Backend> installed;
  std::shared_ptr<Backend> fallback;
  std::array<Port, kPortCount + 1> ports;  // index 0 unused: ports count from 1
  int last_error = kNoError;
};

Layer& layer() {
  static Layer instance;
  return instance;
}

bool valid_port(int port) { return port >= 1 && port <= kPortCount; }

int done(int result) {
  layer().last_error = result < 0 ? result : kNoError;
  return result;
}

// The open port, or nullptr with the error already recorded.
Port* open_port(int port) {
  // The window's work during a wait never starts a second exchange.
  if (io_abort::in_wait_work()) {
    done(kErrBusy);
    return nullptr;
  }
  if (!valid_port(port)) {
    done(kErrBadPort);
    return nullptr;
  }
  Port& p = layer().ports[port];
  if (!p.channel) {
    done(kErrNotOpen);
    return nullptr;
  }
  return &p;
}

double seconds_left(Clock::time_point deadline) {
  const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
  return left > 0 ? left : 0.0;
}

Clock::time_point deadline_after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

// Appends whatever the channel delivers before the deadline to `pending`.
// Returns the count added, 0 on time-out, or a negative error. A channel
// returns 0 only once the time it was given has passed, so there is no retry.
long fill(Port& p, Clock::time_point deadline) {
  uint8_t chunk[kChunk];
  const long n = p.channel->read(chunk, sizeof chunk, seconds_left(deadline));
  if (n > 0) p.pending.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
  return n;
}

bool valid_line(long baud, int parity, int data_bits, int stop_bits) {
  return baud > 0 && parity >= 0 && parity <= 2 && data_bits >= 5 && data_bits <= 8 &&
         (stop_bits == 1 || stop_bits == 2);
}

}  // namespace

void set_backend(std::shared_ptr<Backend> b) { layer().installed = std::move(b); }

std::shared_ptr<Backend> backend() {
  Layer& l = layer();
  if (l.installed) return l.installed;
  if (!l.fallback) l.fallback = std::make_shared<QtSerialBackend>();
  return l.fallback;
}

std::string default_port_path(int port) {
  if (!valid_port(port)) return {};
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::string port_path(int port) {
  if (!valid_port(port)) return {};
  const std::string& path = layer().ports[port].path;
  return path.empty() ? default_port_path(port) : path;
}

int set_port_path(int port, const std::string& path) {
  if (!valid_port(port)) return kErrBadPort;
  layer().ports[port].path = path;
  return kNoError;
}

void reset_port_table() {
  for (Port& p : layer().ports) p.path.clear();
}

// Opening a port that is already open closes it first: the caller asked for
// these settings, and a backend that locks the device would refuse a second
// open of the same path anyway.
int OpenComConfig(int port, const char* device_name, long baud, int parity, int data_bits,
                  int stop_bits, int input_queue, int output_queue) {
  if (!valid_port(port)) return done(kErrBadPort);
  if (!valid_line(baud, parity, data_bits, stop_bits)) return done(kErrConfig);
  if (input_queue < 0 || output_queue < 0) return done(kErrBadArgument);

  Port& p = layer().ports[port];
  p.channel.reset();
  p.pending.clear();
  p.timeout_s = kDefaultTimeout;

  const std::string device =
      device_name && *device_name ? std::string(device_name) : port_path(port);
  const LineSettings settings{baud, parity, data_bits, stop_bits, input_queue, output_queue};
  int error = kNoError;
  open_failure() = {};
  p.channel = backend()->open(device, settings, error);
  if (!p.channel) {
    if (open_failure().problem == OpenProblem::None) note_open_failure(OpenProblem::Other, device);
    return done(error < 0 ? error : kErrOpenFailed);
  }
  open_failure() = {};
  return done(kNoError);
}

OpenFailure last_open_failure() { return open_failure(); }

void note_open_failure(OpenProblem problem, const std::string& device, const std::string& system_text) {
  open_failure() = {problem, device, system_text};
}

int CloseCom(int port) {
  Port* p = open_port(port);
  if (!p) return layer().last_error;
  p->channel.reset();
  p->pending.clear();
  return done(kNoError);
}

// 0 s is allowed and means: take only what is already there.
int SetComTime(int port, double seconds) {
  Port* p = open_port(port);
  if (!p) return layer().last_error;
  if (!std::isfinite(seconds) || seconds < 0) return done(kErrBadArgument);
  p->timeout_s = seconds;
  return done(kNoError);
}

int ComWrt(int port, const char* buffer, int count) {
  Port* p = open_port(port);
  if (!p) return layer().last_error;
  if (count < 0 || (count > 0 && !buffer)) return done(kErrBadArgument);
  if (count == 0) return done(0);
  const int result = p->channel->write(reinterpret_cast<const uint8_t*>(buffer),
                                       static_cast<size_t>(count), p->timeout_s);
  return done(result < 0 ? result : count);
}

int ComWrtByte(int port, int byte) {
  const char c = static_cast<char>(byte & 0xFF);
  const int result = ComWrt(port, &c, 1);
  return result < 0 ? result : 1;
}

int ComRdByte(int port) {
  Port* p = open_port(port);
  if (!p) return layer().last_error;
  if (p->pending.empty()) {
    const long n = fill(*p, deadline_after(p->timeout_s));
    if (n < 0) return done(static_cast<int>(n));
    if (n == 0) return done(kErrTimeout);
  }
  const auto byte = static_cast<unsigned char>(p->pending.front());
  p->pending.erase(0, 1);
  return done(byte);
}

int ComRdTerm(int port, char* buffer, int max_count, int termination_byte) {
  Port* p = open_port(port);
  if (!p) return layer().last_error;
  if (max_count < 0 || (max_count > 0 && !buffer) || termination_byte < 0 ||
      termination_byte > 255) {
    return done(kErrBadArgument);
  }
  const auto deadline = deadline_after(p->timeout_s);
  const char term = static_cast<char>(termination_byte);
  size_t stored = 0;
  const size_t max = static_cast<size_t>(max_count);
  while (stored < max) {
    if (p->pending.empty()) {
      const long n = fill(*p, deadline);
      if (n < 0) return done(static_cast<int>(n));
      if (n == 0) return done(kErrTimeout);
    }
    const size_t room = max - stored;
    const size_t look = std::min(room, p->pending.size());
    const size_t at = p->pending.find(term);
    if (at != std::string::npos && at < look) {
      std::memcpy(buffer + stored, p->pending.data(), at);
      p->pending.erase(0, at + 1);
      return done(static_cast<int>(stored + at));
    }
    std::memcpy(buffer + stored, p->pending.data(), look);
    p->pending.erase(0, look);
    stored += look;
  }
  return done(static_cast<int>(stored));
}

int FlushInQ(int port) {
  Port* p = open_port(port);
  if (!p) return layer().last_error;
  p->pending.clear();
  p->channel->discard_input();
  return done(kNoError);
}

int ReturnRS232Err() { return layer().last_error; }

}  // namespace rs232
