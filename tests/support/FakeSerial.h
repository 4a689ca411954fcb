// Recording serial backend for tests: captures every byte the driver writes
// and answers from a script. Never sleeps: a read with nothing queued is a
// time-out at once.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial_layer.h"

namespace fake {

class FakeSerialBackend : public rs232::Backend,
                          public std::enable_shared_from_this<FakeSerialBackend> {
 public:
  std::unique_ptr<rs232::Channel> open(const std::string& device, const rs232::LineSettings& s,
                                       int& error) override;

  // Called with every chunk written; what it returns is queued as input.
  using Responder = std::function<std::string(const std::string& chunk)>;
  void set_responder(Responder r);
  void push_input(const std::string& bytes);

  // Failures on cue: the next open fails with `error`; writes/reads fail
  // with `error` while set (0 clears).
  void fail_open(int error);
  void fail_write(int error);
  void fail_read(int error);

  const std::string& written() const;   // every byte written, in order
  void clear_written();
  int open_calls() const;
  int open_channels() const;            // channels not yet destroyed
  int discard_calls() const;
  std::vector<std::string> opened_devices() const;
  rs232::LineSettings last_settings() const;

  // Internal state shared with channels.
  struct State;
  std::shared_ptr<State> state() const;

  FakeSerialBackend();

 private:
  std::shared_ptr<State> state_;
};

// A responder that speaks the meter's RS-232 framing: a frame STX text ETX is
// recorded and answered with ACK (or a queued override such as NAK or EOT);
// EOT asks for the answer of the last query (STX answer CR LF ETX, or a
// lone EOT when there is none); the host's ACK after an answer gets one EOT.
class FakeMeterLine {
 public:
  // Answers for a query text (without line feed); repeated queries take
  // them in order, the last one sticks.
  void on_query(const std::string& query, std::vector<std::string> answers);
  // Raw reply bytes for the next command frames, in order (default ACK).
  void next_frame_reply(const std::string& bytes);
  // Raw reply for the next answer request, replacing the framed answer.
  void next_answer_reply(const std::string& bytes);

  // Messages received (text between STX and ETX, line feed included).
  const std::vector<std::string>& messages() const { return messages_; }

  FakeSerialBackend::Responder responder();

 private:
  std::string handle(const std::string& chunk);
  std::string feed(unsigned char byte);

  std::map<std::string, std::deque<std::string>> answers_;
  std::deque<std::string> frame_replies_;
  std::deque<std::string> answer_replies_;
  std::vector<std::string> messages_;
  std::string frame_;
  bool in_frame_ = false;
  bool answer_pending_ = false;
  bool answered_ = false;
  std::string pending_;
};

}  // namespace fake
