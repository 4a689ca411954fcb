// The graph control: plots, scaling, zoom, pictures, and its functions by
// panel and control name.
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
#include <limits>
#include <optional>

namespace ui::detail {

namespace {

constexpr int kRedrawMs = 50;        // at most 20 redraws a second
constexpr double kMaxZoom = 1e6;     // deepest zoom against the whole view
constexpr double kWheelStep = 0.8;   // view span per wheel notch

QColor colour_of(int rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }
int rgb_of(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

// Widens a range of zero span, so a single value still gets an axis.
std::pair<double, double> padded(double low, double high, double share) {
  if (!(low <= high)) return {0.0, 1.0};
  double span = high - low;
  if (span <= 0.0) span = low != 0.0 ? std::fabs(low) * 0.02 : 1.0;
  return {low - span * share, high + span * share};
}

// A step of 1, 2 or 5 times a power of ten giving about `wanted` ticks.
double tick_step(double span, int wanted) {
  const double raw = span / std::max(1, wanted);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  return (norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0) * mag;
}

std::vector<double> ticks(double low, double high, double step) {
  std::vector<double> t;
  if (!(step > 0.0) || !std::isfinite(low) || !std::isfinite(high)) return t;
  for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9 && t.size() < 100; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

QString tick_text(double v, double step) {
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  return QString::number(v, 'f', std::min(decimals, 12));
}

struct Mapper {
  GraphRange r;
  QRectF a;
  double x(double v) const { return a.left() + (v - r.x_min) / (r.x_max - r.x_min) * a.width(); }
  double y(double v) const { return a.bottom() - (v - r.y_min) / (r.y_max - r.y_min) * a.height(); }
};

// The points of a curve in view, at most four per pixel column (first,
// lowest, highest, last) when they are denser than the columns.
QPolygonF curve_points(const Plot& p, const Mapper& m) {
  QPolygonF poly;
  const long n = static_cast<long>(p.y.size());
  if (n == 0 || p.dx <= 0.0) return poly;
  // One point beyond each edge, so the line leaves the frame.
  long i0 = static_cast<long>(std::floor((m.r.x_min - p.x0) / p.dx)) - 1;
  long i1 = static_cast<long>(std::ceil((m.r.x_max - p.x0) / p.dx)) + 1;
  i0 = std::clamp(i0, 0L, n - 1);
  i1 = std::clamp(i1, 0L, n - 1);
  const long count = i1 - i0 + 1;
  const double columns = std::max(1.0, m.a.width());
  if (count <= 2 * columns) {
    poly.reserve(count);
    for (long i = i0; i <= i1; ++i)
      if (std::isfinite(p.y[i])) poly << QPointF(m.x(p.x0 + i * p.dx), m.y(p.y[i]));
    return poly;
  }
  poly.reserve(static_cast<int>(columns * 4 + 8));
  long i = i0;
  while (i <= i1) {
    if (!std::isfinite(p.y[i])) {
      ++i;
      continue;
    }
    const double px = std::floor(m.x(p.x0 + i * p.dx));
    double first = p.y[i], low = first, high = first, last = first;
    long k = i + 1;
    for (; k <= i1 && std::floor(m.x(p.x0 + k * p.dx)) == px; ++k) {
      if (!std::isfinite(p.y[k])) continue;
      last = p.y[k];
      low = std::min(low, last);
      high = std::max(high, last);
    }
    poly << QPointF(px, m.y(first)) << QPointF(px, m.y(low)) << QPointF(px, m.y(high)) << QPointF(px, m.y(last));
    i = k;
  }
  return poly;
}

}  // namespace

GraphWidget::GraphWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 120);
  setFocusPolicy(Qt::ClickFocus);
  setToolTip(QStringLiteral("Ziehen: Ausschnitt vergrößern, Mausrad: zoomen, Doppelklick: ganze Grafik"));
  redraw_.setSingleShot(true);
  redraw_.setInterval(kRedrawMs);
  QObject::connect(&redraw_, &QTimer::timeout, this, [this] { update(); });
}

void GraphWidget::changed() {
  if (!redraw_.isActive()) redraw_.start();
}

int GraphWidget::add(Plot plot) {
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
  changed();
  return plots_.back().handle;
}

bool GraphWidget::remove(int handle) {
  const std::size_t before = plots_.size();
  if (handle == -1) plots_.clear();
  else std::erase_if(plots_, [handle](const Plot& p) { return p.handle == handle; });
  changed();
  return handle == -1 || plots_.size() != before;
}

void GraphWidget::set_caption(const QString& caption) {
  caption_ = caption;
  changed();
}

void GraphWidget::set_axis_caption(GraphAxis axis, const QString& caption) {
  axis_caption_[axis] = caption;
  changed();
}

void GraphWidget::set_axis_range(GraphAxis axis, std::optional<std::pair<double, double>> range) {
  fixed_[axis] = range;
  changed();
}

GraphRange GraphWidget::whole() const {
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
      const double last = p.x0 + (p.y.size() - 1) * p.dx;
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
    x_high = std::max(x_high, static_cast<double>(first + strip_.capacity - 1));
    for (long long i = first; i < strip_.total; ++i)
      for (int t = 0; t < static_cast<int>(strip_.traces.size()); ++t) {
        const double v = strip_.at(t, i);
        if (!std::isfinite(v)) continue;
        y_low = std::min(y_low, v);
        y_high = std::max(y_high, v);
      }
  }
  GraphRange r;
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

GraphRange GraphWidget::view() const { return zoom_ ? *zoom_ : whole(); }

bool GraphWidget::zoom_to(GraphRange r) {
  if (r.x_min > r.x_max) std::swap(r.x_min, r.x_max);
  if (r.y_min > r.y_max) std::swap(r.y_min, r.y_max);
  const GraphRange w = whole();
  const double min_x = (w.x_max - w.x_min) / kMaxZoom, min_y = (w.y_max - w.y_min) / kMaxZoom;
  if (!(r.x_max - r.x_min > min_x) || !(r.y_max - r.y_min > min_y)) return false;
  if (!std::isfinite(r.x_min + r.x_max + r.y_min + r.y_max)) return false;
  zoom_ = r;
  update();
  return true;
}

void GraphWidget::zoom_by(double factor, QPointF c) {
  const GraphRange v = view();
  GraphRange r;
  r.x_min = c.x() - (c.x() - v.x_min) * factor;
  r.x_max = c.x() + (v.x_max - c.x()) * factor;
  r.y_min = c.y() - (c.y() - v.y_min) * factor;
  r.y_max = c.y() + (v.y_max - c.y()) * factor;
  zoom_to(r);
}

void GraphWidget::reset_zoom() {
  zoom_.reset();
  update();
}

// The widget's font fixed in pixels: on a printer or a PDF page a size in
// points would grow with the device's resolution, on top of the scaling.
QFont GraphWidget::drawing_font() const {
  QFont f = font();
  f.setPixelSize(QFontInfo(font()).pixelSize());
  return f;
}

QRect GraphWidget::plot_area(const QRect& all, const GraphRange& v) const {
  const QFontMetrics fm(drawing_font());
  const int line = fm.height();
  int label_w = 0;
  const double step = tick_step(v.y_max - v.y_min, std::max(2, all.height() / (3 * line)));
  for (double t : ticks(v.y_min, v.y_max, step)) label_w = std::max(label_w, fm.horizontalAdvance(tick_text(t, step)));
  const int left = 8 + label_w + 6 + (axis_caption_[AXIS_Y].isEmpty() ? 0 : line + 4);
  const int top = caption_.isEmpty() ? line / 2 + 6 : 2 * line;
  const int bottom = line + 10 + (axis_caption_[AXIS_X].isEmpty() ? 0 : line + 2);
  const int right = 12 + fm.horizontalAdvance(QStringLiteral("00000")) / 2;
  return all.adjusted(left, top, -right, -bottom);
}

void GraphWidget::paint_graph(QPainter& painter, const QRect& all) const {
  const GraphRange v = view();
  const QRect area = plot_area(all, v);
  const QFont f = drawing_font();
  const QFontMetrics fm(f);
  painter.save();
  painter.setFont(f);
  painter.fillRect(all, Qt::white);
  if (area.width() < 10 || area.height() < 10) {
    painter.restore();
    return;
  }
  const Mapper m{v, QRectF(area)};

  // Grid and tick labels.
  const QPen grid(QColor(215, 215, 215), 1, Qt::DotLine);
  const double xs = tick_step(v.x_max - v.x_min, std::max(2, area.width() / 90));
  const double ys = tick_step(v.y_max - v.y_min, std::max(2, area.height() / (2 * fm.height())));
  for (double t : ticks(v.x_min, v.x_max, xs)) {
    const double px = m.x(t);
    painter.setPen(grid);
    painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    painter.setPen(Qt::black);
    const QString s = tick_text(t, xs);
    painter.drawText(QPointF(px - fm.horizontalAdvance(s) / 2.0, area.bottom() + 4 + fm.ascent()), s);
  }
  for (double t : ticks(v.y_min, v.y_max, ys)) {
    const double py = m.y(t);
    painter.setPen(grid);
    painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    painter.setPen(Qt::black);
    const QString s = tick_text(t, ys);
    painter.drawText(QPointF(area.left() - 6 - fm.horizontalAdvance(s), py + fm.ascent() / 2.0 - 1), s);
  }

  // The plots, clipped to the frame.
  painter.save();
  painter.setClipRect(area);
  for (const Plot& p : plots_) {
    QPen pen(p.colour, std::max(1, p.width));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    switch (p.kind) {
      case Plot::Curve: {
        const QPolygonF poly = curve_points(p, m);
        if (poly.size() == 1) {
          painter.setBrush(p.colour);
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
        painter.drawText(QPointF(m.x(p.x1) + 2, m.y(p.y1) - fm.descent() - 1), p.text);
        break;
    }
  }
  paint_strip(painter, QRectF(area), v);
  painter.restore();

  painter.setPen(Qt::black);
  painter.drawRect(area);
  if (!caption_.isEmpty())
    painter.drawText(QRect(all.left(), all.top(), all.width(), 2 * fm.height()), Qt::AlignCenter, caption_);
  if (!axis_caption_[AXIS_X].isEmpty())
    painter.drawText(QRect(area.left(), all.bottom() - fm.height() - 2, area.width(), fm.height()),
                     Qt::AlignCenter, axis_caption_[AXIS_X]);
  if (!axis_caption_[AXIS_Y].isEmpty()) {
    painter.save();
    painter.translate(all.left() + 4, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-area.height() / 2, 0, area.height(), fm.height()), Qt::AlignCenter, axis_caption_[AXIS_Y]);
    painter.restore();
  }
  painter.restore();
}

void GraphWidget::set_strip_traces(std::vector<StripTrace> traces) {
  if (traces.size() > static_cast<std::size_t>(STRIP_TRACES_MAX)) traces.resize(STRIP_TRACES_MAX);
  strip_.traces = std::move(traces);
  if (strip_.capacity == 0) set_strip_capacity(500);
  changed();
}

void GraphWidget::set_strip_capacity(int points) {
  strip_.capacity = std::max(2, points);
  strip_.ring.assign(static_cast<std::size_t>(strip_.capacity) * STRIP_TRACES_MAX,
                     std::numeric_limits<double>::quiet_NaN());
  strip_.total = 0;
  changed();
}

void GraphWidget::append_strip(const double* values, int count) {
  if (strip_.capacity == 0) set_strip_capacity(500);
  double* slot = &strip_.ring[static_cast<std::size_t>(strip_.total % strip_.capacity) * STRIP_TRACES_MAX];
  for (int t = 0; t < STRIP_TRACES_MAX; ++t)
    slot[t] = t < count ? values[t] : std::numeric_limits<double>::quiet_NaN();
  ++strip_.total;
  changed();
}

void GraphWidget::clear_strip() {
  if (strip_.capacity > 0) set_strip_capacity(strip_.capacity);
}

// Each trace as connected points, broken where a value is no number; the
// markers only while the points stand apart far enough to be seen.
void GraphWidget::paint_strip(QPainter& painter, const QRectF& area, const GraphRange& v) const {
  if (strip_.capacity == 0 || strip_.total == 0) return;
  const Mapper m{v, area};
  const long long first = std::max(strip_.first(), static_cast<long long>(std::floor(v.x_min)) - 1);
  const long long last = std::min(strip_.total - 1, static_cast<long long>(std::ceil(v.x_max)) + 1);
  if (first > last) return;
  const bool room_for_markers = (last - first + 1) * 4 <= area.width();
  struct Label {
    double y;
    QString text;
    int colour;
  };
  std::vector<Label> labels;
  for (int t = 0; t < static_cast<int>(strip_.traces.size()); ++t) {
    const StripTrace& style = strip_.traces[t];
    QPen pen(colour_of(style.colour), std::max(1, style.line_width));
    pen.setJoinStyle(Qt::BevelJoin);
    if (style.dashed) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    QPolygonF run;
    std::optional<QPointF> newest;
    auto flush = [&] {
      if (run.size() > 1) painter.drawPolyline(run);
      else if (run.size() == 1 && !style.x_markers) painter.drawPoint(run.front());
      run.clear();
    };
    for (long long i = first; i <= last; ++i) {
      const double y = strip_.at(t, i);
      if (!std::isfinite(y)) {
        flush();
        continue;
      }
      const QPointF p(m.x(static_cast<double>(i)), m.y(y));
      run << p;
      newest = p;
      if (style.x_markers && room_for_markers) {
        painter.drawLine(p + QPointF(-3, -3), p + QPointF(3, 3));
        painter.drawLine(p + QPointF(-3, 3), p + QPointF(3, -3));
      }
    }
    flush();
    // A dashed trace is a level (a limit): it runs on to the right edge,
    // where its label stands.
    if (style.dashed && newest && newest->x() < area.right()) painter.drawLine(*newest, QPointF(area.right(), newest->y()));
    if (!style.label.isEmpty() && newest) labels.push_back({newest->y() - 3, style.label, style.colour});
  }
  // Each label at the right edge, just above its trace's newest point; labels
  // of traces close together move apart so that each stays readable, and all
  // stay inside the frame.
  const QFontMetricsF fm(painter.font());
  // A line at the top edge has no room above it: its label goes below.
  for (Label& l : labels)
    if (l.y - fm.ascent() < area.top()) l.y += 3 + fm.ascent() + 2;
  std::sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.y < b.y; });
  double free_from = area.top() + fm.ascent();
  for (Label& l : labels) {
    l.y = std::max(l.y, free_from);
    free_from = l.y + fm.height();
  }
  double free_to = area.bottom() - 2;
  for (auto l = labels.rbegin(); l != labels.rend(); ++l) {
    l->y = std::min(l->y, free_to);
    free_to = l->y - fm.height();
  }
  for (const Label& l : labels) {
    painter.setPen(colour_of(l.colour));
    painter.drawText(QPointF(std::max(area.left() + 2, area.right() - fm.horizontalAdvance(l.text) - 4), l.y), l.text);
  }
}

void GraphWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint_graph(painter, rect());
}

QPointF GraphWidget::to_data(QPointF pixel) const {
  const GraphRange v = view();
  const QRect a = plot_area(rect(), v);
  return {v.x_min + (pixel.x() - a.left()) / std::max(1, a.width()) * (v.x_max - v.x_min),
          v.y_min + (a.bottom() - pixel.y()) / std::max(1, a.height()) * (v.y_max - v.y_min)};
}

void GraphWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  band_origin_ = e->position().toPoint();
  if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
  band_->setGeometry(QRect(band_origin_, QSize()));
  band_->show();
}

void GraphWidget::mouseMoveEvent(QMouseEvent* e) {
  if (band_ && band_->isVisible()) band_->setGeometry(QRect(band_origin_, e->position().toPoint()).normalized());
}

void GraphWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !band_ || !band_->isVisible()) return;
  band_->hide();
  const QRect r = QRect(band_origin_, e->position().toPoint()).normalized();
  if (r.width() < 5 || r.height() < 5) return;   // a click, not a rectangle
  const QPointF a = to_data(r.bottomLeft()), b = to_data(r.topRight());
  zoom_to(GraphRange{a.x(), b.x(), a.y(), b.y()});
}

void GraphWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) reset_zoom();
}

void GraphWidget::wheelEvent(QWheelEvent* e) {
  const double notches = e->angleDelta().y() / 120.0;
  if (notches == 0.0) return;
  zoom_by(std::pow(kWheelStep, notches), to_data(e->position()));
  e->accept();
}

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
  menu.actions().front()->setEnabled(zoomed());
  menu.exec(e->globalPos());
}

