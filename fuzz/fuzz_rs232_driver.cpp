// The meter's RS-232 byte stream through the driver: framing, handshake and
// every operation's answer parser. Each chunk the driver writes is answered
// by the next piece of the input, whatever the driver expects.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

#include "DriverCalls.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  auto serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  const int handle = fuzz::open_serial_session(serial, line);
  if (!handle) std::abort();
  serial->set_responder([&input](const std::string&) { return input.ConsumeRandomLengthString(80); });
  fuzz::call_driver_operations(handle, input, 6);
  fuzz::forget_sessions();
  return 0;
}
