// Values and attributes of single controls.
#include "detail.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>

namespace ui {

using namespace detail;

namespace {

constexpr const char* kDisplayOnly = "ui_display_only";

double parse_number(const QString& text) {
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  return t.toDouble();
}

QString number_text(double v) { return QString::number(v, 'g', 12); }

// A real field rounds to its decimals and keeps to its range. The value the
// program set stays behind it, so that an untouched field gives back exactly
// what it was given; once the operator changes the field, its own value counts.
constexpr const char* kExact = "ui_exact_value";
constexpr const char* kExactShown = "ui_exact_shown";

void set_exact(QDoubleSpinBox* d, double v) {
  d->setValue(v);
  d->setProperty(kExact, v);
  d->setProperty(kExactShown, d->value());
}

// The value set by the program while the field still shows it, else invalid.
QVariant untouched_exact(QDoubleSpinBox* d) {
  const QVariant shown = d->property(kExactShown);
  if (!shown.isValid() || shown.toDouble() != d->value()) return {};
  return d->property(kExact);
}

double real_value(QDoubleSpinBox* d) {
  const QVariant exact = untouched_exact(d);
  return exact.isValid() ? exact.toDouble() : d->value();
}

// Changing decimals or range re-rounds the shown value; an untouched one
// keeps the value behind it.
template <typename Change>
void reshape(QDoubleSpinBox* d, Change change) {
  const QVariant exact = untouched_exact(d);
  change();
  if (exact.isValid()) set_exact(d, exact.toDouble());
}

// A lamp is a label with the dynamic property "lamp": a round light that
// shows on or off, never an input; its caption is the label whose buddy it is.
constexpr const char* kLamp = "lamp";
constexpr const char* kLampOn = "ui_lamp_on";

bool is_lamp(QWidget* w) { return qobject_cast<QLabel*>(w) && w->property(kLamp).toBool(); }

void set_lamp(QWidget* w, bool on) {
  w->setProperty(kLampOn, on);
  w->setStyleSheet(on ? QStringLiteral("background: #22b422; border: 1px solid #1a5a1a; border-radius: 7px;")
                      : QStringLiteral("background: #d4d4d4; border: 1px solid #8a8a8a; border-radius: 7px;"));
}

// A display-only control is locked: disabled underneath, so that no input
// path (mouse, keys, wheel, an assistive tool's action) operates it and the
// accessibility interface reports it as not operable. It looks locked, not
// dimmed: its value stays readable, on a shade darker than the panel. The
// program's own dimming is kept beside it and wins while both hold.
constexpr const char* kDimmed = "ui_dimmed";             // dimmed by the program while locked
constexpr const char* kLockedValue = "ui_locked_value";  // what a locked control shows
constexpr const char* kLockedLook = "ui_locked_look";
constexpr const char* kOwnPalette = "ui_own_palette";

bool locked(const QWidget* w) { return w->property(kDisplayOnly).toBool(); }

void show_locked(QWidget* w, bool on) {
  if (on == w->property(kLockedLook).toBool()) return;
  w->setProperty(kLockedLook, on);
  if (!on) {
    const QVariant own = w->property(kOwnPalette);
    w->setPalette(own.isValid() ? own.value<QPalette>() : QPalette());
    return;
  }
  w->setProperty(kOwnPalette, w->testAttribute(Qt::WA_SetPalette) ? QVariant::fromValue(w->palette()) : QVariant());
  QPalette p = w->palette();
  for (int r = 0; r < QPalette::NColorRoles; ++r) {
    const auto role = static_cast<QPalette::ColorRole>(r);
    p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
  }
  // Fields, boxes and selectors take a shade darker than the panel: shown,
  // not offered; their text stays as readable as ever.
  const QColor panel = p.color(QPalette::Active, QPalette::Window);
  p.setColor(QPalette::Disabled, QPalette::Base, panel.darker(112));
  p.setColor(QPalette::Disabled, QPalette::Button, panel.darker(122));   // buttons shade their colour lighter
  w->setPalette(p);
}

// The program dimmed it (a locked control keeps that apart), or its panel
// part is dimmed.
bool dimmed(const QWidget* w) {
  if (!locked(w)) return !w->isEnabled();
  return w->property(kDimmed).toBool() || (w->parentWidget() && !w->parentWidget()->isEnabled());
}

void apply_enabled(QWidget* w) {
  const bool is_locked = locked(w);
  const bool is_dimmed = w->property(kDimmed).toBool();
  w->setEnabled(!is_locked && !is_dimmed);
  show_locked(w, is_locked && !is_dimmed);
}

QVariant get_value(QWidget* w) {
  if (is_lamp(w)) return w->property(kLampOn).toBool() ? 1 : 0;
  if (auto* s = qobject_cast<QSpinBox*>(w)) return s->value();
  if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) return real_value(d);
  if (auto* sl = qobject_cast<QAbstractSlider*>(w)) return sl->value();
  if (auto* pb = qobject_cast<QProgressBar*>(w)) return pb->value();
  if (auto* lcd = qobject_cast<QLCDNumber*>(w)) return lcd->value();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? 1 : 0;
  if (is_list(w)) {
    const int i = current_index(w);
    return i < 0 ? QVariant() : item_value(w, i);
  }
  if (auto* le = qobject_cast<QLineEdit*>(w)) return le->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return label_text(l);
  if (auto* te = qobject_cast<QTextEdit*>(w)) return te->toPlainText();
  if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) return pe->toPlainText();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->isChecked() ? 1 : 0;
  return {};
}

