#include "Reconnect.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "LogConf.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Connection.h"
#include "records.h"

namespace {

constexpr double kFirstPause = 1.0;
constexpr double kLongestPause = 30.0;
// Between two messages of the comparison, as between those of a transfer.
constexpr double kMessagePause = 0.05;

// A setting read back is the text the meter formatted: equal within what
// that text can carry.
bool same(double a, double b) { return std::fabs(a - b) <= 1e-9 + 1e-7 * std::max(std::fabs(a), std::fabs(b)); }

// One area of settings: read from the meter, compared with the records and
// written when it differs. `read` fills the meter's values, `differs`
// compares them, `write` gives the meter the records' values; `into_records`
// takes the meter's values as the records' (for a holder that read nothing).
struct area_step {
  int status = 0;
  bool rewritten = false;
};

template <typename Values, typename Read, typename Differs, typename Write>
area_step compare_area(Read read, Differs differs, Write write) {
  Values meter{};
  area_step step;
  step.status = read(meter);
  Delay(kMessagePause);
  if (step.status != 0) return step;
  if (!differs(meter)) return step;
  step.status = write();
  Delay(kMessagePause);
  step.rewritten = step.status == 0;
  return step;
}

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
  return v.limit_count == 4
             ? nv4817_get_config_4_limit_comparator(h, &v.limit[3], &v.limit[2], &v.limit[1], &v.limit[0])
             : nv4817_get_config_2_limit_comparator(h, &v.limit[2], &v.limit[1]);
}

int write_comparator(int h) {
  const state::compare_record& c = state::compare;
  if (const int s = nv4817_set_config_comparator_mode(h, c.state, c.relative, c.fault_mode); s != 0) return s;
  Delay(kMessagePause);
  char command[40];
  std::snprintf(command, sizeof command, "CALC:LIM:COUN %d", c.limit_count == 4 ? 4 : 2);
  if (const int s = nv4817_send_scpi(h, command); s != 0) return s;
  Delay(kMessagePause);
  return c.limit_count == 4 ? nv4817_set_config_4_limit_comparator(h, c.limit[3], c.limit[2], c.limit[1], c.limit[0])
                            : nv4817_set_config_2_limit_comparator(h, c.limit[2], c.limit[1]);
}

bool comparator_differs(const comparator_values& v) {
  const state::compare_record& c = state::compare;
  const int count = c.limit_count == 4 ? 4 : 2;
  if (v.state != c.state || v.relative != c.relative || v.fault_mode != c.fault_mode || v.limit_count != count)
    return true;
  const int first = count == 4 ? 0 : 1, last = count == 4 ? 3 : 2;
  for (int i = first; i <= last; ++i)
    if (!same(v.limit[i], c.limit[i])) return true;
  return false;
}

}  // namespace

double reconnect_pause(int attempts_made) {
  if (attempts_made < 0) attempts_made = 0;
  if (attempts_made >= 5) return kLongestPause;   // 2^5 = 32 already beyond the longest
  return std::min(kLongestPause, kFirstPause * static_cast<double>(1 << attempts_made));
}

