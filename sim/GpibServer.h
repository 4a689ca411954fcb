// The meter's GPIB side: a local socket that the GPIB layer's simulator
// backend connects to (see gpib_sim_link.h). One client at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Faults.h"
#include "StopPipe.h"
#include "gpib_sim_link.h"

namespace tsim {

class Meter;
class MessageLog;

class GpibServer {
 public:
  using Clock = std::chrono::steady_clock;

  GpibServer(Meter& meter, MessageLog& log, FaultInjector& faults, int address);
  ~GpibServer();
  GpibServer(const GpibServer&) = delete;
  GpibServer& operator=(const GpibServer&) = delete;

  bool start(const std::string& path, std::string* error);
  void stop();  // also removes the socket file

  // One bus operation for another controller in this process (an emulated
  // adapter), as a link client would ask it; one operation at a time.
  gpib_sim_link::Response bus(const gpib_sim_link::Request& request, const std::string& payload,
                              std::string& data);

 private:
  struct Outgoing {
    std::string bytes;
    Clock::time_point ready;  // a slow meter has its answer ready only then
  };

  void run();
  void serve(int client);
  bool receive(int client, void* data, size_t size);
  bool client_gone(int client) const;
  gpib_sim_link::Response handle(int client, const gpib_sim_link::Request& request,
                                 const std::string& payload, std::string& data);
  gpib_sim_link::Response write_message(const std::string& payload);
  gpib_sim_link::Response read_message(int client, const gpib_sim_link::Request& request,
                                       std::string& data);
  gpib_sim_link::Response wait_for_request(int client, const gpib_sim_link::Request& request);
  Clock::time_point deadline(uint32_t timeout_ms) const;

  Meter& meter_;
  MessageLog& log_;
  FaultInjector& faults_;
  const int address_;
  StopPipe stop_;
  std::thread thread_;
  int listener_ = -1;
  std::string path_;
  std::deque<Outgoing> output_;
  bool dead_exchange_ = false;   // the last message was lost on a dead line
  std::mutex bus_;   // the link's client and an emulated adapter share the meter
};

}  // namespace tsim
