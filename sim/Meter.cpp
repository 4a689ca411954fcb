/*
 * Puts MeterState behind one mutex and a condition variable. Each public call locks, lets the
 * measurement engine catch up on the readings due by now, and then does its work. Most calls that
 * change state end with settle, which recomputes the service request, unlocks, and wakes threads
 * in wait_for_service_request. Commands reach dispatch through execute, and dump joins the general
 * state with the measurement and system areas.
 */
#include "Meter.h"

#include <algorithm>
#include <sstream>

#include "Commands.h"
#include "ScpiDispatch.h"

namespace tsim {

// ---- the model's own state changes ----

// The engine keeps the measuring and value-available bits itself.
void MeterState::advance(Clock::time_point now) { measurement.advance(*this, now); }

void MeterState::start_measuring(Clock::time_point now) { measurement.start(*this, now); }

void MeterState::abort_measuring() { measurement.abort(*this); }

std::string MeterState::fetch_value() { return measurement.fetch(*this); }

// The measurement is aborted before the settings are replaced, so that no run continues under the
// defaults. "Value available" is cleared so that a value taken before the reset is no longer
// announced.
void MeterState::reset_settings() {
  abort_measuring();
  settings = Settings{};
  status.clear_operation(kOperValueAvailable);
}

// Reads the state as it is. Meter::dump advances it first.
std::string MeterState::dump() const {
  std::ostringstream out;
  out << "idn=" << identity.manufacturer << ',' << identity.model << ','
      << identity.serial_number << ',' << identity.firmware << ',' << identity.extra << '\n'
      << "measuring=" << measurement.running() << '\n'
      << "reading_interval_ms=" << measurement.interval().count() << '\n'
      << "readings=" << measurement.readings() << '\n'
      << "last_value=" << measurement.last_value() << '\n'
      << "operation_condition=" << status.operation_condition() << '\n'
      << "operation_event=" << status.operation_event() << '\n'
      << "operation_enable=" << status.operation_enable << '\n'
      << "questionable_condition=" << status.questionable_condition() << '\n'
      << "questionable_event=" << status.questionable_event() << '\n'
      << "questionable_enable=" << status.questionable_enable << '\n'
      << "questionable_fres_event=" << int(status.resistance_event()) << '\n'
      << "standard_event=" << int(status.standard_event()) << '\n'
      << "standard_event_enable=" << int(status.standard_event_enable) << '\n'
      << "service_request_enable=" << int(status.service_request_enable) << '\n'
      << "status_byte=" << int(status.status_byte()) << '\n'
      << "service_requested=" << status.service_requested() << '\n'
      << "remote=" << remote << '\n'
      << "local_count=" << local_count << '\n'
      << "error_count=" << status.errors().size() << '\n';
  // Queued errors are numbered from 1 in the dump.
  for (size_t i = 0; i < status.errors().size(); ++i) {
    const QueuedError& e = status.errors()[i];
    out << "error." << i + 1 << '=' << e.code << ",\"" << e.text << "\"\n";
  }
  out << dump_measurement_areas(*this) << dump_system_areas(*this);
  return out.str();
}

// ---- thread-safe front ----

Meter::Meter(Identity identity) { state_.identity = std::move(identity); }

// Must be entered with the lock held. The request bit is updated while the lock is still held, and
// the notify comes after unlocking so that woken waiters can take the mutex at once.
void Meter::settle(std::unique_lock<std::mutex>& lock) {
  state_.status.update_request();
  lock.unlock();
  changed_.notify_all();
}

// Advancing first means the command sees every reading due up to the moment it arrived.
Reply Meter::execute(std::string_view message) {
  std::unique_lock lock(mu_);
  const auto now = Clock::now();
  state_.advance(now);
  Reply reply = dispatch(state_, message, now);
  settle(lock);
  return reply;
}

bool Meter::is_query(std::string_view message) { return tsim::is_query(message); }

uint8_t Meter::serial_poll() {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.status.update_request();
  const uint8_t stb = state_.status.serial_poll();
  settle(lock);
  return stb;
}

// Only reads the state, so it neither notifies nor settles. The lock is released when the function
// returns.
bool Meter::service_requested() {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.status.update_request();
  return state_.status.service_requested();
}

// Each pass advances, checks, and then sleeps until the deadline or the next due reading,
// whichever comes first. For example, with the deadline 1 s away and a reading due in 200 ms, it
// wakes at 200 ms, takes the reading, and checks again. A spurious wakeup just repeats the pass.
bool Meter::wait_for_service_request(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  for (;;) {
    const auto now = Clock::now();
    state_.advance(now);
    state_.status.update_request();
    if (state_.status.service_requested()) return true;
    if (now >= deadline) return false;
    // Wake for the next reading as well: it may be what requests service.
    auto wake = deadline;
    if (auto due = state_.measurement.next_due()) wake = std::min(wake, *due);
    changed_.wait_until(lock, wake);
  }
}

// Counts every call, even when the meter is already local. The remote flag changes without
// advancing or notifying.
void Meter::go_to_local() {
  std::unique_lock lock(mu_);
  state_.remote = false;
  ++state_.local_count;
}

void Meter::set_remote() {
  std::unique_lock lock(mu_);
  state_.remote = true;
}

void Meter::report_error(int code, std::string text) {
  std::unique_lock lock(mu_);
  state_.status.push_error(code, std::move(text));
  settle(lock);
}

Identity Meter::identity() const {
  std::unique_lock lock(mu_);
  return state_.identity;
}

void Meter::set_identity(Identity identity) {
  std::unique_lock lock(mu_);
  state_.identity = std::move(identity);
}

// Readings already due are taken at the old spacing before the new interval applies.
void Meter::set_reading_interval(std::chrono::milliseconds interval) {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.measurement.set_interval(interval);
  settle(lock);
}

void Meter::set_resistance(double ohms) {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.measure_rt.resistance_ohms = ohms;
  settle(lock);
}

// Advancing first keeps readings that were already due unnumbered. Numbering starts with the next
// reading taken after this call.
void Meter::number_readings(long first) {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.measurement.number_readings(first);
}

long Meter::next_reading_number() const {
  std::unique_lock lock(mu_);
  return state_.measurement.next_number();
}

void Meter::set_questionable_fres(uint8_t bits) {
  std::unique_lock lock(mu_);
  state_.status.raise_resistance(bits);
  settle(lock);
}

// The change runs under the non-recursive mutex, so it must not call back into this Meter. It is
// followed by settle, so any effect on the service request is seen at once.
void Meter::with_state(const std::function<void(MeterState&)>& change) {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  change(state_);
  settle(lock);
}

uint8_t Meter::status_byte() {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.status.update_request();
  return state_.status.status_byte();
}

uint16_t Meter::operation_condition() {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.status.update_request();
  return state_.status.operation_condition();
}

// Returns a copy, so the caller can use it after the lock is released.
std::vector<QueuedError> Meter::errors() const {
  std::unique_lock lock(mu_);
  return {state_.status.errors().begin(), state_.status.errors().end()};
}

bool Meter::remote() const {
  std::unique_lock lock(mu_);
  return state_.remote;
}

int Meter::local_count() const {
  std::unique_lock lock(mu_);
  return state_.local_count;
}

std::string Meter::dump() {
  std::unique_lock lock(mu_);
  state_.advance(Clock::now());
  state_.status.update_request();
  return state_.dump();
}

}  // namespace tsim
