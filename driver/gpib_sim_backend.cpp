/*
 * Carries each GPIB operation to the simulated meter as one request over a local stream socket and
 * reads back one response. exchange does the whole round trip: connect_link opens the socket on
 * demand, send_all sends the 16-byte header and any payload, and recv_all collects the 8-byte
 * response header and its payload within the operation's time-out plus margin_s_. On any send or
 * receive failure it closes fd_, so the next call connects again. The six public operations only
 * choose the op code and turn the Reply into Io and their output parameters.
 */
#include "gpib_sim_backend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "gpib_sim_link.h"
#include "io_abort.h"

namespace gpib {

// Request and Response are sent as their raw bytes, so their uint32_t fields are little-endian
// only on a little-endian host; the assert stops a build anywhere else.
static_assert(std::endian::native == std::endian::little,
              "the link's headers are sent as they lie in memory");

namespace link = gpib_sim_link;
using Clock = std::chrono::steady_clock;

// The Io plus the header's flags and status byte, which serial_poll and wait_for_request read.
struct SimLinkGpibBackend::Reply {
  Io io;
  uint8_t flags = 0;
  uint8_t status_byte = 0;
};

namespace {

// On the wire 0 ms means no limit, so a short positive time-out is rounded
// up to 1 ms rather than down to 0.
uint32_t to_wire_msecs(double seconds) {
  constexpr auto kMax = std::numeric_limits<uint32_t>::max();
  if (!(seconds > 0)) return 0;
  // For example, 0.0004 s gives 0.4 ms, which ceil turns into 1 ms; anything at or above the
  // uint32_t maximum is clamped to it.
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= kMax ? kMax : static_cast<uint32_t>(ms);
}

bool send_all(int fd, const void* data, size_t length) {
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL makes a closed peer come back as an error instead of a SIGPIPE; a return of 0
    // also counts as failure, which keeps the loop from spinning.
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `length` bytes (into nullptr: discards them). Gives up at the
// deadline; `unlimited` waits for ever.
enum class Got { kAll, kTimeout, kBroken };
Got recv_all(int fd, void* data, size_t length, Clock::time_point deadline, bool unlimited) {
  auto* p = static_cast<char*>(data);
  char sink[256];
  Clock::time_point quiet_since = Clock::now();
  while (length > 0) {
    // An abort is reported as a time-out, so exchange maps it to EABO.
    if (io_abort::requested()) return Got::kTimeout;
    long long left_ms = -1;
    if (!unlimited) {
      left_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left_ms <= 0) return Got::kTimeout;
    }
    pollfd pfd{fd, POLLIN, 0};
    // Each poll waits at most one slice, so the abort flag and the deadline are checked again
    // soon.
    const int ready = ::poll(&pfd, 1, io_abort::slice(left_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Got::kBroken;
    if (ready == 0) {  // the deadline and the abort are looked at above
      // The wait work is told how long the socket has gone without a byte, counted from the start
      // or from the last recv.
      io_abort::wait_work(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quiet_since).count());
      continue;
    }
    char* target = p ? p : sink;
    // When discarding, each pass reads at most 256 bytes into sink.
    const size_t want = p ? length : std::min(length, sizeof sink);
    const ssize_t n = ::recv(fd, target, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Got::kBroken;
    if (p) p += n;
    length -= static_cast<size_t>(n);
    quiet_since = Clock::now();
  }
  return Got::kAll;
}

}  // namespace

SimLinkGpibBackend::SimLinkGpibBackend(std::string socket_path, double margin_s)
    : path_(std::move(socket_path)), margin_s_(margin_s) {}

SimLinkGpibBackend::~SimLinkGpibBackend() { disconnect(); }

bool SimLinkGpibBackend::connect_link() {
  if (fd_ >= 0) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path; a longer one fails, and exchange
  // reports ENEB.
  if (path_.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void SimLinkGpibBackend::disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// One request and its response. A payload in the response goes to `into`
// (at most `max_count` bytes; a longer one is drained and cut). Any broken
// or late exchange leaves the stream out of step, so the connection is
// dropped and the next call starts a fresh one.
SimLinkGpibBackend::Reply SimLinkGpibBackend::exchange(uint8_t op, int pad, double timeout_s,
                                                       const uint8_t* payload, size_t length,
                                                       int eos, size_t max_count,
                                                       uint8_t* into) {
  Reply reply;
  // The wire fields are 32 bits wide, so larger sizes are refused with EARG before any connection
  // is made.
  if (length > std::numeric_limits<uint32_t>::max() ||
      max_count > std::numeric_limits<uint32_t>::max()) {
    reply.io.error = EARG;
    return reply;
  }
  if (!connect_link()) {
    reply.io.error = ENEB;
    return reply;
  }
  link::Request req{};
  req.op = op;
  req.pad = static_cast<uint8_t>(pad);
  req.eos_enabled = eos >= 0 ? 1 : 0;
  req.eos_byte = static_cast<uint8_t>(eos >= 0 ? eos : 0);
  req.timeout_ms = to_wire_msecs(timeout_s);
  req.max_count = static_cast<uint32_t>(max_count);
  req.length = static_cast<uint32_t>(length);
  if (!send_all(fd_, &req, sizeof req) || (length > 0 && !send_all(fd_, payload, length))) {
    disconnect();
    reply.io.error = ENEB;
    return reply;
  }

  // With a time-out of 0 or less, the deadline is worked out but never checked. With 3 s and the
  // default margin of 2 s, the whole response must arrive within 5 s.
  const bool unlimited = !(timeout_s > 0);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeout_s + margin_s_));
  link::Response resp{};
  Got got = recv_all(fd_, &resp, sizeof resp, deadline, unlimited);
  // For example, resp.length 100 and max_count 64 give 64 bytes into `into`, 36 drained and a
  // count of 64. With `into` null, kept is 0 and the whole payload is drained.
  const size_t kept = std::min<size_t>(resp.length, into ? max_count : 0);
  if (got == Got::kAll && kept > 0) got = recv_all(fd_, into, kept, deadline, unlimited);
  if (got == Got::kAll && resp.length > kept) {
    got = recv_all(fd_, nullptr, resp.length - kept, deadline, unlimited);
  }
  if (got != Got::kAll) {
    disconnect();
    reply.io.error = got == Got::kTimeout ? EABO : ENEB;
    return reply;
  }
  // The error number from the simulator is passed on as it came; end comes from the kEnd flag.
  reply.io.error = resp.error;
  reply.io.count = static_cast<long>(kept);
  reply.io.end = (resp.flags & link::kEnd) != 0;
  reply.flags = resp.flags;
  reply.status_byte = resp.status_byte;
  return reply;
}

Io SimLinkGpibBackend::write(int pad, const uint8_t* data, size_t count, double timeout_s) {
  Reply r = exchange(link::kWrite, pad, timeout_s, data, count, -1, 0, nullptr);
  // On success the count is the full message length, because a write response carries no count.
  r.io.count = r.io.error ? 0 : static_cast<long>(count);
  return r.io;
}

Io SimLinkGpibBackend::read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) {
  return exchange(link::kRead, pad, timeout_s, nullptr, 0, eos, max, data).io;
}

Io SimLinkGpibBackend::clear(int pad, double timeout_s) {
  return exchange(link::kClear, pad, timeout_s, nullptr, 0, -1, 0, nullptr).io;
}

Io SimLinkGpibBackend::go_to_local(int pad, double timeout_s) {
  return exchange(link::kLocal, pad, timeout_s, nullptr, 0, -1, 0, nullptr).io;
}

Io SimLinkGpibBackend::serial_poll(int pad, uint8_t& status_byte, double timeout_s) {
  const Reply r = exchange(link::kPoll, pad, timeout_s, nullptr, 0, -1, 0, nullptr);
  // The status byte is set only on success; otherwise the caller's value stays as it was.
  if (!r.io.error) status_byte = r.status_byte;
  return r.io;
}

Io SimLinkGpibBackend::wait_for_request(int pad, double timeout_s, bool& requested) {
  const Reply r = exchange(link::kWaitSrq, pad, timeout_s, nullptr, 0, -1, 0, nullptr);
  // Any error leaves requested false, whatever flags came back.
  requested = !r.io.error && (r.flags & link::kRequested) != 0;
  return r.io;
}

}  // namespace gpib
