// The measurement panel's strip chart: the measured value and the
// comparator limits, the vertical axis following the measuring range.
#include "MeasPanel.h"

#include <QString>

#include <cmath>
#include <limits>

#include "EXPORT.h"
#include "GLOB.h"
#include "PanelLink.h"
#include "records.h"
#include "ui.h"

int graphic_ctrl_loaded = 0;
double auto_axis_low = 0.0;
double auto_axis_high = 0.0;

namespace {

const char kChart[] = "CHART";
constexpr int kRemarkChars = 100;

void show_bounds(int panel, double low, double high) {
  ui::set_double(panel, "GRAPH_MIN", low);
  ui::set_double(panel, "GRAPH_MAX", high);
}

void show_bound_fields(int panel, bool visible) {
  for (const char* name : {"GRAPH_MIN", "GRAPH_MIN_LABEL", "GRAPH_MAX", "GRAPH_MAX_LABEL"})
    ui::set_visible(panel, name, visible);
}

// Value first, then the limits of two-limit mode, then the outer two.
int trace_count() {
  if (state::compare.state == 0) return 1;
  return state::compare.limit_count == 2 ? 3 : 5;
}

void set_traces(int panel) {
  const bool four = state::compare.limit_count != 2;
  const int inner = four ? ui::COLOUR_RED : ui::COLOUR_BLACK;
  const ui::StripTrace traces[5] = {
      {ui::COLOUR_GREEN, 1, true},
      {inner, 1, false},
      {inner, 1, false},
      {ui::COLOUR_BLUE, 1, false},
      {ui::COLOUR_BLUE, 1, false},
  };
  ui::set_strip_chart_traces(panel, kChart, traces, trace_count());
}

void ask_remark(int panel) {
  const QString remark = ui::prompt_popup(QStringLiteral("Eingabe Kommentar"),
                                          QStringLiteral("Geben Sie bitte den Kommentar ein"), kRemarkChars);
  ui::to_latin1(remark.left(kRemarkChars), remark_text, sizeof remark_text);
  ui::set_graph_caption(panel, kChart, ui::from_latin1(remark_text));
}

void print_chart(int panel) {
  set_print_attributes();
  ui::print_control(panel, kChart);
}

void bounds_changed(int panel) {
  const double low = ui::get_double(panel, "GRAPH_MIN");
  const double high = ui::get_double(panel, "GRAPH_MAX");
  if (low < high) ui::set_axis_range(panel, kChart, ui::AXIS_Y, low, high);
}

}  // namespace

void set_axis_for_range(int panel, int range) {
  if (range == 0) {
    show_bound_fields(panel, false);
    ui::set_axis_caption(panel, kChart, ui::AXIS_Y, QStringLiteral("Ohm"));
    // The next reading sets the axis to the meter's range, also when the
    // graph comes on in the middle of a measurement.
    old_aktu_range = -1;
    return;
  }
  range_scale scale{};
  if (!range_scale_of(range, 0, &scale)) return;
  ui::set_axis_caption(panel, kChart, ui::AXIS_Y, QString::fromLatin1(scale.unit));
  show_bound_fields(panel, true);
  show_bounds(panel, 0.0, scale.axis_max);
  ui::set_axis_range(panel, kChart, ui::AXIS_Y, 0.0, scale.axis_max);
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
  graphic_ctrl_loaded = 1;
  set_axis_for_range(panel, ui::get_int(panel, "RANGE"));
  set_traces(panel);
}

void plot_reading(int panel, const measure_tick& tick) {
  const int range = state::measurement_configuration.range;
  if (range == 0) {
    range_scale scale{};
    if (range_scale_of(0, tick.range_in_use, &scale)) {
      auto_axis_low = 0.0;
      auto_axis_high = scale.axis_max;
    }
    if (tick.axis_changed) {
      show_bounds(panel, auto_axis_low, auto_axis_high);
      ui::set_axis_range(panel, kChart, ui::AXIS_Y, auto_axis_low, auto_axis_high);
    }
  }
  // An over-range reading has no value: a gap in the value's trace.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const state::compare_record& c = state::compare;
  float points[5] = {tick.has_value ? tick.ohms : nan, static_cast<float>(c.limit[2]),
                     static_cast<float>(c.limit[1]), static_cast<float>(c.limit[3]),
                     static_cast<float>(c.limit[0])};
  range_scale scale{};
  const float factor = range_scale_of(range, 1, &scale) ? static_cast<float>(scale.factor) : 1.0f;
  double values[5];
  for (int i = 0; i < 5; ++i) values[i] = points[i] * factor;
  ui::plot_strip_chart(panel, kChart, values, trace_count());
}

int graph_control_event(int panel, int control) {
  if (ui::is_control(panel, control, "GRAPH_MIN") || ui::is_control(panel, control, "GRAPH_MAX")) {
    bounds_changed(panel);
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
