/*
 * Draws the last logger readout as a modal graph: each value in ohms against its position in the
 * buffer, with minimum, maximum and average lines when that readout asked for statistics.
 * show_graphic loads the panel, plots once before showing it, and then waits for commits, printing
 * the graph or asking for a caption, until CLOSE or a failed wait; the panel is then discarded.
 */
#include "LoggerGraph.h"

#include <QString>

#include <algorithm>

#include "GLOB.h"
#include "LoggerData.h"
#include "records.h"
#include "ui.h"

namespace {

const char kGraph[] = "GRAPH";
constexpr int kCommentChars = 100;

// The values the buffer really holds: a count beyond it is never read.
int value_count() { return std::clamp(dl_mem_counts, 0, static_cast<int>(dl_num_value.size())); }

void plot_readout(int panel) {
  const int n = value_count();
  ui::set_axis_caption(panel, kGraph, ui::AXIS_X, QStringLiteral("Messwert-Nr."));
  ui::set_axis_caption(panel, kGraph, ui::AXIS_Y, QStringLiteral("Widerstand [Ohm]"));
  ui::plot_y(panel, kGraph, dl_num_value.data(), n, ui::COLOUR_GREEN, 1);
  // Statistics values of an earlier readout may remain; only this
  // readout's choice decides.
  if (dl_readout.with_statistics != 1) return;
  struct Level {
    double value;
    const char* name;
    int colour;
  };
  const Level levels[] = {
      {dblmin, "Minimum", ui::COLOUR_RED},
      {dblmax, "Maximum", ui::COLOUR_RED},
      {dblavg, "Mittelwert", ui::COLOUR_MAGENTA},
  };
  // The x of the final value, so the level lines span the plotted values: 5 values give 0 to 4,
  // and none gives 0, not -1.
  const double last = std::max(0, n - 1);
  for (const Level& l : levels) {
    ui::plot_line(panel, kGraph, 0.0, l.value, last, l.value, l.colour);
    ui::plot_text(panel, kGraph, 0.0, l.value, QString::fromUtf8(l.name), l.colour);
  }
}

void print_graph(int panel) {
  set_print_attributes();
  ui::print_control(panel, kGraph);
}

void ask_comment(int panel) {
  const QString comment = ui::prompt_popup(QStringLiteral("Eingabe Kommentar"),
                                           QStringLiteral("Geben Sie bitte den Kommentar ein"), kCommentChars);
  // The caption is cut to 100 characters even if the prompt returns more.
  ui::set_graph_caption(panel, kGraph, comment.left(kCommentChars));
}

}  // namespace

int show_graphic() {
  const int panel = ui::load_panel(0, "LOGGRAPH");
  if (panel <= 0) return -1;
  ui::set_close_control(panel, "CLOSE");
  plot_readout(panel);
  ui::display_popup(panel);
  for (;;) {
    const int control = ui::wait_commit(panel);
    if (control < 0 || ui::is_control(panel, control, "CLOSE")) break;
    if (ui::is_control(panel, control, "PRINT")) print_graph(panel);
    else if (ui::is_control(panel, control, "COMMENT")) ask_comment(panel);
  }
  ui::discard_panel(panel);
  return 1;
}
