// Ring (combo box) and list controls: items with a label and a value, and
// list labels laid out in columns by ESC 'p' <pixels> <l|c|r> stops.
#include "detail.h"
#include "list_header.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QRegularExpression>
#include <QStyledItemDelegate>

namespace ui {

using namespace detail;

namespace {

// One column of a label: the text after a stop, that stop's pixel offset from the label's left
// edge, and its alignment letter ('l', 'c' or 'r').
struct Segment {
  int pos = -1;          // pixel position of the column; -1: where the text starts
  QChar align = u'l';
  QString text;
};

// Splits a label at its column stops. Text before the first stop starts at 0.
std::vector<Segment> split_stops(const QString& label) {
  // ESC, 'p', decimal pixels, then an optional l, c or r; with no letter the column is
  // left-aligned. For example, "A\x1bp120rB" gives {0, 'l', "A"} and {120, 'r', "B"}.
  static const QRegularExpression stop(QStringLiteral("\\x1bp(\\d+)([lcr]?)"));
  std::vector<Segment> out;
  Segment cur;
  cur.pos = 0;
  qsizetype from = 0;
  auto it = stop.globalMatch(label);
  while (it.hasNext()) {
    const auto m = it.next();
    // The text up to this stop closes the current segment even when it is empty, so a label that
    // begins with a stop yields an empty first segment at 0. strip_column_stops drops that
    // segment.
    cur.text = label.mid(from, m.capturedStart() - from);
    out.push_back(cur);
    cur = Segment{};
    // The digits go through QString::toInt, which yields 0 when the number does not fit an int, so
    // such a column lands at the left edge.
    cur.pos = m.captured(1).toInt();
    cur.align = m.captured(2).isEmpty() ? u'l' : m.captured(2).at(0);
    from = m.capturedEnd();
  }
  // The tail after the last stop is always added, so a label with no stops comes back as one
  // segment at 0 holding the whole text.
  cur.text = label.mid(from);
  out.push_back(cur);
  return out;
}

// A label as the eye reads it, for assistive tools: its columns in order,
// one blank between; invalid when it has no column stops.
QVariant entry_as_read(const QString& label) {
  // simplified() collapses the blanks that pad a column, and columns left empty are skipped. For
  // example, "Name\x1bp80  12 " reads as "Name 12".
  if (!label.contains(QChar(27))) return {};
  QStringList columns;
  for (const Segment& s : split_stops(label)) {
    const QString column = s.text.simplified();
    if (!column.isEmpty()) columns << column;
  }
  return columns.join(QLatin1Char(' '));
}

// Draws `segments` into `r` as the list draws its labels.
void draw_segments(QPainter* painter, const QRect& r, const std::vector<Segment>& segments) {
  // Each column spans from its own stop to the next stop, and the last one spans to the
  // rectangle's right edge. A next stop left of this one gives a width of 0 through the max.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    const int left = r.left() + s.pos;
    const int right = i + 1 < segments.size() ? r.left() + segments[i + 1].pos : r.right();
    const QRect column(left, r.top(), std::max(0, right - left), r.height());
    const Qt::Alignment h = s.align == u'c' ? Qt::AlignHCenter : s.align == u'r' ? Qt::AlignRight : Qt::AlignLeft;
    painter->drawText(column, h | Qt::AlignVCenter, s.text);
  }
}

class ColumnStopDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Labels without ESC are painted by the base delegate unchanged. Otherwise the item's
  // background, selection and focus are drawn by the style with the text cleared, and the columns
  // are then drawn over it.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString label = index.data(Qt::DisplayRole).toString();
    if (!label.contains(QChar(27))) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    // The pen is changed on the view's painter, so it is saved and restored around the columns.
    // The 2-pixel inset on each side matches the one ColumnHeader uses.
    painter->save();
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    draw_segments(painter, opt.rect.adjusted(2, 0, -2, 0), split_stops(label));
    painter->restore();
  }
};

