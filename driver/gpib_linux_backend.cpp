#include "gpib_linux_backend.h"

#include <dlfcn.h>

#include <cstdlib>

namespace gpib {

// linux-gpib's NI-488.2 calls, as its header declares them.
struct LinuxGpibBackend::Api {
  int (*ibdev)(int board, int pad, int sad, int timo, int send_eoi, int eos) = nullptr;
  int (*ibonl)(int ud, int online) = nullptr;
  int (*ibclr)(int ud) = nullptr;
  int (*ibwrt)(int ud, const void* data, long count) = nullptr;
  int (*ibrd)(int ud, void* data, long count) = nullptr;
  int (*ibrsp)(int ud, char* status_byte) = nullptr;
  int (*ibwait)(int ud, int mask) = nullptr;
  int (*ibtmo)(int ud, int code) = nullptr;
  int (*ibeos)(int ud, int value) = nullptr;
  int (*ibconfig)(int ud, int option, int value) = nullptr;
  int (*ibloc)(int ud) = nullptr;
  // The status of the calling thread; older libraries have only the globals.
  int (*thread_ibsta)() = nullptr;
  int (*thread_iberr)() = nullptr;
  int (*thread_ibcnt)() = nullptr;
  const volatile int* ibsta = nullptr;
  const volatile int* iberr = nullptr;
  const volatile int* ibcnt = nullptr;

  int status() const { return thread_ibsta ? thread_ibsta() : *ibsta; }
  int error() const { return thread_iberr ? thread_iberr() : *iberr; }
  long count() const { return thread_ibcnt ? thread_ibcnt() : *ibcnt; }
};

namespace {

constexpr int kNoSecondaryAddress = 0;
constexpr int kAssertEoi = 1;

template <typename F>
bool find(void* library, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(library, name));
  return into != nullptr;
}

// Why the library cannot serve, or empty when every call is there.
std::string bind_calls(void* library, LinuxGpibBackend::Api& api) {
  const bool calls = find(library, "ibdev", api.ibdev) && find(library, "ibonl", api.ibonl) &&
                     find(library, "ibclr", api.ibclr) && find(library, "ibwrt", api.ibwrt) &&
                     find(library, "ibrd", api.ibrd) && find(library, "ibrsp", api.ibrsp) &&
                     find(library, "ibwait", api.ibwait) && find(library, "ibtmo", api.ibtmo) &&
                     find(library, "ibeos", api.ibeos) && find(library, "ibconfig", api.ibconfig) &&
                     find(library, "ibloc", api.ibloc);
  if (!calls) return "Der Bibliothek fehlt ein Aufruf: " + std::string(dlerror());
  const bool per_thread = find(library, "ThreadIbsta", api.thread_ibsta) &&
                          find(library, "ThreadIberr", api.thread_iberr) &&
                          find(library, "ThreadIbcnt", api.thread_ibcnt);
  if (per_thread) return {};
  api.thread_ibsta = api.thread_iberr = api.thread_ibcnt = nullptr;
  if (find(library, "ibsta", api.ibsta) && find(library, "iberr", api.iberr) &&
      find(library, "ibcnt", api.ibcnt))
    return {};
  return "Der Bibliothek fehlen ibsta, iberr und ibcnt.";
}

// linux-gpib reports a system error (a board that went away, a driver
// that is not loaded) as EDVR, which is 0; the driver takes an iberr of 0
// for success, so such a failure counts as an unreachable board.
int layer_error(int iberr_value) { return iberr_value == EDVR ? ENEB : iberr_value; }

}  // namespace

std::shared_ptr<LinuxGpibBackend> LinuxGpibBackend::load(int board, std::string& problem) {
  const char* override_path = std::getenv(kLibraryOverride);
  const std::string path = override_path && *override_path ? override_path : kLibrary;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    problem = "Die Bibliothek " + path +
              " von linux-gpib ist nicht installiert oder nicht ladbar (" + dlerror() + ").";
    return nullptr;
  }
  auto api = std::make_unique<Api>();
  const std::string missing = bind_calls(library, *api);
  if (!missing.empty()) {
    problem = path + ": " + missing;
    dlclose(library);
    return nullptr;
  }
  return std::shared_ptr<LinuxGpibBackend>(new LinuxGpibBackend(board, library, std::move(api)));
}

LinuxGpibBackend::LinuxGpibBackend(int board, void* library, std::unique_ptr<Api> api)
    : board_(board), library_(library), api_(std::move(api)) {}

