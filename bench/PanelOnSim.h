// The program with its measurement panel open against an in-process
// simulator on a pseudo-terminal at 38400 baud with wire timing, offscreen,
// its storage and program folders temporary: what the benchmarks of the
// panel start from. Start-up runs at full speed; the panel then has the
// real pauses and the strip chart shown.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ComConf.h"
#include "FilePaths.h"
#include "MeasPanel.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "SiteSettings.h"
#include "Simulator.h"
#include "Tes-4817.h"
#include "records.h"
#include "ui.h"

constexpr long kPanelBenchBaud = 38400;

struct PanelOnSim {
  QTemporaryDir runtime, storage, program;
  std::unique_ptr<tsim::Simulator> sim;
  int panel = 0;

  // False (with the reason on stderr) when the simulator or the program did
  // not come up. `meter` sets the simulated meter before the program reads it.
  bool start(int& argc, char** argv, const std::function<void(tsim::MeterState&)>& meter) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    tsim::SimOptions options;
    options.pty_link = QDir(storage.path()).filePath(QStringLiteral("tty")).toStdString();
    options.baud = kPanelBenchBaud;
    options.wire_timing = true;
    sim = std::make_unique<tsim::Simulator>(options);
    std::string error;
    if (!sim->start(&error)) {
      std::fprintf(stderr, "simulator: %s\n", error.c_str());
      return false;
    }
    if (meter) sim->meter().with_state(meter);

    ui::init(argc, argv);
    set_storage_root(storage.path().toStdString());
    state::com = {};
    state::com.interface = 1;
    state::com.com_port = 1;
    state::com.baud_rate = kPanelBenchBaud;
    save_com_setup();
    SiteSettings routed;
    routed.port_paths[0] = options.pty_link;
    save_site_settings(routed);

    set_pacing_scale(0.0);
    RunOptions run_options;
    run_options.storage_root = storage.path().toStdString();
    run_options.program_dir = program.path().toStdString();
    if (start_program(run_options) != 1 || tessaro <= 0) {
      std::fprintf(stderr, "the program did not connect\n");
      return false;
    }
    open_measure_panel();
    panel = meas_panel;
    ui::set_int(panel, "GRAPH", 1);
    set_graphic(1);
    set_pacing_scale(1.0);
    return true;
  }
};
