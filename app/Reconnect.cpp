/*
 * Brings a meter back after the line was lost. reopen_meter opens a line through the caller's
 * opener and keeps it only when the serial in the identification matches the expected one.
 * restore_lost_settings stops a meter that kept measuring, reads every setting, and rewrites only
 * the areas that differ from the meter copy and that the copy knows. MeasureRecovery holds one
 * outage: it spaces attempts with a doubling pause, then resume restores and restarts through the
 * caller's function, and gap reports the readings missed. read_restorable_settings works the other
 * way round, filling the records and the meter copy from the meter.
 */
#include "Reconnect.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "LogConf.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Connection.h"
#include "MeterCopy.h"
#include "records.h"

namespace {

// First pause between reopen attempts, in seconds; it doubles with each attempt.
constexpr double kFirstPause = 1.0;
// The pause never grows beyond this many seconds.
constexpr double kLongestPause = 30.0;
// Between two messages of the comparison, as between those of a transfer.
constexpr double kMessagePause = 0.05;

// A setting read back is the text the meter formatted: equal within what
// that text can carry.
bool same(double a, double b) { return std::fabs(a - b) <= 1e-9 + 1e-7 * std::max(std::fabs(a), std::fabs(b)); }

// Fields in the order the driver's reading call fills them.
struct meas_values {
  int average_type, average_count, inductive, continuous, voltage_limit, sequence, speed;
};
struct display_values {
  int mode;
  double reference;
  int resolution;
};
struct temp_values {
  int state, sensor;
  double reference, manual;
};
struct comparator_values {
  int state, relative, fault_mode, limit_count;
  // Four limits use indexes 0 to 3; two limits use only 1 and 2.
  double limit[4];
};

int read_limit_count(int h, int* count) {
  char answer[NV4817_ANSWER_SIZE] = "";
  const int status = nv4817_receive_scpi(h, "CALC:LIM:COUN?", answer);
  *count = std::atoi(answer) == 4 ? 4 : 2;
  return status;
}

int read_comparator(int h, comparator_values& v) {
  if (const int s = nv4817_get_config_comparator_mode(h, &v.state, &v.relative, &v.fault_mode); s != 0) return s;
  Delay(kMessagePause);
  if (const int s = read_limit_count(h, &v.limit_count); s != 0) return s;
  Delay(kMessagePause);
  // The 4-limit call fills limit[3] down to limit[0], and the 2-limit call fills limit[2] and
  // limit[1].
  return v.limit_count == 4
             ? nv4817_get_config_4_limit_comparator(h, &v.limit[3], &v.limit[2], &v.limit[1], &v.limit[0])
             : nv4817_get_config_2_limit_comparator(h, &v.limit[2], &v.limit[1]);
}

int write_comparator_mode(int h, const state::compare_record& c) {
  return nv4817_set_config_comparator_mode(h, c.state, c.relative, c.fault_mode);
}

// The limits carry their count ("CALC:LIM:COUN" goes with them).
int write_limits(int h, const state::compare_record& c) {
  return c.limit_count == 4 ? nv4817_set_config_4_limit_comparator(h, c.limit[3], c.limit[2], c.limit[1], c.limit[0])
                            : nv4817_set_config_2_limit_comparator(h, c.limit[2], c.limit[1]);
}

bool mode_differs(const comparator_values& v, const state::compare_record& c) {
  return v.state != c.state || v.relative != c.relative || v.fault_mode != c.fault_mode;
}

bool limits_differ(const comparator_values& v, const state::compare_record& c) {
  // Any record count other than 4 is compared as 2.
  const int count = c.limit_count == 4 ? 4 : 2;
  if (v.limit_count != count) return true;
  // Two limits compare indexes 1 and 2 only; four limits compare 0 through 3.
  const int first = count == 4 ? 0 : 1, last = count == 4 ? 3 : 2;
  for (int i = first; i <= last; ++i)
    if (!same(v.limit[i], c.limit[i])) return true;
  return false;
}

// Every setting a measurement depends on, as the meter holds it.
struct meter_settings {
  meas_values meas{};
  int range = 0, auto_low = 0, auto_high = 0;
  display_values display{};
  temp_values temp{};
  comparator_values comparator{};
  int envelope = 0, block = 0, logger = 0;
};

// Reads them all, a pause after each message; the driver's status of the
// first that failed.
int read_meter_settings(int h, meter_settings& v) {
  // Read in this order, with a pause after each message; the first non-zero status ends the loop
  // and leaves later fields at their defaults.
  const std::function<int()> reads[] = {
      [&] {
        meas_values& m = v.meas;
        return nv4817_get_config_meas(h, &m.average_type, &m.average_count, &m.inductive, &m.continuous,
                                      &m.voltage_limit, &m.sequence, &m.speed);
      },
      [&] { return nv4817_get_config_range(h, &v.range); },
      [&] { return nv4817_get_config_auto_range(h, &v.auto_low, &v.auto_high); },
      [&] { return nv4817_get_config_display_mode(h, &v.display.mode, &v.display.reference, &v.display.resolution); },
      [&] {
        return nv4817_get_config_temp_compensation(h, &v.temp.state, &v.temp.sensor, &v.temp.reference,
                                                   &v.temp.manual);
      },
      [&] { return read_comparator(h, v.comparator); },
      [&] { return nv4817_get_envelope_state(h, &v.envelope); },
      [&] { return nv4817_get_active_datalogger_block(h, &v.block); },
      [&] { return nv4817_get_datalogger_state(h, &v.logger); },
  };
  for (const auto& read : reads) {
    if (const int status = read(); status != 0) return status;
    Delay(kMessagePause);
  }
  return 0;
}

// An area of settings the meter lost: whether the copy knows it, whether
// the meter differs from it, and how the copy's values are written.
struct lost_area {
  state::MeterArea area;
  bool differs;
  std::function<int()> write;
};

// A field without the blanks and line ends around it.
std::string trimmed(std::string_view field) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = field.find_first_not_of(kBlank);
  // A field made only of blanks becomes empty; "  AB12 \r\n" becomes "AB12".
  if (first == std::string_view::npos) return {};
  return std::string(field.substr(first, field.find_last_not_of(kBlank) - first + 1));
}

}  // namespace

