// A Prologix-compatible GPIB controller with the simulated meter on its bus:
// the "++" command set in controller mode, on a pseudo-terminal (as the USB
// adapter appears) and on a loopback TCP port (as the Ethernet adapter
// listens on port 1234). One client at a time on each.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PublishedPty.h"
#include "StopPipe.h"
#include "WireTiming.h"

namespace tsim {

class GpibServer;

class PrologixServer {
 public:
  explicit PrologixServer(GpibServer& bus);
  ~PrologixServer();
  PrologixServer(const PrologixServer&) = delete;
  PrologixServer& operator=(const PrologixServer&) = delete;

  bool start_pty(const std::string& link, std::string* error);
  // Listens on 127.0.0.1:port (0: any free port, see tcp_port()).
  bool start_tcp(int port, std::string* error);
  int tcp_port() const { return tcp_port_; }
  void stop();
  // Bytes take 10/baud seconds each way on both lines, as on a serial
  // adapter (for a client that connects afterwards).
  void set_wire_timing(bool on, long baud);

  // Every "++" command received, in order, without its line end.
  std::vector<std::string> commands() const;

 private:
  struct Line {
    std::string text;
    bool command = false;   // began with an unescaped "++"
  };
  // One host on one of the adapter's lines: the pseudo-terminal's master or
  // the accepted socket, and the time bytes take on it.
  struct Client {
    int fd;
    WireTiming wire;
  };
  void run_pty();
  void run_tcp();
  // Reads and answers until the client goes or a stop.
  void serve(int fd);
  void on_line(Client& client, const Line& line);
  void command(Client& client, const std::string& text);
  void reply(Client& client, const std::string& bytes);

  GpibServer& bus_;
  StopPipe stop_;
  PublishedPty pty_;
  int listener_ = -1;
  int tcp_port_ = 0;
  std::thread pty_thread_, tcp_thread_;

  // The adapter's settings, as "++" commands leave them.
  int address_ = 0;
  int eos_ = 0;            // 0 CR LF, 1 CR, 2 LF, 3 nothing appended to data
  bool auto_read_ = true;  // read after every data line (++auto 1)
  int read_timeout_ms_ = 500;
  std::atomic<bool> wire_timing_{false};
  std::atomic<long> baud_{115200};
  bool eot_enable_ = false;
  char eot_char_ = '\n';

  mutable std::mutex mu_;
  std::vector<std::string> commands_;
};

}  // namespace tsim
