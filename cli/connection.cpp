#include "connection.h"

#include "gpib_linux_backend.h"
#include "gpib_prologix_backend.h"
#include "gpib_sim_backend.h"
#include "serial_layer.h"

namespace cli {

bool over_gpib(const Options& o) {
  return !o.gpib_socket.empty() || !o.prologix_usb.empty() || !o.prologix_tcp.empty() ||
         o.gpib_board >= 0;
}

std::shared_ptr<gpib::Backend> gpib_backend;

std::shared_ptr<gpib::Backend> gpib_backend_for(const Options& o, std::string& problem) {
  if (!o.gpib_socket.empty()) return std::make_shared<gpib::SimLinkGpibBackend>(o.gpib_socket);
  if (o.gpib_board >= 0) return gpib::LinuxGpibBackend::load(o.gpib_board, problem);
  if (!o.prologix_usb.empty()) return gpib::PrologixBackend::usb(o.prologix_usb);
  return gpib::PrologixBackend::tcp_at(o.prologix_tcp);
}

int open_session(const Options& o, Session& session) {
  const int reset = o.reset ? 1 : 0;
  if (over_gpib(o)) {
    gpib::set_backend(gpib_backend);
    return nv4817_init_gpib(o.address, gpib::timeout_code(o.timeout), reset, session.identification,
                            &session.handle);
  }
  rs232::set_port_path(o.port, o.device);
  return nv4817_init_serial(o.port, o.baud, o.timeout, session.identification, reset,
                            &session.handle);
}

}  // namespace cli