// A locked selector's list, opened anyway (an assistive tool's "show
// menu"), closes again as soon as it shows. The list's window is made when
// first needed, as a child of the selector.
class PopupCloser : public QObject {
 public:
  explicit PopupCloser(QComboBox* box) : QObject(box), box_(box) { box->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == box_) {
      if (e->type() == QEvent::ChildAdded) {
        auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child());
        if (child) child->installEventFilter(this);
      }
    } else if (e->type() == QEvent::Show && static_cast<QWidget*>(watched)->isWindow() && locked(box_)) {
      QMetaObject::invokeMethod(box_, &QComboBox::hidePopup, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QComboBox* box_;
};

}  // namespace

bool detail::set_value(QWidget* w, const QVariant& v) {
  Programmatic quiet;
  const bool text = v.typeId() == QMetaType::QString;
  // A spin box repaints on every value it is given, the same one too (the
  // live cycle gives the chart's bounds one with every reading). One being
  // typed into, or a locked one whose text something changed, keeps the old
  // way: the value puts its text back.
  if (auto* s = qobject_cast<QSpinBox*>(w)) {
    const int value = text ? static_cast<int>(parse_number(v.toString())) : qRound(v.toDouble());
    if (value != s->value() || s->hasFocus() || locked(w)) s->setValue(value);
  } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
    const double value = text ? parse_number(v.toString()) : v.toDouble();
    const QVariant exact = untouched_exact(d);
    if (!exact.isValid() || exact.toDouble() != value || d->hasFocus() || locked(w)) set_exact(d, value);
  } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) sl->setValue(qRound(v.toDouble()));
  else if (auto* pb = qobject_cast<QProgressBar*>(w)) pb->setValue(qRound(v.toDouble()));
  else if (auto* lcd = qobject_cast<QLCDNumber*>(w)) lcd->display(v.toDouble());
  else if (is_lamp(w)) set_lamp(w, !text && v.toDouble() != 0);
  else if (is_list(w)) {
    int i = find_item(w, v);
    if (i < 0 && text) {   // a text may also name the item by its label
      for (int k = 0; k < item_count_of(w) && i < 0; ++k)
        if (list_label(w, k) == v.toString()) i = k;
    }
    if (i < 0) return false;
    if (auto* cb = qobject_cast<QComboBox*>(w)) cb->setCurrentIndex(i);
    else qobject_cast<QListWidget*>(w)->setCurrentRow(i);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (text) b->setText(v.toString());
    else b->setChecked(v.toDouble() != 0);
  } else if (auto* le = qobject_cast<QLineEdit*>(w)) le->setText(text ? v.toString() : number_text(v.toDouble()));
  else if (auto* l = qobject_cast<QLabel*>(w)) {
    set_label_text(l, text ? v.toString() : number_text(v.toDouble()));
    caption_changed(l);
    show_value_to_assistive_tools(l);
  }
  else if (auto* te = qobject_cast<QTextEdit*>(w)) te->setPlainText(v.toString());
  else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) pe->setPlainText(v.toString());
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setChecked(v.toDouble() != 0);
  else return false;
  // A locked control shows what the program set, and keeps showing it.
  if (w->property(kDisplayOnly).toBool()) w->setProperty(kLockedValue, get_value(w));
  return true;
}

