// The meter's GPIB answers through the GPIB layer and the driver: reads,
// serial polls and service requests all come from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "DriverCalls.h"
#include "FuzzSupport.h"

namespace {

// The recording fake, with everything the meter says taken from the input.
class InputBus : public fake::FakeGpibBackend {
 public:
  // Null while the session is opened and closed, so those steps use the recording fake's own
  // answers; set only around the driver operations.
  FuzzedDataProvider* input = nullptr;

  gpib::Io write(int pad, const uint8_t* data, size_t count, double timeout_s) override {
    if (!input) return FakeGpibBackend::write(pad, data, count, timeout_s);
    // A write fails with ENOL once the input is used up, or when the drawn value in 0..15 is 0
    // (about one write in sixteen).
    if (input->remaining_bytes() == 0 || input->ConsumeIntegralInRange(0, 15) == 0)
      return {gpib::ENOL, 0, false};
    return {0, static_cast<long>(count), false};
  }

  gpib::Io read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) override {
    if (!input) return FakeGpibBackend::read(pad, data, max, eos, timeout_s);
    if (input->remaining_bytes() == 0) return {gpib::EABO, 0, false};
    // At most `max` bytes are copied; the bool drawn after them fills the answer's third field.
    const std::string bytes = input->ConsumeRandomLengthString(max);
    const size_t n = std::min(max, bytes.size());
    std::memcpy(data, bytes.data(), n);
    return {0, static_cast<long>(n), input->ConsumeBool()};
  }

  gpib::Io serial_poll(int pad, uint8_t& status_byte, double timeout_s) override {
    if (!input) return FakeGpibBackend::serial_poll(pad, status_byte, timeout_s);
    if (input->remaining_bytes() == 0) return {gpib::EABO, 0, false};
    status_byte = input->ConsumeIntegral<uint8_t>();
    return {};
  }

  gpib::Io wait_for_request(int pad, double timeout_s, bool& requested) override {
    if (!input) return FakeGpibBackend::wait_for_request(pad, timeout_s, requested);
    if (input->remaining_bytes() == 0) return {gpib::EABO, 0, false};
    requested = input->ConsumeBool();
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  auto bus = std::make_shared<InputBus>();
  // Opened before `input` is attached, so the identification comes from the fake; a failure here
  // is a harness fault, hence the abort.
  const int handle = fuzz::open_gpib_session(bus);
  if (!handle) std::abort();
  bus->input = &input;
  fuzz::call_driver_operations(handle, input, 6);
  // Detached before the sessions are closed, so closing reads nothing from the input.
  bus->input = nullptr;
  fuzz::forget_sessions();
  return 0;
}
