// GPIB layer of the driver: NI-488.2-style calls and a small device manager,
// over a backend chosen at run time (simulator link, linux-gpib board,
// Prologix-compatible adapter, recording fake). Every call returns the
// status word and also leaves it in ibsta, with iberr and ibcnt beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gpib {

// Status word bits.
constexpr int ERR = 0x8000;
constexpr int TIMO = 0x4000;
constexpr int END = 0x2000;
constexpr int SRQI = 0x1000;
constexpr int RQS = 0x0800;
constexpr int CMPL = 0x0100;

// Error numbers (iberr), with their NI-488.2 values.
constexpr int EDVR = 0;   // system error
constexpr int ECIC = 1;
constexpr int ENOL = 2;   // no listener / no device at the address
constexpr int EADR = 3;
constexpr int EARG = 4;   // bad argument
constexpr int ESAC = 5;
constexpr int EABO = 6;   // I/O aborted (time-out)
constexpr int ENEB = 7;   // no board / link not reachable
constexpr int EOIP = 10;
constexpr int ECAP = 11;
constexpr int EFSO = 12;
constexpr int EBUS = 14;
constexpr int ESTB = 15;
constexpr int ESRQ = 16;
constexpr int ETAB = 20;

// ibconfig options and end-of-string bits.
constexpr int IbcREADDR = 0x0006;
constexpr int REOS = 0x0400;
constexpr int XEOS = 0x0800;
constexpr int BIN = 0x1000;

// Time-out codes of ibtmo (index into the NI table: 13 is 10 s).
constexpr int TNONE = 0;
constexpr int T10s = 13;
double timeout_seconds(int code);  // 0 for TNONE (wait for ever), -1 for a bad code
int timeout_code(double seconds);   // the shortest code that waits `seconds`; TNONE for 0

extern int ibsta;
extern int iberr;
extern long ibcnt;

// What a backend reports for one bus operation.
struct Io {
  int error = 0;     // 0 = success, else an error number above
  long count = 0;    // bytes moved
  bool end = false;  // the read ended with the device's end of message
};

// One GPIB board and the devices on it, addressed by primary address.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Io write(int pad, const uint8_t* data, size_t count, double timeout_s) = 0;
  // Reads until `eos` (when eos >= 0), the end of the message or `max` bytes.
  virtual Io read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) = 0;
  virtual Io clear(int pad, double timeout_s) = 0;
  virtual Io go_to_local(int pad, double timeout_s) = 0;
  virtual Io serial_poll(int pad, uint8_t& status_byte, double timeout_s) = 0;
  // Waits until the device requests service (true) or the time-out passes.
  virtual Io wait_for_request(int pad, double timeout_s, bool& requested) = 0;
  // Why the board or adapter could not be reached the last time (German,
  // for the operator); empty while it answers.
  virtual std::string problem() const { return {}; }
};

void set_backend(std::shared_ptr<Backend> backend);  // nullptr: no board
std::shared_ptr<Backend> backend();

int ibtmo(int ud, int code);
int ibeos(int ud, int value);
int ibconfig(int ud, int option, int value);
int ibclr(int ud);
int ibpad(int ud, int pad);
int ibloc(int ud);
int ibwrt(int ud, const void* buffer, long count);
int ibrd(int ud, void* buffer, long count);
int ibrsp(int ud, char* status_byte);
int ibwait(int ud, int mask);
// The time-out set with ibtmo, in seconds (0: none; -1: no such device).
double device_timeout_seconds(int ud);

// Device manager: descriptors on board 0, grouped by an instrument prefix.
int OpenDev(const char* device_name, const char* instr_prefix);  // > 0, or <= 0 on failure
int CloseDev(int ud);
int CloseInstrDevs(const char* instr_prefix);

}  // namespace gpib
