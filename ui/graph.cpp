// The graph control: painting its model, zoom by mouse, pictures, and its
// functions by panel and control name.
#include "graph.h"

#include "detail.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ui::detail {

namespace {

// Period of the single-shot redraw timer: every model change made while it runs shares its one
// update().
constexpr int kRedrawMs = 50;        // at most 20 redraws a second
// One notch forward scales each side's distance from the cursor by 0.8. One notch back scales it
// by 1/0.8 = 1.25, because the exponent turns negative.
constexpr double kWheelStep = 0.8;   // view span per wheel notch

// Unpacks a 0xRRGGBB integer, ignoring any bits above the low 24. For example, 0x3366CC gives red
// 51, green 102 and blue 204.
QColor colour_of(int rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }
int rgb_of(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

// Maps the view range onto the area's left, top, width and height as doubles, so fractional pixel
// positions survive.
Mapper mapper(const GraphRange& r, const QRectF& a) { return {r, a.left(), a.top(), a.width(), a.height()}; }
QPointF point(const PixelPoint& p) { return {p.x, p.y}; }

// Drops the middle points of flat runs through line_corners before converting them. The reserve
// uses the input size as an upper bound.
QPolygonF polygon(const std::vector<PixelPoint>& points) {
  QPolygonF poly;
  poly.reserve(static_cast<int>(points.size()));
  for (const PixelPoint& p : line_corners(points)) poly << point(p);
  return poly;
}

// Shaped texts kept at most; a redraw needs a few dozen.
constexpr qsizetype kShapedTextsMax = 512;

}  // namespace

GraphWidget::GraphWidget(QWidget* parent) : QWidget(parent) {
  // paint_graph fills the whole rectangle white, so Qt need not clear the background before each
  // paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 120);
  setFocusPolicy(Qt::ClickFocus);
  setToolTip(QStringLiteral("Ziehen: Ausschnitt vergrößern, Mausrad: zoomen, Doppelklick: ganze Grafik"));
  redraw_.setSingleShot(true);
  redraw_.setInterval(kRedrawMs);
  // The timer's expiry is the one point where queued model changes reach the screen.
  QObject::connect(&redraw_, &QTimer::timeout, this, [this] { update(); });
}

// The timer starts only if it is idle, so the first change of a burst fixes when the redraw
// happens. Restarting it on each change would postpone the redraw for as long as points keep
// arriving: with an append every 10 ms, the chart would never repaint.
void GraphWidget::changed() {
  if (!redraw_.isActive()) redraw_.start();
}

int GraphWidget::add(Plot plot) {
  const int handle = model_.add(std::move(plot));
  changed();
  return handle;
}

// Asks for a redraw even when nothing matched. The result is the model's: handle -1 clears every
// plot and reports true.
bool GraphWidget::remove(int handle) {
  const bool removed = model_.remove(handle);
  changed();
  return removed;
}

void GraphWidget::set_strip_traces(std::vector<StripTrace> traces) {
  model_.set_strip_traces(std::move(traces));
  changed();
}

void GraphWidget::set_strip_capacity(int points) {
  model_.set_strip_capacity(points);
  changed();
}

// `count` values form one time step of the strip. The model fills the traces beyond `count` with
// NaN.
void GraphWidget::append_strip(const double* values, int count) {
  model_.append_strip(values, count);
  changed();
}

void GraphWidget::clear_strip() {
  // Without a configured strip there is nothing to clear, so no redraw is asked for.
  if (model_.strip().capacity == 0) return;
  model_.clear_strip();
  changed();
}

void GraphWidget::set_caption(const QString& caption) {
  model_.set_caption(caption);
  changed();
}

void GraphWidget::set_axis_caption(GraphAxis axis, const QString& caption) {
  model_.set_axis_caption(axis, caption);
  changed();
}

void GraphWidget::set_axis_range(GraphAxis axis, std::optional<std::pair<double, double>> range) {
  model_.set_axis_range(axis, range);
  changed();
}

bool GraphWidget::zoom_to(GraphRange r) {
  // Zoom repaints at once rather than through the timer, since it answers the user directly. When
  // the model rejects the range (too narrow or not finite), the view and the picture stay as they
  // were.
  if (!model_.zoom_to(r)) return false;
  update();
  return true;
}

void GraphWidget::zoom_by(double factor, QPointF c) {
  // `c` is in data coordinates. A factor below 1 zooms in, above 1 zooms out.
  if (model_.zoom_by(factor, c.x(), c.y())) update();
}

void GraphWidget::reset_zoom() {
  model_.reset_zoom();
  update();
}

// The widget's font fixed in pixels: on a printer or a PDF page a size in
// points would grow with the device's resolution, on top of the scaling.
QFont GraphWidget::drawing_font() const {
  // QFontInfo resolves the font's actual pixel size on the screen, and that size becomes fixed in
  // the copy.
  QFont f = font();
  f.setPixelSize(QFontInfo(font()).pixelSize());
  return f;
}

const GraphWidget::ShapedText& GraphWidget::shaped(const QString& text, const QFont& font) const {
  // The whole cache is dropped when the font differs or 512 texts are held. The returned reference
  // is used at once by callers, because a later call may clear or grow the hash.
  if (!(font == shaped_font_) || shaped_.size() >= kShapedTextsMax) {
    shaped_.clear();
    shaped_font_ = font;
  }
  auto it = shaped_.find(text);
  if (it != shaped_.end()) return *it;
  ShapedText t;
  t.glyphs.setText(text);
  t.glyphs.setTextFormat(Qt::PlainText);
  // Lays the glyphs out ahead of time for an untransformed painter, so drawStaticText need not
  // shape them again on each redraw.
  t.glyphs.prepare(QTransform(), font);
  // Both widths are kept: the integer one lays out margins and tick labels, and the fractional one
  // right-aligns the strip labels.
  t.advance = QFontMetrics(font).horizontalAdvance(text);
  t.advance_f = QFontMetricsF(font).horizontalAdvance(text);
  return *shaped_.insert(text, std::move(t));
}

void GraphWidget::draw_text(QPainter& painter, QPointF baseline, const QString& text) const {
  // A scale or rotation (the PDF page) would misplace glyphs prepared for the identity transform,
  // so those paint passes draw plain text.
  if (painter.transform().type() > QTransform::TxTranslate) {
    painter.drawText(baseline, text);
    return;
  }
  // A static text stands at its top left corner, the baseline one ascent below.
  painter.drawStaticText(baseline - QPointF(0.0, QFontMetricsF(painter.font()).ascent()),
                         shaped(text, painter.font()).glyphs);
}

// Margins follow from the font. For example, with a line height of 15 and a 400-pixel control,
// about eight y ticks are wanted, and the widest of their labels sets the left margin.
QRect GraphWidget::plot_area(const QRect& all, const GraphRange& v) const {
  const QFont font = drawing_font();
  const QFontMetrics fm(font);
  const int line = fm.height();
  int label_w = 0;
  const double step = tick_step(v.y_max - v.y_min, std::max(2, all.height() / (3 * line)));
  for (double t : ticks(v.y_min, v.y_max, step)) label_w = std::max(label_w, advance(tick_text(t, step), font));
  // For example, with labels 30 pixels wide and a y caption on a 15-pixel line, the left margin is
  // 8 + 30 + 6 + 19 = 63.
  const int left = 8 + label_w + 6 + (model_.axis_caption(AXIS_Y).isEmpty() ? 0 : line + 4);
  // A caption takes two lines at the top. Without one, half a line plus 6 pixels is left above the
  // frame.
  const int top = model_.caption().isEmpty() ? line / 2 + 6 : 2 * line;
  const int bottom = line + 10 + (model_.axis_caption(AXIS_X).isEmpty() ? 0 : line + 2);
  // Half the width of "00000" leaves room for the last x tick label, which is centred on the right
  // edge of the frame.
  const int right = 12 + advance(QStringLiteral("00000"), font) / 2;
  return all.adjusted(left, top, -right, -bottom);
}

// Drawing order: background, grid, tick labels, the clipped plots and strip, then the frame and
// the captions. The frame comes after the plots, so curves never cover it.
void GraphWidget::paint_graph(QPainter& painter, const QRect& all) const {
  const GraphRange v = model_.view();
  const QRect area = plot_area(all, v);
  const QFont f = drawing_font();
  const QFontMetrics fm(f);
  painter.save();
  painter.setFont(f);
  painter.fillRect(all, Qt::white);
  // A frame under 10 pixels in either direction gets only the white background. The save must
  // still be balanced by a restore.
  if (area.width() < 10 || area.height() < 10) {
    painter.restore();
    return;
  }
  const Mapper m = mapper(v, QRectF(area));

  // Grid and tick labels.
  const QPen grid(QColor(215, 215, 215), 1, Qt::DotLine);
  // About one x tick per 90 pixels, and one y tick per two text lines.
  const double xs = tick_step(v.x_max - v.x_min, std::max(2, area.width() / 90));
  const double ys = tick_step(v.y_max - v.y_min, std::max(2, area.height() / (2 * fm.height())));
  // The grid in one call: each line of a dotted pen starts its dots afresh,
  // so it looks as drawn line by line.
  const std::vector<double> x_ticks = ticks(v.x_min, v.x_max, xs), y_ticks = ticks(v.y_min, v.y_max, ys);
  QVector<QLineF> lines;
  lines.reserve(static_cast<qsizetype>(x_ticks.size() + y_ticks.size()));
  // Vertical grid lines span the frame from top to bottom at each x tick.
  for (double t : x_ticks) lines.append(QLineF(m.x(t), area.top(), m.x(t), area.bottom()));
  for (double t : y_ticks) lines.append(QLineF(area.left(), m.y(t), area.right(), m.y(t)));
  painter.setPen(grid);
  painter.drawLines(lines);
  painter.setPen(Qt::black);
  for (double t : x_ticks) {
    const QString s = tick_text(t, xs);
    // Each x label is centred under its tick, with its top 4 pixels below the frame.
    draw_text(painter, QPointF(m.x(t) - advance(s, f) / 2.0, area.bottom() + 4 + fm.ascent()), s);
  }
  for (double t : y_ticks) {
    const QString s = tick_text(t, ys);
    // Each y label is right-aligned 6 pixels left of the frame and centred on its tick by half an
    // ascent.
    draw_text(painter, QPointF(area.left() - 6 - advance(s, f), m.y(t) + fm.ascent() / 2.0 - 1), s);
  }

  // The plots, clipped to the frame.
  painter.save();
  // Clipping keeps zoomed-out-of-view curves and lines from spilling into the margins.
  painter.setClipRect(area);
  for (const Plot& p : model_.plots()) {
    const QColor colour = colour_of(p.colour);
    // A width of 0 or less still draws one pixel wide.
    QPen pen(colour, std::max(1, p.width));
    // Flat caps end strokes exactly at their points. Bevel joins avoid miter spikes at the sharp
    // reversals of dense min/max columns.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    switch (p.kind) {
      case Plot::Curve: {
        const QPolygonF poly = polygon(curve_points(p, m));
        // A polyline of one point draws nothing, so a lone visible sample becomes a filled dot of
        // radius 2.5.
        if (poly.size() == 1) {
          painter.setBrush(colour);
          painter.drawEllipse(poly.front(), 2.5, 2.5);
          painter.setBrush(Qt::NoBrush);
        } else if (poly.size() > 1) {
          painter.drawPolyline(poly);
        }
        break;
      }
      case Plot::Line:
        painter.drawLine(QPointF(m.x(p.x1), m.y(p.y1)), QPointF(m.x(p.x2), m.y(p.y2)));
        break;
      case Plot::Text:
        // The text's bottom left sits at its data point: 2 pixels to the right and one descent
        // plus 1 pixel above it.
        draw_text(painter, QPointF(m.x(p.x1) + 2, m.y(p.y1) - fm.descent() - 1), p.text);
        break;
    }
  }
  // The strip is painted inside the same clip, after the plots, so it lies on top of them.
  paint_strip(painter, QRectF(area), v);
  painter.restore();

