/*
 * Emulates a GPIB controller adapter in controller mode for the simulated bus, on a
 * pseudo-terminal and on a loopback TCP listener, each run by its own thread. serve() splits
 * incoming bytes into lines, honouring the ESC byte, and passes each finished line to on_line().
 * on_line() either runs a "++" command or writes the line as data through GpibServer::bus(). The
 * read, spoll, srq, clr and loc commands use that same call. Both lines share one set of adapter
 * settings (address, terminator, auto-read, timeout, EOT), and each command is recorded under mu_
 * for commands(). stop() joins the threads before it closes their descriptors.
 */
#include "PrologixServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "GpibServer.h"
#include "gpib_sim_link.h"

namespace tsim {

namespace {

// ESC makes the next byte literal, so CR, LF, ESC or '+' can be sent as data.
constexpr char kEscape = 0x1B;
// Bytes past this length are dropped, and the line still ends at the next unescaped CR or LF.
constexpr size_t kMaxLine = 4096;
constexpr char kVersion[] = "Prologix GPIB-USB Controller version 6.107 (tessaro-sim)\r\n";

// Packs one bus request. command() has already range-checked pad to 0..30 and the timeout to
// 1..3000 (srq passes 1), so the narrowing casts keep their values.
gpib_sim_link::Request request(uint8_t op, int pad, int timeout_ms) {
  gpib_sim_link::Request r{};
  r.op = op;
  r.pad = static_cast<uint8_t>(pad);
  r.timeout_ms = static_cast<uint32_t>(timeout_ms);
  return r;
}

// The word after the command, or empty.
std::string argument(const std::string& text) {
  // Everything after the first run of blanks is returned, further words included. "addr  5" gives
  // "5", and "eot_char 10 x" gives "10 x", which number() then rejects. "addr" or "addr " give an
  // empty string.
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return {};
  size_t start = text.find_first_not_of(' ', blank);
  return start == std::string::npos ? std::string() : text.substr(start);
}

// Accepts only a whole decimal integer within min..max. "5" passes, while "5x", "" and "31" (for
// 0..30) fail. An overflowing value comes back from strtol as LONG_MAX or LONG_MIN and fails the
// range test.
bool number(const std::string& text, int min, int max, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

PrologixServer::PrologixServer(GpibServer& bus) : bus_(bus) {}

PrologixServer::~PrologixServer() { stop(); }

bool PrologixServer::start_pty(const std::string& link, std::string* error) {
  if (!pty_.open(link, error)) return false;
  // Reset before the thread starts, so a stop requested earlier does not end the new thread at
  // once.
  stop_.reset();
  pty_thread_ = std::thread([this] { run_pty(); });
  return true;
}

bool PrologixServer::start_tcp(int port, std::string* error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // never reachable from outside
  socklen_t len = sizeof addr;
  // The failing call's errno is turned into text before close() can change it. With port 0,
  // getsockname reports the port the kernel chose, and that port is kept for tcp_port().
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (error) *error = std::string("cannot listen on 127.0.0.1:") + std::to_string(port) + ": " + std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return false;
  }
  tcp_port_ = ntohs(addr.sin_port);
  stop_.reset();
  tcp_thread_ = std::thread([this] { run_tcp(); });
  return true;
}

// Threads are joined before the pty and listener are closed, so neither loop uses a closed
// descriptor. A second call, as from the destructor after an explicit stop(), finds nothing
// joinable and both descriptors at -1.
void PrologixServer::stop() {
  stop_.request();
  if (pty_thread_.joinable()) pty_thread_.join();
  if (tcp_thread_.joinable()) tcp_thread_.join();
  pty_.close();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::vector<std::string> PrologixServer::commands() const {
  std::lock_guard lock(mu_);
  return commands_;
}

// Read only when serve() begins with a client, so a client already connected keeps the timing it
// started with.
void PrologixServer::set_wire_timing(bool on, long baud) {
  baud_ = baud;
  wire_timing_ = on;
}

void PrologixServer::run_pty() { serve(pty_.master); }

// One client at a time: serve() runs on this thread, so the next connection waits in the backlog
// of one until the current client leaves.
void PrologixServer::run_tcp() {
  while (!stop_.requested()) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    // Waits without a timeout on the listener and the stop pipe; a poll failure other than EINTR
    // ends the thread.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stop_.requested()) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    serve(client);
    ::close(client);
  }
}

void PrologixServer::serve(int fd) {
  WireTiming::precise_sleeps();
  Client client{fd, {}};
  client.wire.set(wire_timing_, baud_);
  Line line;
  // Kept across reads, so an ESC that ends one read escapes the first byte of the next.
  bool escaped = false;
  bool plain_start = true;   // no escaped byte among the first two
  char buffer[512];
  while (!stop_.requested()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    // The 100 ms timeout only bounds each wait; the stop pipe already wakes the poll.
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) return;
    if (stop_.requested()) return;
    // POLLHUP and POLLERR are let through too, so read() reports the closed connection or EIO.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EIO) {
      // The host closed the pseudo-terminal; it may open it again.
      stop_.sleep_until(StopPipe::Clock::now() + std::chrono::milliseconds(20));
      continue;
    }
    // Zero (a closed socket) or any other read error ends this client; for the pty that also ends
    // the pty thread.
    if (n <= 0) return;
    const auto now = StopPipe::Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
      // Taken once per byte, in order, from the same reception time.
      const auto arrived = client.wire.arrived(now);
      const char c = buffer[i];
      if (escaped) {
        // An escaped byte among the first two means the line is data: ESC '+' '+' gives the text
        // "++" but is not a command.
        if (line.text.size() < 2) plain_start = false;
        if (line.text.size() < kMaxLine) line.text += c;
        escaped = false;
      } else if (c == kEscape) {
        escaped = true;
      } else if (c == '\r' || c == '\n') {
        // The adapter acts on a line once its end has crossed the wire.
        if (!line.text.empty() && stop_.sleep_until(arrived)) on_line(client, line);
        // Reset after every CR or LF whether or not the line was used. The LF of a CR LF pair
        // therefore yields an empty line, which is skipped. A line is acted on only when
        // sleep_until() reports success.
        line = {};
        plain_start = true;
      } else if (line.text.size() < kMaxLine) {
        line.text += c;
        // The flag is set when the second byte arrives and stays for the rest of the line. "++addr
        // 5" becomes a command whose text, after on_line cuts the prefix, is "addr 5".
        if (line.text.size() == 2 && plain_start && line.text == "++") line.command = true;
      }
    }
  }
}

