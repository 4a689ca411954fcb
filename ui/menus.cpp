// The menu bar of a panel: items by object name, one callback per item,
// dimming, check marks and tool tips.
#include "detail.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace ui {

using namespace detail;

namespace {

// A bar whose record is missing, or whose bar pointer is null, is reported once here and gives
// null, so every public call on it returns its failure value.
MenuBarRec* find_bar(int menubar) {
  auto it = reg().menubars.find(menubar);
  if (it == reg().menubars.end() || !it->second.bar) {
    report(QStringLiteral("no menu bar with handle %1").arg(menubar));
    return nullptr;
  }
  return &it->second;
}

// A Ctrl with a name is looked up by that name and its id is ignored; otherwise the id is used.
// For example, Ctrl("SAVE") maps through by_name to an id, and that id must still have a record
// with a live action.
MenuItemRec* find_item(int menubar, const Ctrl& item) {
  MenuBarRec* b = find_bar(menubar);
  if (!b) return nullptr;
  int id = item.id;
  if (!item.name.empty()) {
    auto n = b->by_name.find(item.name);
    if (n == b->by_name.end()) {
      report(QStringLiteral("menu bar has no item \"%1\"").arg(QString::fromStdString(item.name)));
      return nullptr;
    }
    id = n->second;
  }
  auto it = b->items.find(id);
  if (it == b->items.end() || !it->second.action) {
    report(QStringLiteral("menu bar has no item with id %1").arg(id));
    return nullptr;
  }
  return &it->second;
}

// Qt toggles a checkable action before it reports the trigger; the check
// mark belongs to the program, so it is put back first.
void triggered(int menubar, int item) {
  // While a meter wait serves the window, the trigger is queued with the same arguments and
  // replayed when the wait ends; EVENT_NONE keeps it from counting as a wait stop.
  if (defer_during_wait([=] { triggered(menubar, item); }, 0, 0, EVENT_NONE)) return;
  // The bar and item are looked up afresh, since the bar may have been forgotten between a queued
  // trigger and its replay; a missing one is ignored silently.
  auto b = reg().menubars.find(menubar);
  if (b == reg().menubars.end()) return;
  auto it = b->second.items.find(item);
  if (it == b->second.items.end() || it->second.is_submenu) return;
  MenuItemRec& rec = it->second;
  if (rec.action && rec.action->isCheckable()) rec.action->setChecked(rec.checked);
  // Callback, data and panel are copied out before the call, because the callback may rebind or
  // forget this bar and leave rec and b dangling.
  MenuCallback cb = rec.cb;
  void* data = rec.data;
  const int panel = b->second.panel;
  if (cb) cb(menubar, item, data, panel);
}

// Submenus take their QMenu's object name and plain items the action's. Unnamed actions, Qt's own
// "qt_" ones and separators get no record, so they can be neither looked up nor bound.
void add_item(MenuBarRec& b, QAction* action, bool submenu) {
  const QString name = submenu && action->menu() ? action->menu()->objectName() : action->objectName();
  if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || action->isSeparator()) return;
  MenuItemRec rec;
  rec.id = reg().next_control++;
  rec.name = name.toStdString();
  rec.action = action;
  rec.is_submenu = submenu;
  // The starting check mark is the action's current state; triggered() puts this value back on
  // every trigger.
  rec.checked = action->isChecked();
  // A "callback" property names an entry of named_menu_callbacks. Submenus never take one, and an
  // unregistered name is reported and leaves the item unbound.
  if (const QVariant cb = action->property("callback"); cb.isValid() && !submenu) {
    auto named = reg().named_menu_callbacks.find(cb.toString().toStdString());
    if (named == reg().named_menu_callbacks.end())
      report(QStringLiteral("menu callback %1 of %2 is not registered").arg(cb.toString(), name));
    else rec.cb = named->second;
  }
  const int handle = b.handle, id = rec.id;
  // The lambda keeps only handle and id, which triggered() looks up again. Submenu actions get no
  // connection, so opening one calls nothing.
  if (!submenu) QObject::connect(action, &QAction::triggered, action, [handle, id] { triggered(handle, id); });
  // A duplicate name points by_name at the later item; the earlier one stays reachable only by its
  // id.
  b.by_name[rec.name] = rec.id;
  b.items[rec.id] = rec;
}

// Depth first: each submenu is recorded before its own items, and tool tips are turned on in every
// menu so set_menu_tooltip shows on hover.
void collect(MenuBarRec& b, const QList<QAction*>& actions) {
  for (QAction* a : actions) {
    if (QMenu* m = a->menu()) {
      m->setToolTipsVisible(true);
      add_item(b, a, true);
      collect(b, m->actions());
    } else {
      add_item(b, a, false);
    }
  }
}