  painter.setPen(Qt::black);
  painter.drawRect(area);
  const QString caption = model_.caption(), x_caption = model_.axis_caption(AXIS_X),
                y_caption = model_.axis_caption(AXIS_Y);
  if (!caption.isEmpty())
    painter.drawText(QRect(all.left(), all.top(), all.width(), 2 * fm.height()), Qt::AlignCenter, caption);
  if (!x_caption.isEmpty())
    painter.drawText(QRect(area.left(), all.bottom() - fm.height() - 2, area.width(), fm.height()),
                     Qt::AlignCenter, x_caption);
  if (!y_caption.isEmpty()) {
    painter.save();
    // The painter moves to the left edge and the frame's vertical middle, then turns by -90
    // degrees, so the caption reads from bottom to top. A rectangle from -h/2 to h/2 then centres
    // it on the frame.
    painter.translate(all.left() + 4, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-area.height() / 2, 0, area.height(), fm.height()), Qt::AlignCenter, y_caption);
    painter.restore();
  }
  painter.restore();
}

// Each trace as connected points, broken where a value is no number; the
// markers only while the points stand apart far enough to be seen.
void GraphWidget::paint_strip(QPainter& painter, const QRectF& area, const GraphRange& v) const {
  const Strip& strip = model_.strip();
  // first > last means nothing to draw: no strip configured, no values yet, or a view entirely
  // outside the kept points.
  const auto [first, last] = strip_span(strip, v);
  if (first > last) return;
  const Mapper m = mapper(v, area);
  // Markers need at least 4 pixels per point. For example, 100 points in a 300-pixel frame need
  // 400 pixels, so no crosses are drawn.
  const bool room_for_markers = (last - first + 1) * 4 <= area.width();
  const QFontMetricsF fm(painter.font());
  std::vector<StripLabel> labels;
  // The level marks are computed once for all traces and looked up per trace below.
  const std::vector<LevelMark> marks = level_marks(strip, v);
  for (int t = 0; t < static_cast<int>(strip.traces.size()); ++t) {
    const StripTrace& style = strip.traces[t];
    // A level outside the view: its mark at the edge instead of its line.
    const auto mark = std::find_if(marks.begin(), marks.end(), [t](const LevelMark& k) { return k.trace == t; });
    if (mark != marks.end() && mark->where != LevelMark::Inside) {
      const bool above = mark->where == LevelMark::Above;
      // An Above label sits one ascent plus 2 pixels below the top of the frame, and a Below label
      // one descent plus 2 pixels above the bottom. The +1 or -1 later points the triangle up or
      // down.
      labels.push_back({above ? area.top() + fm.ascent() + 2 : area.bottom() - fm.descent() - 2,
                        level_text(style, mark->value), style.colour, above ? 1 : -1});
      // A level out of view draws no line, only its edge label.
      continue;
    }
    QPen pen(colour_of(style.colour), std::max(1, style.line_width));
    pen.setJoinStyle(Qt::BevelJoin);
    if (style.dashed) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    // Each run is a stretch of finite values, so a NaN leaves a visible gap.
    const std::vector<std::vector<PixelPoint>> runs = strip_runs(strip, t, first, last, m);
    for (const std::vector<PixelPoint>& run : runs) {
      if (style.x_markers && room_for_markers) {
        QVector<QLineF> marks;
        marks.reserve(2 * static_cast<qsizetype>(run.size()));
        for (const PixelPoint& p : run) {
          // Each marker is a cross of two diagonals, 6 pixels across, centred on the point.
          marks.append(QLineF(point(p) + QPointF(-3, -3), point(p) + QPointF(3, 3)));
          marks.append(QLineF(point(p) + QPointF(-3, 3), point(p) + QPointF(3, -3)));
        }
        painter.drawLines(marks);
      }
      // A one-point run gets a single pixel, unless its cross already marks it.
      if (run.size() > 1) painter.drawPolyline(polygon(run));
      else if (!style.x_markers) painter.drawPoint(point(run.front()));
    }
    // A trace with no finite value in the span gets neither an extension nor a label.
    if (runs.empty()) continue;
    // The last point of the last run is the newest finite value in the span.
    const QPointF newest = point(runs.back().back());
    // A dashed trace is a level (a limit): it runs on to the right edge,
    // where its label stands.
    if (style.dashed && newest.x() < area.right()) painter.drawLine(newest, QPointF(area.right(), newest.y()));
    // The label is placed 3 pixels above the newest value. place_labels may move it.
    if (!style.label.isEmpty()) labels.push_back({newest.y() - 3, style.label, style.colour});
  }
  // Spreads the labels so they neither overlap nor leave the frame.
  place_labels(labels, area.top(), area.bottom(), fm.ascent(), fm.height());
  const double arrow = std::round(fm.ascent() * 0.6);   // the edge mark's triangle
  for (const StripLabel& l : labels) {
    const QColor colour = colour_of(l.colour);
    painter.setPen(colour);
    // Labels are right-aligned 4 pixels from the right edge, but never start left of the frame's
    // left edge plus the room an edge triangle needs.
    const double x = std::max(area.left() + 2 + (l.edge ? arrow + 4 : 0),
                              area.right() - advance_f(l.text, painter.font()) - 4);
    draw_text(painter, QPointF(x, l.y), l.text);
    if (l.edge == 0) continue;
    // Pointing out of the frame, on the middle of the text's capitals.
    const double mid = l.y - fm.capHeight() / 2, tip = l.edge * arrow / 2, left = x - arrow - 4;
    const QPointF triangle[3] = {{left, mid + tip}, {left + arrow / 2, mid - tip}, {left + arrow, mid + tip}};
    painter.setBrush(colour);
    painter.drawPolygon(triangle, 3);
    // The brush is reset so later polylines are not filled.
    painter.setBrush(Qt::NoBrush);
  }
}

void GraphWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Repaints the whole control whatever region was exposed, since paint_graph draws everything.
  paint_graph(painter, rect());
}

// This is the inverse of the mapper over the same plot_area. y is flipped because pixel y grows
// downward. For example, with a frame from left 60 and width 500 over a view of 0..10, pixel x 310
// gives 5.
QPointF GraphWidget::to_data(QPointF pixel) const {
  const GraphRange v = model_.view();
  const QRect a = plot_area(rect(), v);
  // max(1, …) avoids a division by zero when the frame has collapsed.
  return {v.x_min + (pixel.x() - a.left()) / std::max(1, a.width()) * (v.x_max - v.x_min),
          v.y_min + (a.bottom() - pixel.y()) / std::max(1, a.height()) * (v.y_max - v.y_min)};
}

void GraphWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  band_origin_ = e->position().toPoint();
  // The band is created on the first drag and reused afterwards. It is a child of the widget.
  if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
  band_->setGeometry(QRect(band_origin_, QSize()));
  band_->show();
}

void GraphWidget::mouseMoveEvent(QMouseEvent* e) {
  // The band follows the mouse only between a left press and its release.
  if (band_ && band_->isVisible()) band_->setGeometry(QRect(band_origin_, e->position().toPoint()).normalized());
}

void GraphWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !band_ || !band_->isVisible()) return;
  band_->hide();
  const QRect r = QRect(band_origin_, e->position().toPoint()).normalized();
  // Under 5 pixels in either direction counts as a click and does not zoom.
  if (r.width() < 5 || r.height() < 5) return;   // a click, not a rectangle
  // The bottom-left pixel gives the data minima and the top-right pixel gives the maxima.
  const QPointF a = to_data(r.bottomLeft()), b = to_data(r.topRight());
  // The result is ignored: if the model rejects the rectangle, the view stays as it was.
  zoom_to(GraphRange{a.x(), b.x(), a.y(), b.y()});
}

void GraphWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) reset_zoom();
}

void GraphWidget::wheelEvent(QWheelEvent* e) {
  // angleDelta counts eighths of a degree, 120 per usual notch. High-resolution wheels send
  // fractions: 60 is half a notch, giving a factor of 0.8^0.5 ≈ 0.894.
  const double notches = e->angleDelta().y() / 120.0;
  if (notches == 0.0) return;
  // Zooming about the cursor's data point keeps that point under the cursor.
  zoom_by(std::pow(kWheelStep, notches), to_data(e->position()));
  e->accept();
}

// The context menu and the test functions share this list, so their labels and actions match.
// contextMenuEvent relies on the whole-view command being first.
std::vector<std::pair<QString, std::function<void()>>> GraphWidget::menu_commands() {
  return {
      {QStringLiteral("Ganze Grafik zeigen"), [this] { reset_zoom(); }},
      {QStringLiteral("Als PNG-Bild speichern …"), [this] { save_as(QStringLiteral("*.png")); }},
      {QStringLiteral("Als PDF-Datei speichern …"), [this] { save_as(QStringLiteral("*.pdf")); }},
  };
}

void GraphWidget::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  for (auto& [label, action] : menu_commands()) {
    QAction* a = menu.addAction(label);
    QObject::connect(a, &QAction::triggered, this, action);
  }
  // The whole-view command is enabled only while a zoom is set.
  menu.actions().front()->setEnabled(model_.zoomed());
  // exec blocks until the menu closes. The menu and its actions are destroyed when this method
  // returns.
  menu.exec(e->globalPos());
}

