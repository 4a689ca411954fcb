/*
 * Turns interrupt signals into a staged stop of a long transfer, and uses a periodic alarm to
 * check that the stop is actually reached. catch_for_transfer resets the signal count and the
 * silence limit, clears both stop flags, installs on_signal for SIGINT, SIGTERM and SIGHUP, and
 * installs on_watch for SIGALRM. The first signal notes the transfer's safe-point count, requests
 * the stop and starts a 100 ms interval timer. From then on, on_watch counts silence while that
 * count stays unchanged and requests an I/O abort once the silence reaches the limit. The handlers
 * share their state through file-scope variables.
 */
#include "cli_stop.h"

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "TransferStop.h"
#include "io_abort.h"

namespace cli_stop {

namespace {

// Each alarm adds this much to silent_ms. With a limit of 1130 ms, the abort comes on the twelfth
// tick that sees no new point (12 × 100 = 1200 ≥ 1130).
constexpr int kWatchMs = 100;

// The number of signals since catch_for_transfer. It is sig_atomic_t because handlers write it and
// interrupted() reads it outside them.
volatile std::sig_atomic_t signals = 0;
volatile std::sig_atomic_t silence_limit_ms = 0;
volatile std::sig_atomic_t silent_ms = 0;
unsigned long points_seen = 0;   // touched only by the watch's handler

// write() may be called from a signal handler, unlike the stdio functions; a short or failed write
// is ignored.
void say(const char* text, std::size_t size) {
  [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, text, size);
}

// Setting both the first expiry and the interval to 100 ms makes the alarm repeat every 100 ms; an
// all-zero timer disarms it.
void watch(bool on) {
  itimerval timer{};
  if (on) timer.it_interval.tv_usec = timer.it_value.tv_usec = kWatchMs * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void on_signal(int) {
  signals = signals + 1;
  if (signals == 1) {
    static const char kStopping[] = "\nstopping after the message under way\n";
    say(kStopping, sizeof kStopping - 1);
    // The count is taken before the request, so on_watch measures silence from the moment the stop
    // was asked.
    points_seen = transfer_stop::safe_points();
    silent_ms = 0;
    transfer_stop::request();
    watch(true);
  } else if (signals == 2) {
    static const char kGiveUp[] = "interrupted again: giving up the wait under way\n";
    say(kGiveUp, sizeof kGiveUp - 1);
    io_abort::request();
  } else {
    std::_Exit(130);
  }
}

// While a stop is pending, the transfer must pass a point between two
// messages within the longest exchange; otherwise nothing answers.
void on_watch(int) {
  // Alarms that arrive with no stop pending do nothing.
  if (!transfer_stop::requested()) return;
  const unsigned long points = transfer_stop::safe_points();
  if (points != points_seen) {
    points_seen = points;
    silent_ms = 0;
    return;
  }
  silent_ms = silent_ms + kWatchMs;
  // Once the abort is requested, later ticks return here, so the message is printed only once.
  if (silent_ms < silence_limit_ms || io_abort::requested()) return;
  static const char kSilent[] = "the line is silent: giving up the wait under way\n";
  say(kSilent, sizeof kSilent - 1);
  io_abort::request();
}

}  // namespace

void catch_signal(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // System calls interrupted by the 100 ms alarm resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void catch_for_transfer(int silence_ms) {
  signals = 0;
  silence_limit_ms = silence_ms;
  transfer_stop::clear();
  io_abort::clear();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) catch_signal(signal, on_signal);
  catch_signal(SIGALRM, on_watch);
  // With SIGPIPE ignored, a write to a closed pipe returns an error instead of ending the tool.
  std::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() { return signals != 0; }

// Assumes ten bits per byte on the line. At 38400 baud: 500 × 10 × 1000 / 38400 = 130 ms
// (truncated), plus 1000 gives 1130 ms. At 9600 baud the bound is 1520 ms. A baud of 0 or less
// gives 2000 ms.
int silence_bound_ms(int baud) {
  constexpr int kAnswerBytes = 500;
  constexpr int kSpareMs = 1000;
  if (baud <= 0) return 2 * kSpareMs;
  return static_cast<int>(kAnswerBytes * 10 * 1000L / baud) + kSpareMs;
}

}  // namespace cli_stop
