// The measurement panel's stop, clicked as a real pointer clicks (a mouse
// event given to the main window's QWindow at the control's place), at a
// random moment of a run: how long until it takes effect.
//
// - Normal run (simulator at 38400 baud with wire timing, the real pauses,
//   the strip chart shown): from the click to the stop taken (the switch
//   says "Messung starten" and no further reading is read). Goal: at most
//   50 ms.
// - Silent meter (the line closed in the middle of the run, the meter's
//   time-out 10 s): from the click, made while a read waits on the meter,
//   to the run ended (the window idle again). Goal: at most 500 ms.
//
// The click is posted to the program's thread from a second thread at a
// random time, as the window system delivers a click whenever it comes; the
// time runs from that moment.
//
// Usage: bench_stop_latency [NORMAL_TRIALS (40)] [SILENT_TRIALS (8)]
#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchLine.h"
#include "PanelOnSim.h"
#include "ComConf.h"
#include "FilePaths.h"
#include "MeasPanel.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Reconnect.h"
#include "SiteSettings.h"
#include "Tes-4817.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the program's events until `done` or `limit`.
template <class Done>
bool run_events_until(Done&& done, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

QWidget* stop_control(int panel) { return qobject_cast<QWidget*>(ui::test::object_of(panel, "START_STOP")); }

// The click as the window system gives it.
void click(QWidget* control) {
  QWidget* top = control->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, control->mapTo(top, control->rect().center()));
}

// Posts the click from another thread after `delay`; `posted` gets the time.
std::thread click_later(int panel, Clock::duration delay, std::atomic<Clock::rep>* posted) {
  return std::thread([=] {
    std::this_thread::sleep_for(delay);
    posted->store(Clock::now().time_since_epoch().count());
    QMetaObject::invokeMethod(qApp, [panel] { click(stop_control(panel)); }, Qt::QueuedConnection);
  });
}

Clock::time_point at(const std::atomic<Clock::rep>& t) { return Clock::time_point(Clock::duration(t.load())); }

bool stop_taken(int panel) { return ui::label(panel, "START_STOP") == QStringLiteral("Messung starten"); }

void print_summary(const char* what, std::vector<double> v, double goal) {
  if (v.empty()) {
    std::printf("%s: no trial finished\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  auto q = [&v](double p) { return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))]; };
  std::printf("%s: %zu clicks, median %.1f ms, p95 %.1f ms, max %.1f ms (goal %.0f ms): %s\n", what, v.size(), q(0.5),
              q(0.95), v.back(), goal, v.back() <= goal ? "met" : (q(0.95) <= goal ? "met at p95" : "missed"));
}

void start_run(int panel) {
  click(stop_control(panel));
  run_events_until([] { return measuring == 1; }, std::chrono::seconds(5));
}

}  // namespace

int main(int argc, char** argv) {
  int normal_trials = argc > 1 ? std::atoi(argv[1]) : 40;
  int silent_trials = argc > 2 ? std::atoi(argv[2]) : 8;
  if (normal_trials < 0 || silent_trials < 0) {
    std::fprintf(stderr, "usage: %s [NORMAL_TRIALS] [SILENT_TRIALS]\n", argv[0]);
    return 2;
  }
  PanelOnSim run_on;
  if (!run_on.start(argc, argv, [](tsim::MeterState& s) { s.measure_rt.resistance_ohms = 100.0; })) return 1;
  tsim::Simulator& sim = *run_on.sim;
  const int panel = run_on.panel;
  // The protocol's note marks the moment the stop was taken, wherever the
  // program's thread is then (at the top of its loop or inside a wait).
  std::atomic<Clock::rep> noted{0};
  nv4817_set_trace([&noted](const char* line) {
    if (std::strstr(line, "Stopp vom Bediener")) noted.store(Clock::now().time_since_epoch().count());
  });

  std::mt19937 random(4817);
  std::vector<double> normal;
  for (int i = 0; i < normal_trials; ++i) {
    start_run(panel);
    const long long before = meas_statistics.count;
    run_events_until([&] { return meas_statistics.count > before; }, std::chrono::seconds(5));
    std::atomic<Clock::rep> posted{0};
    noted.store(0);
    std::thread hand = click_later(panel, std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 450)(random)),
                                   &posted);
    const bool ended = run_events_until([&] { return noted.load() != 0 && measuring == 0; }, std::chrono::seconds(20));
    hand.join();
    if (ended && stop_taken(panel)) normal.push_back(ms(at(noted) - at(posted)));
  }

  std::vector<double> silent;
  for (int i = 0; i < silent_trials; ++i) {
    if (tessaro <= 0) {
      const reopen_result back = reopen_meter(open_stored_interface, held_meter_serial());
      if (back.kind != reopen_result::Back) {
        std::fprintf(stderr, "the meter did not come back\n");
        break;
      }
      tessaro = back.handle;
    }
    start_run(panel);
    const long long before = meas_statistics.count;
    run_events_until([&] { return meas_statistics.count > before; }, std::chrono::seconds(5));
    sim.set_fault(tsim::Fault::ClosedLine, -1);
    std::atomic<Clock::rep> posted{0};
    // Well inside the first read that waits on the silent meter.
    std::thread hand = click_later(panel, std::chrono::milliseconds(std::uniform_int_distribution<int>(1500, 3000)(random)),
                                   &posted);
    const bool ended = run_events_until([&] { return posted.load() != 0 && measuring == 0; }, std::chrono::seconds(30));
    const auto end = Clock::now();
    hand.join();
    sim.clear_fault();
    if (ended) silent.push_back(ms(end - at(posted)));
  }

  print_summary("stop in a normal run, click to stop taken", normal, 50.0);
  print_summary("stop on a silent meter, click to run ended", silent, 500.0);
  end_program();
  return 0;
}
