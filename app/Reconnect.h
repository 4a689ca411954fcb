// Getting a lost meter back without the operator: growing pauses between
// attempts, the identity check (only the meter that was lost is taken), the
// settings the meter lost brought back from what it held before, and the
// report of the gap. The measurement panel, the main window's line watch and
// `tessaro-cli measure --reconnect` share it; each adds only its own notice.
#pragma once

#include <chrono>
#include <functional>
#include <string>

// The pause before attempt `attempts_made + 1`: 1, 2, 4 ... at most 30 s.
double reconnect_pause(int attempts_made);

// The serial number, the third field of an identification answer.
std::string identification_serial(const char* identification);
// The serial number of the meter the session is (or was last) opened with,
// from its own identification: a configuration or backup loaded since may
// name another meter.
std::string held_meter_serial();

// Opens the stored interface anew: the driver's status, the new session in
// `*handle` and its identification answer in `identification`
// (NV4817_ANSWER_SIZE).
using LineOpener = std::function<int(char* identification, int* handle)>;

struct reopen_result {
  enum Kind { Back, NoMeter, OtherMeter } kind = NoMeter;
  int handle = 0;            // Back: the new session
  int status = 0;            // NoMeter: the driver's status of the attempt
  std::string found_serial;  // OtherMeter: the meter that answered instead
};
// One attempt: opens the line and identifies the meter. A meter with another
// serial number is not used; its session is closed again.
reopen_result reopen_meter(const LineOpener& open, const std::string& expected_serial);

// What bringing the meter back to the program's settings did.
struct restore_result {
  int status = 0;            // 0, or the driver's status of the read or write that failed
  int rewritten = 0;         // settings areas the meter had lost and was given again
  bool was_measuring = false;  // the meter still measured: it kept running through the gap
  bool logger_running = false; // its logger was on when compared
};
// Brings the meter to rest, then reads every setting a measurement depends on
// (measuring, range, display, temperature compensation, comparator and its
// limits, envelope, logger and its block) and writes only those that differ
// from what the meter held before the loss (MeterCopy): a meter that kept
// its settings gets nothing, and nothing the operator declined to transfer
// reaches it. A setting never read from the meter nor sent to it is left.
restore_result restore_lost_settings(int session);
// Reads those settings from the meter into the program's records and the
// meter's copy, for a holder that has not read them yet (the command-line
// tool).
int read_restorable_settings(int session);

// The break in a measurement between the last reading before the loss and
// the first after it.
struct measure_gap {
  std::chrono::system_clock::time_point began, ended;
  long long missing = 0;     // readings the program would have taken meanwhile
  int logger_block = -1;     // >= 0: the meter's logger kept them, in this block
  int seconds() const;
  // "Unterbrechung 12 s, 58 Messwerte fehlen[; der Datenlogger des Geräts
  // enthält sie, Block 3]" (UTF-8).
  std::string text() const;
  // The text with the start and end: "... (2026-12-14 11:00:47 bis ...)".
  std::string text_with_times() const;
};

// A running measurement whose line was lost, until it is back or given up.
class MeasureRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // `last_reading`: when the last reading before the loss came.
  MeasureRecovery(std::string serial, double tick_seconds, Clock::time_point last_reading,
                  std::chrono::system_clock::time_point last_reading_wall);
  // Whole seconds since the last reading.
  int seconds_lost(Clock::time_point now) const;
  // Time for the next attempt.
  bool attempt_due(Clock::time_point now) const;
  // One attempt (when due); on Back the caller resumes with `resume`.
  reopen_result attempt(const LineOpener& open);
  int attempts() const { return attempts_; }
  const std::string& serial() const { return serial_; }
  // The meter is back: settings restored and the measurement started again
  // (`start`: the cycle's start). The driver's status (0: running again).
  int resume(int session, const std::function<int(int)>& start, bool logger_on, int logger_block);
  // The gap, complete once the first reading after `resume` came.
  measure_gap gap(Clock::time_point first_reading, std::chrono::system_clock::time_point first_wall) const;

 private:
  std::string serial_;
  double tick_seconds_;
  Clock::time_point last_reading_;
  std::chrono::system_clock::time_point last_wall_;
  Clock::time_point next_attempt_;
  int attempts_ = 0;
  int logger_block_ = -1;
};

// "HH:MM:SS" of a wall-clock time, local.
std::string clock_text(std::chrono::system_clock::time_point t);
