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
  explicit PrologixBackend(std::unique_ptr<Stream> stream);
  ~PrologixBackend() override;

  Io write(int pad, const uint8_t* data, size_t count, double timeout_s) override;
  Io read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) override;
  Io clear(int pad, double timeout_s) override;
  Io go_to_local(int pad, double timeout_s) override;
  Io serial_poll(int pad, uint8_t& status_byte, double timeout_s) override;
  Io wait_for_request(int pad, double timeout_s, bool& requested) override;

  // Why the adapter could not be reached the last time (German, for the
  // operator); empty while it answers.
  const std::string& last_problem() const { return problem_; }

 private:
  bool ready(int pad);                 // opened, set up, talking to `pad`
  bool command(const std::string& text);
  // One line the adapter sends back (without its line end); false on time-out.
  bool answer_line(std::string& line, double timeout_s);
  Io lost();

  std::unique_ptr<Stream> stream_;
  bool open_ = false;
  int address_ = -1;
  int read_timeout_ms_ = -1;
  std::string pending_;   // bytes read beyond what a caller took
  std::string problem_;
};

}  // namespace gpib