void GraphWidget::save_as(const QString& pattern) {
  const QString path = file_select_popup(last_folder_, pattern, QStringLiteral("Grafik speichern"), FILE_SAVE, true, true);
  if (path.isEmpty()) return;
  last_folder_ = QFileInfo(path).absolutePath();
  if (!save(path))
    message_popup(QStringLiteral("Fehler-Meldung :"), QStringLiteral("Kann Datei : %1 nicht öffnnen").arg(path));
}

bool GraphWidget::save(const QString& path) const {
  // A graph never shown has no layout size yet: the size it asks for.
  const QSize size = isVisible() ? this->size() : sizeHint();
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("pdf")) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setResolution(300);
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    // The screen's proportions, as large as the page allows.
    const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
    const double s = std::min(page.width() / double(size.width()), page.height() / double(size.height()));
    painter.scale(s, s);
    paint_graph(painter, QRect(QPoint(0, 0), size));
    return painter.end();
  }
  if (suffix != QLatin1String("png")) return false;
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  paint_graph(painter, image.rect());
  painter.end();
  return image.save(path, "PNG");
}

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
  p.colour = colour_of(colour);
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

int plot_line(int panel, Ctrl ctrl, double x1, double y1, double x2, double y2, int colour) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  Plot p;
  p.kind = Plot::Line;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  p.colour = colour_of(colour);
  return g->add(std::move(p));
}