// The header line of a list: in bold, its columns over the list's columns
// (the list's frame and, when shown, its scroll bar taken into account).
class ColumnHeader : public QWidget {
 public:
  // Its parent is the list's parent, so the header is a sibling of the list that set_list_header
  // can place in the same layout. Its height is the bold font's line height plus 4 pixels.
  explicit ColumnHeader(QListWidget* list) : QWidget(list->parentWidget()), list_(list) {
    QFont bold = list->font();
    bold.setBold(true);
    setFont(bold);
    setFixedHeight(QFontMetrics(bold).height() + 4);
  }
  void set_label(const QString& label) {
    label_ = label;
    // An empty label hides the header, and any other label shows it.
    setVisible(!label.isEmpty());
    update();
  }
  QString label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The left inset is the list's frame plus the delegate's 2 pixels, and the right inset also
    // takes off a visible vertical scroll bar. This keeps the header's columns over the columns
    // drawn in the viewport below.
    const int frame = list_->frameWidth();
    const QScrollBar* bar = list_->verticalScrollBar();
    const int bar_width = bar && bar->isVisible() ? bar->width() : 0;
    const QRect r = rect().adjusted(frame + 2, 0, -(frame + bar_width + 2), 0);
    draw_segments(&painter, r, split_stops(label_));
  }

 private:
  QListWidget* list_;
  QString label_;
};

// The header is a direct child of the list's parent named "<list name>_header", the name
// set_list_header gives each header it creates. A list with no parent has no header.
ColumnHeader* header_of(QListWidget* list) {
  return list->parentWidget() ? list->parentWidget()->findChild<ColumnHeader*>(list->objectName() + QStringLiteral("_header"),
                                                                               Qt::FindDirectChildrenOnly)
                              : nullptr;
}

// The box layout that holds `w`, searched from `layout` down.
QBoxLayout* box_holding(QLayout* layout, QWidget* w) {
  // The search is depth first: this layout when it is a box holding w directly, else each item's
  // nested layout in turn. Items that are not layouts give null and end that branch.
  if (!layout) return nullptr;
  if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(w) >= 0) return box;
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = box_holding(layout->itemAt(i)->layout(), w)) return found;
  return nullptr;
}

// This gives null for a missing control, or for one that is neither a combo box nor a list widget;
// only the second case is reported here.
QWidget* list_widget(int panel, const Ctrl& ctrl) {
  QWidget* w = control_widget(panel, ctrl);
  if (w && !is_list(w)) {
    report(QStringLiteral("control %1 is not a ring or list").arg(w->objectName()));
    return nullptr;
  }
  return w;
}

// An index below 0 or past the end appends the item. Both control kinds store the value under
// Qt::UserRole, which is QComboBox's default data role, so item_value reads both the same way.
int insert(int panel, const Ctrl& ctrl, int index, const QString& label, const QVariant& value) {
  QWidget* w = list_widget(panel, ctrl);
  if (!w) return -1;
  const int n = item_count_of(w);
  if (index < 0 || index > n) index = n;
  Programmatic quiet;
  if (auto* cb = qobject_cast<QComboBox*>(w)) {
    cb->insertItem(index, label, value);
    cb->setItemData(index, entry_as_read(label), Qt::AccessibleTextRole);
  } else {
    auto* item = new QListWidgetItem(label);
    item->setData(Qt::UserRole, value);
    item->setData(Qt::AccessibleTextRole, entry_as_read(label));
    qobject_cast<QListWidget*>(w)->insertItem(index, item);
  }
  return 0;
}

// Unlike insert, an index outside the items is reported and refused rather than clamped.
int replace(int panel, const Ctrl& ctrl, int index, const QString& label, const QVariant& value) {
  QWidget* w = list_widget(panel, ctrl);
  if (!w) return -1;
  if (index < 0 || index >= item_count_of(w)) {
    report(QStringLiteral("%1 has no item %2").arg(w->objectName()).arg(index));
    return -1;
  }
  Programmatic quiet;
  if (auto* cb = qobject_cast<QComboBox*>(w)) {
    cb->setItemText(index, label);
    cb->setItemData(index, value);
    cb->setItemData(index, entry_as_read(label), Qt::AccessibleTextRole);
  } else {
    QListWidgetItem* item = qobject_cast<QListWidget*>(w)->item(index);
    item->setText(label);
    item->setData(Qt::UserRole, value);
    item->setData(Qt::AccessibleTextRole, entry_as_read(label));
  }
  return 0;
}

}  // namespace

