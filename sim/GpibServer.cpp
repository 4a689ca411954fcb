/*
 * Serves the meter over a Unix stream socket that speaks the gpib_sim_link protocol. start binds
 * the socket and runs run on a thread, which accepts one client at a time and hands it to serve.
 * serve reads each fixed-size Request and its payload, calls handle under the bus_ mutex and sends
 * back a Response followed by any data bytes; bus takes an in-process controller down the same
 * path under the same mutex, with client -1. Writes execute the message on the meter and queue its
 * answer in output_, reads drain that queue, and faults_ decides for each write whether the answer
 * is lost, delayed, replaced or the line is dead. stop wakes every wait through the stop pipe,
 * joins the thread and removes the socket file.
 */
#include "GpibServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "Meter.h"
#include "MessageLog.h"

namespace tsim {

using gpib_sim_link::Request;
using gpib_sim_link::Response;

// Request and Response are written and read as raw struct bytes, so the build is limited to
// little-endian hosts.
static_assert(std::endian::native == std::endian::little,
              "the link's headers are sent as they lie in memory");

namespace {

constexpr uint8_t ENOL = 2;  // no listener at the address
constexpr uint8_t EABO = 6;  // I/O aborted: time-out
// serve drops the connection when a request announces a payload above 1 MiB, before it allocates
// any buffer for it.
constexpr uint32_t kMaxPayload = 1 << 20;
// Longest time a read or SRQ wait sleeps before it checks again for a stop or a departed client.
constexpr auto kSlice = std::chrono::milliseconds(50);

Response error_response(uint8_t error) {
  Response r{};
  r.error = error;
  return r;
}

bool send_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

GpibServer::GpibServer(Meter& meter, MessageLog& log, FaultInjector& faults, int address)
    : meter_(meter), log_(log), faults_(faults), address_(address) {}

GpibServer::~GpibServer() { stop(); }

bool GpibServer::start(const std::string& path, std::string* error) {
  sockaddr_un addr{};
  // sun_path must also hold the terminating NUL, which the zeroed addr supplies after the memcpy
  // below.
  if (path.size() >= sizeof addr.sun_path) {
    if (error) *error = "socket path too long: " + path;
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    // A socket left behind by an earlier run; refuse to delete anything else.
    if (!S_ISSOCK(st.st_mode)) {
      if (error) *error = path + " exists and is not a socket";
      return false;
    }
    ::unlink(path.c_str());
  }
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 4) != 0) {
    if (error) *error = "cannot listen on " + path + ": " + std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return false;
  }
  path_ = path;
  // Clears any earlier stop request, so a server started again after stop does not end at once.
  stop_.reset();
  thread_ = std::thread([this] { run(); });
  return true;
}

void GpibServer::stop() {
  stop_.request();
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void GpibServer::run() {
  while (!stop_.requested()) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    // An interrupted poll only loops again; any other poll failure ends the accept loop.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (stop_.requested()) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serve(client);
    ::close(client);
    // A new controller starts with empty queues, as after a device clear.
    output_.clear();
    // Keeps a dead exchange left by the previous controller from making the new one see no
    // listener.
    dead_exchange_ = false;
  }
}

