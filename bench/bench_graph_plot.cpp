// The graph control with 2000, 20000 and 200000 values from a prepared
// buffer: plot_y() (copy and scale) and one paint of the control at
// 800 x 500 pixels. Prints the times and the time per value, which stays
// about flat when the cost grows linearly with the values; the paint alone
// grows less, as the drawing is bounded by the pixel columns. "linear"
// is the time per value against that of 2000 values: at most 1 when the
// cost grows no faster than the values.
//
// On a virtual machine the 200000-value buffers come fresh from the system
// on each plot, and their page faults can outweigh the work;
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=400000000 shows the work alone.
//
// Usage: bench_graph_plot [repeats]   (runs offscreen)
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui.h"
#include "ui_test.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kPanel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QWidget" name="BENCHGRAPH">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="GraphControl" name="GRAPH"/></item>
  </layout>
 </widget>
 <customwidgets>
  <customwidget><class>GraphControl</class><extends>QWidget</extends><header>graph.h</header></customwidget>
 </customwidgets>
</ui>
)";

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::init(argc, argv);
  QTemporaryDir dir;
  QFile f(QDir(dir.path()).filePath("BENCHGRAPH.ui"));
  if (!f.open(QIODevice::WriteOnly) || f.write(kPanel) < 0) return 1;
  f.close();
  ui::add_panel_path(dir.path());
  const int panel = ui::load_panel(0, "BENCHGRAPH");
  if (panel <= 0) return 1;
  auto* graph = static_cast<QWidget*>(ui::test::object_of(panel, "GRAPH"));
  graph->window()->resize(820, 520);
  ui::display_panel(panel);
  ui::process_events();

  // The first paint loads fonts; not part of any size's time.
  graph->grab();
  std::printf("%9s %10s %10s %10s %12s %8s\n", "values", "plot ms", "paint ms", "total ms", "ns/value", "linear");
  double base = 0.0;
  for (int n : {2000, 20000, 200000}) {
    std::vector<float> values(n);
    for (int i = 0; i < n; ++i) values[i] = static_cast<float>(100.0 + std::sin(i * 0.001) + 0.1 * std::sin(i * 0.7));
    double plot = 0.0, paint = 0.0;
    for (int r = 0; r < repeats; ++r) {
      ui::delete_graph_plots(panel, "GRAPH");
      auto t0 = Clock::now();
      ui::plot_y(panel, "GRAPH", values.data(), n, ui::COLOUR_GREEN);
      plot += ms_since(t0);
      t0 = Clock::now();
      const QPixmap pix = graph->grab();
      paint += ms_since(t0);
      if (pix.isNull()) return 1;
    }
    plot /= repeats;
    paint /= repeats;
    const double per = (plot + paint) * 1e6 / n;
    if (base == 0.0) base = per;
    std::printf("%9d %10.3f %10.3f %10.3f %12.1f %8.2f\n", n, plot, paint, plot + paint, per, per / base);
  }
  ui::discard_panel(panel);
  return 0;
}
