// The graph control's model: plots, strip chart, scaling, zoom, pixels.
#include "graph_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui::detail {

namespace {

// zoom_to rejects a view narrower than a millionth of the whole span on either axis. For example,
// a whole x span of 1000 allows widths above 0.001.
constexpr double kMaxZoom = 1e6;   // deepest zoom against the whole view

}  // namespace

// ---- scaling -------------------------------------------------------------------

std::pair<double, double> padded(double low, double high, double share) {
  // This catches the empty bounds (infinity, -infinity) and NaN, giving 0..1.
  if (!(low <= high)) return {0.0, 1.0};
  double span = high - low;
  // A zero span widens by 2 % of |low|, or by 1 at zero. For example, low = high = 50 with share
  // 0.05 gives a span of 1 and a range of 49.95..50.05.
  if (span <= 0.0) span = low != 0.0 ? std::fabs(low) * 0.02 : 1.0;
  return {low - span * share, high + span * share};
}

// Rounds to 1, 2, 5 or 10 times a power of ten. For example, span 37 with 8 wanted gives raw
// 4.625, so the step is 5. Span 0.37 with 4 wanted gives raw 0.0925 at magnitude 0.01, norm 9.25,
// so the step is 0.1.
double tick_step(double span, int wanted) {
  const double raw = span / std::max(1, wanted);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  return (norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0) * mag;
}

std::vector<double> ticks(double low, double high, double step) {
  std::vector<double> t;
  if (!(step > 0.0) || !std::isfinite(low) || !std::isfinite(high)) return t;
  // The ticks are multiples of step from the first one at or above low, up to high within a
  // tolerance of 1e-9 step, and at most 100 of them.
  for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9 && t.size() < 100; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

QString tick_text(double v, double step) {
  // The decimals follow the step: 0.05 gives 2, while 5 and 10 give 0. The 1e-9 makes a log10 of
  // 0.1 that falls just below -1 still floor to -1.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  return QString::number(v, 'f', std::min(decimals, 12));
}

// ---- points in pixels --------------------------------------------------------------

std::vector<PixelPoint> curve_points(const Plot& p, const Mapper& m) {
  std::vector<PixelPoint> poly;
  const long n = static_cast<long>(p.y.size());
  if (n == 0 || p.dx <= 0.0) return poly;
  // For example, with x0 0, dx 0.5 and a view of 10..20, the window is samples 19 to 41 before
  // clamping.
  long i0 = static_cast<long>(std::floor((m.r.x_min - p.x0) / p.dx)) - 1;
  long i1 = static_cast<long>(std::ceil((m.r.x_max - p.x0) / p.dx)) + 1;
  // A view entirely outside the data clamps both ends to the same sample.
  i0 = std::clamp(i0, 0L, n - 1);
  i1 = std::clamp(i1, 0L, n - 1);
  const long count = i1 - i0 + 1;
  const double columns = std::max(1.0, m.width);
  if (count <= 2 * columns) {
    poly.reserve(count);
    for (long i = i0; i <= i1; ++i)
      if (std::isfinite(p.y[i])) poly.push_back({m.x(p.x0 + i * p.dx), m.y(p.y[i])});
    return poly;
  }
  poly.reserve(static_cast<std::size_t>(columns * 4 + 8));
  long i = i0;
  while (i <= i1) {
    if (!std::isfinite(p.y[i])) {
      ++i;
      continue;
    }
    // Columns are whole pixels, taken as the floor of the mapped x.
    const double px = std::floor(m.x(p.x0 + i * p.dx));
    double first = p.y[i], low = first, high = first, last = first;
    long k = i + 1;
    // NaN samples inside a column are skipped without ending it.
    for (; k <= i1 && std::floor(m.x(p.x0 + k * p.dx)) == px; ++k) {
      if (!std::isfinite(p.y[k])) continue;
      last = p.y[k];
      low = std::min(low, last);
      high = std::max(high, last);
    }
    // The order first, low, high, last draws a vertical stroke over the column's extremes, joined
    // to its neighbours at its first and last values.
    poly.insert(poly.end(), {{px, m.y(first)}, {px, m.y(low)}, {px, m.y(high)}, {px, m.y(last)}});
    i = k;
  }
  return poly;
}

// Strip point i stands at x = i. The span is clamped to the kept steps and widened by one on each
// side of the view, so lines reach the frame edge. {0, -1} means empty.
std::pair<long long, long long> strip_span(const Strip& s, const GraphRange& view) {
  if (s.capacity == 0 || s.total == 0) return {0, -1};
  return {std::max(s.first(), static_cast<long long>(std::floor(view.x_min)) - 1),
          std::min(s.total - 1, static_cast<long long>(std::ceil(view.x_max)) + 1)};
}

std::vector<std::vector<PixelPoint>> strip_runs(const Strip& s, int trace, long long first, long long last,
                                                const Mapper& m) {
  std::vector<std::vector<PixelPoint>> runs;
  bool in_run = false;
  for (long long i = first; i <= last; ++i) {
    const double y = s.at(trace, i);
    if (!std::isfinite(y)) {
      in_run = false;
      continue;
    }
    // A finite value after a NaN, or at the start, opens a new run.
    if (!in_run) runs.emplace_back();
    in_run = true;
    runs.back().push_back({m.x(static_cast<double>(i)), m.y(y)});
  }
  return runs;
}

// Compares against the last kept point rather than the previous input, so a flat stretch collapses
// to its ends. For example, (0,5) (1,5) (2,5) (3,7) becomes (0,5) (2,5) (3,7). A reversal in x is
// never dropped.
std::vector<PixelPoint> line_corners(const std::vector<PixelPoint>& points) {
  if (points.size() < 3) return points;
  std::vector<PixelPoint> out;
  out.reserve(points.size());
  out.push_back(points.front());
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const PixelPoint& before = out.back();
    const PixelPoint& p = points[i];
    const PixelPoint& after = points[i + 1];
    const bool level = before.y == p.y && p.y == after.y;
    const bool between = (before.x <= p.x && p.x <= after.x) || (before.x >= p.x && p.x >= after.x);
    if (!(level && between)) out.push_back(p);
  }
  out.push_back(points.back());
  return out;
}

