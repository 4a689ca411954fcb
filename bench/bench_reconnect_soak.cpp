// The soak of `tessaro-cli measure --reconnect`: COUNT readings (default
// 100000) stored into a measured-value file at unpaced speed (the tool with
// the protocol's pauses off; its reconnect pauses then have a 50 ms floor),
// against the in-process simulator with a reading every millisecond, and the
// line lost every EVERY readings (default 5000): by turns a pulled cable (the
// line dead until the tool has noticed the loss and some hundred ms more; the
// meter keeps measuring) and the meter switched off and on (the simulator
// ended and started anew on the same path, with its settings lost).
//
// The meter numbers its readings in their last digits, so each value is
// unique, and records every value answer it sent and whether the host's ACK
// of it came back. Prints:
// - the readings shown and stored, the losses, the gaps the tool reported;
// - the tool's resident memory (VmRSS) at the first loss (warmed up), its
//   peak after that and at the end (goal: growth under 5 MB);
// - every value the meter delivered (the host acknowledged it) against the
//   file: each there exactly once and in order, nothing the meter did not
//   send (goal). An answer the host did not acknowledge was cut by the loss
//   right after it was sent: the host may have read it or not, so it may be
//   in the file or not; those are counted apart.
//
// Usage: bench_reconnect_soak [COUNT (100000)] [EVERY (5000)]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Meter.h"
#include "Resident.h"
#include "Simulator.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kReadingInterval = 1ms;
constexpr double kResistance = 1.0;            // in the 200-ohm range: readings "1.0000OHM" upwards
constexpr long kNumberCapacity = 1'990'000;    // numbered readings that stay below full scale
constexpr auto kDeadAfterNotice = 300ms;        // the line stays lost this long after the tool noticed
constexpr auto kNoticeLimit = 30s;              // a loss the tool has not noticed by then counts as missed
constexpr auto kStallLimit = 90s;               // no new reading for this long: the run hangs

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long rss_kb(pid_t pid) { return resident_kb_in("/proc/" + std::to_string(pid) + "/status"); }

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

// The meter as the soak wants it: one reading a millisecond, each numbered
// on from `first`. Settings are the meter's own (a fresh meter's after a
// switch-on: the tool has to bring back what it lost).
std::unique_ptr<tsim::Simulator> switch_on(const tsim::SimOptions& options, long first, std::size_t keep) {
  auto sim = std::make_unique<tsim::Simulator>(options);
  std::string error;
  if (!sim->start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return nullptr;
  }
  sim->meter().set_reading_interval(kReadingInterval);
  sim->meter().set_resistance(kResistance);
  sim->meter().number_readings(first);
  sim->keep_deliveries(keep);
  return sim;
}

// The tool's output files, read on as they grow.
class Watch {
 public:
  Watch(std::string out, std::string err) : out_path_(std::move(out)), err_path_(std::move(err)) {}
  void update() {
    shown += complete_lines(out_path_, out_offset_, out_partial_, nullptr);
    complete_lines(err_path_, err_offset_, err_partial_, &err_lines);
    for (; err_seen_ < err_lines.size(); ++err_seen_) {
      const std::string& l = err_lines[err_seen_];
      if (l.find("connection lost after") != std::string::npos) ++lost;
      if (l.find("the meter is back") != std::string::npos) ++back;
      if (l.find("Unterbrechung ") != std::string::npos) ++gaps;
    }
  }
  long shown = 0;  // lines on stdout: one per reading shown, then the results
  int lost = 0, back = 0, gaps = 0;
  std::vector<std::string> err_lines;

 private:
  static long complete_lines(const std::string& path, long& offset, std::string& partial,
                             std::vector<std::string>* keep) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    long count = 0;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
      if (n <= 0) break;
      offset += n;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          if (keep) partial.push_back(buffer[i]);
          continue;
        }
        ++count;
        if (keep) keep->push_back(std::move(partial));
        partial.clear();
      }
    }
    ::close(fd);
    return count;
  }
  std::string out_path_, err_path_;
  long out_offset_ = 0, err_offset_ = 0;
  std::string out_partial_, err_partial_;
  std::size_t err_seen_ = 0;
};

// "1.0023OHM" and "1,0023" alike: the value's digits and sign, without the
// decimal separator (the meter's point, the file's comma).
std::string value_key(const std::string& text) {
  std::string key;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == '-' || c == '+')
      key.push_back(c);
    else if (c != '.' && c != ',')
      break;
  }
  return key;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The file's value lines, after its head (which ends with the column titles).