namespace detail {

// Only list widgets get the column-stop delegate, parented to the list; rings keep the style's
// usual painting.
void install_column_stop_delegate(QWidget* list) {
  if (auto* lw = qobject_cast<QListWidget*>(list)) lw->setItemDelegate(new ColumnStopDelegate(lw));
}

bool is_list(QWidget* w) { return qobject_cast<QComboBox*>(w) || qobject_cast<QListWidget*>(w); }

int item_count_of(QWidget* w) {
  if (auto* cb = qobject_cast<QComboBox*>(w)) return cb->count();
  if (auto* lw = qobject_cast<QListWidget*>(w)) return lw->count();
  return 0;
}

QString list_label(QWidget* w, int index) {
  if (auto* cb = qobject_cast<QComboBox*>(w)) return cb->itemText(index);
  if (auto* lw = qobject_cast<QListWidget*>(w); lw && lw->item(index)) return lw->item(index)->text();
  return {};
}

// An item with no stored value reports its own index, so item 3 without data has the value 3.
QVariant item_value(QWidget* w, int index) {
  QVariant v;
  if (auto* cb = qobject_cast<QComboBox*>(w)) v = cb->itemData(index);
  else if (auto* lw = qobject_cast<QListWidget*>(w); lw && lw->item(index)) v = lw->item(index)->data(Qt::UserRole);
  return v.isValid() ? v : QVariant(index);
}

int current_index(QWidget* w) {
  if (auto* cb = qobject_cast<QComboBox*>(w)) return cb->currentIndex();
  if (auto* lw = qobject_cast<QListWidget*>(w)) return lw->currentRow();
  return -1;
}

// `pos` is in the list's coordinates and is mapped into the viewport before the lookup. Only a
// list position with no item under it returns false.
bool choose_entry_at(QWidget* w, const QPoint& pos) {
  auto* lw = qobject_cast<QListWidget*>(w);
  if (!lw) return true;   // a ring shows its chosen entry only
  QListWidgetItem* item = lw->itemAt(lw->viewport()->mapFrom(lw, pos));
  if (!item) return false;
  if (lw->currentItem() != item) lw->setCurrentItem(item);
  return true;
}

// A string value is compared as text and any other value as a double. So an int 3 matches a stored
// 3.0 or "3", and the first match wins.
int find_item(QWidget* w, const QVariant& value) {
  const bool text = value.typeId() == QMetaType::QString;
  const int n = item_count_of(w);
  for (int i = 0; i < n; ++i) {
    const QVariant v = item_value(w, i);
    if (text ? v.toString() == value.toString() : v.toDouble() == value.toDouble()) return i;
  }
  return -1;
}

}  // namespace detail

int insert_item(int panel, Ctrl ctrl, int index, const QString& label, int value) {
  return insert(panel, ctrl, index, label, value);
}
int insert_item(int panel, Ctrl ctrl, int index, const QString& label, double value) {
  return insert(panel, ctrl, index, label, value);
}
int insert_item(int panel, Ctrl ctrl, int index, const QString& label, const QString& value) {
  return insert(panel, ctrl, index, label, value);
}
int replace_item(int panel, Ctrl ctrl, int index, const QString& label, int value) {
  return replace(panel, ctrl, index, label, value);
}
int replace_item(int panel, Ctrl ctrl, int index, const QString& label, double value) {
  return replace(panel, ctrl, index, label, value);
}
int replace_item(int panel, Ctrl ctrl, int index, const QString& label, const QString& value) {
  return replace(panel, ctrl, index, label, value);
}

// An index out of range returns -1 without a report. takeItem hands the item back to the caller,
// so it is deleted here.
int delete_item(int panel, Ctrl ctrl, int index) {
  QWidget* w = list_widget(panel, ctrl);
  if (!w) return -1;
  if (index < 0 || index >= item_count_of(w)) return -1;
  Programmatic quiet;
  if (auto* cb = qobject_cast<QComboBox*>(w)) cb->removeItem(index);
  else delete qobject_cast<QListWidget*>(w)->takeItem(index);
  return 0;
}