void GraphWidget::save_as(const QString& pattern) {
  const QString path = file_select_popup(last_folder_, pattern, QStringLiteral("Grafik speichern"), FILE_SAVE, true, true);
  // Nothing is saved when the dialog gives back an empty path.
  if (path.isEmpty()) return;
  // The folder is remembered as the start of the next save dialog.
  last_folder_ = QFileInfo(path).absolutePath();
  // Any failure, including an unknown suffix, shows the same message.
  if (!save(path))
    message_popup(QStringLiteral("Fehler-Meldung :"), QStringLiteral("Kann Datei : %1 nicht öffnnen").arg(path));
}

bool GraphWidget::save(const QString& path) const {
  // A graph never shown has no layout size yet: the size it asks for.
  const QSize size = isVisible() ? this->size() : sizeHint();
  // The suffix is matched case-insensitively, so "Graph.PDF" is written as a PDF.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("pdf")) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    // The page is A4 landscape at 300 dots per inch.
    pdf.setResolution(300);
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    // The screen's proportions, as large as the page allows.
    const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
    // A uniform scale keeps the screen's proportions. For example, a 3400 × 2300 pixel page and a
    // 640 × 400 graph give min(5.31, 5.75) = 5.31.
    const double s = std::min(page.width() / double(size.width()), page.height() / double(size.height()));
    painter.scale(s, s);
    // The scale makes draw_text fall back to drawText for every label.
    paint_graph(painter, QRect(QPoint(0, 0), size));
    // The result of end() is the result of the save.
    return painter.end();
  }
  // Any suffix other than pdf or png is rejected, and nothing is written.
  if (suffix != QLatin1String("png")) return false;
  // Opaque pixels are enough, since paint_graph fills the whole picture white.
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  paint_graph(painter, image.rect());
  // Painting must be finished before the picture is written.
  painter.end();
  return image.save(path, "PNG");
}

