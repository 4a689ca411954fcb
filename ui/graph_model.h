// Internal to the ui layer: what the graph control shows, apart from the
// widget that paints it, so it can be tested without a window. Plain C++
// and QtCore: the plots, the strip chart's ring, the scaling of the axes and
// the zoom, and where the points land in a frame of pixels.
//
// A curve is a plain array; the points in view are looked at only, and where
// they outnumber the pixel columns each column gives its first, lowest,
// highest and last value: the same picture as every segment, in time that
// grows with the points, not with the segments drawn.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "ui.h"

namespace ui::detail {

struct Plot {
  enum Kind { Curve, Line, Text };
  Kind kind = Curve;
  int handle = 0;
  // Curve: the value at x = x0 + i * dx. A chart that appends point by
  // point keeps only its visible points here and moves x0 as it drops the
  // oldest.
  std::vector<double> y;
  double x0 = 0.0, dx = 1.0;
  double last_x() const { return y.empty() ? x0 : x0 + (y.size() - 1) * dx; }
  double y_low = 0.0, y_high = 0.0;   // Curve: its extremes, kept for scaling
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;   // Line; Text at (x1, y1)
  QString text;
  int colour = COLOUR_BLACK;   // 0xRRGGBB
  int width = 1;
};

// The strip chart's points: a ring of the newest `capacity` points, each
// with one value per possible trace.
struct Strip {
  int capacity = 0;                 // 0: the control is no strip chart
  long long total = 0;              // points appended since cleared
  std::vector<StripTrace> traces;
  std::vector<double> ring;         // capacity * STRIP_TRACES_MAX values
  long long first() const { return total > capacity ? total - capacity : 0; }
  double at(int trace, long long i) const {
    return ring[static_cast<std::size_t>(i % capacity) * STRIP_TRACES_MAX + trace];
  }
};

// A point in pixels.
struct PixelPoint {
  double x = 0.0, y = 0.0;
  bool operator==(const PixelPoint&) const = default;
};

// The plot frame in pixels and the data range it shows.
struct Mapper {
  GraphRange r;
  double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
  double x(double v) const { return left + (v - r.x_min) / (r.x_max - r.x_min) * width; }
  double y(double v) const { return bottom() - (v - r.y_min) / (r.y_max - r.y_min) * height; }
};

// ---- scaling -------------------------------------------------------------------

// Widens a range of zero span, so a single value still gets an axis; an
// empty range (low above high) is 0 to 1.
std::pair<double, double> padded(double low, double high, double share);
// A step of 1, 2 or 5 times a power of ten giving about `wanted` ticks.
double tick_step(double span, int wanted);
// The multiples of `step` from low to high (at most 100).
std::vector<double> ticks(double low, double high, double step);
// A tick's label with as many decimals as the step needs.
QString tick_text(double v, double step);

// ---- points in pixels --------------------------------------------------------------

// The points of a curve in view, one beyond each edge so the line leaves the
// frame; values that are no number are left out. At most four per pixel
// column (first, lowest, highest, last) when they are denser than the columns.
std::vector<PixelPoint> curve_points(const Plot& p, const Mapper& m);

// The strip chart's points in view: [first, last], with one beyond each edge.
// first > last when none is.
std::pair<long long, long long> strip_span(const Strip& s, const GraphRange& view);
// One trace as runs of connected points; a value that is no number (a status
// reading) breaks the line.
std::vector<std::vector<PixelPoint>> strip_runs(const Strip& s, int trace, long long first, long long last,
                                                const Mapper& m);

// The corners of a line through `points`: a point on a level stretch between
// two of the same height (x running one way) adds nothing to the drawn line,
// dashes included, and only costs the painter time; a constant limit of 500
// points becomes two.
std::vector<PixelPoint> line_corners(const std::vector<PixelPoint>& points);

// A trace's label at the right edge of the frame, on its height `y`; `edge`
// +1 or -1 for a level marked at the top or bottom edge (a small triangle
// pointing out of the frame goes before it).
struct StripLabel {
  double y;
  QString text;
  int colour;
  int edge = 0;
};

// A level (a dashed trace, such as a limit) against the view, by its newest
// value: inside it is drawn as a line; above or below it is marked at that
// edge of the frame with its label, so the data keeps the whole plot.
struct LevelMark {
  enum Where { Inside, Above, Below };
  int trace = 0;
  double value = 0.0;
  Where where = Inside;
  bool operator==(const LevelMark&) const = default;
};
std::vector<LevelMark> level_marks(const Strip& s, const GraphRange& view);
// What a level's mark says: its label, else its value.
QString level_text(const StripTrace& trace, double value);
// Moves the labels (each just above its trace's newest point) apart so each
// stays readable in lines of `line_height`, and all inside the frame from
// `top` to `bottom`; a label with no room above its line goes below it.
// Sorts them top down.
void place_labels(std::vector<StripLabel>& labels, double top, double bottom, double ascent, double line_height);

// ---- the model -------------------------------------------------------------------

class GraphModel {
 public:
  int add(Plot plot);        // its handle
  bool remove(int handle);   // -1: every plot
  const std::vector<Plot>& plots() const { return plots_; }

  // Strip chart.
  void set_strip_traces(std::vector<StripTrace> traces);
  void set_strip_capacity(int points);
  void append_strip(const double* values, int count);
  void clear_strip();
  const Strip& strip() const { return strip_; }

  void set_caption(const QString& caption) { caption_ = caption; }
  QString caption() const { return caption_; }
  void set_axis_caption(GraphAxis axis, const QString& caption) { axis_caption_[axis] = caption; }
  QString axis_caption(GraphAxis axis) const { return axis_caption_[axis]; }
  // A fixed range for one axis instead of following the data.
  void set_axis_range(GraphAxis axis, std::optional<std::pair<double, double>> range) { fixed_[axis] = range; }

  GraphRange view() const;        // what is shown now
  // What "the whole view" shows: every plot and strip trace, but a level
  // (a dashed strip trace) only while nothing else has a value.
  GraphRange whole() const;
  bool zoom_to(GraphRange range); // false when the range is empty or too deep
  // The view scaled by `factor` around the data point (x, y).
  bool zoom_by(double factor, double x, double y);
  void reset_zoom() { zoom_.reset(); }
  bool zoomed() const { return zoom_.has_value(); }

 private:
  std::vector<Plot> plots_;
  Strip strip_;
  int next_handle_ = 1;
  QString caption_;
  QString axis_caption_[2];
  std::optional<std::pair<double, double>> fixed_[2];
  std::optional<GraphRange> zoom_;
};

}  // namespace ui::detail