struct FileValues {
  std::vector<std::string> values;  // the value column of each line
  long other_lines = 0;             // lines after the head without a value in ohms
  bool head_found = false;
};
FileValues read_file_values(const std::string& path) {
  FileValues f;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!f.head_found) {
      f.head_found = line.rfind("Uhrzeit", 0) == 0;
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ';');) cells.push_back(trimmed(cell));
    if (cells.size() >= 3 && cells[2] == "Ohm" && !value_key(cells[1]).empty())
      f.values.push_back(cells[1]);
    else
      ++f.other_lines;
  }
  return f;
}

struct Loss {
  bool pulled = true;       // a pulled cable; otherwise switched off and on
  long at_reading = 0;      // readings shown when it began
  long delivered_before = 0;  // value answers the meter had sent by then
  double noticed_s = -1, back_s = -1;  // after the loss began; -1: never
  long rss_kb = 0;          // the tool's, when it began
};

const char* pass(bool ok) { return ok ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 100000;
  const long every = argc > 2 ? std::atol(argv[2]) : 5000;
  if (count <= 0 || every <= 0) {
    std::fprintf(stderr, "usage: bench_reconnect_soak [COUNT (100000)] [EVERY (5000)]\n");
    return 2;
  }
  char tmpl[] = "/tmp/tessaro-soak-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  tsim::SimOptions options;
  options.pty_link = dir + "/tty";
  // Room for every answer of the run (a few more than readings: the last
  // value before each loss may go unacknowledged and come again).
  const std::size_t keep = static_cast<std::size_t>(count) * 2 + 10000;

  // The meter the run starts with holds the settings the tool keeps: a
  // fixed range (a fresh meter ranges automatically).
  std::unique_ptr<tsim::Simulator> sim = switch_on(options, 0, keep);
  if (!sim) return 1;
  sim->meter().with_state([](tsim::MeterState& s) {
    s.settings.measure.continuous = true;
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 4;
  });

  std::vector<tsim::Delivery> delivered;
  long not_kept = 0;
  long next_number = 0;
  auto take_all = [&](tsim::Simulator& s) {
    for (tsim::Delivery& d : s.take_deliveries()) delivered.push_back(std::move(d));
    not_kept += s.delivery_count().not_kept;
  };

  const std::string file = dir + "/soak.csv", out = dir + "/cli.out", err = dir + "/cli.err";
  const std::string count_text = std::to_string(count);
  const std::vector<std::string> args = {TESSARO_CLI_UNPACED, "--device", options.pty_link, "--timeout", "0.3",
                                         "measure", "--count", count_text, "--reconnect", "--store", file,
                                         "--format", "csv_de.for"};
  std::vector<char*> argv_child;
  for (const std::string& a : args) argv_child.push_back(const_cast<char*>(a.c_str()));
  argv_child.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const auto began = Clock::now();
  if (posix_spawn(&pid, TESSARO_CLI_UNPACED, &actions, nullptr, argv_child.data(), environ) != 0) {
    std::perror("posix_spawn " TESSARO_CLI_UNPACED);
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::printf("soak: %ld readings, a loss every %ld, tool %s\n", count, every, TESSARO_CLI_UNPACED);
  std::fflush(stdout);

  Watch watch(out, err);
  std::vector<Loss> losses;
  long rss_warm = -1, rss_peak = -1, rss_last = -1;
  int exit_status = -1;
  bool exited = false, hang = false;
  long last_shown = -1;
  auto last_progress = Clock::now();
  auto last_rss = Clock::time_point{};

  // Reads the tool's output on; false once it ended or hangs.
  auto poll_child = [&]() {
    if (!exited) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    watch.update();
    const auto now = Clock::now();
    if (!exited && now - last_rss >= 50ms) {
      last_rss = now;
      const long kb = rss_kb(pid);
      if (kb > 0) {
        rss_last = kb;
        if (rss_warm > 0) rss_peak = std::max(rss_peak, kb);
      }
    }
    if (watch.shown != last_shown) {
      last_shown = watch.shown;
      last_progress = now;
    } else if (!exited && now - last_progress > kStallLimit) {
      hang = true;
    }
    return !exited && !hang;
  };
  // Waits until `done` while following the tool; false when it did not come.
  auto wait_until = [&](const std::function<bool()>& done, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    while (poll_child()) {
      if (done()) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return done();
  };

  long next_loss = every;
  const long warm_at = std::min(every, count / 2);  // the first loss, or half-way in a run without
  while (poll_child()) {
    if (rss_warm < 0 && watch.shown >= warm_at) rss_warm = rss_peak = rss_kb(pid);
    if (watch.shown >= next_loss && next_loss < count) {
      Loss loss;
      loss.pulled = losses.size() % 2 == 0;
      loss.at_reading = watch.shown;
      loss.rss_kb = rss_kb(pid);
      const int lost_before = watch.lost, back_before = watch.back;
      const auto t0 = Clock::now();
      if (loss.pulled) {
        sim->set_fault(tsim::Fault::ClosedLine, -1);
        loss.delivered_before = static_cast<long>(delivered.size()) + sim->delivery_count().sent;
      } else {
        sim->stop();
        loss.delivered_before = static_cast<long>(delivered.size()) + sim->delivery_count().sent;
        next_number = sim->meter().next_reading_number();
        take_all(*sim);
        sim.reset();
      }
      if (wait_until([&] { return watch.lost > lost_before; }, kNoticeLimit))
        loss.noticed_s = seconds(Clock::now() - t0);
      wait_until([] { return false; }, kDeadAfterNotice);
      if (loss.pulled) {
        sim->clear_fault();
      } else {
        sim = switch_on(options, next_number, keep);
        if (!sim) break;
      }
      if (wait_until([&] { return watch.back > back_before; }, kNoticeLimit + 60s))
        loss.back_s = seconds(Clock::now() - t0);
      losses.push_back(loss);
      next_loss += every;
      continue;
    }
    std::this_thread::sleep_for(2ms);
  }
  if (hang || !exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  const double run_s = seconds(Clock::now() - began);
  watch.update();
  if (sim) {
    sim->stop();
    next_number = sim->meter().next_reading_number();
    take_all(*sim);
    sim.reset();
  }

  // ---- what reached the file ----
  const FileValues in_file = read_file_values(file);
  std::map<std::string, long> index_of;
  long delivered_twice = 0;  // the meter sent one value twice: the numbering failed
  for (long i = 0; i < static_cast<long>(delivered.size()); ++i)
    if (!index_of.emplace(value_key(delivered[i].text), i).second) ++delivered_twice;
  std::vector<int> seen(delivered.size(), 0);
  long invented = 0, out_of_order = 0, duplicates = 0, last_index = -1;
  std::vector<std::string> invented_examples;
  for (const std::string& v : in_file.values) {
    const auto it = index_of.find(value_key(v));
    if (it == index_of.end()) {
      ++invented;
      if (invented_examples.size() < 5) invented_examples.push_back(v);
      continue;
    }
    if (++seen[it->second] > 1) {
      ++duplicates;
      continue;
    }
    if (it->second < last_index) ++out_of_order;
    last_index = it->second;
  }
  long acknowledged = 0, missing = 0, unacked_in = 0, unacked_out = 0, unacked_apart = 0;
  std::vector<long> missing_examples;
  for (long i = 0; i < static_cast<long>(delivered.size()); ++i) {
    if (delivered[i].acknowledged) {
      ++acknowledged;
      if (seen[i] == 0) {
        ++missing;
        if (missing_examples.size() < 5) missing_examples.push_back(i);
      }
      continue;
    }
    (seen[i] ? unacked_in : unacked_out) += 1;
    // The answer sent last before a loss is the one a loss can cut (give or
    // take the one the meter's thread was sending as the loss began).
    const bool at_a_loss = std::any_of(losses.begin(), losses.end(), [i](const Loss& l) {
      return i >= l.delivered_before - 2 && i <= l.delivered_before;
    });
    if (!at_a_loss) ++unacked_apart;
  }
  std::ifstream out_stream(out);
  long shown_values = 0;
  for (std::string line; std::getline(out_stream, line);)
    if (line.size() > 4 && line.compare(line.size() - 4, 4, " Ohm") == 0) ++shown_values;

  // ---- summary ----
  int pulled = 0, noticed = 0, resumed = 0;
  double noticed_max = 0, back_max = 0, back_sum = 0;
  for (const Loss& l : losses) {
    pulled += l.pulled ? 1 : 0;
    if (l.noticed_s >= 0) ++noticed, noticed_max = std::max(noticed_max, l.noticed_s);
    if (l.back_s >= 0) ++resumed, back_max = std::max(back_max, l.back_s), back_sum += l.back_s;
  }
  std::printf("\nloss  kind         at reading  noticed after  back after  tool VmRSS\n");
  for (std::size_t k = 0; k < losses.size(); ++k) {
    const Loss& l = losses[k];
    std::printf("%4zu  %-11s  %10ld  %11.2f s  %8.2f s  %7.2f MB\n", k + 1, l.pulled ? "cable" : "off and on",
                l.at_reading, l.noticed_s, l.back_s, mb(l.rss_kb));
  }
  const long readings_stored = static_cast<long>(in_file.values.size());
  std::printf("\nrun              %.1f s, %.0f readings/s, exit code %d%s\n", run_s,
              static_cast<double>(watch.shown) / run_s, exit_status, hang ? " (HANG: killed)" : "");
  std::printf("readings         %ld lines shown (%ld values), %ld stored in the file, %ld other lines after its head%s\n",
              watch.shown, shown_values, readings_stored, in_file.other_lines,
              in_file.head_found ? "" : " (NO HEAD FOUND)");
  std::printf("losses           %zu (%d cable pulled, %zu switched off and on); %d noticed, %d resumed, "
              "%d gaps reported on stderr\n",
              losses.size(), pulled, losses.size() - pulled, noticed, resumed, watch.gaps);
  if (!losses.empty())
    std::printf("                 noticed after at most %.2f s; back after %.2f s on average, at most %.2f s\n",
                noticed_max, resumed ? back_sum / resumed : 0.0, back_max);
  std::printf("memory (VmRSS)   at reading %ld (warmed up): %.2f MB; peak after: %.2f MB; "
              "last sample: %.2f MB; growth %.2f MB (peak) %.2f MB (end)\n",
              warm_at, mb(rss_warm), mb(rss_peak), mb(rss_last),
              mb(rss_peak - rss_warm), mb(rss_last - rss_warm));
  std::printf("delivered        %zu value answers sent by the meter, %ld acknowledged by the host%s\n",
              delivered.size(), acknowledged, not_kept ? " (SOME NOT RECORDED)" : "");
  std::printf("                 (highest reading number %ld of %ld that fit; values sent twice: %ld)\n", next_number,
              kNumberCapacity, delivered_twice);
  std::printf("file vs meter    acknowledged values missing: %ld, duplicated lines: %ld, out of order: %ld, "
              "never sent by the meter: %ld\n",
              missing, duplicates, out_of_order, invented);
  std::printf("not acknowledged %ld: %ld in the file, %ld not (%ld of them not the last answer before a loss)\n",
              unacked_in + unacked_out, unacked_in, unacked_out, unacked_apart);
  std::printf("                 an answer the host did not acknowledge was sent as the line was cut: the host may\n"
              "                 have read it whole (then it is stored) or not (then it is not); neither is a fault.\n");
  for (const std::string& v : invented_examples) std::printf("  not sent by the meter: %s\n", v.c_str());
  for (long i : missing_examples)
    std::printf("  missing: answer %ld \"%s\"\n", i, delivered[static_cast<std::size_t>(i)].text.c_str());

  const long expected_losses = (count - 1) / every;
  const bool complete = exited && exit_status == 0 && !hang && shown_values == count &&
                        readings_stored == count && in_file.other_lines == 0 &&
                        static_cast<long>(losses.size()) == expected_losses && resumed == expected_losses &&
                        watch.gaps == expected_losses;
  const bool memory = rss_warm > 0 && rss_peak - rss_warm < 5 * 1024;
  const bool exact = not_kept == 0 && delivered_twice == 0 && missing == 0 && duplicates == 0 &&
                     out_of_order == 0 && invented == 0 && unacked_apart == 0 && next_number < kNumberCapacity;
  std::printf("\n%s  run complete: %ld readings stored, every loss resumed with its gap reported\n", pass(complete),
              count);
  std::printf("%s  resident memory growth under 5 MB (%.2f MB from the warmed-up run to the peak)\n", pass(memory),
              mb(rss_peak - rss_warm));
  std::printf("%s  every reading the meter delivered outside the gaps in the file exactly once, in order\n",
              pass(exact));
  if (complete && memory && exact) {
    std::filesystem::remove_all(dir);
  } else {
    std::printf("(kept for a look: %s; the tool's messages in cli.err)\n", dir.c_str());
    if (!complete)
      for (const std::string& l : watch.err_lines) std::printf("  stderr: %s\n", l.c_str());
  }
  return complete && memory && exact ? 0 : 1;
}
