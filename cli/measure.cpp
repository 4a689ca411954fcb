// measure: measuring as the program's panel does, one display text per line.
#include <QString>

#include <CLI/CLI.hpp>

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EXPORT.h"
#include "Limits.h"
#include "MeasPanel.h"
#include "MeterCopy.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Reconnect.h"
#include "Session.h"
#include "Tes-4817.h"
#include "cli_stop.h"
#include "commands.h"
#include "headless.h"
#include "io_abort.h"
#include "records.h"
#include "terminal.h"
#include "ui.h"

namespace cli {

namespace {

struct MeasureArgs {
  long long count = 0;    // values to read; 0: no limit
  double seconds = 0.0;   // 0: no limit
  std::string store, format, comment;
  bool reconnect = false; // a lost meter is tried again instead of ending the run
  // As given, read as numbers by read_limits().
  std::string count_text, seconds_text;
};

// The limits as numbers, and the options that go together.
bool read_limits(MeasureArgs& a) {
  if (!a.count_text.empty()) {
    int number = 0;
    if (!parse_int(a.count_text.c_str(), number) || number <= 0) return false;
    a.count = number;
  }
  if (!a.seconds_text.empty() && !(parse_double(a.seconds_text.c_str(), a.seconds) && a.seconds > 0.0)) return false;
  const bool both_limits = a.count > 0 && a.seconds > 0.0;
  const bool store_incomplete =
      a.store.empty() != a.format.empty() &&
      !(a.format.empty() && is_workbook_export(nullptr, QString::fromLocal8Bit(a.store.c_str())));
  return !both_limits && !store_incomplete && (a.comment.empty() || !a.store.empty());
}

// Time for the rest of a given-up exchange to arrive (a frame at 1200 baud).
constexpr int kSettleAfterAbortMs = 200;

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t time_up = 0;
volatile std::sig_atomic_t stopping = 0;

// The first Ctrl-C (or SIGTERM, SIGHUP) gives up the wait under way, so the
// run ends and the stop is sent; another one, or one during the stop, ends
// the tool at once.
// One interruption may arrive twice at once (`timeout` signals the tool and
// its process group): a repeat this soon is the same, not a second Ctrl-C.
constexpr long kRepeatWindowNs = 300'000'000;
volatile std::sig_atomic_t first_signal_s = 0;
volatile long first_signal_ns = 0;

bool repeat_of_first() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);   // async-signal-safe
  const long long since = (static_cast<long long>(now.tv_sec) - first_signal_s) * 1'000'000'000LL +
                          (now.tv_nsec - first_signal_ns);
  return since < kRepeatWindowNs;
}

void note_first_signal() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  first_signal_s = static_cast<std::sig_atomic_t>(now.tv_sec);
  first_signal_ns = now.tv_nsec;
}

void on_interrupt(int) {
  if (interrupted && repeat_of_first()) return;
  if (interrupted || stopping) {
    static const char kAtOnce[] = "interrupted again: ended without the stop, the meter may still be measuring\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, kAtOnce, sizeof kAtOnce - 1);
    std::_Exit(130);
  }
  note_first_signal();
  interrupted = 1;
  io_abort::request();
}

// --seconds: the run's own clock gives up the wait under way the same way.
void on_time_up(int) {
  if (stopping) return;
  time_up = 1;
  io_abort::request();
}

// The run ends on a signal with the stop sent and whole lines on disk. A
// closed standard output (`| head`) is seen as a failed write, not a signal.
void catch_interrupt() {
  interrupted = 0;
  time_up = 0;
  stopping = 0;
  io_abort::clear();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) cli_stop::catch_signal(signal, on_interrupt);
  cli_stop::catch_signal(SIGALRM, on_time_up);
  std::signal(SIGPIPE, SIG_IGN);
}

