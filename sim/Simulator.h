// The simulated Tessaro 4817: one meter model served over a pseudo-terminal
// (RS-232 framing) and a local socket (GPIB link). Usable in-process by tests
// and by the tessaro-sim program.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tsim {

class Meter;

struct Identity {
  std::string manufacturer = "NORVANE";
  std::string model = "TESSARO 4817";
  std::string serial_number = "48170815";
  std::string firmware = "V0605";   // month 06, year 05: the newer feature set
  std::string extra = "0";
};

// One exchange is one message from the host with everything the meter says
// back to it (over RS-232 also the answer to the following EOT). A message
// that gets NAK, EOT in place of ACK, no answer or a dead line is not
// executed. On GPIB, NAK and EOT do not apply (and are not counted there);
// no answer lets the read time out, a dead line gives "no listener".
enum class Fault {
  None,
  Nak,         // a command frame is answered NAK
  Eot,         // a command frame is answered EOT; an answer request gets a lone EOT
  NoAnswer,    // the meter says nothing at all to the next message
  Garbage,     // junk bytes in place of the expected reply (ACK of a command, a query's answer)
  Slow,        // the reply comes after slow_ms
  ClosedLine,  // the line is dead: nothing is read or answered
};

struct SimOptions {
  std::string pty_link;        // symlink to publish the pseudo-terminal at; empty: no RS-232
  std::string gpib_socket;     // local socket path for the GPIB link; empty: no GPIB
  int gpib_address = 8;        // the meter's primary address
  long baud = 38400;           // for wire timing
  bool wire_timing = false;    // emulate the time bytes take on the RS-232 line, both ways
  std::string log_path;        // every received message appended here, byte for byte
  std::string prologix_pty;    // a Prologix-compatible USB adapter with the meter on its bus
  int prologix_tcp = -1;       // the same as an Ethernet adapter on 127.0.0.1:PORT (0: any free port)
  Identity identity;
};

// A measured value the meter sent to the host as the answer to "FE?" over
// RS-232. An answer the host never acknowledged may still have reached it
// (the line was cut before its ACK got through) or not (cut mid-answer).
struct Delivery {
  std::string text;           // the answer without its line end
  bool acknowledged = false;  // the host's ACK of the answer came back
};
struct DeliveryCount {
  long sent = 0;          // value answers written to the line
  long acknowledged = 0;  // of these, acknowledged by the host
  long not_kept = 0;      // sent while the record was full: counted only
};

class Simulator {
 public:
  explicit Simulator(SimOptions options);
  ~Simulator();  // stops the servers, removes the symlink and the socket
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool start(std::string* error = nullptr);
  void stop();

  // The meter model (thread-safe; tests may inspect and change it).
  Meter& meter();
  // Every message received so far, in order, byte for byte (line feed included).
  std::vector<std::string> received() const;
  void clear_received();

  // Injects a fault for `count` exchanges (-1: until cleared), starting
  // after `after` exchanges; replaces any fault still pending.
  void set_fault(Fault fault, int count = 1, int slow_ms = 0, int after = 0);
  void clear_fault();

  void set_wire_timing(bool on, long baud);

  // From now on, the times the RS-232 receiver noticed incoming bytes (one
  // per read from the pseudo-terminal), kept until taken.
  void keep_reception_times();
  std::vector<std::chrono::steady_clock::time_point> take_reception_times();

  // The value answers sent to the host: counted always; from now on the
  // texts of at most `limit` of them are kept until taken.
  void keep_deliveries(std::size_t limit);
  // The texts kept so far, oldest first (taken, the record has room again).
  // Take them once the line is quiet (after stop()): an acknowledgement
  // that comes after its answer was taken is only counted.
  std::vector<Delivery> take_deliveries();
  DeliveryCount delivery_count() const;

  const SimOptions& options() const;
  // The port the emulated Ethernet adapter listens on; 0 without one.
  int prologix_tcp_port() const;
  // The "++" commands the emulated adapters received, in order.
  std::vector<std::string> adapter_commands() const;
  std::string pty_device() const;  // the slave device the symlink points to

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tsim