void PrologixServer::on_line(Client& client, const Line& line) {
  if (line.command) {
    command(client, line.text.substr(2));
    return;
  }
  static const char* const kEnds[] = {"\r\n", "\r", "\n", ""};
  // eos_ indexes the terminators directly, and command() keeps it within 0..3. After "++eos 2",
  // the line "*IDN?" goes out as "*IDN?\n".
  const std::string message = line.text + kEnds[eos_];
  std::string data;
  bus_.bus(request(gpib_sim_link::kWrite, address_, read_timeout_ms_), message, data);
  // The automatic read goes through command(), so it also appears in commands() as "++read eoi".
  if (auto_read_) command(client, "read eoi");
}

void PrologixServer::command(Client& client, const std::string& text) {
  {
    std::lock_guard lock(mu_);
    // Recorded before parsing, so unknown and rejected commands appear too.
    commands_.push_back("++" + text);
  }
  // "addr 5" gives the name "addr"; text without a blank is all name.
  const std::string name = text.substr(0, text.find(' '));
  const std::string arg = argument(text);
  int value = 0;
  std::string data;
  if (name == "addr") {
    // "++addr" alone answers the current address. An out-of-range or malformed argument is ignored
    // silently, as in every setter here.
    if (arg.empty()) reply(client, std::to_string(address_) + "\r\n");
    else if (number(arg, 0, 30, value)) address_ = value;
  } else if (name == "eos") {
    if (number(arg, 0, 3, value)) eos_ = value;
  } else if (name == "auto") {
    if (number(arg, 0, 1, value)) auto_read_ = value == 1;
  } else if (name == "read_tmo_ms") {
    if (number(arg, 1, 3000, value)) read_timeout_ms_ = value;
  } else if (name == "eot_enable") {
    if (number(arg, 0, 1, value)) eot_enable_ = value == 1;
  } else if (name == "eot_char") {
    if (number(arg, 0, 255, value)) eot_char_ = static_cast<char>(value);
  } else if (name == "read") {
    auto r = request(gpib_sim_link::kRead, address_, read_timeout_ms_);
    r.max_count = 4096;
    // An empty, "eoi" or non-numeric argument leaves eos_enabled off. A number such as 10 asks the
    // bus to stop the read at that byte value.
    if (arg != "eoi" && number(arg, 0, 255, value)) {
      r.eos_enabled = 1;
      r.eos_byte = static_cast<uint8_t>(value);
    }
    const auto response = bus_.bus(r, {}, data);
    if (response.error != 0) return;   // nothing on the bus: the adapter stays silent
    // The EOT character is added only when the bus flagged the data with END.
    if (eot_enable_ && (response.flags & gpib_sim_link::kEnd)) data += eot_char_;
    reply(client, data);
  } else if (name == "spoll") {
    int pad = address_;
    // A malformed address gets no answer; without an argument the current address is polled.
    if (!arg.empty() && !number(arg, 0, 30, pad)) return;
    const auto response = bus_.bus(request(gpib_sim_link::kPoll, pad, read_timeout_ms_), {}, data);
    if (response.error == 0) reply(client, std::to_string(response.status_byte) + "\r\n");
  } else if (name == "srq") {
    // A 1 ms wait, so the answer reflects whether service is requested now. It is sent whatever
    // the response's error.
    const auto response = bus_.bus(request(gpib_sim_link::kWaitSrq, address_, 1), {}, data);
    reply(client, (response.flags & gpib_sim_link::kRequested) ? "1\r\n" : "0\r\n");
  } else if (name == "clr") {
    bus_.bus(request(gpib_sim_link::kClear, address_, read_timeout_ms_), {}, data);
  } else if (name == "loc") {
    bus_.bus(request(gpib_sim_link::kLocal, address_, read_timeout_ms_), {}, data);
  } else if (name == "ver") {
    reply(client, kVersion);
  }
  // mode, eoi, ifc, savecfg and the rest change nothing a controller with
  // one meter on its bus would notice.
}

// Sending starts now, paced by the client's WireTiming.
void PrologixServer::reply(Client& client, const std::string& bytes) {
  client.wire.send(client.fd, bytes, StopPipe::Clock::now(), stop_);
}

}  // namespace tsim