namespace {

bool plain_text(const QLabel* label, const QString& text) {
  return label->textFormat() == Qt::PlainText || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text));
}

// The room a plain, unwrapped text takes in `label`, measured as the label
// measures it for its size hint (once; the label's own hint takes three).
QSize measure_room(const QLabel* label, const QString& text) {
  int flags = static_cast<int>(label->alignment()) & ~(Qt::AlignVCenter | Qt::AlignHCenter);
  if (label->buddy()) flags |= Qt::TextShowMnemonic;
  return label->fontMetrics().boundingRect(0, 0, 2000, 2000, flags, text).size();
}

// Each label's text as last measured: a new text is measured once.
struct MeasuredRoom {
  QString text;
  QFont font;
  QSize room;
};
QHash<const QLabel*, MeasuredRoom>& measured_rooms() {
  // Never destroyed: a label may go after the program's statics.
  static auto* rooms = new QHash<const QLabel*, MeasuredRoom>;
  return *rooms;
}

QSize room_of(QLabel* label, const QString& text) {
  QHash<const QLabel*, MeasuredRoom>& rooms = measured_rooms();
  auto it = rooms.find(label);
  if (it != rooms.end() && it->text == text && it->font == label->font()) return it->room;
  if (it == rooms.end()) {
    QObject::connect(label, &QObject::destroyed, [label] { measured_rooms().remove(label); });
    it = rooms.insert(label, {});
  }
  *it = {text, label->font(), measure_room(label, text)};
  return it->room;
}

// Whether the label asks for the same size with either text: a size hint is
// the text's room and what the label adds around it, never less than the
// least size set for the label (the value display's 360 x 48).
bool same_size_hint(const QLabel* label, QSize a, QSize b) {
  // What the label adds, generously: frame, margins, indent.
  const QMargins m = label->contentsMargins();
  const int added = 2 * label->frameWidth() + 2 * label->margin() + m.left() + m.right() + m.top() + m.bottom() +
                    label->fontMetrics().horizontalAdvance(QLatin1Char('x')) + 4;
  auto same = [added](int x, int y, int least) { return x == y || (x + added <= least && y + added <= least); };
  const QSize least = label->minimumSize();
  return same(a.width(), b.width(), least.width()) && same(a.height(), b.height(), least.height());
}

}  // namespace

void detail::relabel(QLabel* label, const QString& text) {
  const QString old = label->text();
  if (old == text) return;
  // A wrapped text's height depends on its width, a rich text is laid out
  // otherwise: for those the layout decides.
  if (label->wordWrap() || !plain_text(label, old) || !plain_text(label, text)) {
    label->setText(text);
    return;
  }
  const QSize before = room_of(label, old);
  if (!same_size_hint(label, before, room_of(label, text))) {
    label->setText(text);
    return;
  }
  const LayoutsUnchanged unchanged;
  label->setText(text);
}

namespace {

int set_checked_value(int panel, const Ctrl& ctrl, const QVariant& v) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return -1;
  if (set_value(w, v)) return 0;
  report(QStringLiteral("cannot set %1 to \"%2\"").arg(w->objectName(), v.toString()));
  return -1;
}

QLabel* buddy_label(QWidget* w) {
  QWidget* top = w->window();
  for (QLabel* l : top->findChildren<QLabel*>())
    if (l->buddy() == w) return l;
  return nullptr;
}

}  // namespace

