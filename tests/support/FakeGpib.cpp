/*
 * A scripted GPIB backend for driver tests. It records every call with its operation, address and
 * written data, and keeps the last time-out given. A write whose text matches a query registered
 * with on_query sets a pending reply ending in CRLF. Reads hand that reply out in pieces, or take
 * bytes queued with next_read instead. Failures queued per operation, or under "any", are taken
 * before any other work.
 */
#include "FakeGpib.h"

#include <algorithm>
#include <cstring>

namespace fake {

namespace {

// The last answer is never removed, so a query keeps getting it: answers {"A","B"} give A, B, B,
// B.
std::string take(std::deque<std::string>& queue) {
  std::string front = queue.front();
  if (queue.size() > 1) queue.pop_front();
  return front;
}

}  // namespace

// An operation's own queue is checked before "any". An empty queue counts as no failure, and 0
// means none.
int FakeGpibBackend::take_failure(const std::string& op) {
  for (const std::string& key : {op, std::string("any")}) {
    auto it = failures_.find(key);
    if (it == failures_.end() || it->second.empty()) continue;
    const int error = it->second.front();
    it->second.pop_front();
    return error;
  }
  return 0;
}

gpib::Io FakeGpibBackend::write(int pad, const uint8_t* data, size_t count, double timeout_s) {
  const std::string message(reinterpret_cast<const char*>(data), count);
  calls_.push_back({"write", pad, message});
  last_timeout_ = timeout_s;
  // A failed write leaves any earlier pending reply in place.
  if (const int error = take_failure("write")) return {error, 0, false};
  std::string text = message;
  // Only one trailing newline is dropped, so "X?\n" matches a query registered as "X?". A write
  // with no match leaves pending_ as it was.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  auto it = answers_.find(text);
  if (it != answers_.end() && !it->second.empty()) pending_ = take(it->second) + "\r\n";
  return {0, static_cast<long>(count), false};
}

gpib::Io FakeGpibBackend::read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) {
  calls_.push_back({"read", pad, {}});
  last_timeout_ = timeout_s;
  if (const int error = take_failure("read")) return {error, 0, false};
  // A queued raw read replaces the pending reply, so its bytes arrive exactly as given, without
  // CRLF.
  if (!raw_reads_.empty()) {
    pending_ = raw_reads_.front();
    raw_reads_.pop_front();
  }
  if (pending_.empty()) return {gpib::EABO, 0, false};
  size_t n = std::min(max, pending_.size());
  // With pending "12\r\n" and eos '\r', n becomes 3 and "12\r" is returned with no end mark. The
  // next read finds no '\r', returns "\n" and sets the end mark.
  if (eos >= 0) {
    const size_t at = pending_.find(static_cast<char>(eos));
    if (at != std::string::npos && at < n) n = at + 1;
  }
  std::memcpy(data, pending_.data(), n);
  pending_.erase(0, n);
  // The last byte of a message carries the end mark.
  return {0, static_cast<long>(n), pending_.empty()};
}

gpib::Io FakeGpibBackend::clear(int pad, double timeout_s) {
  calls_.push_back({"clear", pad, {}});
  last_timeout_ = timeout_s;
  if (const int error = take_failure("clear")) return {error, 0, false};
  pending_.clear();
  return {};
}

gpib::Io FakeGpibBackend::go_to_local(int pad, double timeout_s) {
  calls_.push_back({"local", pad, {}});
  last_timeout_ = timeout_s;
  if (const int error = take_failure("local")) return {error, 0, false};
  return {};
}

gpib::Io FakeGpibBackend::serial_poll(int pad, uint8_t& status_byte, double timeout_s) {
  calls_.push_back({"poll", pad, {}});
  last_timeout_ = timeout_s;
  if (const int error = take_failure("poll")) return {error, 0, false};
  // With no poll queued, the status byte is 0. With no request queued, wait reports one.
  status_byte = 0;
  if (!polls_.empty()) {
    status_byte = polls_.front();
    polls_.pop_front();
  }
  return {};
}

gpib::Io FakeGpibBackend::wait_for_request(int pad, double timeout_s, bool& requested) {
  calls_.push_back({"wait", pad, {}});
  last_timeout_ = timeout_s;
  if (const int error = take_failure("wait")) return {error, 0, false};
  requested = true;
  if (!requests_.empty()) {
    requested = requests_.front();
    requests_.pop_front();
  }
  return {};
}

void FakeGpibBackend::on_query(const std::string& query, std::vector<std::string> answers) {
  // Registering a query again replaces its earlier answers.
  answers_[query] = std::deque<std::string>(answers.begin(), answers.end());
}

void FakeGpibBackend::next_read(const std::string& bytes) { raw_reads_.push_back(bytes); }
void FakeGpibBackend::queue_poll(uint8_t status_byte) { polls_.push_back(status_byte); }
void FakeGpibBackend::queue_request(bool requested) { requests_.push_back(requested); }
void FakeGpibBackend::fail_next(const std::string& op, int error) {
  failures_[op].push_back(error);
}

// Returns only the written data, in call order, with any trailing newline kept.
std::vector<std::string> FakeGpibBackend::messages() const {
  std::vector<std::string> out;
  for (const GpibCall& call : calls_) {
    if (call.op == "write") out.push_back(call.data);
  }
  return out;
}

}  // namespace fake
