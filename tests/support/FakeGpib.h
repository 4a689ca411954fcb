// Recording GPIB backend for tests: every bus call is logged; reads, serial
// polls and service requests come from a script; any call can fail on cue.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gpib_layer.h"

namespace fake {

struct GpibCall {
  std::string op;     // "write", "read", "clear", "local", "poll", "wait"
  int pad = 0;
  std::string data;   // written bytes for "write"
};

class FakeGpibBackend : public gpib::Backend {
 public:
  gpib::Io write(int pad, const uint8_t* data, size_t count, double timeout_s) override;
  gpib::Io read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) override;
  gpib::Io clear(int pad, double timeout_s) override;
  gpib::Io go_to_local(int pad, double timeout_s) override;
  gpib::Io serial_poll(int pad, uint8_t& status_byte, double timeout_s) override;
  gpib::Io wait_for_request(int pad, double timeout_s, bool& requested) override;

  // Answers for a query text (without line feed), delivered with CR LF on the
  // next read; repeated queries take them in order, the last one sticks.
  void on_query(const std::string& query, std::vector<std::string> answers);
  // Raw bytes for the next read, whatever was written.
  void next_read(const std::string& bytes);
  void queue_poll(uint8_t status_byte);       // next serial poll results
  void queue_request(bool requested);         // next wait results (default true)
  // The next call of `op` fails with GPIB error `error`; "any" for every op.
  void fail_next(const std::string& op, int error);

  const std::vector<GpibCall>& calls() const { return calls_; }
  std::vector<std::string> messages() const;  // written messages, in order
  void clear_calls() { calls_.clear(); }
  double last_timeout() const { return last_timeout_; }

 private:
  int take_failure(const std::string& op);

  std::vector<GpibCall> calls_;
  std::map<std::string, std::deque<std::string>> answers_;
  std::deque<std::string> raw_reads_;
  std::string pending_;
  std::deque<uint8_t> polls_;
  std::deque<bool> requests_;
  std::map<std::string, std::deque<int>> failures_;
  double last_timeout_ = 0;
};

}  // namespace fake