namespace {
// Tests that shorten the protocol's pauses shorten these too, down to a
// floor that keeps a restarting meter from being asked in a tight loop.
std::chrono::steady_clock::duration paced_reconnect_pause(int attempts_made) {
  const double seconds = std::max(0.05, reconnect_pause(attempts_made) * pacing_scale_in_use());
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

std::string identification_serial(const char* identification) {
  std::string_view rest = identification ? identification : "";
  for (int field = 0; field < 2; ++field) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
  rest = rest.substr(0, rest.find(','));
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && std::string_view(" \t\r\n").find(rest.back()) != std::string_view::npos)
    rest.remove_suffix(1);
  return std::string(rest);
}

std::string held_meter_serial() {
  const auto& d = state::device;
  const std::string field(d.serial_number, strnlen(d.serial_number, sizeof d.serial_number));
  return identification_serial((",," + field).c_str());
}

reopen_result reopen_meter(const LineOpener& open, const std::string& expected_serial) {
  reopen_result result;
  char identification[NV4817_ANSWER_SIZE] = {};
  int handle = 0;
  result.status = open(identification, &handle);
  if (result.status != 0 || handle <= 0) {
    if (handle > 0) nv4817_close(handle);
    result.kind = reopen_result::NoMeter;
    return result;
  }
  const std::string found = identification_serial(identification);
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
  result.status = nv4817_receive_scpi(h, "STAT:OPER?", answer);
  Delay(kMessagePause);
  if (result.status != 0) return result;
  result.was_measuring = (std::strtol(answer, nullptr, 10) & MEASURING_MASK) != 0;
  if (result.was_measuring) {
    if ((result.status = nv4817_meas_stop(h)) != 0) return result;
    Delay(kMessagePause);
    int line_status = 0;
    switch (wait_until_idle(h, IDLE_POLL_LIMIT, &line_status)) {
      case IdleWait::Idle: break;
      case IdleWait::NoAnswer: result.status = line_status; return result;
      case IdleWait::StillMeasuring: result.status = NV4817_ERR_BAD_ANSWER; return result;
    }
  }

  state::measurement_configuration_record& m = state::measurement_configuration;
  const state::tempconf_record& t = state::tempconf;
  const state::datalog_record& d = state::datalog;
  const area_step steps[] = {
      compare_area<meas_values>(
          [&](meas_values& v) {
            return nv4817_get_config_meas(h, &v.average_type, &v.average_count, &v.inductive, &v.continuous,
                                          &v.voltage_limit, &v.sequence, &v.speed);
          },
          [&](const meas_values& v) {
            return v.average_type != m.average_type || v.average_count != m.average_count ||
                   v.inductive != m.inductive || v.continuous != m.continuous ||
                   v.voltage_limit != m.voltage_limit || v.sequence != m.sequence || v.speed != m.speed;
          },
          [&] {
            return nv4817_set_config_meas(h, m.average_type, m.average_count, m.inductive, m.continuous,
                                          m.voltage_limit, m.sequence, m.speed);
          }),
      compare_area<int>([&](int& range) { return nv4817_get_config_range(h, &range); },
                        [&](int range) { return range != m.range; },
                        [&] { return nv4817_set_config_range(h, m.range); }),
      compare_area<display_values>(
          [&](display_values& v) { return nv4817_get_config_display_mode(h, &v.mode, &v.reference, &v.resolution); },
          [&](const display_values& v) {
            return v.mode != m.display_mode || !same(v.reference, m.reference_value) || v.resolution != m.resolution;
          },
          [&] { return nv4817_set_config_display_mode(h, m.display_mode, m.reference_value, m.resolution); }),
      compare_area<temp_values>(
          [&](temp_values& v) {
            return nv4817_get_config_temp_compensation(h, &v.state, &v.sensor, &v.reference, &v.manual);
          },
          [&](const temp_values& v) {
            return v.state != t.state || v.sensor != t.sensor || !same(v.reference, t.reference_temperature) ||
                   (t.sensor == 0 && !same(v.manual, t.manual_temperature));
          },
          [&] {
            return nv4817_set_config_temp_compensation(h, t.state, t.sensor, t.reference_temperature,
                                                       t.manual_temperature);
          }),
      compare_area<comparator_values>([&](comparator_values& v) { return read_comparator(h, v); },
                                      comparator_differs, [&] { return write_comparator(h); }),
      compare_area<int>([&](int& on) { return nv4817_get_envelope_state(h, &on); },
                        [&](int on) { return on != state::env.state; },
                        [&] { return nv4817_set_envelope_state(h, state::env.state); }),
      compare_area<int>([&](int& block) { return nv4817_get_active_datalogger_block(h, &block); },
                        [&](int block) { return block != d.active_block; },
                        [&] {
                          char no_name[NV4817_NAME_SIZE] = "";
                          return nv4817_set_active_datalogger_block(h, 0, d.active_block, no_name);
                        }),
      // A meter that measured on switched its logger off itself (a full
      // block): that is no lost setting, and the next reading tells the run.
      compare_area<int>(
          [&](int& on) {
            const int status = nv4817_get_datalogger_state(h, &on);
            result.logger_running = status == 0 && on == 1;
            return status;
          },
          [&](int on) { return on != d.state && !(result.was_measuring && on == 0); },
          [&] { return nv4817_set_datalogger_state(h, d.state); }),
  };
  for (const area_step& step : steps) {
    if (step.status != 0 && result.status == 0) result.status = step.status;
    if (step.rewritten) ++result.rewritten;
  }
  // Automatic ranging has its bounds apart; a fixed range needs none.
  if (result.status == 0 && m.range == 0) {
    const area_step bounds = compare_area<std::pair<int, int>>(
        [&](std::pair<int, int>& v) { return nv4817_get_config_auto_range(h, &v.first, &v.second); },
        [&](const std::pair<int, int>& v) { return v.first != m.auto_range_low || v.second != m.auto_range_high; },
        [&] { return nv4817_set_config_auto_range(h, m.auto_range_low, m.auto_range_high); });
    if (bounds.status != 0) result.status = bounds.status;
    if (bounds.rewritten) ++result.rewritten;
  }
  return result;
}

int read_restorable_settings(int h) {
  state::measurement_configuration_record& m = state::measurement_configuration;
  state::tempconf_record& t = state::tempconf;
  state::datalog_record& d = state::datalog;
  comparator_values c{};
  const std::function<int()> reads[] = {
      [&] {
        return nv4817_get_config_meas(h, &m.average_type, &m.average_count, &m.inductive, &m.continuous,
                                      &m.voltage_limit, &m.sequence, &m.speed);
      },
      [&] { return nv4817_get_config_range(h, &m.range); },
      [&] { return nv4817_get_config_auto_range(h, &m.auto_range_low, &m.auto_range_high); },
      [&] { return nv4817_get_config_display_mode(h, &m.display_mode, &m.reference_value, &m.resolution); },
      [&] {
        return nv4817_get_config_temp_compensation(h, &t.state, &t.sensor, &t.reference_temperature,
                                                   &t.manual_temperature);
      },
      [&] { return read_comparator(h, c); },
      [&] { return nv4817_get_envelope_state(h, &state::env.state); },
      [&] { return nv4817_get_active_datalogger_block(h, &d.active_block); },
      [&] { return nv4817_get_datalogger_state(h, &d.state); },
  };
  for (const auto& read : reads) {
    if (const int status = read(); status != 0) return status;
    Delay(kMessagePause);
  }
  state::compare_record& rec = state::compare;
  rec.state = c.state;
  rec.relative = c.relative;
  rec.fault_mode = c.fault_mode;
  rec.limit_count = c.limit_count;
  for (int i = 0; i < 4; ++i)
    if (c.limit_count == 4 || (i == 1 || i == 2)) rec.limit[i] = c.limit[i];
  return 0;
}

int measure_gap::seconds() const {
  return static_cast<int>(std::lround(std::chrono::duration<double>(ended - began).count()));
}

std::string measure_gap::text() const {
  std::string text = "Unterbrechung " + std::to_string(seconds()) + " s, " + std::to_string(missing) +
                     (missing == 1 ? " Messwert fehlt" : " Messwerte fehlen");
  if (logger_block >= 0 && missing > 0)
    text += (missing == 1 ? "; der Datenlogger des Geräts enthält ihn, Block "
                          : "; der Datenlogger des Geräts enthält sie, Block ") +
            std::to_string(logger_block);
  return text;
}

MeasureRecovery::MeasureRecovery(std::string serial, double tick_seconds, Clock::time_point last_reading,
                                 std::chrono::system_clock::time_point last_reading_wall)
    : serial_(std::move(serial)),
      tick_seconds_(tick_seconds > 0.0 ? tick_seconds : 1.0),
      last_reading_(last_reading),
      last_wall_(last_reading_wall),
      next_attempt_(Clock::now() + paced_reconnect_pause(0)) {}

int MeasureRecovery::seconds_lost(Clock::time_point now) const {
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
  return start(session);
}

measure_gap MeasureRecovery::gap(Clock::time_point first_reading, std::chrono::system_clock::time_point first_wall) const {
  measure_gap g;
  g.began = last_wall_;
  g.ended = first_wall;
  const double seconds = std::chrono::duration<double>(first_reading - last_reading_).count();
  g.missing = std::max<long long>(0, std::llround(seconds / tick_seconds_) - 1);
  g.logger_block = logger_block_;
  return g;
}

std::string clock_text(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}