void place_labels(std::vector<StripLabel>& labels, double top, double bottom, double ascent, double line_height) {
  for (StripLabel& l : labels)
    if (l.y - ascent < top) l.y += 3 + ascent + 2;
  std::sort(labels.begin(), labels.end(), [](const StripLabel& a, const StripLabel& b) { return a.y < b.y; });
  // The downward pass keeps labels a line apart, starting one ascent below the top. For example,
  // with a line height of 14, labels at 50 and 55 become 50 and 64.
  double free_from = top + ascent;
  for (StripLabel& l : labels) {
    l.y = std::max(l.y, free_from);
    free_from = l.y + line_height;
  }
  // The upward pass from the bottom runs last, so the bottom edge wins when the labels do not fit.
  double free_to = bottom - 2;
  for (auto l = labels.rbegin(); l != labels.rend(); ++l) {
    l->y = std::min(l->y, free_to);
    free_to = l->y - line_height;
  }
}

// For each dashed trace, scans back from the newest step to its latest finite value and places it
// against the view. A trace with no finite value gets no mark.
std::vector<LevelMark> level_marks(const Strip& s, const GraphRange& view) {
  std::vector<LevelMark> marks;
  for (int t = 0; t < static_cast<int>(s.traces.size()); ++t) {
    if (!s.traces[t].dashed) continue;
    for (long long i = s.total - 1; i >= s.first(); --i) {
      const double v = s.at(t, i);
      if (!std::isfinite(v)) continue;
      const LevelMark::Where where = v > view.y_max   ? LevelMark::Above
                                     : v < view.y_min ? LevelMark::Below
                                                      : LevelMark::Inside;
      marks.push_back({t, v, where});
      break;
    }
  }
  return marks;
}

QString level_text(const StripTrace& trace, double value) {
  // Without a label, the value is shown with 7 significant digits.
  return trace.label.isEmpty() ? QString::number(value, 'g', 7) : trace.label;
}

// ---- the model -------------------------------------------------------------------

int GraphModel::add(Plot plot) {
  // Handles increase with each add and are not reused by this model.
  plot.handle = next_handle_++;
  if (plot.kind == Plot::Curve) {
    // Values that are no number (an overflow read as such) take no part in
    // the scale; an all-empty curve scales like no curve.
    plot.y_low = std::numeric_limits<double>::infinity();
    plot.y_high = -plot.y_low;
    for (double v : plot.y) {
      if (!std::isfinite(v)) continue;
      plot.y_low = std::min(plot.y_low, v);
      plot.y_high = std::max(plot.y_high, v);
    }
  }
  plots_.push_back(std::move(plot));
  return plots_.back().handle;
}

bool GraphModel::remove(int handle) {
  const std::size_t before = plots_.size();
  if (handle == -1) plots_.clear();
  else std::erase_if(plots_, [handle](const Plot& p) { return p.handle == handle; });
  // Clearing with -1 reports true even when nothing was held.
  return handle == -1 || plots_.size() != before;
}

void GraphModel::set_strip_traces(std::vector<StripTrace> traces) {
  // Traces beyond the maximum are dropped.
  if (traces.size() > static_cast<std::size_t>(STRIP_TRACES_MAX)) traces.resize(STRIP_TRACES_MAX);
  strip_.traces = std::move(traces);
  // The first configuration gets 500 points. Later calls keep the capacity and the history.
  if (strip_.capacity == 0) set_strip_capacity(500);
}

void GraphModel::set_strip_capacity(int points) {
  // Each step holds STRIP_TRACES_MAX slots, whatever the trace count, all starting as NaN.
  // Resetting total discards the history.
  strip_.capacity = std::max(2, points);
  strip_.ring.assign(static_cast<std::size_t>(strip_.capacity) * STRIP_TRACES_MAX,
                     std::numeric_limits<double>::quiet_NaN());
  strip_.total = 0;
}