int plot_text(int panel, Ctrl ctrl, double x, double y, const QString& text, int colour) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  Plot p;
  p.kind = Plot::Text;
  p.x1 = x;
  p.y1 = y;
  p.text = text;
  p.colour = colour_of(colour);
  return g->add(std::move(p));
}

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
  return g ? g->caption() : QString();
}

int set_axis_caption(int panel, Ctrl ctrl, GraphAxis axis, const QString& caption) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  g->set_axis_caption(axis, caption);
  return 0;
}

QString axis_caption(int panel, Ctrl ctrl, GraphAxis axis) {
  GraphWidget* g = graph_of(panel, ctrl);
  return g ? g->axis_caption(axis) : QString();
}

int set_axis_range(int panel, Ctrl ctrl, GraphAxis axis, double min, double max) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return -2;
  g->set_axis_range(axis, std::make_pair(min, max));
  return 0;
}

int set_axis_auto(int panel, Ctrl ctrl, GraphAxis axis) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  g->set_axis_range(axis, std::nullopt);
  return 0;
}

GraphRange graph_view(int panel, Ctrl ctrl) {
  GraphWidget* g = graph_of(panel, ctrl);
  return g ? g->view() : GraphRange{};
}

int zoom_graph(int panel, Ctrl ctrl, const GraphRange& range) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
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
  if (!g || count < 0 || count > STRIP_TRACES_MAX || (count > 0 && !traces)) return -1;
  g->set_strip_traces(std::vector<StripTrace>(traces, traces + count));
  return 0;
}

