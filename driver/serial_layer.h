// Serial-port layer of the driver: numbered ports (1 to 16) over a backend
// chosen at run time. The calls mirror what the driver's RS-232 framing needs;
// every call leaves an error code that ReturnRS232Err() gives back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rs232 {

constexpr int kPortCount = 16;

// Error codes of this layer. -3 is fixed by the driver's contract; the rest
// are ours. 0 means success.
enum Error : int {
  kNoError = 0,
  kErrBadPort = -2,      // port number outside 1 to 16
  kErrNotOpen = -3,      // the port is not open
  kErrOpenFailed = -4,   // the device could not be opened (missing, locked, busy)
  kErrConfig = -5,       // the line settings were refused
  kErrWrite = -6,        // the device failed while writing
  kErrRead = -7,         // the device failed while reading
  kErrBadArgument = -8,  // a count, byte or buffer argument is unusable
  kErrNoBackend = -9,    // no backend is installed
  kErrBusy = -10,        // asked from inside the window's work during a wait
  kErrTimeout = -99,     // nothing (or not everything) arrived/left within the time-out
};

struct LineSettings {
  long baud = 9600;
  int parity = 0;      // 0 none, 1 odd, 2 even
  int data_bits = 8;
  int stop_bits = 1;
  int input_queue = 512;
  int output_queue = 512;
};

// One open device as a backend delivers it. Times are in seconds.
class Channel {
 public:
  virtual ~Channel() = default;
  // Writes every byte within the time-out; 0 or a negative error.
  virtual int write(const uint8_t* data, size_t count, double timeout_s) = 0;
  // Waits up to timeout_s for at least one byte and returns what is there
  // (at most max), 0 on time-out, or a negative error.
  virtual long read(uint8_t* data, size_t max, double timeout_s) = 0;
  // Drops every byte received and not yet read.
  virtual void discard_input() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Opens a device path; nullptr with `error` set on failure.
  virtual std::unique_ptr<Channel> open(const std::string& device, const LineSettings& settings,
                                        int& error) = 0;
};

// The backend that opens ports from now on; nullptr restores the default
// (QSerialPort). Ports already open keep their channel.
void set_backend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// Port table: which device path a port number opens. The default maps
// port N to /dev/ttyS(N-1), as COM1 is the first serial port.
std::string default_port_path(int port);
std::string port_path(int port);                      // empty for a bad number
int set_port_path(int port, const std::string& path); // empty path: default again
void reset_port_table();

// The calls the driver uses. `device_name` empty takes the port table's path;
// otherwise it is the device path itself.
int OpenComConfig(int port, const char* device_name, long baud, int parity, int data_bits,
                  int stop_bits, int input_queue, int output_queue);
int CloseCom(int port);
int SetComTime(int port, double seconds);            // time-out of every later read and write
int ComWrt(int port, const char* buffer, int count); // bytes written, or a negative error
int ComWrtByte(int port, int byte);                  // 1, or a negative error
int ComRdByte(int port);                             // the byte 0..255, or a negative error
// Reads until `termination_byte` (not stored) or `max_count` bytes; returns
// the count stored, or a negative error (time-out before the terminator).
int ComRdTerm(int port, char* buffer, int max_count, int termination_byte);
int FlushInQ(int port);
int ReturnRS232Err(); // error code of the latest call, 0 after success

// Why the latest open failed, so that the operator can be told what to do;
// the error codes above stay as they are.
enum class OpenProblem { None, NotFound, NoPermission, Busy, Other };
struct OpenFailure {
  OpenProblem problem = OpenProblem::None;
  std::string device;        // the path that was opened
  std::string system_text;   // the system's own words, for Other
};
// The reason of the latest failed open; problem None after a successful one.
OpenFailure last_open_failure();
// A backend names its reason before it returns no channel.
void note_open_failure(OpenProblem problem, const std::string& device, const std::string& system_text = {});

}  // namespace rs232