double reconnect_pause(int attempts_made) {
  // A negative count is treated as 0.
  if (attempts_made < 0) attempts_made = 0;
  // Returning early also keeps the shift below from growing with large counts.
  if (attempts_made >= 5) return kLongestPause;   // 2^5 = 32 already beyond the longest
  // Attempts 0 to 4 give 1, 2, 4, 8 and 16 seconds; from 5 on, the pause is 30.
  return std::min(kLongestPause, kFirstPause * static_cast<double>(1 << attempts_made));
}

namespace {
// Tests that shorten the protocol's pauses shorten these too, down to a
// floor that keeps a restarting meter from being asked in a tight loop.
std::chrono::steady_clock::duration paced_reconnect_pause(int attempts_made) {
  // Below 0.05 seconds the scaled pause is raised to 0.05.
  const double seconds = std::max(0.05, reconnect_pause(attempts_made) * pacing_scale_in_use());
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

// Takes the third comma-separated field, trimmed: "A,4817, 123 ,1.0" gives "123". A null pointer
// or fewer than two commas gives an empty string.
std::string identification_serial(const char* identification) {
  std::string_view rest = identification ? identification : "";
  for (int field = 0; field < 2; ++field) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
  return trimmed(rest.substr(0, rest.find(',')));
}

std::string held_meter_serial() { return identification_serial(session_identification()); }

reopen_result reopen_meter(const LineOpener& open, const std::string& expected_serial) {
  reopen_result result;
  char identification[NV4817_ANSWER_SIZE] = {};
  int handle = 0;
  // The opener fills in the identification and the handle and returns the driver's status.
  result.status = open(identification, &handle);
  if (result.status != 0 || handle <= 0) {
    // A handle opened alongside a failed status is closed so that it is not left open.
    if (handle > 0) nv4817_close(handle);
    result.kind = reopen_result::NoMeter;
    return result;
  }
  const std::string found = identification_serial(identification);
  // A different serial closes the line at once, and the serial found is reported with it.
  if (found != expected_serial) {
    nv4817_close(handle);
    result.kind = reopen_result::OtherMeter;
    result.found_serial = found;
    return result;
  }
  result.kind = reopen_result::Back;
  result.handle = handle;
  return result;
}

restore_result restore_lost_settings(int h) {
  restore_result result;
  // A meter that kept measuring through the gap takes no settings until it
  // is at rest; its measuring bit also tells that it kept its logger going.
  char answer[NV4817_ANSWER_SIZE] = "";
  // Nothing else is sent when this query fails.
  result.status = nv4817_receive_scpi(h, "STAT:OPER?", answer);
  Delay(kMessagePause);
  if (result.status != 0) return result;
  // The answer is read as a decimal number and tested against the measuring bit.
  result.was_measuring = (std::strtol(answer, nullptr, 10) & MEASURING_MASK) != 0;
  if (result.was_measuring) {
    if ((result.status = nv4817_meas_stop(h)) != 0) return result;
    Delay(kMessagePause);
    int line_status = 0;
    // No answer returns the line's status; a meter still measuring after the polls returns
    // NV4817_ERR_BAD_ANSWER, and no setting is written.
    switch (wait_until_idle(h, IDLE_POLL_LIMIT, &line_status)) {
      case IdleWait::Idle: break;
      case IdleWait::NoAnswer: result.status = line_status; return result;
      case IdleWait::StillMeasuring: result.status = NV4817_ERR_BAD_ANSWER; return result;
    }
  }

  meter_settings v;
  if ((result.status = read_meter_settings(h, v)) != 0) return result;
  // The meter's own logger state, read after any stop.
  result.logger_running = v.logger == 1;

  // Compared with what the meter held before the loss, not with the records:
  // those may hold a configuration the operator loaded but did not transfer.
  using state::MeterArea;
  const state::meter_copy_record& copy = state::meter_copy();
  const state::measurement_configuration_record& m = copy.meas;
  const state::tempconf_record& t = copy.temp;
  const meas_values& mv = v.meas;
  // Each area's comparison is made here, before any write.
  const lost_area areas[] = {
      {MeterArea::Measuring,
       mv.average_type != m.average_type || mv.average_count != m.average_count || mv.inductive != m.inductive ||
           mv.continuous != m.continuous || mv.voltage_limit != m.voltage_limit || mv.sequence != m.sequence ||
           mv.speed != m.speed,
       [&] {
         return nv4817_set_config_meas(h, m.average_type, m.average_count, m.inductive, m.continuous,
                                       m.voltage_limit, m.sequence, m.speed);
       }},
      {MeterArea::Range, v.range != m.range, [&] { return nv4817_set_config_range(h, m.range); }},
      // Automatic ranging has its bounds apart; a fixed range needs none.
      {MeterArea::AutoRange, m.range == 0 && (v.auto_low != m.auto_range_low || v.auto_high != m.auto_range_high),
       [&] { return nv4817_set_config_auto_range(h, m.auto_range_low, m.auto_range_high); }},
      {MeterArea::Display,
       v.display.mode != m.display_mode || !same(v.display.reference, m.reference_value) ||
           v.display.resolution != m.resolution,
       [&] { return nv4817_set_config_display_mode(h, m.display_mode, m.reference_value, m.resolution); }},
      {MeterArea::Temperature,
       v.temp.state != t.state || v.temp.sensor != t.sensor || !same(v.temp.reference, t.reference_temperature) ||
           (t.sensor == 0 && !same(v.temp.manual, t.manual_temperature)),
       [&] {
         return nv4817_set_config_temp_compensation(h, t.state, t.sensor, t.reference_temperature,
                                                    t.manual_temperature);
       }},
      {MeterArea::ComparatorMode, mode_differs(v.comparator, copy.comparator),
       [&] { return write_comparator_mode(h, copy.comparator); }},
      {MeterArea::Limits, limits_differ(v.comparator, copy.comparator),
       [&] { return write_limits(h, copy.comparator); }},
      {MeterArea::Envelope, v.envelope != copy.envelope,
       [&] { return nv4817_set_envelope_state(h, copy.envelope); }},
      {MeterArea::LoggerBlock, v.block != copy.logger_block,
       [&] {
         char no_name[NV4817_NAME_SIZE] = "";
         return nv4817_set_active_datalogger_block(h, 0, copy.logger_block, no_name);
       }},
      // A meter that measured on switched its logger off itself (a full
      // block): that is no lost setting, and the next reading tells the run.
      {MeterArea::LoggerState, v.logger != copy.logger_state && !(result.was_measuring && v.logger == 0),
       [&] { return nv4817_set_datalogger_state(h, copy.logger_state); }},
  };
  // Written in table order, for example the measurement settings before the range, and the
  // comparator mode before the limits. An area counts only when it differs and the copy knows it;
  // the first failed write returns its status, and rewritten counts the writes that succeeded.
  for (const lost_area& area : areas) {
    if (!area.differs || !state::meter_copy_known(area.area)) continue;
    if ((result.status = area.write()) != 0) return result;
    Delay(kMessagePause);
    ++result.rewritten;
  }
  return result;
}

// Takes the meter's settings into the records instead of writing the records to the meter; a
// failed read leaves the records untouched.
int read_restorable_settings(int h) {
  meter_settings v;
  if (const int status = read_meter_settings(h, v); status != 0) return status;
  state::measurement_configuration_record& m = state::measurement_configuration;
  m.average_type = v.meas.average_type;
  m.average_count = v.meas.average_count;
  m.inductive = v.meas.inductive;
  m.continuous = v.meas.continuous;
  m.voltage_limit = v.meas.voltage_limit;
  m.sequence = v.meas.sequence;
  m.speed = v.meas.speed;
  m.range = v.range;
  m.auto_range_low = v.auto_low;
  m.auto_range_high = v.auto_high;
  m.display_mode = v.display.mode;
  m.reference_value = v.display.reference;
  m.resolution = v.display.resolution;
  state::tempconf_record& t = state::tempconf;
  t.state = v.temp.state;
  t.sensor = v.temp.sensor;
  t.reference_temperature = v.temp.reference;
  t.manual_temperature = v.temp.manual;
  const comparator_values& c = v.comparator;
  state::compare_record& rec = state::compare;
  rec.state = c.state;
  rec.relative = c.relative;
  rec.fault_mode = c.fault_mode;
  rec.limit_count = c.limit_count;
  for (int i = 0; i < 4; ++i)
    if (c.limit_count == 4 || i == 1 || i == 2) rec.limit[i] = c.limit[i];
  state::env.state = v.envelope;
  state::datalog.active_block = v.block;
  state::datalog.state = v.logger;
  // After this, every area of the meter copy matches the records just filled.
  state::meter_copy_take_all();
  return 0;
}

int measure_gap::seconds() const {
  // Rounded to whole seconds; 2.5 seconds gives 3.
  return static_cast<int>(std::lround(std::chrono::duration<double>(ended - began).count()));
}

std::string measure_gap::text() const {
  std::string text = "Unterbrechung " + std::to_string(seconds()) + " s, " + std::to_string(missing) +
                     (missing == 1 ? " Messwert fehlt" : " Messwerte fehlen");
  // The logger sentence is added only when a block is known (not negative) and at least one
  // reading is missing.
  if (logger_block >= 0 && missing > 0)
    text += (missing == 1 ? "; der Datenlogger des Geräts enthält ihn, Block "
                          : "; der Datenlogger des Geräts enthält sie, Block ") +
            std::to_string(logger_block);
  return text;
}

std::string measure_gap::text_with_times() const {
  return text() + " (" + clock_text(began) + " bis " + clock_text(ended) + ")";
}

// A tick of zero or less becomes 1 second. The first attempt is due one paced pause (1 second
// unscaled) after construction.
MeasureRecovery::MeasureRecovery(std::string serial, double tick_seconds, Clock::time_point last_reading,
                                 std::chrono::system_clock::time_point last_reading_wall)
    : serial_(std::move(serial)),
      tick_seconds_(tick_seconds > 0.0 ? tick_seconds : 1.0),
      last_reading_(last_reading),
      last_wall_(last_reading_wall),
      next_attempt_(Clock::now() + paced_reconnect_pause(0)) {}

int MeasureRecovery::seconds_lost(Clock::time_point now) const {
  // Truncated to whole seconds since the last reading.
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - last_reading_).count());
}

