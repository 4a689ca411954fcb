// The meter's RS-232 port: the master side of a pseudo-terminal whose slave
// is published as a symlink, speaking the STX/ETX/ACK/NAK/EOT framing.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Faults.h"
#include "PublishedPty.h"
#include "StopPipe.h"
#include "WireTiming.h"

namespace tsim {

class Meter;
class MessageLog;
class DeliveryLog;

class Rs232Server {
 public:
  using Clock = std::chrono::steady_clock;

  Rs232Server(Meter& meter, MessageLog& log, FaultInjector& faults, DeliveryLog& deliveries);
  ~Rs232Server();
  Rs232Server(const Rs232Server&) = delete;
  Rs232Server& operator=(const Rs232Server&) = delete;

  bool start(const std::string& link, std::string* error);
  void stop();  // also removes the symlink
  std::string device() const { return pty_.device; }
  void set_wire_timing(bool on, long baud);
  WireTiming& wire() { return wire_; }

 private:
  void run();
  void on_byte(unsigned char byte, Clock::time_point arrived);
  void on_frame(const std::string& text, Clock::time_point arrived);
  void on_answer_request(Clock::time_point arrived);
  void on_ack(Clock::time_point arrived);
  // Sends after `arrived` (the incoming bytes' line time) and any slow-down.
  void reply(std::string_view bytes, Clock::time_point arrived, int slow_ms = 0);

  Meter& meter_;
  MessageLog& log_;
  FaultInjector& faults_;
  DeliveryLog& deliveries_;
  StopPipe stop_;
  std::thread thread_;
  PublishedPty pty_;
  int master_ = -1;

  WireTiming wire_;

  bool in_frame_ = false;
  std::string frame_;
  std::optional<std::string> pending_;  // framed answer waiting for the host's EOT
  FaultPlan exchange_fault_;            // fault of the frame whose answer is pending
  bool pending_reading_ = false;        // the pending answer is a measured value
  long awaiting_ack_ = -1;              // the value answer sent last, until the host's ACK
};

}  // namespace tsim
