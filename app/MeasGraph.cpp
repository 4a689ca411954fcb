// The measurement panel's strip chart: the measured value and the
// comparator limits (levels: lines inside the axis, marks at its edge
// outside). The readings are kept in ohms and drawn in the unit of
// the range, so a change of range redraws the run instead of mixing units.
#include "MeasPanel.h"

#include <QString>

#include <cmath>
#include <deque>
#include <limits>

#include "EXPORT.h"
#include "GLOB.h"
#include "PanelLink.h"
#include "records.h"
#include "ui.h"

int graphic_ctrl_loaded = 0;
int graph_axis_auto = 1;

namespace {

const char kChart[] = "CHART";
constexpr int kRemarkChars = 100;
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

// The run's readings in ohms, oldest first, as many as the chart shows; a
// reading without a value is a gap.
std::deque<float> history;

void show_bounds(int panel, double low, double high) {
  ui::set_double(panel, "GRAPH_MIN", low);
  ui::set_double(panel, "GRAPH_MAX", high);
}

void show_bound_fields(int panel, bool visible) {
  for (const char* name : {"GRAPH_MIN", "GRAPH_MIN_LABEL", "GRAPH_MAX", "GRAPH_MAX_LABEL", "GRAPH_AUTO"})
    ui::set_visible(panel, name, visible);
}

// Value first, then the limits of two-limit mode, then the outer two.
int trace_count() {
  if (state::compare.state == 0) return 1;
  return state::compare.limit_count == 2 ? 3 : 5;
}

// Unit and factor of the vertical axis for the range set on the panel's record.
range_scale axis_scale() {
  range_scale scale{"Ohm", 1.0, 0.0};
  range_scale_of(state::measurement_configuration.range, 1, &scale);
  return scale;
}

QString limit_label(double ohms, const range_scale& scale) {
  return QStringLiteral("Grenze %1 %2")
      .arg(QString::number(ohms * scale.factor, 'g', 7), QString::fromLatin1(scale.unit));
}

void set_traces(int panel) {
  const bool four = state::compare.limit_count != 2;
  const int inner = four ? ui::COLOUR_RED : ui::COLOUR_BLACK;
  const state::compare_record& c = state::compare;
  const range_scale scale = axis_scale();
  // The limits dashed and thin, the value solid and stronger: the eye finds
  // the value at once, also where it runs along a limit.
  const ui::StripTrace traces[5] = {
      {ui::COLOUR_GREEN, 2, true, false, QString()},
      {inner, 1, false, true, limit_label(c.limit[2], scale)},
      {inner, 1, false, true, limit_label(c.limit[1], scale)},
      {ui::COLOUR_BLUE, 1, false, true, limit_label(c.limit[3], scale)},
      {ui::COLOUR_BLUE, 1, false, true, limit_label(c.limit[0], scale)},
  };
  ui::set_strip_chart_traces(panel, kChart, traces, trace_count());
}

void plot_point(int panel, float ohms, double factor) {
  const state::compare_record& c = state::compare;
  const double values[5] = {ohms * factor, c.limit[2] * factor, c.limit[1] * factor, c.limit[3] * factor,
                            c.limit[0] * factor};
  ui::plot_strip_chart(panel, kChart, values, trace_count());
}

// The view's bounds in the fields while the axis follows the data, so that
// unticking "Automatisch" or typing one bound starts from what is shown. A
// field the operator is typing into is left alone.
void show_view_bounds(int panel) {
  if (graph_axis_auto != 1) return;
  const ui::GraphRange view = ui::graph_view(panel, kChart);
  if (!ui::has_focus(panel, "GRAPH_MIN")) ui::set_double(panel, "GRAPH_MIN", view.y_min);
  if (!ui::has_focus(panel, "GRAPH_MAX")) ui::set_double(panel, "GRAPH_MAX", view.y_max);
}

// Draws the whole run again in the axis unit of the moment.
void redraw(int panel) {
  ui::clear_strip_chart(panel, kChart);
  const double factor = axis_scale().factor;
  for (float ohms : history) plot_point(panel, ohms, factor);
  show_view_bounds(panel);
}

// The limits on the chart as the comparator has them now, over the whole
// run: the one way for the panel's switch, the comparator dialog (through
// the panel's refresh) and a new range.
void show_limits(int panel) {
  set_traces(panel);
  redraw(panel);
}

void set_axis_auto(int panel, bool follow) {
  graph_axis_auto = follow ? 1 : 0;
  ui::set_int(panel, "GRAPH_AUTO", graph_axis_auto);
  if (follow) {
    ui::set_axis_auto(panel, kChart, ui::AXIS_Y);
    show_view_bounds(panel);
    return;
  }
  // By hand from what is shown now.
  const ui::GraphRange view = ui::graph_view(panel, kChart);
  show_bounds(panel, view.y_min, view.y_max);
  ui::set_axis_range(panel, kChart, ui::AXIS_Y, view.y_min, view.y_max);
}

void ask_remark(int panel) {
  const QString remark = ui::prompt_popup(QStringLiteral("Eingabe Kommentar"),
                                          QStringLiteral("Geben Sie bitte den Kommentar ein"), kRemarkChars);
  set_remark(remark.left(kRemarkChars));
  ui::set_graph_caption(panel, kChart, remark_typed);
}

void print_chart(int panel) {
  set_print_attributes();
  ui::print_control(panel, kChart);
}

void bounds_changed(int panel) {
  const double low = ui::get_double(panel, "GRAPH_MIN");
  const double high = ui::get_double(panel, "GRAPH_MAX");
  if (!(low < high)) return;
  graph_axis_auto = 0;
  ui::set_int(panel, "GRAPH_AUTO", 0);
  ui::set_axis_range(panel, kChart, ui::AXIS_Y, low, high);
}

}  // namespace

