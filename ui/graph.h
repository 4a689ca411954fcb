// Internal to the ui layer: the graph control, a QPainter widget over its
// model (graph_model.h).
//
// QPainter rather than Qt Charts: a chart series costs about 1 ms per
// appended point while shown, and a curve of 200000 points must stay smooth.
// A paint pass draws the points the model gives for the pixel columns in
// view.
//
// Changes to the plots ask for a redraw through one timer, so a chart that
// grows point by point redraws at most 20 times a second. The texts (tick
// labels, limit labels) keep their shaped glyphs from one redraw to the
// next: shaping them anew took a quarter of a redraw.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "graph_model.h"
#include "ui.h"

class QRubberBand;

namespace ui::detail {

// The class name a .ui file gives the control (a custom widget of Qt
// Designer extending QWidget).
inline constexpr const char* kGraphClassName = "GraphControl";

class GraphWidget : public QWidget {
 public:
  explicit GraphWidget(QWidget* parent = nullptr);

  const GraphModel& model() const { return model_; }

  // The model's changes, each followed by a redraw.
  int add(Plot plot);
  bool remove(int handle);   // -1: every plot
  void set_strip_traces(std::vector<StripTrace> traces);
  void set_strip_capacity(int points);
  void append_strip(const double* values, int count);
  void clear_strip();
  void set_caption(const QString& caption);
  void set_axis_caption(GraphAxis axis, const QString& caption);
  void set_axis_range(GraphAxis axis, std::optional<std::pair<double, double>> range);
  bool zoom_to(GraphRange range);
  void zoom_by(double factor, QPointF data_centre);
  void reset_zoom();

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

  // A text shaped once for the widget's font: its glyphs and its advances.
  struct ShapedText {
    QStaticText glyphs;
    int advance = 0;         // as QFontMetrics gives it
    qreal advance_f = 0.0;   // as QFontMetricsF gives it
  };
  // Shaped once per font; cleared when the font changes or the cache grows
  // large (the tick labels of a long run move on). Drawn from the cache
  // where the painter only shifts (the screen, a picture); a scaled page
  // (PDF, printer) lays its texts out anew.
  const ShapedText& shaped(const QString& text, const QFont& font) const;
  int advance(const QString& text, const QFont& font) const { return shaped(text, font).advance; }
  qreal advance_f(const QString& text, const QFont& font) const { return shaped(text, font).advance_f; }
  void draw_text(QPainter& painter, QPointF baseline, const QString& text) const;
  mutable QHash<QString, ShapedText> shaped_;
  mutable QFont shaped_font_;

  GraphModel model_;
  QTimer redraw_;
  QRubberBand* band_ = nullptr;
  QPoint band_origin_;
  QString last_folder_;
};

// The graph control behind a control of a panel; reports when it is none.
GraphWidget* graph_of(int panel, const Ctrl& ctrl);

}  // namespace ui::detail