// Returns null when no widget is found. A widget of another type is reported and also yields null.
GraphWidget* graph_of(int panel, const Ctrl& ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return nullptr;
  auto* g = dynamic_cast<GraphWidget*>(w);
  if (!g) report(QStringLiteral("control \"%1\" is not a graph").arg(w->objectName()));
  return g;
}

}  // namespace ui::detail

namespace ui {

using namespace detail;

namespace {

template <typename T>
int plot_values(int panel, const Ctrl& ctrl, const T* values, int count, int colour, int line_width) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g || count < 0 || (count > 0 && !values)) return -1;
  Plot p;
  p.kind = Plot::Curve;
  p.y.assign(values, values + count);
  p.colour = colour;
  p.width = line_width;
  return g->add(std::move(p));
}

}  // namespace

int plot_y(int panel, Ctrl ctrl, const float* values, int count, int colour, int line_width) {
  return plot_values(panel, ctrl, values, count, colour, line_width);
}

int plot_y(int panel, Ctrl ctrl, const double* values, int count, int colour, int line_width) {
  return plot_values(panel, ctrl, values, count, colour, line_width);
}

// The line keeps the width Plot starts with.
int plot_line(int panel, Ctrl ctrl, double x1, double y1, double x2, double y2, int colour) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  Plot p;
  p.kind = Plot::Line;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  p.colour = colour;
  return g->add(std::move(p));
}

