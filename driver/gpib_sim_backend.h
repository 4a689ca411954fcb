// GPIB backend that talks to the simulated meter over its local socket.
// Connects on first use and again after any failure, so the simulator may be
// started after the backend or restarted in between.
#pragma once

#include <string>

#include "gpib_layer.h"

namespace gpib {

class SimLinkGpibBackend : public Backend {
 public:
  // `margin_s` is how much longer than an operation's own time-out the
  // backend waits for the simulator's answer before it gives up (EABO) and
  // drops the connection. A time-out of 0 s means no limit.
  explicit SimLinkGpibBackend(std::string socket_path, double margin_s = 2.0);
  ~SimLinkGpibBackend() override;
  SimLinkGpibBackend(const SimLinkGpibBackend&) = delete;
  SimLinkGpibBackend& operator=(const SimLinkGpibBackend&) = delete;

  Io write(int pad, const uint8_t* data, size_t count, double timeout_s) override;
  Io read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) override;
  Io clear(int pad, double timeout_s) override;
  Io go_to_local(int pad, double timeout_s) override;
  Io serial_poll(int pad, uint8_t& status_byte, double timeout_s) override;
  Io wait_for_request(int pad, double timeout_s, bool& requested) override;

 private:
  struct Reply;
  Reply exchange(uint8_t op, int pad, double timeout_s, const uint8_t* payload, size_t length,
                 int eos, size_t max_count, uint8_t* into);
  bool connect_link();
  void disconnect();

  std::string path_;
  double margin_s_;
  int fd_ = -1;
};

}  // namespace gpib