int get_int(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return 0;
  const QVariant v = get_value(w);
  if (v.typeId() == QMetaType::QString) return static_cast<int>(parse_number(v.toString()));
  return qRound(v.toDouble());
}

double get_double(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return 0;
  const QVariant v = get_value(w);
  if (v.typeId() == QMetaType::QString) return parse_number(v.toString());
  return v.toDouble();
}

QString get_text(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return {};
  if (is_list(w)) {
    const int i = current_index(w);
    return i < 0 ? QString() : list_label(w, i);
  }
  if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) return d->cleanText();
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->isCheckable()) return strip_mnemonic(b->text());
  const QVariant v = get_value(w);
  return v.typeId() == QMetaType::QString ? v.toString() : number_text(v.toDouble());
}

int set_int(int panel, Ctrl ctrl, int value) { return set_checked_value(panel, ctrl, value); }
int set_double(int panel, Ctrl ctrl, double value) { return set_checked_value(panel, ctrl, value); }
int set_text(int panel, Ctrl ctrl, const QString& text) { return set_checked_value(panel, ctrl, text); }

int set_dimmed(int panel, Ctrl ctrl, bool dim) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return -1;
  if (locked(w)) {
    w->setProperty(kDimmed, dim);
    apply_enabled(w);
  } else {
    w->setEnabled(!dim);
  }
  return 0;
}

bool is_dimmed(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  return w && dimmed(w);
}

int set_visible(int panel, Ctrl ctrl, bool visible) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return -1;
  w->setVisible(visible);
  return 0;
}

bool is_visible(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  return w && !w->isHidden();
}

int set_display_only(int panel, Ctrl ctrl, bool display_only) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return -1;
  if (display_only == locked(w)) return 0;
  if (display_only) {
    w->setProperty(kDimmed, w->testAttribute(Qt::WA_ForceDisabled));
    w->setProperty(kLockedValue, get_value(w));
    // Keys would still reach a control that had the focus before; the focus
    // goes nowhere rather than on to the next control.
    if (w->hasFocus()) w->clearFocus();
  }
  w->setProperty(kDisplayOnly, display_only);
  // Text fields say read-only besides.
  if (auto* le = qobject_cast<QLineEdit*>(w)) le->setReadOnly(display_only);
  else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) sb->setReadOnly(display_only);
  else if (auto* te = qobject_cast<QTextEdit*>(w)) te->setReadOnly(display_only);
  else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) pe->setReadOnly(display_only);
  apply_enabled(w);
  return 0;
}

bool is_display_only(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  return w && w->property(kDisplayOnly).toBool();
}

int set_label(int panel, Ctrl ctrl, const QString& text) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return -1;
  QObject* caption = nullptr;
  if (is_lamp(w)) {
    QLabel* buddy = buddy_label(w);
    if (!buddy) return -1;
    buddy->setText(text);
    caption = buddy;
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
    give_mnemonic(b);
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(text);
    caption = g;
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    set_label_text(l, text);
    caption = l;
    show_value_to_assistive_tools(l);
  } else if (QLabel* buddy = buddy_label(w)) {
    buddy->setText(text);
    caption = buddy;
  } else {
    report(QStringLiteral("control %1 has no label").arg(w->objectName()));
    return -1;
  }
  if (caption) caption_changed(caption);
  return 0;
}

QString label(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return {};
  if (is_lamp(w)) {
    QLabel* buddy = buddy_label(w);
    return buddy ? buddy->text() : QString();
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return strip_mnemonic(b->text());
  if (auto* g = qobject_cast<QGroupBox*>(w)) return strip_mnemonic(g->title());
  if (auto* l = qobject_cast<QLabel*>(w)) return label_text(l);
  if (QLabel* buddy = buddy_label(w)) return strip_mnemonic(buddy->text());
  return {};
}

int set_min_max(int panel, Ctrl ctrl, double min, double max) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return -1;
  Programmatic quiet;
  if (auto* s = qobject_cast<QSpinBox*>(w)) s->setRange(qRound(min), qRound(max));
  else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) reshape(d, [&] { d->setRange(min, max); });
  else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) sl->setRange(qRound(min), qRound(max));
  else if (auto* pb = qobject_cast<QProgressBar*>(w)) pb->setRange(qRound(min), qRound(max));
  else {
    report(QStringLiteral("control %1 has no range").arg(w->objectName()));
    return -1;
  }
  return 0;
}

