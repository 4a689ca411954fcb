// Windows on the screen: a panel inside another's window scrolls when the
// screen is too low for it, windows grow only as far as the screen's
// available area, and a long text breaks into lines instead of widening them.
#include "detail.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace ui::detail {

namespace {

// The test's stand-in for the screen's available area; empty: the screen's.
QSize g_area_stand_in;

// Lines of text the scroll area keeps at the least: below that, scrolling
// would show too little to work with.
constexpr int kMinimumLines = 8;

// Keeps the panel's full width and wish, but lets its height go: the
// window's other parts and the screen decide it, and the rest scrolls.
class PanelScroll : public QScrollArea {
 public:
  explicit PanelScroll(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("qt_panel_scroll"));   // no control of a panel
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // As wide as the panel needs, always: it scrolls up and down only.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

  // The whole panel (QScrollArea's own wish stops at a few dozen lines).
  QSize sizeHint() const override {
    if (!widget()) return QScrollArea::sizeHint();
    const int f = 2 * frameWidth();
    return widget()->sizeHint() + QSize(f, f);
  }

  QSize minimumSizeHint() const override {
    if (!widget()) return QScrollArea::minimumSizeHint();
    const int f = 2 * frameWidth();
    const QSize panel = widget()->minimumSizeHint().expandedTo(widget()->minimumSize());
    // Room for the scroll bar beside the panel's full width.
    const int width = panel.width() + verticalScrollBar()->sizeHint().width() + f;
    const int height = std::min(panel.height(), kMinimumLines * fontMetrics().height()) + f;
    return {width, height};
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The panel's layout changed (a part shown or hidden, a longer text):
    // the window's layout asks again what this area needs.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
};

constexpr const char* kWholeText = "wholeText";

// `text` with a space turned into a line break wherever the line would be
// wider than `width`; a word wider than a line is cut. Nothing else changes.
QString broken_lines(const QString& text, const QFontMetrics& fm, int width) {
  if (width <= 0) return text;
  QString out;
  out.reserve(text.size() + 8);
  qsizetype line_start = 0, last_space = -1;
  for (const QChar c : text) {
    out += c;
    if (c == QLatin1Char('\n')) {
      line_start = out.size();
      last_space = -1;
      continue;
    }
    if (c == QLatin1Char(' ')) {
      last_space = out.size() - 1;
      continue;
    }
    if (fm.horizontalAdvance(out.mid(line_start)) <= width) continue;
    if (last_space >= line_start) {
      out[last_space] = QLatin1Char('\n');
      line_start = last_space + 1;
      last_space = -1;
    } else if (out.size() - line_start > 1) {
      out.insert(out.size() - 1, QLatin1Char('\n'));
      line_start = out.size() - 1;
    }
  }
  return out;
}

// Breaks its label's text again when the label's width changes.
class LineBreaker : public QObject {
 public:
  explicit LineBreaker(QLabel* label) : QObject(label), label_(label) {
    setObjectName(QStringLiteral("qt_line_breaker"));
    // The width comes from the layout, whatever the text: the text is fitted to it.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    label->installEventFilter(this);
  }

  void show() {
    const QFontMetrics fm(label_->font());
    const int width = label_->contentsRect().width() - 2 * label_->margin() - fm.horizontalAdvance(QLatin1Char('x'));
    shown_width_ = label_->width();
    const QString text = broken_lines(label_->property(kWholeText).toString(), fm, width);
    if (text != label_->text()) label_->setText(text);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize && label_->width() != shown_width_) show();
    return false;
  }

 private:
  QLabel* label_;
  int shown_width_ = -1;
};

}  // namespace

void set_label_text(QLabel* label, const QString& text) {
  if (!label->property(kBreakLines).toBool()) {
    relabel(label, text);
    return;
  }
  // (No meta-object of its own: found by name, not by class.)
  auto* breaker = dynamic_cast<LineBreaker*>(
      label->findChild<QObject*>(QStringLiteral("qt_line_breaker"), Qt::FindDirectChildrenOnly));
  if (!breaker) breaker = new LineBreaker(label);
  label->setProperty(kWholeText, text);
  breaker->show();
}

QString label_text(const QLabel* label) {
  const QVariant whole = label->property(kWholeText);
  return whole.isValid() ? whole.toString() : label->text();
}

QWidget* scroll_for_embedded(QWidget* panel, QWidget* host) {
  auto* scroll = new PanelScroll(host);
  scroll->setWidget(panel);
  panel->installEventFilter(scroll);
  return scroll;
}

void settle_layouts(QWidget* w) {
  for (; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (w->layout()) w->layout()->activate();
    else w->updateGeometry();   // a scroll area: its wish follows its panel's
  }
}

QRect available_area(const QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  if (g_area_stand_in.isEmpty()) return area;
  return {area.topLeft(), g_area_stand_in};
}

void fit_to_screen(QWidget* window) {
  if (!window || window->isMaximized() || window->isFullScreen()) return;
  const QRect area = available_area(window);
  // The frame is known once the window system has framed the window; before
  // that it counts nothing.
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  const QSize room = area.size() - frame;
  const QSize wanted =
      window->size().expandedTo(window->sizeHint().boundedTo(room)).expandedTo(window->minimumSize());
  if (wanted != window->size()) window->resize(wanted);
  const QRect placed = window->frameGeometry();
  QPoint at = placed.topLeft();
  if (placed.right() > area.right()) at.setX(std::max(area.left(), area.right() + 1 - placed.width()));
  if (placed.bottom() > area.bottom()) at.setY(std::max(area.top(), area.bottom() + 1 - placed.height()));
  if (at != placed.topLeft()) window->move(at);
}

}  // namespace ui::detail

namespace ui {

int fit_window(int panel) {
  detail::PanelRec* p = detail::find_panel(panel);
  if (!p || !p->widget) return -1;
  detail::settle_layouts(p->widget);
  detail::fit_to_screen(p->widget->window());
  return 0;
}

namespace test {

void set_available_area(int width, int height) { detail::g_area_stand_in = QSize(width, height); }

}  // namespace test

}  // namespace ui
