// Wire format between the GPIB layer's simulator backend and the simulated
// meter, over a local (Unix domain) socket. Little-endian, fixed headers.
#pragma once

#include <cstdint>

namespace gpib_sim_link {

enum Op : uint8_t {
  kWrite = 1,     // payload: the message bytes
  kRead = 2,      // max_count, eos_enabled/eos_byte
  kClear = 3,     // selected device clear
  kLocal = 4,     // go to local
  kPoll = 5,      // serial poll; answer carries the status byte
  kWaitSrq = 6,   // wait up to timeout_ms for the device's service request
};

struct Request {      // 16 bytes, then `length` payload bytes
  uint8_t op;
  uint8_t pad;        // primary address
  uint8_t eos_enabled;
  uint8_t eos_byte;
  uint32_t timeout_ms;
  uint32_t max_count;
  uint32_t length;
};

enum Flags : uint8_t { kEnd = 1, kRequested = 2 };

struct Response {     // 8 bytes, then `length` payload bytes
  uint8_t error;      // 0, or a GPIB error number (ENOL no device, EABO time-out)
  uint8_t flags;
  uint8_t status_byte;
  uint8_t reserved;
  uint32_t length;
};

static_assert(sizeof(Request) == 16);
static_assert(sizeof(Response) == 8);

}  // namespace gpib_sim_link