void arm_run_clock(double seconds) {
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(seconds);
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// From here on the meter is spoken to for the stop: no wait is given up any
// more. True when an exchange was given up half-way.
bool begin_stop() {
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  stopping = 1;
  if (!io_abort::requested()) return false;
  io_abort::clear();
  // The rest of an exchange given up half-way (an answer, the closing EOT)
  // may still be on its way: let it arrive, so the stop's first read drops
  // it instead of taking it for the meter's reply.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleAfterAbortMs));
  return true;
}

// The stop. After an exchange given up half-way the meter may still be in
// that dialogue and refuse the first message (NAK, EOT): that one is sent
// again. Silence is not: it would only wait out another time-out.
int send_stop(int h, bool after_abort) {
  const int status = nv4817_meas_stop(h);
  const bool refused = status == NV4817_ERR_NAK || status == NV4817_ERR_EOT;
  return after_abort && refused ? nv4817_meas_stop(h) : status;
}

void say_meter_lost(int status) {
  std::fprintf(stderr,
               "the meter does not answer any more (%s); the run has ended\n"
               "check the meter and its cable; --reconnect waits for a lost meter and measures on\n",
               status_words(status).c_str());
}

// What the cycle needs of the meter's settings, read from the meter. With
// `restorable`, every setting a meter that comes back after a loss gets again
// where it lost it (a superset).
int read_measure_settings(int h, bool restorable) {
  state::measurement_configuration_record& m = state::measurement_configuration;
  state::datalog_record& d = state::datalog;
  if (restorable) {
    if (const int status = read_restorable_settings(h); status != 0) return status;
    if (d.active_block >= 0 && d.active_block < state::LOGGER_BLOCKS)
      nv4817_get_datalogger_block_size(h, d.active_block, &d.block_size[d.active_block]);
    format_limit_for_display();
    return 0;
  }
  int relative = 0, fault_mode = 0;
  const int statuses[] = {
      nv4817_get_config_meas(h, &m.average_type, &m.average_count, &m.inductive, &m.continuous,
                             &m.voltage_limit, &m.sequence, &m.speed),
      nv4817_get_config_range(h, &m.range),
      nv4817_get_config_display_mode(h, &m.display_mode, &m.reference_value, &m.resolution),
      nv4817_get_datalogger_state(h, &d.state),
      nv4817_get_active_datalogger_block(h, &d.active_block),
      nv4817_get_envelope_state(h, &state::env.state),
      nv4817_get_config_comparator_mode(h, &state::compare.state, &relative, &fault_mode),
  };
  for (const int status : statuses)
    if (status != 0) return status;
  if (d.active_block >= 0 && d.active_block < state::LOGGER_BLOCKS)
    nv4817_get_datalogger_block_size(h, d.active_block, &d.block_size[d.active_block]);
  // The limits go into the head of a measured-value file.
  state::compare_record& c = state::compare;
  char answer[NV4817_ANSWER_SIZE] = "";
  if (const int status = nv4817_receive_scpi(h, "CALC:LIM:COUN?", answer); status != 0) return status;
  c.limit_count = std::atoi(answer) == 4 ? 4 : 2;
  const int status = c.limit_count == 4
                         ? nv4817_get_config_4_limit_comparator(h, &c.limit[3], &c.limit[2], &c.limit[1], &c.limit[0])
                         : nv4817_get_config_2_limit_comparator(h, &c.limit[2], &c.limit[1]);
  if (status != 0) return status;
  format_limit_for_display();
  return 0;
}

void print_results(const measure_results& r, const measure_statistics& stats) {
  if (r.logger)
    std::fprintf(stderr, "Datenlogger Block %d: %s\n", state::datalog.active_block,
                 terminal_text(state::datalog.size_text).c_str());
  if (r.envelope) {
    const state::env_record& e = state::env;
    std::fprintf(stderr, "%s: %s | %s | %s\n", local_terminal_text(QString::fromUtf8("Hüllkurve")).c_str(),
                 local_terminal_text(ui::from_latin1(e.report_field1, sizeof e.report_field1)).c_str(),
                 local_terminal_text(ui::from_latin1(e.report_field2, sizeof e.report_field2)).c_str(),
                 local_terminal_text(ui::from_latin1(e.report_field3, sizeof e.report_field3)).c_str());
  }
  if (r.comparator) {
    const int* c = state::compare.counts;
    if (state::compare.limit_count == 4)
      std::fprintf(stderr, "Klassen: %d %d %d %d %d\n", c[0], c[1], c[2], c[3], c[4]);
    else
      std::fprintf(stderr, "Klassen: %d %d %d\n", c[1], c[2], c[3]);
  }
  if (stats.count > 0)
    std::fprintf(stderr, "Werte: %lld, Minimum %.7g Ohm, Maximum %.7g Ohm, Mittelwert %.7g Ohm, Standardabw. %.7g Ohm\n",
                 stats.count, stats.minimum, stats.maximum, stats.mean, stats.deviation());
  if (stats.status_count > 0)
    std::fprintf(stderr, "%lld %s\n", stats.status_count, stats.status_count == 1 ? "Statusmeldung" : "Statusmeldungen");
}

// Waits until the next attempt is due, unless a signal or the run's clock
// ends the run first.
bool wait_for_attempt(const MeasureRecovery& recovery) {
  while (!interrupted && !time_up && !recovery.attempt_due(std::chrono::steady_clock::now()))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !interrupted && !time_up;
}

// --reconnect: the meter of `session` is lost. Tries the same line again at
// growing intervals until the same meter answers and measures again (true,
// `session` holds the new line) or the run ends meanwhile (false).
bool recover_meter(Session& session, std::optional<MeasureRecovery>& recovery,
                   std::chrono::steady_clock::time_point last_reading,
                   std::chrono::system_clock::time_point last_wall) {
  recovery.emplace(held_meter_serial(), MEAS_TIMER_INTERVAL, last_reading, last_wall);
  const std::string lost = "connection lost after the reading of " + clock_text(last_wall);
  nv4817_trace_note(lost.c_str());
  std::fprintf(stderr, "%s; trying again (Ctrl-C ends the run)\n", lost.c_str());
  nv4817_close(session.handle);
  session.handle = tessaro = 0;
  io_abort::clear();
  std::string other_seen;
  while (wait_for_attempt(*recovery)) {
    const reopen_result found = recovery->attempt(session.reopen);
    if (found.kind == reopen_result::OtherMeter && found.found_serial != other_seen) {
      other_seen = found.found_serial;
      std::fprintf(stderr, "another meter answers on the line (serial number %s, not %s); not used\n",
                   terminal_text(found.found_serial.c_str()).c_str(), terminal_text(recovery->serial().c_str()).c_str());
    }
    if (found.kind != reopen_result::Back) continue;
    session.handle = tessaro = found.handle;
    const int status =
        recovery->resume(session.handle, [](int h) { return measure_start(h, 0); },
                         state::meter_copy().logger_state == 1, state::meter_copy().logger_block);
    if (status == 0) {
      std::fprintf(stderr, "the meter is back (attempt %d); measuring again\n", recovery->attempts());
      return true;
    }
    nv4817_close(session.handle);   // lost again while being set up
    session.handle = tessaro = 0;
  }
  return false;
}

// The first reading after the meter came back closes the gap.
void report_gap(const MeasureRecovery& recovery) {
  const measure_gap gap = recovery.gap(std::chrono::steady_clock::now(), std::chrono::system_clock::now());
  const std::string text = gap.text_with_times();
  nv4817_trace_note(text.c_str());
  std::fprintf(stderr, "%s\n", local_terminal_text(QString::fromUtf8(text.c_str())).c_str());
}

// How a run ended: its exit status so far, and the ticks in a row whose
// reading the line did not bring (with the status of the last).
struct RunEnd {
  int result = 0;
  int failed_ticks = 0;
  int lost_status = 0;
};

// The run: a tick every MEAS_TIMER_INTERVAL, its display text on stdout,
// until the count or the clock is reached, a signal comes, the meter ends a
// single measurement, the line is lost or the reader of stdout goes away.
RunEnd measure_loop(Session& session, const MeasureArgs& a, measure_statistics& stats, int result) {
  int h = session.handle;
  RunEnd end;
  end.result = result;
  const auto began = std::chrono::steady_clock::now();
  auto elapsed = [&began] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  long long readings = 0;
  bool output_open = true;
  std::optional<MeasureRecovery> recovery;
  bool gap_open = false;   // back after a loss; the first reading closes the gap
  auto last_reading = std::chrono::steady_clock::now();
  auto last_wall = std::chrono::system_clock::now();
  while (end.result == 0 && !interrupted && !time_up) {
    const double tick_began = elapsed();
    const measure_tick tick = measure_one_tick(h, false);
    // A wait given up by Ctrl-C or the clock is no failure of the meter.
    if (tick.line_failed && io_abort::requested()) break;
    if (tick.shown && output_open) {
      std::printf("%s\n", local_terminal_text(ui::from_latin1(tick.text)).c_str());
      if (std::fflush(stdout) != 0) output_open = false;   // the reader went away: end the run
    }
    if (is_reading(tick)) stats.note(tick);   // a reading the line lost is none
    if (tick.store_failed) {
      std::fprintf(stderr, "the measured-value file cannot be written; storing stopped\n");
      end.result = 1;
    }
    if (tick.logger_off) std::fprintf(stderr, "Datenlogger hat sich abgeschaltet\n");
    if (is_reading(tick)) {
      ++readings;
      last_reading = std::chrono::steady_clock::now();
      last_wall = std::chrono::system_clock::now();
      if (gap_open) report_gap(*recovery);
      gap_open = false;
    }
    end.failed_ticks = tick.line_failed ? end.failed_ticks + 1 : 0;
    if (tick.line_failed) end.lost_status = tick.status ? tick.status : last_status;
    if (end.failed_ticks >= LOST_METER_TICKS && a.reconnect) {
      if (!recover_meter(session, recovery, last_reading, last_wall)) {
        std::fprintf(stderr, "the meter did not come back; the run has ended\n"
                             "check the meter and its cable, then run the command again\n");
        end.result = 1;
        break;
      }
      h = session.handle;
      end.failed_ticks = 0;
      gap_open = true;
      continue;
    }
    if (end.failed_ticks >= LOST_METER_TICKS) end.result = 1;
    if (!output_open || tick.stop || (a.count > 0 && readings >= a.count) ||
        (a.seconds > 0.0 && elapsed() >= a.seconds))
      break;
    Delay(std::max(0.0, MEAS_TIMER_INTERVAL - (elapsed() - tick_began)));
  }
  return end;
}

int measure(Session& session, const MeasureArgs& a) {
  int h = session.handle;
  tessaro = h;   // the logger count is read on the program's session
  if (const int status = read_measure_settings(h, a.reconnect); status != 0) {
    std::fprintf(stderr, "cannot read the measurement settings: ");
    return report(status);
  }
  if (!a.store.empty()) {
    set_program_folder_beside_tool();
    const std::string comment = file_comment(a.comment);
    QString error;
    const QString target = QString::fromLocal8Bit(a.store.c_str());
    const int opened = is_workbook_export(a.format.c_str(), target)
                           ? open_measured_value_workbook(target, QString::fromLocal8Bit(a.comment.c_str()), &error)
                           : open_measured_value_file(a.format.c_str(), target, comment.c_str(), &error);
    if (opened != 1) {
      std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
      return 1;
    }
  }
  catch_interrupt();
  int result = 0;
  measure_statistics stats;
  if (const int status = measure_start(h, 0); status != 0) {
    std::fprintf(stderr, "cannot start: ");
    result = report(status);
  }
  if (a.seconds > 0.0) arm_run_clock(a.seconds);
  const RunEnd end = measure_loop(session, a, stats, result);
  result = end.result;
  h = session.handle;

  const bool after_abort = begin_stop();
  if (h <= 0) {
    // Ended while the meter was away: there is nothing to stop.
    if (measure_store_mode == 1) {
      QString error;
      if (finish_measured_value_file(&error) != 1) std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    }
    measure_store_mode = 0;
    tessaro = 0;
    return 1;
  }
  const int stop_status = send_stop(h, after_abort);
  if (stop_status != 0 && line_failed) {
    // A meter that does not take the stop will not answer the questions after it.
    say_meter_lost(stop_status);
    result = 1;
  } else if (end.failed_ticks > 0) {
    // The run ended on readings the line did not bring.
    say_meter_lost(end.lost_status);
    result = 1;
  } else {
    int line_status = 0;
    switch (wait_until_idle(h, IDLE_POLL_LIMIT, &line_status)) {
      case IdleWait::Idle:
        print_results(measure_collect_results(h), stats);
        break;
      case IdleWait::NoAnswer:
        std::fprintf(stderr, "the meter stopped answering at the stop: ");
        report(line_status);
        result = 1;
        break;
      case IdleWait::StillMeasuring:
        std::fprintf(stderr, "the meter does not end its measurement\n");
        result = 1;
        break;
    }
  }
  if (measure_store_mode == 1) {
    QString error;
    if (finish_measured_value_file(&error) != 1) {
      std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
      result = 1;
    }
  }
  measure_store_mode = 0;
  tessaro = 0;
  return result;
}

}  // namespace

