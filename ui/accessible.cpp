// Names for assistive tools (screen readers, automation): each control is
// named by the label an operator sees for it. Qt names a field only by a
// buddy label beside it in the same parent, or else by its group's title,
// and a selector by its current entry; so the names are given here, and
// follow the captions when the program changes them.
#include "detail.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

#include <vector>

namespace ui::detail {

namespace {

constexpr const char* kCaption = "ui_caption";        // on a control: the object whose text names it
constexpr const char* kIsCaption = "ui_is_caption";   // on a caption: it names a control

// The layout that holds `w` directly or through nested layouts, and the
// item of `top` that leads to it.
QLayoutItem* item_leading_to(QLayout* top, const QWidget* w) {
  for (int i = 0; i < top->count(); ++i) {
    QLayoutItem* item = top->itemAt(i);
    if (item->widget() == w) return item;
    if (QLayout* inner = item->layout(); inner && item_leading_to(inner, w)) return item;
  }
  return nullptr;
}

// The label in the cell before `w`'s on its row: a form's label, or a
// grid's label in the column to the left (also for a field inside a
// nested layout in that row). The grid or form may be nested in the
// parent's own layout.
QLabel* label_in_row(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (!parent || !parent->layout()) return nullptr;
  std::vector<QLayout*> layouts{parent->layout()};
  for (std::size_t k = 0; k < layouts.size(); ++k)
    for (int i = 0; i < layouts[k]->count(); ++i)
      if (QLayout* inner = layouts[k]->itemAt(i)->layout()) layouts.push_back(inner);
  auto leads_to_w = [w](QLayoutItem* item) {
    return item && (item->widget() == w || (item->layout() && item_leading_to(item->layout(), w)));
  };
  for (QLayout* l : layouts) {
    if (auto* form = qobject_cast<QFormLayout*>(l)) {
      for (int row = 0; row < form->rowCount(); ++row) {
        if (!leads_to_w(form->itemAt(row, QFormLayout::FieldRole))) continue;
        QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
        return label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
      }
    } else if (auto* grid = qobject_cast<QGridLayout*>(l)) {
      for (int i = 0; i < grid->count(); ++i) {
        if (!leads_to_w(grid->itemAt(i))) continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        QLayoutItem* left = column > 0 ? grid->itemAtPosition(row, column - 1) : nullptr;
        return left ? qobject_cast<QLabel*>(left->widget()) : nullptr;
      }
    }
  }
  return nullptr;
}

// What an assistive tool offers as a control of its own.
bool is_control(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         qobject_cast<const QLabel*>(w) || qobject_cast<const QProgressBar*>(w);
}

// The label just before `w` in the box layout that holds it: above it in
// a column, left of it in a row.
QLabel* label_before(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (!parent || !parent->layout()) return nullptr;
  std::vector<QLayout*> layouts{parent->layout()};
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    QLayout* l = layouts[k];
    for (int i = 0; i < l->count(); ++i) {
      QLayoutItem* item = l->itemAt(i);
      if (item->widget() == w) {
        if (!qobject_cast<QBoxLayout*>(l) || i == 0) return nullptr;
        return qobject_cast<QLabel*>(l->itemAt(i - 1)->widget());
      }
      if (QLayout* inner = item->layout()) layouts.push_back(inner);
    }
  }
  return nullptr;
}

// The caption that names control `w`: a label whose buddy it is, the label
// named after it ("RANGE_LABEL" for "RANGE"), the label before it on its
// row of a form or grid or just before it in a box; else its group's title,
// else its window's. A label showing a value is named only by a caption of
// its own.
QObject* caption_of(QWidget* w) {
  QWidget* top = w->window();
  for (QLabel* l : top->findChildren<QLabel*>())
    if (l->buddy() == w && l != w) return l;
  QLabel* caption = nullptr;
  if (!w->objectName().isEmpty()) caption = top->findChild<QLabel*>(w->objectName() + QStringLiteral("_LABEL"));
  if (qobject_cast<QLabel*>(w)) return caption != w ? caption : nullptr;
  if (!caption) caption = label_in_row(w);
  if (!caption) caption = label_before(w);
  if (caption && caption != w) {
    // Tied as a buddy too: a selector is named by the label it is tied to.
    if (!caption->buddy()) caption->setBuddy(w);
    return caption;
  }
  for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
    if (auto* group = qobject_cast<QGroupBox*>(p); group && !group->title().isEmpty()) return group;
  return top->windowTitle().isEmpty() ? nullptr : top;
}

QString caption_text(const QObject* caption) {
  if (const auto* l = qobject_cast<const QLabel*>(caption)) return strip_mnemonic(l->text()).simplified();
  if (const auto* g = qobject_cast<const QGroupBox*>(caption)) return strip_mnemonic(g->title()).simplified();
  if (const auto* window = qobject_cast<const QWidget*>(caption)) return window->windowTitle().simplified();
  return {};
}

void give_name(QWidget* w) {
  auto* caption = w->property(kCaption).value<QObject*>();
  if (!caption) return;
  w->setAccessibleName(caption_text(caption));
}

}  // namespace

void name_controls(QWidget* panel) {
  const QList<QWidget*> all = panel->findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
    // Named in the panel file, or by a caption of its own.
    if (!w->accessibleName().isEmpty() || w->property(kCaption).isValid()) continue;
    if (!is_control(w)) continue;
    if (const auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) continue;
    QObject* caption = caption_of(w);
    if (!caption || caption == w) continue;
    w->setProperty(kCaption, QVariant::fromValue<QObject*>(caption));
    caption->setProperty(kIsCaption, true);
    give_name(w);
    show_value_to_assistive_tools(w);
  }
}

void caption_changed(QObject* caption) {
  if (!caption->property(kIsCaption).toBool()) return;
  auto* widget = qobject_cast<QWidget*>(caption);
  if (!widget) return;
  for (QWidget* w : widget->window()->findChildren<QWidget*>())
    if (w->property(kCaption).value<QObject*>() == caption) give_name(w);
}

void show_value_to_assistive_tools(QWidget* w) {
  // A label named by its caption would hide the value it shows: the value
  // becomes its description.
  auto* l = qobject_cast<QLabel*>(w);
  if (l && w->property(kCaption).isValid()) w->setAccessibleDescription(l->text());
}

}  // namespace ui::detail
