// NI-488.2-style calls over an exchangeable backend. Every call is
// synchronous, so CMPL is always set on return; ERR marks a failure with the
// reason in iberr. A successful call leaves iberr at 0, which the driver
// relies on after a write or a read.
#include "gpib_layer.h"

#include "io_abort.h"

#include <array>
#include <string>

namespace gpib {

int ibsta = 0;
int iberr = 0;
long ibcnt = 0;

namespace {

constexpr int kMaxDevices = 32;
constexpr int kEosBits = 0x1FFF;  // end-of-string byte plus REOS, XEOS, BIN
constexpr int kWaitMask = TIMO | END | RQS | CMPL;

struct Device {
  bool in_use = false;
  int pad = 0;
  int timeout_code = T10s;
  int eos = 0;
  bool readdr = false;
  std::string prefix;
};

std::shared_ptr<Backend> g_backend;
std::array<Device, kMaxDevices + 1> g_devices;  // index 0 unused: descriptors count from 1

int finish(int status, int error = 0, long count = 0) {
  ibsta = status | CMPL;
  iberr = error;
  ibcnt = count;
  return ibsta;
}

int fail(int error, long count = 0) { return finish(ERR, error, count); }

// A failed bus operation; a time-out also sets TIMO.
int io_failure(const Io& io) { return finish(ERR | (io.error == EABO ? TIMO : 0), io.error, io.count); }

// Also refuses a descriptor used from inside the window's work during a
// wait: the bus is in the middle of an exchange.
Device* device(int ud) {
  if (io_abort::in_wait_work()) return nullptr;
  if (ud < 1 || ud > kMaxDevices || !g_devices[ud].in_use) return nullptr;
  return &g_devices[ud];
}

double device_timeout(const Device& d) { return timeout_seconds(d.timeout_code); }

}  // namespace

double timeout_seconds(int code) {
  static constexpr std::array<double, 18> kTable = {
      0,    10e-6, 30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
      0.1,  0.3,   1,     3,      10,     30,   100,  300,   1000};
  if (code < 0 || code >= static_cast<int>(kTable.size())) return -1;
  return kTable[static_cast<size_t>(code)];
}

int timeout_code(double seconds) {
  if (!(seconds > 0)) return TNONE;
  for (int code = 1; code <= 17; ++code)
    if (timeout_seconds(code) >= seconds) return code;
  return 17;
}

void set_backend(std::shared_ptr<Backend> b) { g_backend = std::move(b); }
std::shared_ptr<Backend> backend() { return g_backend; }

int ibtmo(int ud, int code) {
  Device* d = device(ud);
  if (!d || timeout_seconds(code) < 0) return fail(EARG);
  d->timeout_code = code;
  return finish(0);
}

double device_timeout_seconds(int ud) {
  const Device* d = device(ud);
  return d ? device_timeout(*d) : -1.0;
}

int ibeos(int ud, int value) {
  Device* d = device(ud);
  if (!d || (value & ~kEosBits) != 0) return fail(EARG);
  d->eos = value;
  return finish(0);
}

// Only repeat addressing is configurable here; every other option is refused
// rather than accepted and silently ignored.
int ibconfig(int ud, int option, int value) {
  Device* d = device(ud);
  if (!d || option != IbcREADDR) return fail(EARG);
  d->readdr = value != 0;
  return finish(0);
}

int ibpad(int ud, int pad) {
  Device* d = device(ud);
  if (!d || pad < 0 || pad > 30) return fail(EARG);
  d->pad = pad;
  return finish(0);
}

int ibclr(int ud) {
  Device* d = device(ud);
  if (!d) return fail(EARG);
  if (!g_backend) return fail(ENEB);
  const Io io = g_backend->clear(d->pad, device_timeout(*d));
  return io.error ? io_failure(io) : finish(0);
}

int ibloc(int ud) {
  Device* d = device(ud);
  if (!d) return fail(EARG);
  if (!g_backend) return fail(ENEB);
  const Io io = g_backend->go_to_local(d->pad, device_timeout(*d));
  return io.error ? io_failure(io) : finish(0);
}

int ibwrt(int ud, const void* buffer, long count) {
  Device* d = device(ud);
  if (!d || count < 0 || (count > 0 && !buffer)) return fail(EARG);
  if (!g_backend) return fail(ENEB);
  const Io io = g_backend->write(d->pad, static_cast<const uint8_t*>(buffer),
                                 static_cast<size_t>(count), device_timeout(*d));
  return io.error ? io_failure(io) : finish(0, 0, io.count);
}

int ibrd(int ud, void* buffer, long count) {
  Device* d = device(ud);
  if (!d || count < 0 || (count > 0 && !buffer)) return fail(EARG);
  if (!g_backend) return fail(ENEB);
  const int eos = (d->eos & REOS) ? (d->eos & 0xFF) : -1;
  auto* bytes = static_cast<uint8_t*>(buffer);
  const Io io = g_backend->read(d->pad, bytes, static_cast<size_t>(count), eos, device_timeout(*d));
  if (io.error) return io_failure(io);
  const bool on_eos = eos >= 0 && io.count > 0 && bytes[io.count - 1] == eos;
  return finish(io.end || on_eos ? END : 0, 0, io.count);
}

int ibrsp(int ud, char* status_byte) {
  Device* d = device(ud);
  if (!d || !status_byte) return fail(EARG);
  if (!g_backend) return fail(ENEB);
  uint8_t sb = 0;
  const Io io = g_backend->serial_poll(d->pad, sb, device_timeout(*d));
  if (io.error) return io_failure(io);
  *status_byte = static_cast<char>(sb);
  return finish(0);
}

// Only a wait for the device's service request reaches the bus; every other
// condition a device descriptor can wait for is already met when a
// synchronous call returns. As with NI, a wait that runs out is not an error:
// it reports TIMO alone. Without TIMO in the mask the wait has no time limit.
int ibwait(int ud, int mask) {
  Device* d = device(ud);
  if (!d || (mask & ~kWaitMask) != 0) return fail(EARG);
  if (!(mask & RQS)) return finish(0);
  if (!g_backend) return fail(ENEB);
  bool requested = false;
  const double timeout = (mask & TIMO) ? device_timeout(*d) : 0.0;
  const Io io = g_backend->wait_for_request(d->pad, timeout, requested);
  if (io.error == EABO) return finish(TIMO);
  if (io.error) return io_failure(io);
  return finish(requested ? RQS : TIMO);
}

int OpenDev(const char* /*device_name*/, const char* instr_prefix) {
  if (!g_backend) {
    fail(ENEB);
    return -1;
  }
  for (int ud = 1; ud <= kMaxDevices; ++ud) {
    if (g_devices[ud].in_use) continue;
    g_devices[ud] = Device{};
    g_devices[ud].in_use = true;
    g_devices[ud].prefix = instr_prefix ? instr_prefix : "";
    finish(0);
    return ud;
  }
  fail(ETAB);
  return -1;
}

int CloseDev(int ud) {
  Device* d = device(ud);
  if (!d) {
    fail(EARG);
    return -1;
  }
  *d = Device{};
  finish(0);
  return 0;
}

int CloseInstrDevs(const char* instr_prefix) {
  const std::string prefix = instr_prefix ? instr_prefix : "";
  for (Device& d : g_devices) {
    if (d.in_use && d.prefix == prefix) d = Device{};
  }
  finish(0);
  return 0;
}

}  // namespace gpib
