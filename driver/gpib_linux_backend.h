// GPIB through a board of the linux-gpib project (PCI, USB-B and similar
// cards): its library libgpib.so.0 is loaded at run time, so the program
// builds and runs on machines without it. Each primary address gets its own
// linux-gpib device descriptor on the chosen board.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gpib_layer.h"

namespace gpib {

class LinuxGpibBackend : public Backend {
 public:
  static constexpr char kLibrary[] = "libgpib.so.0";
  // Test seam: a file named here is loaded in place of kLibrary. Only tests
  // set it, to put a stand-in library behind the same loading path.
  static constexpr char kLibraryOverride[] = "TESSARO_TEST_LIBGPIB";

  // Loads the library for board `board` (the linux-gpib minor number, 0 for
  // the first board); nullptr with `problem` (German, for the operator) when
  // the library is missing or lacks a call.
  static std::shared_ptr<LinuxGpibBackend> load(int board, std::string& problem);
  ~LinuxGpibBackend() override;
  LinuxGpibBackend(const LinuxGpibBackend&) = delete;
  LinuxGpibBackend& operator=(const LinuxGpibBackend&) = delete;

  Io write(int pad, const uint8_t* data, size_t count, double timeout_s) override;
  Io read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) override;
  Io clear(int pad, double timeout_s) override;
  Io go_to_local(int pad, double timeout_s) override;
  Io serial_poll(int pad, uint8_t& status_byte, double timeout_s) override;
  Io wait_for_request(int pad, double timeout_s, bool& requested) override;
  std::string problem() const override { return problem_; }

  struct Api;  // the library's calls

 private:
  struct Descriptor {
    int ud = -1;
    int timeout_code = -1;  // as last set on the board, -1: unknown
    int eos = -1;
  };
  LinuxGpibBackend(int board, void* library, std::unique_ptr<Api> api);
  // The descriptor of `pad` with the time-out set; nullptr when the board
  // refuses (the failure is in `failure`).
  Descriptor* device(int pad, double timeout_s, Io& failure);
  template <typename Call>
  Io on_device(int pad, double timeout_s, Call call);
  // The outcome of the call that returned `status`, in the layer's terms.
  Io outcome(int status);

  int board_;
  void* library_;
  std::unique_ptr<Api> api_;
  std::map<int, Descriptor> devices_;
  std::string problem_;
};

}  // namespace gpib
