// The program running against the simulated meter over GPIB with its
// measurement panel open: what the panel tests start from.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>

#include "EXPORT.h"
#include "MeasPanel.h"
#include "SimFixture.h"
#include "Tes-4817.h"
#include "WaitUntil.h"
#include "app_fixture.h"
#include "ui.h"
#include "ui_test.h"

namespace apptest {

class MeasurePanelRun : public ProgramRun {
 protected:
  // The meter as the test wants it before the program reads its state.
  void start(const std::function<void(tsim::MeterState&)>& meter = {},
             std::vector<std::string> arguments = {}) {
    sim.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
    if (meter) sim.sim->meter().with_state(meter);
    write_com(com_for_gpib(8));
    route_gpib(sim.gpib_socket);
    RunOptions o = options();
    o.arguments = std::move(arguments);
    ASSERT_EQ(start_program(o), 1);
    ASSERT_GT(tessaro, 0);
    ASSERT_EQ(ui::test::choose_menu(main_menubar, "MEASURE"), 0);
    panel = meas_panel;
    ASSERT_GT(panel, 0);
    ui::test::clear_shown();
    sent();
  }
  void tick(int times = 1) {
    for (int i = 0; i < times; ++i) ui::test::tick(panel, "MEAS_TIMER");
  }
  // Ticks until `condition` holds; false when the deadline passed first. A
  // tick finds a reading only when the meter has made one since the last:
  // on a busy machine many ticks find none. The pause lets the simulator's
  // thread run.
  template <class Condition>
  [[nodiscard]] bool tick_until(Condition&& condition,
                                std::chrono::steady_clock::duration deadline = testwait::kDeadline) {
    return testwait::wait_until(
        condition,
        [this] {
          tick();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        deadline);
  }
  // Ticks until `n` more readings with a value were read.
  [[nodiscard]] bool tick_readings(int n) {
    const long long wanted = meas_statistics.count + n;
    return tick_until([&] { return meas_statistics.count >= wanted; });
  }
  // The messages the meter received since the last call, without line ends.
  std::vector<std::string> sent() {
    const auto log = sim.sim->received();
    std::vector<std::string> out(log.begin() + static_cast<long>(std::min(seen_, log.size())), log.end());
    seen_ = log.size();
    for (std::string& s : out)
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return out;
  }

  // "format.for" beside the program, with the semicolon format.
  void copy_formats() {
    QDir().mkpath(QString::fromStdString(program_dir()) + "/format.for");
    for (const char* f : {"export.exp", "csv_de.for"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_FORMAT_DIR "/") + f,
                              QString::fromStdString(program_dir()) + "/format.for/" + f));
  }
  // The store switch on: format 0, the file, the comment.
  void store_into(const QString& file) {
    ui::test::script()
        .answer_next(ui::test::Answer::commit("OK", [](int p) { ui::set_index(p, "TYPE_LIST", 0); }))
        .answer_next(ui::test::Answer::path(file))
        .answer_next(ui::test::Answer::type_text(QStringLiteral("Serie A")));
    ASSERT_EQ(ui::test::operate(panel, MEAS_PANEL_STORE_SWITCH, 1), 0);
    ASSERT_EQ(measure_store_mode, 1);
  }

  SimFixture sim;
  int panel = 0;

 private:
  std::size_t seen_ = 0;
};

}  // namespace apptest