void GraphModel::append_strip(const double* values, int count) {
  if (strip_.capacity == 0) set_strip_capacity(500);
  // The newest step overwrites the oldest. For example, capacity 500 and total 1234 write slot
  // 234.
  double* slot = &strip_.ring[static_cast<std::size_t>(strip_.total % strip_.capacity) * STRIP_TRACES_MAX];
  for (int t = 0; t < STRIP_TRACES_MAX; ++t)
    slot[t] = t < count ? values[t] : std::numeric_limits<double>::quiet_NaN();
  ++strip_.total;
}

void GraphModel::clear_strip() {
  // Clearing reallocates the ring at the same capacity.
  if (strip_.capacity > 0) set_strip_capacity(strip_.capacity);
}

// The whole range is the union of the finite extents of all plots and the strip. A curve spans
// x0..last_x and y_low..y_high, a line both its ends, and a text only its anchor.
GraphRange GraphModel::whole() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double x_low = inf, x_high = -inf, y_low = inf, y_high = -inf;
  auto take = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x_low = std::min(x_low, x);
    x_high = std::max(x_high, x);
    y_low = std::min(y_low, y);
    y_high = std::max(y_high, y);
  };
  for (const Plot& p : plots_) {
    if (p.kind == Plot::Curve) {
      if (p.y.empty() || !(p.y_low <= p.y_high)) continue;
      const double last = p.last_x();
      take(p.x0, p.y_low);
      take(last, p.y_high);
    } else {
      take(p.x1, p.y1);
      if (p.kind == Plot::Line) take(p.x2, p.y2);
    }
  }
  if (strip_.capacity > 0) {
    // The x axis shows the whole ring, whether or not it is full yet.
    const long long first = strip_.first();
    x_low = std::min(x_low, static_cast<double>(first));
    // The x range is always capacity − 1 wide from first(), so the axis stays fixed while the ring
    // fills.
    x_high = std::max(x_high, static_cast<double>(first + strip_.capacity - 1));
    // The data fills the plot: a level far from it would squeeze it into a
    // flat line. Levels outside are marked at the edge (level_marks).
    const auto take_traces = [&](bool levels) {
      for (long long i = first; i < strip_.total; ++i)
        for (int t = 0; t < static_cast<int>(strip_.traces.size()); ++t) {
          if (strip_.traces[t].dashed != levels) continue;
          const double v = strip_.at(t, i);
          if (!std::isfinite(v)) continue;
          y_low = std::min(y_low, v);
          y_high = std::max(y_high, v);
        }
    };
    take_traces(false);
    // Levels count only when nothing else gave a finite y.
    if (!(y_low <= y_high)) take_traces(true);
  }
  GraphRange r;
  // A fixed axis range replaces the computed one. x gets no padding and y gets 5 %.
  const auto x = fixed_[AXIS_X] ? *fixed_[AXIS_X] : padded(x_low, x_high, 0.0);
  const auto y = fixed_[AXIS_Y] ? *fixed_[AXIS_Y] : padded(y_low, y_high, 0.05);
  r.x_min = x.first;
  r.x_max = x.second;
  r.y_min = y.first;
  r.y_max = y.second;
  // A lone point on the x axis: half a step either side.
  if (!fixed_[AXIS_X] && x_low == x_high) {
    r.x_min = x_low - 0.5;
    r.x_max = x_low + 0.5;
  }
  return r;
}

// Without a zoom, the view is recomputed on every call, so it follows new data.
GraphRange GraphModel::view() const { return zoom_ ? *zoom_ : whole(); }

bool GraphModel::zoom_to(GraphRange r) {
  // Reversed corners are swapped, so a rectangle works from any drag direction.
  if (r.x_min > r.x_max) std::swap(r.x_min, r.x_max);
  if (r.y_min > r.y_max) std::swap(r.y_min, r.y_max);
  const GraphRange w = whole();
  const double min_x = (w.x_max - w.x_min) / kMaxZoom, min_y = (w.y_max - w.y_min) / kMaxZoom;
  // The negated comparisons also reject NaN widths.
  if (!(r.x_max - r.x_min > min_x) || !(r.y_max - r.y_min > min_y)) return false;
  // A sum that is not finite means some bound is infinite or NaN.
  if (!std::isfinite(r.x_min + r.x_max + r.y_min + r.y_max)) return false;
  zoom_ = r;
  return true;
}

bool GraphModel::zoom_by(double factor, double x, double y) {
  const GraphRange v = view();
  GraphRange r;
  r.x_min = x - (x - v.x_min) * factor;
  r.x_max = x + (v.x_max - x) * factor;
  r.y_min = y - (y - v.y_min) * factor;
  r.y_max = y + (v.y_max - y) * factor;
  return zoom_to(r);
}

}  // namespace ui::detail
