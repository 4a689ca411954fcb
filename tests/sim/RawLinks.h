// Bare clients for the simulator's two links, speaking the wire protocols
// directly so the tests depend on nothing but the simulator.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "WaitUntil.h"
#include "gpib_sim_link.h"

namespace rawlink {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15;

inline std::string framed(std::string_view text) {
  return std::string(1, STX) + std::string(text) + ETX;
}

inline int poll_ms(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The host's end of the RS-232 line: the published pseudo-terminal, raw.
class Serial {
 public:
  explicit Serial(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~Serial() { close(); }
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  bool ok() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Reads until `count` bytes have come or `timeout` has passed.
  std::string receive(size_t count, std::chrono::milliseconds timeout = testwait::kDeadline) {
    std::string got;
    const auto until = Clock::now() + timeout;
    while (got.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, poll_ms(until)) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // Whatever arrives before the line has been quiet for `quiet`: for what
  // must not come. A busy machine can only make it see less, never more.
  std::string drain(std::chrono::milliseconds quiet = 150ms) {
    std::string got;
    for (;;) {
      std::string more = receive(1, quiet);
      if (more.empty()) return got;
      got += more;
    }
  }
  // A reply of `count` bytes, waited for as long as it takes, and whatever
  // else comes after it.
  std::string reply(size_t count) {
    std::string got = receive(count);
    return got + drain();
  }
  // One reply byte to a frame, then the full answer exchange for a query.
  char frame(std::string_view text) {
    send(framed(text));
    const std::string reply = receive(1);
    return reply.empty() ? 0 : reply[0];
  }
  // A whole query exchange as the host does it (the line feed is added);
  // the answer without CR LF,
  // or a description of what went wrong.
  std::string query(std::string_view text) {
    if (const char r = frame(std::string(text) + "\n"); r != ACK) {
      return "<reply " + std::to_string(int(r)) + ">";
    }
    send(std::string(1, EOT));
    std::string got = receive(1);
    if (got != std::string(1, STX)) return "<answer start " + got + ">";
    std::string answer;
    for (;;) {
      const std::string b = receive(1);
      if (b.empty()) return "<no ETX after " + answer + ">";
      if (b[0] == ETX) break;
      answer += b;
    }
    send(std::string(1, ACK));
    if (receive(1) != std::string(1, EOT)) return "<no closing EOT>";
    if (answer.size() < 2 || answer.substr(answer.size() - 2) != "\r\n") {
      return "<no CR LF: " + answer + ">";
    }
    return answer.substr(0, answer.size() - 2);
  }

 private:
  int fd_ = -1;
};

// The GPIB layer's end of the simulator link.
class Gpib {
 public:
  struct Result {
    gpib_sim_link::Response head{};
    std::string data;
    bool ok = false;  // the link itself worked
  };

  explicit Gpib(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
  }
  ~Gpib() { close(); }
  Gpib(const Gpib&) = delete;
  Gpib& operator=(const Gpib&) = delete;

  bool ok() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  Result call(gpib_sim_link::Op op, int pad, std::string_view payload = {},
              uint32_t timeout_ms = testwait::kDeadlineMs, uint32_t max_count = 300, bool eos = true,
              char eos_byte = '\n') {
    gpib_sim_link::Request request{};
    request.op = op;
    request.pad = static_cast<uint8_t>(pad);
    request.eos_enabled = eos;
    request.eos_byte = static_cast<uint8_t>(eos_byte);
    request.timeout_ms = timeout_ms;
    request.max_count = max_count;
    request.length = static_cast<uint32_t>(payload.size());
    Result r;
    if (!put(&request, sizeof request) || !put(payload.data(), payload.size())) return r;
    if (!get(&r.head, sizeof r.head)) return r;
    r.data.resize(r.head.length);
    r.ok = get(r.data.data(), r.data.size());
    return r;
  }
  Result write(std::string_view text, int pad = 8) {
    return call(gpib_sim_link::kWrite, pad, text);
  }
  Result read(uint32_t timeout_ms = testwait::kDeadlineMs, uint32_t max_count = 300, bool eos = true,
              char eos_byte = '\n') {
    return call(gpib_sim_link::kRead, 8, {}, timeout_ms, max_count, eos, eos_byte);
  }
  // Write and read one answer; the answer without its CR LF.
  std::string query(std::string_view text) {
    if (write(std::string(text) + "\n").head.error != 0) return "<write failed>";
    Result r = read();
    if (!r.ok || r.head.error != 0) return "<read error " + std::to_string(r.head.error) + ">";
    if (r.data.size() < 2 || r.data.substr(r.data.size() - 2) != "\r\n") {
      return "<no CR LF: " + r.data + ">";
    }
    return r.data.substr(0, r.data.size() - 2);
  }

 private:
  bool put(const void* data, size_t size) {
    return size == 0 || ::send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  bool get(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::recv(fd_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
};

// A temp folder of a test's own.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/tsim-test-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace rawlink