bool GpibServer::receive(int client, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    pollfd fds[2] = {{client, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (stop_.requested()) return false;
    // Hang-up and error also wake this loop, so the recv below returns 0 or fails and the transfer
    // ends.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::recv(client, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

Response GpibServer::bus(const Request& request, const std::string& payload, std::string& data) {
  std::lock_guard lock(bus_);
  return handle(-1, request, payload, data);
}

bool GpibServer::client_gone(int client) const {
  // A controller that calls through bus has no socket, so only a stop ends its wait.
  if (client < 0) return stop_.requested();
  // Any bytes or a hang-up while the meter waits: this request is over.
  pollfd p{client, POLLIN | POLLRDHUP, 0};
  return stop_.requested() || (::poll(&p, 1, 0) > 0 && p.revents != 0);
}

void GpibServer::serve(int client) {
  for (;;) {
    Request request{};
    if (!receive(client, &request, sizeof request)) return;
    if (request.length > kMaxPayload) return;
    std::string payload(request.length, '\0');
    if (request.length > 0 && !receive(client, payload.data(), payload.size())) return;
    std::string data;
    Response response;
    {
      std::lock_guard lock(bus_);
      response = handle(client, request, payload, data);
    }
    // The length header is filled in here from the data that handle produced, so the handlers
    // never set it.
    response.length = static_cast<uint32_t>(data.size());
    if (!send_all(client, &response, sizeof response)) return;
    if (!data.empty() && !send_all(client, data.data(), data.size())) return;
  }
}

Response GpibServer::handle(int client, const Request& request, const std::string& payload,
                            std::string& data) {
  // A request for any other primary address gets ENOL, as if no device listened there.
  if (request.pad != address_) return error_response(ENOL);
  // Writes are handled before the dead-line check because write_message takes the fault for each
  // new exchange and so is the only place dead_exchange_ can end.
  if (request.op == gpib_sim_link::kWrite) return write_message(payload);
  // A dead line has no listener for anything else either, also not for the
  // rest of the exchange whose message it swallowed.
  if (dead_exchange_ || faults_.peek().kind == Fault::ClosedLine) return error_response(ENOL);

  Response r{};
  switch (request.op) {
    case gpib_sim_link::kRead:
      return read_message(client, request, data);
    case gpib_sim_link::kClear:
      output_.clear();
      break;
    case gpib_sim_link::kLocal:
      meter_.go_to_local();
      break;
    case gpib_sim_link::kPoll:
      r.status_byte = meter_.serial_poll();
      break;
    case gpib_sim_link::kWaitSrq:
      return wait_for_request(client, request);
    default:
      r.error = 4;  // EARG: an operation this link does not know
      break;
  }
  return r;
}

Response GpibServer::write_message(const std::string& payload) {
  const FaultPlan fault = faults_.take(true);
  // Each write decides its exchange afresh: a ClosedLine fault swallows the message and marks the
  // exchange dead until the next write.
  dead_exchange_ = fault.kind == Fault::ClosedLine;
  if (dead_exchange_) return error_response(ENOL);
  meter_.set_remote();
  log_.add(payload);
  if (!output_.empty()) {
    // A new message while an answer is unread: IEEE 488.2 drops the answer,
    // also when the meter will not answer this one.
    output_.clear();
    meter_.report_error(-410, "Query INTERRUPTED");
  }
  // NoAnswer returns before execute, so the meter neither runs nor answers this message, although
  // any unread answer has already been dropped.
  if (fault.kind == Fault::NoAnswer) return {};
  const Reply reply = meter_.execute(payload);
  if (!reply.has_answer) return {};
  // Answers get a CR LF terminator and are ready at once unless a Slow fault pushes ready back;
  // with slow_ms 1500, a read issued right away waits 1.5 s. Garbage keeps the queue entry but
  // swaps its bytes, so the read still completes.
  Outgoing out{reply.answer + "\r\n", Clock::now()};
  if (fault.kind == Fault::Garbage) out.bytes = std::string(kJunk);
  if (fault.kind == Fault::Slow) out.ready += std::chrono::milliseconds(fault.slow_ms);
  output_.push_back(std::move(out));
  return {};
}

GpibServer::Clock::time_point GpibServer::deadline(uint32_t timeout_ms) const {
  // 0 is the GPIB "no time-out": wait for ever.
  if (timeout_ms == 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

Response GpibServer::read_message(int client, const Request& request, std::string& data) {
  const auto until = deadline(request.timeout_ms);
  for (;;) {
    const auto now = Clock::now();
    // The loop leaves only when the front answer is ready. Otherwise the read ends with EABO at
    // the deadline or when the client is gone, or it sleeps until the earliest of the deadline,
    // the next 50 ms slice and the answer's ready time.
    if (!output_.empty() && output_.front().ready <= now) break;
    if (now >= until || client_gone(client)) return error_response(EABO);
    auto wake = std::min(until, now + kSlice);
    if (!output_.empty()) wake = std::min(wake, output_.front().ready);
    if (!stop_.sleep_until(wake)) return error_response(EABO);
  }
  Outgoing& front = output_.front();
  // A read returns at most max_count bytes and, with EOS enabled, stops after the first EOS byte.
  // With the answer "1.234\r\n", EOS '\n' and max_count 100 it returns all 7 bytes; with max_count
  // 3 it returns "1.2" and leaves "34\r\n" queued.
  size_t count = std::min<size_t>(front.bytes.size(), request.max_count);
  if (request.eos_enabled) {
    const size_t eos = front.bytes.find(static_cast<char>(request.eos_byte));
    if (eos != std::string::npos) count = std::min(count, eos + 1);
  }
  data = front.bytes.substr(0, count);
  Response r{};
  // END is flagged only once the whole answer has gone out; after a partial read the remainder
  // stays at the front of the queue for the next read.
  if (count == front.bytes.size()) {
    r.flags = gpib_sim_link::kEnd;
    output_.pop_front();
  } else {
    front.bytes.erase(0, count);
  }
  return r;
}

Response GpibServer::wait_for_request(int client, const Request& request) {
  const auto until = deadline(request.timeout_ms);
  Response r{};
  for (;;) {
    // Short slices so a stop or a vanished client ends the wait.
    if (meter_.wait_for_service_request(std::min(until, Clock::now() + kSlice))) {
      r.flags = gpib_sim_link::kRequested;
      break;
    }
    // Ends without kRequested on time-out, on stop, or when the client is gone.
    if (Clock::now() >= until || client_gone(client)) break;
  }
  return r;
}

}  // namespace tsim