Invocation define_measure(CLI::App& parser) {
  describe_command(parser, "measure [--count N | --seconds S] [--store FILE --format FORMATFILE --comment TEXT] [--reconnect]",
                   "measure as the program's panel does: one display text per line;\n"
                   "results and statistics of the run on stderr;\n"
                   "--reconnect: a lost meter is tried again (1, 2, 4 ... 30 s)\n"
                   "and the run goes on, the gap reported on stderr");
  auto a = std::make_shared<MeasureArgs>();
  parser.add_option("--count", a->count_text, "end after N values")->type_name("N");
  parser.add_option("--seconds", a->seconds_text, "end after S seconds")->type_name("S");
  parser.add_option("--store", a->store, "store the values in FILE (.xlsx: a workbook)")->type_name("FILE");
  parser.add_option("--format", a->format, "its format file in \"format.for\", or xlsx")->type_name("FORMATFILE");
  parser.add_option("--comment", a->comment, "the file's comment")->type_name("TEXT");
  parser.add_flag("--reconnect", a->reconnect, "try a lost meter again and go on measuring");
  Invocation invocation;
  invocation.fits = [a] { return read_limits(*a); };
  invocation.misuse = [](const std::vector<std::string>&) {
    std::fprintf(stderr, "measure [--count N | --seconds S] [--store FILE --format FORMATFILE --comment TEXT] [--reconnect]\n");
    return 2;
  };
  invocation.run = [a](Session& session) { return measure(session, *a); };
  return invocation;
}

}  // namespace cli