// The text is anchored at its bottom left on (x, y).
int plot_text(int panel, Ctrl ctrl, double x, double y, const QString& text, int colour) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  Plot p;
  p.kind = Plot::Text;
  p.x1 = x;
  p.y1 = y;
  p.text = text;
  p.colour = colour;
  return g->add(std::move(p));
}

// Returns -1 without a graph and -2 for an unknown handle. plot -1 clears every plot and always
// gives 0.
int delete_graph_plots(int panel, Ctrl ctrl, int plot) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  return g->remove(plot) ? 0 : -2;
}

int set_graph_caption(int panel, Ctrl ctrl, const QString& caption) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  g->set_caption(caption);
  return 0;
}

QString graph_caption(int panel, Ctrl ctrl) {
  GraphWidget* g = graph_of(panel, ctrl);
  // Without a graph, the result is an empty string.
  return g ? g->model().caption() : QString();
}

int set_axis_caption(int panel, Ctrl ctrl, GraphAxis axis, const QString& caption) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  g->set_axis_caption(axis, caption);
  return 0;
}

QString axis_caption(int panel, Ctrl ctrl, GraphAxis axis) {
  GraphWidget* g = graph_of(panel, ctrl);
  return g ? g->model().axis_caption(axis) : QString();
}

int set_axis_range(int panel, Ctrl ctrl, GraphAxis axis, double min, double max) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  // Rejects min ≥ max, NaN (which fails min < max) and infinite bounds with -2.
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return -2;
  g->set_axis_range(axis, std::make_pair(min, max));
  return 0;
}

int set_axis_auto(int panel, Ctrl ctrl, GraphAxis axis) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  // nullopt hands the axis back to data scaling.
  g->set_axis_range(axis, std::nullopt);
  return 0;
}

GraphRange graph_view(int panel, Ctrl ctrl) {
  GraphWidget* g = graph_of(panel, ctrl);
  // Without a graph, the result is a default-constructed range.
  return g ? g->model().view() : GraphRange{};
}

int zoom_graph(int panel, Ctrl ctrl, const GraphRange& range) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  // -2 means the model rejected the range.
  return g->zoom_to(range) ? 0 : -2;
}

int reset_graph_zoom(int panel, Ctrl ctrl) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  g->reset_zoom();
  return 0;
}

int save_graph(int panel, Ctrl ctrl, const QString& path) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  return g->save(path) ? 0 : -2;
}

