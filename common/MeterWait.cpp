/*
 * Lets every io_abort wait serve the window and run the installed refresher with the silence so
 * far. Once a wait has been silent for METER_WAIT_GIVE_UP_MS and the operator has ended the work,
 * it requests an abort, at most once, because given_up stays set until meter_wait_done clears it
 * together with the abort.
 */
#include "MeterWait.h"

#include "NV4817.h"
#include "TransferStop.h"
#include "io_abort.h"
#include "ui.h"

namespace {

void (*refresher)(long long) = nullptr;
bool given_up = false;

bool operator_ended_work() { return ui::wait_end_asked() || transfer_stop::requested(); }

void window_during_wait(long long silent_ms) {
  ui::serve_window_during_wait();
  if (refresher) refresher(silent_ms);
  if (silent_ms < METER_WAIT_GIVE_UP_MS || given_up || !operator_ended_work()) return;
  given_up = true;
  nv4817_trace_note("Warten auf das Gerät aufgegeben: die Arbeit wurde beendet");
  io_abort::request();
  // The exchange ends now; what follows it waits again.
  ui::call_when_waits_are_over(meter_wait_done);
}

}  // namespace

void install_meter_wait() { io_abort::set_wait_work(window_during_wait); }

void set_meter_wait_refresher(void (*refresh)(long long)) { refresher = refresh; }

bool meter_wait_given_up() { return given_up; }

void meter_wait_done() {
  if (!given_up) return;
  given_up = false;
  io_abort::clear();
}