int set_precision(int panel, Ctrl ctrl, int digits) {
  auto* d = qobject_cast<QDoubleSpinBox*>(control_widget(panel, ctrl));
  if (!d) return -1;
  Programmatic quiet;
  reshape(d, [&] { d->setDecimals(digits); });
  return 0;
}

int set_max_length(int panel, Ctrl ctrl, int chars) {
  auto* le = qobject_cast<QLineEdit*>(control_widget(panel, ctrl));
  if (!le) return -1;
  le->setMaxLength(chars);
  return 0;
}

int set_log_max_lines(int panel, Ctrl ctrl, int max_lines) {
  auto* pe = qobject_cast<QPlainTextEdit*>(control_widget(panel, ctrl));
  if (!pe) return -1;
  pe->setMaximumBlockCount(max_lines);
  return 0;
}

int append_log_lines(int panel, Ctrl ctrl, const QString& lines) {
  auto* pe = qobject_cast<QPlainTextEdit*>(control_widget(panel, ctrl));
  if (!pe) return -1;
  // One paragraph per call: its line breaks become blocks, and the block
  // limit drops the oldest from the top, the view staying at the end when it was.
  pe->appendPlainText(lines);
  return 0;
}

bool has_focus(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return false;
  QWidget* focused = QApplication::focusWidget();
  return focused && (focused == w || w->isAncestorOf(focused));
}

int set_active_control(int panel, Ctrl ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (!w) return -1;
  w->setFocus(Qt::OtherFocusReason);
  return 0;
}

namespace detail {

// Text areas are logs the program appends to; read-only is their lock.
void keep_locked_value(QWidget* w) {
  auto guard = [w] {
    if (!locked(w) || reg().programmatic > 0) return;
    // Something got past the lock (an assistive tool, say): the value the
    // program set goes back at once, before anything reads it.
    const QVariant shown = w->property(kLockedValue);
    if (shown.isValid()) set_value(w, shown);
  };
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    QObject::connect(b, &QAbstractButton::toggled, b, guard);
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    QObject::connect(cb, &QComboBox::currentIndexChanged, cb, guard);
    new PopupCloser(cb);
  } else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
    if (auto* s = qobject_cast<QSpinBox*>(w)) QObject::connect(s, &QSpinBox::valueChanged, s, guard);
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) QObject::connect(d, &QDoubleSpinBox::valueChanged, d, guard);
    // Text put into its editor directly: the shown value is set again.
    if (auto* editor = sb->findChild<QLineEdit*>()) QObject::connect(editor, &QLineEdit::textChanged, sb, guard);
  } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
    QObject::connect(le, &QLineEdit::textChanged, le, guard);
  } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
    QObject::connect(sl, &QAbstractSlider::valueChanged, sl, guard);
  } else if (auto* lw = qobject_cast<QListWidget*>(w)) {
    QObject::connect(lw, &QListWidget::currentRowChanged, lw, guard);
  }
}

bool operable(int panel, const Ctrl& ctrl, QString* why) {
  ControlRec* c = find_control(panel, ctrl);
  if (!c) {
    *why = QStringLiteral("no such control");
    return false;
  }
  auto* w = qobject_cast<QWidget*>(c->obj.data());
  if (!w) return true;   // timers
  const QString name = QString::fromStdString(c->name);
  if (dimmed(w)) *why = QStringLiteral("control %1 is dimmed").arg(name);
  else if (!w->isVisibleTo(w->window()) && w != w->window()) *why = QStringLiteral("control %1 is hidden").arg(name);
  else if (w->property(kDisplayOnly).toBool()) *why = QStringLiteral("control %1 is display-only").arg(name);
  else return true;
  return false;
}

}  // namespace detail

}  // namespace ui