// The operator reaches an item only when it and every menu above it are
// enabled and shown.
bool reachable(QAction* a) {
  if (!a->isEnabled() || !a->isVisible()) return false;
  // An action may sit in several menus, and one reachable path is enough. The climb ends at the
  // QMenuBar, which only has to be enabled.
  for (QObject* o : a->associatedObjects()) {
    if (auto* m = qobject_cast<QMenu*>(o); m && reachable(m->menuAction())) return true;
    if (auto* bar = qobject_cast<QMenuBar*>(o); bar && bar->isEnabled()) return true;
  }
  return false;
}

}  // namespace

namespace detail {

void hook_menubar(PanelRec& p) {
  QMenuBar* bar = nullptr;
  // The main window's own menu widget comes first; otherwise the first QMenuBar among the panel's
  // children is used.
  if (auto* mw = qobject_cast<QMainWindow*>(p.widget.data())) bar = mw->menuWidget() ? qobject_cast<QMenuBar*>(mw->menuWidget()) : nullptr;
  if (!bar) bar = p.widget->findChild<QMenuBar*>();
  if (!bar) return;
  MenuBarRec b;
  b.handle = reg().next_menubar++;
  b.panel = p.handle;
  b.bar = bar;
  // collect fills the record stored in the registry, not the local b.
  MenuBarRec& rec = reg().menubars[b.handle] = b;
  collect(rec, bar->actions());
  p.menubar = rec.handle;
}

void forget_menubars_of(int panel) {
  std::erase_if(reg().menubars, [panel](const auto& kv) { return kv.second.panel == panel; });
}

}  // namespace detail

int get_menubar(int panel) {
  PanelRec* p = find_panel(panel);
  if (!p) return -1;
  // A value of 0 or less means no bar was hooked for this panel.
  if (p->menubar <= 0) {
    report(QStringLiteral("panel %1 has no menu bar").arg(p->ident));
    return -1;
  }
  return p->menubar;
}

int menu_item(int menubar, const char* name) {
  MenuItemRec* i = find_item(menubar, Ctrl(name));
  return i ? i->id : -1;
}

std::string menu_item_name(int menubar, int item) {
  MenuItemRec* i = find_item(menubar, Ctrl(item));
  return i ? i->name : std::string();
}

int bind_menu(int menubar, Ctrl item, MenuCallback cb, void* callbackData) {
  MenuItemRec* i = find_item(menubar, item);
  if (!i) return -1;
  // A submenu accepts a binding, but triggered() never calls it.
  i->cb = std::move(cb);
  i->data = callbackData;
  return 0;
}

// Overwrites the callback of every plain item; a later bind_menu can still override a single item.
int bind_menubar(int menubar, MenuCallback cb, void* callbackData) {
  MenuBarRec* b = find_bar(menubar);
  if (!b) return -1;
  for (auto& [id, item] : b->items) {
    if (item.is_submenu) continue;
    item.cb = cb;
    item.data = callbackData;
  }
  return 0;
}

int set_menu_dimmed(int menubar, Ctrl item, bool dimmed) {
  MenuItemRec* i = find_item(menubar, item);
  if (!i) return -1;
  // A dimmed item, or one under a dimmed menu, is also refused by test::choose_menu through
  // reachable().
  i->action->setEnabled(!dimmed);
  return 0;
}

bool is_menu_dimmed(int menubar, Ctrl item) {
  MenuItemRec* i = find_item(menubar, item);
  return i && !i->action->isEnabled();
}

int set_menu_checked(int menubar, Ctrl item, bool checked) {
  MenuItemRec* i = find_item(menubar, item);
  if (!i) return -1;
  // The stored state is what triggered() restores after Qt's own toggle, so a click alone never
  // changes it.
  i->checked = checked;
  i->action->setCheckable(true);
  i->action->setChecked(checked);
  return 0;
}

bool is_menu_checked(int menubar, Ctrl item) {
  MenuItemRec* i = find_item(menubar, item);
  return i && i->checked;
}

int set_menu_tooltip(int menubar, Ctrl item, const QString& tip) {
  MenuItemRec* i = find_item(menubar, item);
  if (!i) return -1;
  i->action->setToolTip(tip);
  // The status tip carries the same text, for the main window's status bar while hovering.
  i->action->setStatusTip(tip);
  return 0;
}

QString menu_tooltip(int menubar, Ctrl item) {
  MenuItemRec* i = find_item(menubar, item);
  return i ? i->action->toolTip() : QString();
}

namespace test {

// Runs the same triggered() path a click does, deferral and check-mark restore included. Submenus
// and unreachable items give -1.
int choose_menu(int menubar, Ctrl item) {
  MenuItemRec* i = find_item(menubar, item);
  if (!i || i->is_submenu) return -1;
  if (!reachable(i->action)) return -1;
  triggered(menubar, i->id);
  return 0;
}

}  // namespace test

}  // namespace ui
