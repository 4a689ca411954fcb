/*
 * Serves the meter's RS-232 framing on the master side of a published pseudo-terminal, on one
 * thread. run() reads bytes, and on_byte() assembles STX...ETX frames. on_frame() executes each
 * frame on the Meter and answers ACK or NAK, keeping any framed answer until the host sends EOT.
 * on_answer_request() then sends the answer, and the host's ACK closes the exchange in on_ack().
 * Measured values are counted in the DeliveryLog when sent and confirmed on ACK. The fault plan
 * taken with each frame can drop, replace or delay replies; it is kept with the pending answer so
 * the EOT exchange is affected too.
 */
#include "Rs232Server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DeliveryLog.h"
#include "Meter.h"
#include "MessageLog.h"
#include "rs232_framing.h"

namespace tsim {

namespace {

using namespace rs232_framing;
constexpr size_t kMaxFrame = 4096;

}  // namespace

Rs232Server::Rs232Server(Meter& meter, MessageLog& log, FaultInjector& faults, DeliveryLog& deliveries)
    : meter_(meter), log_(log), faults_(faults), deliveries_(deliveries) {}

Rs232Server::~Rs232Server() { stop(); }

bool Rs232Server::start(const std::string& link, std::string* error) {
  // Checked before the pty is opened, so a failed pipe leaves no symlink behind.
  if (!stop_.ok()) {
    if (error) *error = "cannot create a pipe";
    return false;
  }
  if (!pty_.open(link, error)) return false;
  master_ = pty_.master;
  stop_.reset();
  thread_ = std::thread([this] { run(); });
  return true;
}

void Rs232Server::stop() {
  stop_.request();
  if (thread_.joinable()) thread_.join();
  pty_.close();
  master_ = -1;
}

void Rs232Server::set_wire_timing(bool on, long baud) { wire_.set(on, baud); }

void Rs232Server::run() {
  WireTiming::precise_sleeps();
  unsigned char buffer[512];
  while (!stop_.requested()) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (stop_.requested()) break;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      // EIO while nobody holds the slave; cannot happen while we hold it,
      // but never spin on it.
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        stop_.sleep_until(Clock::now() + std::chrono::milliseconds(20));
      }
      continue;
    }
    const auto now = Clock::now();
    wire_.note_reception(now);
    // Each byte occupied the line for one byte time before it was complete.
    for (ssize_t i = 0; i < n; ++i) on_byte(buffer[i], wire_.arrived(now));
  }
}

void Rs232Server::on_byte(unsigned char byte, Clock::time_point arrived) {
  if (in_frame_) {
    if (byte == ETX) {
      in_frame_ = false;
      on_frame(frame_, arrived);
    } else if (byte == STX) {
      // STX inside a frame discards what came before it.
      frame_.clear();  // the host started over
    } else if (frame_.size() < kMaxFrame) {
      frame_.push_back(static_cast<char>(byte));
    } else {
      // The partial frame is dropped. Bytes up to the next STX are then read as outside-frame
      // bytes, so an EOT or ACK among them is still acted on.
      in_frame_ = false;  // no ETX in sight: the meter's buffer overflowed
    }
    return;
  }
  switch (byte) {
    case STX:
      in_frame_ = true;
      frame_.clear();
      break;
    case EOT:
      on_answer_request(arrived);
      break;
    case ACK:
      on_ack(arrived);
      break;
    default:
      break;  // line noise outside a frame
  }
}

void Rs232Server::on_frame(const std::string& text, Clock::time_point arrived) {
  // A new frame discards any answer still waiting and any value delivery not yet acknowledged.
  pending_.reset();
  exchange_fault_ = {};
  pending_reading_ = false;
  awaiting_ack_ = -1;
  const FaultPlan fault = faults_.take(false);
  // A dead line: the frame is neither logged nor executed, and nothing is sent.
  if (fault.kind == Fault::ClosedLine) return;
  log_.add(text);

  const bool query = Meter::is_query(text);
  switch (fault.kind) {
    case Fault::Nak:
      reply(std::string_view(&NAK, 1), arrived);
      return;
    case Fault::NoAnswer:
      return;
    case Fault::Eot:
      // On a non-query, EOT replaces the ACK and the message is not executed. A query is executed,
      // and its answer is replaced by EOT when the host asks for it.
      if (!query) {
        reply(std::string_view(&EOT, 1), arrived);
        return;
      }
      break;
    default:
      break;
  }

  const Reply r = meter_.execute(text);
  if (!r.accepted) {
    reply(std::string_view(&NAK, 1), arrived, fault.slow_ms);
    return;
  }
  // The message has been executed, but junk replaces its ACK; for a query the junk comes instead
  // of the answer.
  if (fault.kind == Fault::Garbage && !query) {
    reply(kJunk, arrived);
    return;
  }
  if (r.has_answer) {
    // An answer "1.5" is framed as STX, "1.5", CR, LF, ETX: seven bytes.
    pending_ = std::string(1, STX) + r.answer + "\r\n" + ETX;
    pending_reading_ = r.reading;
    exchange_fault_ = fault;
  }
  reply(std::string_view(&ACK, 1), arrived, fault.slow_ms);
}

void Rs232Server::on_answer_request(Clock::time_point arrived) {
  const FaultPlan fault = exchange_fault_;
  exchange_fault_ = {};
  awaiting_ack_ = -1;  // the host asks again: it did not take the last answer
  // While the line is dead nothing is sent, and the pending answer is kept for a later EOT; the
  // fault stored with it is already cleared.
  if (faults_.peek().kind == Fault::ClosedLine) return;
  switch (fault.kind) {
    case Fault::NoAnswer:
    case Fault::ClosedLine:
      pending_.reset();
      return;
    case Fault::Eot:
      pending_.reset();
      break;
    case Fault::Garbage:
      pending_.reset();
      reply(kJunk, arrived);
      return;
    default:
      break;
  }
  if (!pending_) {
    reply(std::string_view(&EOT, 1), arrived, fault.slow_ms);
    return;
  }
  const std::string answer = std::move(*pending_);
  pending_.reset();
  // Counted before it goes: the host may take it before this thread goes on.
  if (pending_reading_) awaiting_ack_ = deliveries_.sent(std::string_view(answer).substr(1, answer.size() - 4));
  reply(answer, arrived, fault.slow_ms);
}

void Rs232Server::on_ack(Clock::time_point arrived) {
  // On a dead line the meter does not hear the ACK either.
  if (faults_.peek().kind == Fault::ClosedLine) return;
  if (awaiting_ack_ >= 0) deliveries_.acknowledged(awaiting_ack_);
  awaiting_ack_ = -1;
  reply(std::string_view(&EOT, 1), arrived);
}

void Rs232Server::reply(std::string_view bytes, Clock::time_point arrived, int slow_ms) {
  auto when = arrived;
  // A slow-down counts from the later of the arrival and now, so time already spent does not
  // shorten it.
  if (slow_ms > 0) when = std::max(when, Clock::now()) + std::chrono::milliseconds(slow_ms);
  wire_.send(master_, bytes, when, stop_);
}

}  // namespace tsim