void set_axis_for_range(int panel, int range) {
  show_bound_fields(panel, true);
  if (range == 0) {
    // The meter picks the range reading by reading: the axis follows the
    // data in ohms; limits outside it are marked at its edge.
    ui::set_axis_caption(panel, kChart, ui::AXIS_Y, QStringLiteral("Ohm"));
    old_aktu_range = -1;
    show_limits(panel);
    set_axis_auto(panel, true);
    return;
  }
  range_scale scale{};
  if (!range_scale_of(range, 0, &scale)) return;
  ui::set_axis_caption(panel, kChart, ui::AXIS_Y, QString::fromLatin1(scale.unit));
  graph_axis_auto = 0;
  ui::set_int(panel, "GRAPH_AUTO", 0);
  show_bounds(panel, 0.0, scale.axis_max);
  ui::set_axis_range(panel, kChart, ui::AXIS_Y, 0.0, scale.axis_max);
  show_limits(panel);
}

void graph_limits_changed(int panel) {
  if (graphic_ctrl_loaded == 1) show_limits(panel);
}

void set_graphic(int on) {
  const int panel = meas_panel;
  if (panel <= 0) return;
  if (on == 0) {
    graphic_ctrl_loaded = 0;
    for (const char* name : {"CHART", "PRINT", "REMARK"}) ui::set_visible(panel, name, false);
    show_bound_fields(panel, false);
    ui::set_int(panel, "GRAPH", 0);
    return;
  }
  for (const char* name : {"CHART", "PRINT", "REMARK"}) ui::set_visible(panel, name, true);
  const bool was_hidden = graphic_ctrl_loaded == 0;
  graphic_ctrl_loaded = 1;
  set_axis_for_range(panel, ui::get_int(panel, "RANGE"));
  // The chart wants room: the window grows for it as far as the screen allows.
  if (was_hidden) ui::fit_window(panel);
}

void graph_new_run(int panel) {
  history.clear();
  if (panel > 0) redraw(panel);
}

void plot_reading(int panel, const measure_tick& tick) {
  // An over-range reading or a status text has no value: a gap.
  const float ohms = tick.has_value && tick.status == 0 ? tick.ohms : kGap;
  history.push_back(ohms);
  while (history.size() > static_cast<std::size_t>(STRIP_CHART_POINTS)) history.pop_front();
  plot_point(panel, ohms, axis_scale().factor);
  show_view_bounds(panel);
}

int graph_control_event(int panel, int control) {
  if (ui::is_control(panel, control, "GRAPH_MIN") || ui::is_control(panel, control, "GRAPH_MAX")) {
    bounds_changed(panel);
  } else if (ui::is_control(panel, control, "GRAPH_AUTO")) {
    set_axis_auto(panel, ui::get_int(panel, "GRAPH_AUTO") == 1);
  } else if (ui::is_control(panel, control, "REMARK")) {
    ask_remark(panel);
  } else if (ui::is_control(panel, control, "PRINT")) {
    print_chart(panel);
  } else if (ui::is_control(panel, control, "GRAPH")) {
    if (graphic_ctrl_loaded == 0 && ui::get_int(panel, "GRAPH") == 1) set_graphic(1);
    else set_graphic(0);
  } else {
    return 0;
  }
  return 1;
}