int set_strip_chart_traces(int panel, Ctrl ctrl, const StripTrace* traces, int count) {
  GraphWidget* g = graph_of(panel, ctrl);
  // More than STRIP_TRACES_MAX traces is an error here, although the model itself would truncate
  // them.
  if (!g || count < 0 || count > STRIP_TRACES_MAX || (count > 0 && !traces)) return -1;
  g->set_strip_traces(std::vector<StripTrace>(traces, traces + count));
  return 0;
}

int set_strip_chart_points(int panel, Ctrl ctrl, int points_shown) {
  GraphWidget* g = graph_of(panel, ctrl);
  // Fewer than 2 points is rejected. Setting the capacity clears the kept history.
  if (!g || points_shown < 2) return -1;
  g->set_strip_capacity(points_shown);
  return 0;
}

int plot_strip_chart(int panel, Ctrl ctrl, const double* values, int count) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g || count < 0 || (count > 0 && !values)) return -1;
  // Values beyond the trace count are dropped. With no traces, the count becomes 0 and a step of
  // NaN is still recorded.
  g->append_strip(values, std::min(count, static_cast<int>(g->model().strip().traces.size())));
  return 0;
}

int clear_strip_chart(int panel, Ctrl ctrl) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  // Returns 0 even when no strip was configured.
  g->clear_strip();
  return 0;
}

namespace test {

// A snapshot for tests: the capacity, traces, edge labels, and each trace's values from the oldest
// kept step to the newest.
StripChartState strip_chart(int panel, Ctrl ctrl) {
  StripChartState out;
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return out;
  const Strip& s = g->model().strip();
  out.points_shown = s.capacity;
  out.first_x = s.first();
  out.traces = s.traces;
  for (const LevelMark& mark : level_marks(s, g->model().view())) {
    if (mark.where == LevelMark::Above) out.marked_above << level_text(s.traces[mark.trace], mark.value);
    if (mark.where == LevelMark::Below) out.marked_below << level_text(s.traces[mark.trace], mark.value);
  }
  for (int t = 0; t < static_cast<int>(s.traces.size()); ++t) {
    std::vector<double> y;
    for (long long i = s.first(); i < s.total; ++i) y.push_back(s.at(t, i));
    out.y.push_back(std::move(y));
  }
  return out;
}

std::vector<GraphPlot> graph_plots(int panel, Ctrl ctrl) {
  std::vector<GraphPlot> out;
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return out;
  for (const Plot& p : g->model().plots()) {
    GraphPlot q;
    // The cast requires GraphPlot::Kind to list its kinds in the same order as Plot's.
    q.kind = static_cast<GraphPlot::Kind>(p.kind);
    q.handle = p.handle;
    // The round trip through colour_of drops any bits above the low 24.
    q.colour = rgb_of(colour_of(p.colour));
    q.width = p.width;
    q.text = p.text;
    if (p.kind == Plot::Curve) {
      q.y = p.y;
      q.x1 = p.x0;
      q.x2 = p.last_x();
      // An all-NaN curve has y_low above y_high, so y1 and y2 keep their defaults.
      if (p.y_low <= p.y_high) {   // else no value is a number
        q.y1 = p.y_low;
        q.y2 = p.y_high;
      }
    } else {
      q.x1 = p.x1;
      q.y1 = p.y1;
      q.x2 = p.x2;
      q.y2 = p.y2;
    }
    out.push_back(std::move(q));
  }
  return out;
}

QStringList graph_menu(int panel, Ctrl ctrl) {
  QStringList labels;
  if (GraphWidget* g = graph_of(panel, ctrl))
    for (const auto& c : g->menu_commands()) labels << c.first;
  return labels;
}

int choose_graph_menu(int panel, Ctrl ctrl, const QString& label) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  // Runs the first command whose label matches exactly, even the whole-view command, which the
  // context menu disables while no zoom is set.
  for (const auto& [text, action] : g->menu_commands()) {
    if (text != label) continue;
    action();
    return 0;
  }
  // -1 covers both a missing graph and an unknown label.
  return -1;
}

}  // namespace test

}  // namespace ui
