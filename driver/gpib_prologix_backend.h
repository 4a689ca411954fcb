// GPIB through a Prologix-compatible controller (Prologix, AR488 and their
// clones): the adapter's "++" command set in controller mode, over a USB
// serial device or over TCP (the Ethernet adapter's port 1234). The adapter
// cannot tell an empty address from a silent device: both read as a
// time-out (EABO); a lost adapter reads as ENEB.
#pragma once

#include <memory>
#include <string>

#include "gpib_layer.h"

namespace gpib {

class PrologixBackend : public Backend {
 public:
  // The byte stream to the adapter; a test may give its own.
  class Stream {
   public:
    virtual ~Stream() = default;
    virtual bool open(std::string& error) = 0;
    virtual void close() = 0;
    virtual bool write(const std::string& bytes, int timeout_ms) = 0;
    // Bytes read (at most max) within the time-out; 0 on time-out, -1 when
    // the stream is gone.
    virtual long read(char* data, long max, int timeout_ms) = 0;
  };

  static std::shared_ptr<PrologixBackend> usb(const std::string& device);
  static std::shared_ptr<PrologixBackend> tcp(const std::string& host, int port = 1234);
  // "HOST" or "HOST:PORT", as the operator types it.
  static std::shared_ptr<PrologixBackend> tcp_at(const std::string& address);
  explicit PrologixBackend(std::unique_ptr<Stream> stream);
  ~PrologixBackend() override;

  Io write(int pad, const uint8_t* data, size_t count, double timeout_s) override;
  Io read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) override;
  Io clear(int pad, double timeout_s) override;
  Io go_to_local(int pad, double timeout_s) override;
  Io serial_poll(int pad, uint8_t& status_byte, double timeout_s) override;
  Io wait_for_request(int pad, double timeout_s, bool& requested) override;

  std::string problem() const override { return problem_; }

 private:
  bool ready(int pad);                 // opened, set up, settled, talking to `pad`
  bool settle();
  bool begin(int pad);                 // ready for a new exchange
  bool command(const std::string& text);
  // One line the adapter sends back (without its line end); false on time-out.
  bool answer_line(std::string& line, double timeout_s);
  Io deliver(uint8_t* data, size_t count, bool end);
  Io lost();

  std::unique_ptr<Stream> stream_;
  bool open_ = false;
  int address_ = -1;
  int read_timeout_ms_ = -1;
  std::string version_;   // the adapter's answer to "++ver"
  std::string pending_;   // the rest of the message being read
  // An exchange was given up before the adapter was done with it: whatever
  // it still sends for it must not pass for the answer to the next one.
  bool unsettled_ = false;
  std::string problem_;
};

}  // namespace gpib