LinuxGpibBackend::~LinuxGpibBackend() {
  for (const auto& [pad, d] : devices_) api_->ibonl(d.ud, 0);
  dlclose(library_);
}

Io LinuxGpibBackend::outcome(int status) {
  if (!(status & ERR)) return {0, api_->count(), (status & END) != 0};
  const int error = (status & TIMO) ? EABO : layer_error(api_->error());
  return {error, api_->count(), false};
}

LinuxGpibBackend::Descriptor* LinuxGpibBackend::device(int pad, double timeout_s, Io& failure) {
  Descriptor& d = devices_[pad];
  if (d.ud < 0) {
    d.ud = api_->ibdev(board_, pad, kNoSecondaryAddress, T10s, kAssertEoi, 0);
    if (d.ud < 0) {
      failure = {layer_error(api_->error()), 0, false};
      problem_ = "Die GPIB-Karte " + std::to_string(board_) +
                 " von linux-gpib ist nicht bereit (gpib.conf, gpib_config, Treiber geladen?).";
      devices_.erase(pad);
      return nullptr;
    }
    // As the layer's own descriptors: every call addresses the device anew.
    api_->ibconfig(d.ud, IbcREADDR, 1);
    d.timeout_code = T10s;
    d.eos = 0;
  }
  problem_.clear();
  const int code = timeout_code(timeout_s);
  if (code != d.timeout_code) {
    if (api_->ibtmo(d.ud, code) & ERR) {
      failure = outcome(ERR);
      return nullptr;
    }
    d.timeout_code = code;
  }
  return &d;
}

// Runs `call` on the descriptor of `pad`. A board that went away (unplugged,
// its driver unloaded) wants a new descriptor once it is back.
template <typename Call>
Io LinuxGpibBackend::on_device(int pad, double timeout_s, Call call) {
  Io failure;
  Descriptor* d = device(pad, timeout_s, failure);
  if (!d) return failure;
  const Io io = call(*d);
  if (io.error == ENEB) {
    api_->ibonl(d->ud, 0);
    devices_.erase(pad);
  }
  return io;
}

Io LinuxGpibBackend::write(int pad, const uint8_t* data, size_t count, double timeout_s) {
  return on_device(pad, timeout_s, [&](Descriptor& d) {
    return outcome(api_->ibwrt(d.ud, data, static_cast<long>(count)));
  });
}

Io LinuxGpibBackend::read(int pad, uint8_t* data, size_t max, int eos, double timeout_s) {
  return on_device(pad, timeout_s, [&](Descriptor& d) {
    const int eos_mode = eos >= 0 ? (REOS | (eos & 0xFF)) : 0;
    if (eos_mode != d.eos) {
      if (api_->ibeos(d.ud, eos_mode) & ERR) return outcome(ERR);
      d.eos = eos_mode;
    }
    return outcome(api_->ibrd(d.ud, data, static_cast<long>(max)));
  });
}

Io LinuxGpibBackend::clear(int pad, double timeout_s) {
  return on_device(pad, timeout_s, [&](Descriptor& d) { return outcome(api_->ibclr(d.ud)); });
}

Io LinuxGpibBackend::go_to_local(int pad, double timeout_s) {
  return on_device(pad, timeout_s, [&](Descriptor& d) { return outcome(api_->ibloc(d.ud)); });
}

Io LinuxGpibBackend::serial_poll(int pad, uint8_t& status_byte, double timeout_s) {
  return on_device(pad, timeout_s, [&](Descriptor& d) {
    char byte = 0;
    const Io io = outcome(api_->ibrsp(d.ud, &byte));
    if (!io.error) status_byte = static_cast<uint8_t>(byte);
    return io;
  });
}

// linux-gpib polls the bus for service requests itself (autopolling) and
// lets a device descriptor wait for its own. A wait that runs out sets TIMO
// without ERR: no request, and no failure.
Io LinuxGpibBackend::wait_for_request(int pad, double timeout_s, bool& requested) {
  requested = false;
  return on_device(pad, timeout_s, [&](Descriptor& d) {
    const int status = api_->ibwait(d.ud, timeout_s > 0 ? (RQS | TIMO) : RQS);
    if (status & ERR) return outcome(status);
    requested = (status & RQS) != 0;
    return Io{};
  });
}

}  // namespace gpib
