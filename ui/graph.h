// Internal to the ui layer: the graph control, a QPainter widget.
//
// QPainter rather than Qt Charts: a chart series costs about 1 ms per
// appended point while shown, and a curve of 200000 points must stay smooth.
// Here a curve is a plain array; a paint pass looks only at the points in
// view, and where they outnumber the pixel columns it draws each column's
// first, lowest, highest and last value: the same picture as every segment,
// in time that grows with the points, not with the segments drawn.
//
// Changes to the plots ask for a redraw through one timer, so a chart that
// grows point by point redraws at most 20 times a second.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ui.h"

class QRubberBand;

namespace ui::detail {

// The class name a .ui file gives the control (a custom widget of Qt
// Designer extending QWidget).
inline constexpr const char* kGraphClassName = "GraphControl";

struct Plot {
  enum Kind { Curve, Line, Text };
  Kind kind = Curve;
  int handle = 0;
  // Curve: the value at x = x0 + i * dx. A chart that appends point by
  // point keeps only its visible points here and moves x0 as it drops the
  // oldest.
  std::vector<double> y;
  double x0 = 0.0, dx = 1.0;
  double y_low = 0.0, y_high = 0.0;   // Curve: its extremes, kept for scaling
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;   // Line; Text at (x1, y1)
  QString text;
  QColor colour;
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

class GraphWidget : public QWidget {
 public:
  explicit GraphWidget(QWidget* parent = nullptr);

  int add(Plot plot);
  bool remove(int handle);   // -1: every plot
  const std::vector<Plot>& plots() const { return plots_; }

  // Strip chart.
  void set_strip_traces(std::vector<StripTrace> traces);
  void set_strip_capacity(int points);
  void append_strip(const double* values, int count);
  void clear_strip();
  const Strip& strip() const { return strip_; }

  void set_caption(const QString& caption);
  QString caption() const { return caption_; }
  void set_axis_caption(GraphAxis axis, const QString& caption);
  QString axis_caption(GraphAxis axis) const { return axis_caption_[axis]; }
  // A fixed range for one axis instead of following the data.
  void set_axis_range(GraphAxis axis, std::optional<std::pair<double, double>> range);

  GraphRange view() const;        // what is shown now
  GraphRange whole() const;       // what "the whole view" shows
  bool zoom_to(GraphRange range); // false when the range is empty or too deep
  void zoom_by(double factor, QPointF data_centre);
  void reset_zoom();
  bool zoomed() const { return zoom_.has_value(); }

  // Writes the graph as a PNG picture or a PDF page, by the file's suffix.
  bool save(const QString& path) const;
  // The context menu's commands, in order: label and action.
  std::vector<std::pair<QString, std::function<void()>>> menu_commands();

  // Draws the whole control into `area` of any paint device.
  void paint_graph(QPainter& painter, const QRect& area) const;
  QSize sizeHint() const override { return {640, 400}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;

 private:
  void changed();   // a redraw, coalesced
  QFont drawing_font() const;
  QRect plot_area(const QRect& all, const GraphRange& view) const;
  QPointF to_data(QPointF pixel) const;
  void save_as(const QString& pattern);

  void paint_strip(QPainter& painter, const QRectF& area, const GraphRange& view) const;

  std::vector<Plot> plots_;
  Strip strip_;
  int next_handle_ = 1;
  QString caption_;
  QString axis_caption_[2];
  std::optional<std::pair<double, double>> fixed_[2];
  std::optional<GraphRange> zoom_;
  QTimer redraw_;
  QRubberBand* band_ = nullptr;
  QPoint band_origin_;
  QString last_folder_;
};

// The graph control behind a control of a panel; reports when it is none.
GraphWidget* graph_of(int panel, const Ctrl& ctrl);

}  // namespace ui::detail
