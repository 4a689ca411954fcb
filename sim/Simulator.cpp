/*
 * Simulator owns one meter model and the servers that expose it, all kept in a private Impl built
 * from the options. The constructor hands the shared meter, message log and fault injector to the
 * RS-232 and GPIB servers, and the delivery log to RS-232 only. The Prologix adapter is built on
 * the GPIB server. start() opens the log and then each configured link in turn; stop() closes them
 * all and also runs from the destructor. The remaining methods pass straight through to the member
 * that holds the data.
 */
#include "Simulator.h"

#include "GpibServer.h"
#include "PrologixServer.h"
#include "Meter.h"
#include "MessageLog.h"
#include "DeliveryLog.h"
#include "Faults.h"
#include "Rs232Server.h"

namespace tsim {

struct Simulator::Impl {
  explicit Impl(SimOptions o)
      : options(std::move(o)),
        meter(options.identity),
        rs232(meter, log, faults, deliveries),
        gpib(meter, log, faults, options.gpib_address),
        prologix(gpib) {
    // Wire timing is applied here so that links started later already use the configured baud
    // rate; the GPIB server takes no wire timing.
    rs232.set_wire_timing(options.wire_timing, options.baud);
    prologix.set_wire_timing(options.wire_timing, options.baud);
  }

  // Members are constructed in declaration order: options, meter, the logs and faults must come
  // before the servers that receive references to them, and gpib before prologix.
  SimOptions options;
  Meter meter;
  MessageLog log;
  FaultInjector faults;
  DeliveryLog deliveries;
  Rs232Server rs232;
  GpibServer gpib;
  PrologixServer prologix;
  bool running = false;
};

Simulator::Simulator(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() { stop(); }

bool Simulator::start(std::string* error) {
  // A second start() while running reports success and reopens nothing.
  if (impl_->running) return true;
  const SimOptions& o = impl_->options;
  if (!impl_->log.open(o.log_path, error)) return false;
  // An empty path leaves that link off; on failure stop() undoes what was already opened and the
  // error text comes from the failing call.
  if (!o.pty_link.empty() && !impl_->rs232.start(o.pty_link, error)) {
    stop();
    return false;
  }
  if (!o.gpib_socket.empty() && !impl_->gpib.start(o.gpib_socket, error)) {
    stop();
    return false;
  }
  // Either adapter form, or both, may be configured; prologix_tcp below zero disables the TCP one.
  if ((!o.prologix_pty.empty() && !impl_->prologix.start_pty(o.prologix_pty, error)) ||
      (o.prologix_tcp >= 0 && !impl_->prologix.start_tcp(o.prologix_tcp, error))) {
    stop();
    return false;
  }
  impl_->running = true;
  return true;
}

void Simulator::stop() {
  // The adapter is stopped before the GPIB server it was built on.
  impl_->prologix.stop();
  impl_->rs232.stop();
  impl_->gpib.stop();
  impl_->log.close();
  impl_->running = false;
}

Meter& Simulator::meter() { return impl_->meter; }

int Simulator::prologix_tcp_port() const { return impl_->prologix.tcp_port(); }

std::vector<std::string> Simulator::adapter_commands() const { return impl_->prologix.commands(); }

std::vector<std::string> Simulator::received() const { return impl_->log.messages(); }

void Simulator::clear_received() { impl_->log.clear(); }

void Simulator::set_fault(Fault fault, int count, int slow_ms, int after) {
  impl_->faults.set(fault, count, slow_ms, after);
}

void Simulator::clear_fault() { impl_->faults.clear(); }

void Simulator::set_wire_timing(bool on, long baud) {
  // The options are updated too, so options() reports the timing now in force.
  impl_->options.wire_timing = on;
  impl_->options.baud = baud;
  impl_->rs232.set_wire_timing(on, baud);
  impl_->prologix.set_wire_timing(on, baud);
}

void Simulator::keep_reception_times() { impl_->rs232.wire().keep_receptions(); }

std::vector<std::chrono::steady_clock::time_point> Simulator::take_reception_times() {
  return impl_->rs232.wire().take_receptions();
}

void Simulator::keep_deliveries(std::size_t limit) { impl_->deliveries.keep(limit); }

std::vector<Delivery> Simulator::take_deliveries() { return impl_->deliveries.take(); }

DeliveryCount Simulator::delivery_count() const { return impl_->deliveries.count(); }

const SimOptions& Simulator::options() const { return impl_->options; }

std::string Simulator::pty_device() const { return impl_->rs232.device(); }

}  // namespace tsim