int clear_items(int panel, Ctrl ctrl) {
  QWidget* w = list_widget(panel, ctrl);
  if (!w) return -1;
  Programmatic quiet;
  if (auto* cb = qobject_cast<QComboBox*>(w)) cb->clear();
  else qobject_cast<QListWidget*>(w)->clear();
  return 0;
}

int item_count(int panel, Ctrl ctrl) {
  QWidget* w = list_widget(panel, ctrl);
  return w ? item_count_of(w) : 0;
}

QString item_label(int panel, Ctrl ctrl, int index) {
  QWidget* w = list_widget(panel, ctrl);
  if (!w) return {};
  if (index < 0 || index >= item_count_of(w)) {
    report(QStringLiteral("%1 has no item %2").arg(w->objectName()).arg(index));
    return {};
  }
  return list_label(w, index);
}

// A bad control or index returns 0, the same as an item whose value is 0.
int item_value_int(int panel, Ctrl ctrl, int index) {
  QWidget* w = list_widget(panel, ctrl);
  if (!w || index < 0 || index >= item_count_of(w)) return 0;
  return item_value(w, index).toInt();
}

int get_index(int panel, Ctrl ctrl) {
  QWidget* w = list_widget(panel, ctrl);
  return w ? current_index(w) : -1;
}

int set_index(int panel, Ctrl ctrl, int index) {
  QWidget* w = list_widget(panel, ctrl);
  if (!w) return -1;
  // An index of -1 is accepted and leaves no entry chosen.
  if (index < -1 || index >= item_count_of(w)) {
    report(QStringLiteral("%1 has no item %2").arg(w->objectName()).arg(index));
    return -1;
  }
  Programmatic quiet;
  if (auto* cb = qobject_cast<QComboBox*>(w)) cb->setCurrentIndex(index);
  else qobject_cast<QListWidget*>(w)->setCurrentRow(index);
  return 0;
}

int index_of_value(int panel, Ctrl ctrl, int value) {
  QWidget* w = list_widget(panel, ctrl);
  return w ? find_item(w, value) : -1;
}

// The first call creates the header and inserts it into the box layout just before the list, which
// puts it above the list in a vertical box. Later calls only change its label.
int set_list_header(int panel, Ctrl ctrl, const QString& label) {
  auto* list = qobject_cast<QListWidget*>(list_widget(panel, ctrl));
  if (!list) {
    report(QStringLiteral("a header needs a list control"));
    return -1;
  }
  ColumnHeader* header = header_of(list);
  if (!header) {
    QBoxLayout* box = list->parentWidget() ? box_holding(list->parentWidget()->layout(), list) : nullptr;
    if (!box) {
      report(QStringLiteral("list %1 is not in a box layout").arg(list->objectName()));
      return -1;
    }
    header = new ColumnHeader(list);
    header->setObjectName(list->objectName() + QStringLiteral("_header"));
    box->insertWidget(box->indexOf(list), header);
  }
  header->set_label(label);
  return 0;
}

// An empty string means either no list control or no header was ever set.
QString list_header(int panel, Ctrl ctrl) {
  auto* list = qobject_cast<QListWidget*>(list_widget(panel, ctrl));
  ColumnHeader* header = list ? header_of(list) : nullptr;
  return header ? strip_column_stops(header->label()) : QString();
}

// The columns' raw text is joined with tabs, keeping blanks and empty inner columns. A label that
// begins with a stop loses only its empty leading part, so "\x1bp0Name\x1bp80rSize" gives
// "Name\tSize".
QString strip_column_stops(const QString& label) {
  QStringList columns;
  for (const Segment& s : split_stops(label)) columns << s.text;
  if (columns.size() > 1 && columns.front().isEmpty()) columns.removeFirst();
  return columns.join(QLatin1Char('\t'));
}

}  // namespace ui
