// A stand-in for linux-gpib's libgpib.so.0, built only for the tests: its
// NI-488.2 calls, under linux-gpib's C names, reach the simulated meter over
// the simulator's GPIB link, whose socket TESSARO_SIM_GPIB_SOCKET names.
// Board 0 only; without the socket, ibdev fails as linux-gpib does when the
// board's driver is not loaded (EDVR). Built with FAKE_GPIB_GLOBALS_ONLY it
// offers the status as globals only, as older linux-gpib releases do.
#include <cstdlib>
#include <memory>

#include "gpib_layer.h"
#include "gpib_sim_backend.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) volatile int ibsta = 0;
__attribute__((visibility("default"))) volatile int iberr = 0;
__attribute__((visibility("default"))) volatile int ibcnt = 0;
}

namespace {

int publish(int status) {
  ibsta = gpib::ibsta;
  iberr = gpib::iberr;
  ibcnt = static_cast<int>(gpib::ibcnt);
  return status;
}

int refuse(int error) {
  gpib::ibsta = gpib::ERR;
  gpib::iberr = error;
  gpib::ibcnt = 0;
  publish(0);
  return -1;
}

}  // namespace

FAKE_EXPORT int ibdev(int board, int pad, int /*sad*/, int timo, int /*send_eoi*/, int eos) {
  const char* socket = std::getenv("TESSARO_SIM_GPIB_SOCKET");
  if (board != 0) return refuse(gpib::ENEB);
  if (!socket || !*socket) return refuse(gpib::EDVR);
  if (!gpib::backend()) gpib::set_backend(std::make_shared<gpib::SimLinkGpibBackend>(socket, 0.5));
  const int ud = gpib::OpenDev("", "fake");
  if (ud <= 0) return refuse(gpib::iberr);
  if ((gpib::ibpad(ud, pad) | gpib::ibtmo(ud, timo) | gpib::ibeos(ud, eos)) & gpib::ERR) {
    gpib::CloseDev(ud);
    return refuse(gpib::EARG);
  }
  publish(0);
  return ud;
}

FAKE_EXPORT int ibonl(int ud, int online) {
  if (online == 0) gpib::CloseDev(ud);
  return publish(gpib::ibsta);
}

FAKE_EXPORT int ibclr(int ud) { return publish(gpib::ibclr(ud)); }
FAKE_EXPORT int ibloc(int ud) { return publish(gpib::ibloc(ud)); }
FAKE_EXPORT int ibwrt(int ud, const void* data, long count) { return publish(gpib::ibwrt(ud, data, count)); }
FAKE_EXPORT int ibrd(int ud, void* data, long count) { return publish(gpib::ibrd(ud, data, count)); }
FAKE_EXPORT int ibrsp(int ud, char* status_byte) { return publish(gpib::ibrsp(ud, status_byte)); }
FAKE_EXPORT int ibwait(int ud, int mask) { return publish(gpib::ibwait(ud, mask)); }
FAKE_EXPORT int ibtmo(int ud, int code) { return publish(gpib::ibtmo(ud, code)); }
FAKE_EXPORT int ibeos(int ud, int value) { return publish(gpib::ibeos(ud, value)); }
FAKE_EXPORT int ibconfig(int ud, int option, int value) { return publish(gpib::ibconfig(ud, option, value)); }

#ifndef FAKE_GPIB_GLOBALS_ONLY
FAKE_EXPORT int ThreadIbsta() { return gpib::ibsta; }
FAKE_EXPORT int ThreadIberr() { return gpib::iberr; }
FAKE_EXPORT int ThreadIbcnt() { return static_cast<int>(gpib::ibcnt); }
#endif