int set_strip_chart_points(int panel, Ctrl ctrl, int points_shown) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g || points_shown < 2) return -1;
  g->set_strip_capacity(points_shown);
  return 0;
}

int plot_strip_chart(int panel, Ctrl ctrl, const double* values, int count) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g || count < 0 || (count > 0 && !values)) return -1;
  g->append_strip(values, std::min(count, static_cast<int>(g->strip().traces.size())));
  return 0;
}

int clear_strip_chart(int panel, Ctrl ctrl) {
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return -1;
  g->clear_strip();
  return 0;
}

namespace test {

StripChartState strip_chart(int panel, Ctrl ctrl) {
  StripChartState out;
  GraphWidget* g = graph_of(panel, ctrl);
  if (!g) return out;
  const Strip& s = g->strip();
  out.points_shown = s.capacity;
  out.first_x = s.first();
  out.traces = s.traces;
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
  for (const Plot& p : g->plots()) {
    GraphPlot q;
    q.kind = static_cast<GraphPlot::Kind>(p.kind);
    q.handle = p.handle;
    q.colour = rgb_of(p.colour);
    q.width = p.width;
    q.text = p.text;
    if (p.kind == Plot::Curve) {
      q.y = p.y;
      q.x1 = p.x0;
      q.x2 = p.y.empty() ? p.x0 : p.x0 + (p.y.size() - 1) * p.dx;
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
  for (const auto& [text, action] : g->menu_commands()) {
    if (text != label) continue;
    action();
    return 0;
  }
  return -1;
}

}  // namespace test

}  // namespace ui