bool MeasureRecovery::attempt_due(Clock::time_point now) const { return now >= next_attempt_; }

reopen_result MeasureRecovery::attempt(const LineOpener& open) {
  const reopen_result result = reopen_meter(open, serial_);
  ++attempts_;
  // The pause counts from the end of the attempt: an attempt that waited out
  // a time-out does not eat the next pause.
  next_attempt_ = Clock::now() + paced_reconnect_pause(attempts_);
  return result;
}

int MeasureRecovery::resume(int session, const std::function<int(int)>& start, bool logger_on, int logger_block) {
  const restore_result restored = restore_lost_settings(session);
  if (restored.status != 0) return restored.status;
  // A meter that measured and logged on through the gap holds the readings
  // missed here.
  logger_block_ = restored.was_measuring && restored.logger_running && logger_on ? logger_block : -1;
  // start runs only after the settings were restored; its result is returned as is.
  return start(session);
}

measure_gap MeasureRecovery::gap(Clock::time_point first_reading, std::chrono::system_clock::time_point first_wall) const {
  measure_gap g;
  g.began = last_wall_;
  g.ended = first_wall;
  const double seconds = std::chrono::duration<double>(first_reading - last_reading_).count();
  // One reading per tick, minus the new one. For example, a last reading at 0 s, a new one at 5.2
  // s and a tick of 1 s give llround(5.2) = 5, so 4 are missing. Gaps shorter than a tick give 0,
  // never a negative count.
  g.missing = std::max<long long>(0, std::llround(seconds / tick_seconds_) - 1);
  g.logger_block = logger_block_;
  return g;
}

std::string clock_text(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Local time, to the second.
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}
