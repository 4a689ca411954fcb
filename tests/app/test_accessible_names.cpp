// What an assistive tool reads out: every control of every window is named
// by the label an operator sees for it (its own caption, the caption beside
// or above it, its group's title), a list entry by its text as shown, and
// no name carries a control character such as a column stop's escape code.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LoggerData.h"
#include "PanelLink.h"
#include "SimFixture.h"
#include "Tes-4817.h"
#include "app_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

constexpr int kBlock = 3;

// A caption as read: without its Alt+letter mark, rich-text markup, the
// colon after it and surrounding blanks.
QString as_read(QString text) {
  if (Qt::mightBeRichText(text)) {
    QTextDocument doc;
    doc.setHtml(text);
    text = doc.toPlainText();
  }
  text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
  text = text.simplified();
  while (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

// A list entry as the eye reads it: its columns in order, one blank between.
QString entry_as_read(const QString& label) {
  static const QRegularExpression stop(QStringLiteral("\\x1bp\\d+[lcr]?"));
  QStringList columns;
  for (const QString& column : label.split(stop)) {
    const QString c = column.simplified();
    if (!c.isEmpty()) columns << c;
  }
  return columns.join(QLatin1Char(' '));
}

bool has_control_characters(const QString& s) {
  for (const QChar c : s)
    if (c.category() == QChar::Other_Control) return true;
  return false;
}

bool operable(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
      return true;
    default:
      return false;
  }
}

// A label that shows a value: named after the caption beside it ("STAT_MIN"
// beside "STAT_MIN_LABEL").
QLabel* caption_by_name(const QWidget* w) {
  if (w->objectName().isEmpty()) return nullptr;
  auto* caption = w->window()->findChild<QLabel*>(w->objectName() + QStringLiteral("_LABEL"));
  return caption && caption->isVisible() && caption != w ? caption : nullptr;
}

bool shows_a_value(const QWidget* w) { return qobject_cast<const QLabel*>(w) && caption_by_name(w); }

// The label an operator sees for `w`: its own caption; the label tied to
// it as its buddy or named after it; else the caption on its line just
// before it, or just above it; else its group's title, else its window's.
QString visible_label(const QWidget* w) {
  if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !as_read(b->text()).isEmpty())
    return as_read(b->text());
  QWidget* top = w->window();
  for (const QLabel* l : top->findChildren<QLabel*>())
    if (l->buddy() == w && l->isVisible()) return as_read(l->text());
  if (const QLabel* caption = caption_by_name(w)) return as_read(caption->text());
  if (qobject_cast<const QLabel*>(w)) return {};
  const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
  const int first_line = r.top() + std::min(r.height(), 40);
  const QLabel* best = nullptr;
  int best_distance = 0;
  for (const QLabel* l : top->findChildren<QLabel*>()) {
    if (l == w || !l->isVisible() || as_read(l->text()).isEmpty() || shows_a_value(l)) continue;
    if (l->isAncestorOf(w) || w->isAncestorOf(l)) continue;
    const QRect lr(l->mapTo(top, QPoint(0, 0)), l->size());
    int distance = -1;
    if (lr.center().y() >= r.top() && lr.center().y() <= first_line && lr.right() <= r.left() + 4)
      distance = r.left() - lr.right();
    else if (lr.bottom() <= r.top() + 4 && r.top() - lr.bottom() <= 30 && lr.left() < r.right() && lr.right() > r.left())
      distance = 100000 + r.top() - lr.bottom();   // a caption on the line before comes second
    if (distance < 0) continue;
    if (!best || distance < best_distance) {
      best = l;
      best_distance = distance;
    }
  }
  if (best) return as_read(best->text());
  for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
    if (const auto* g = qobject_cast<const QGroupBox*>(p); g && !g->title().isEmpty()) return as_read(g->title());
  return as_read(top->windowTitle());
}

// Collects what is wrong with the names in one window's accessible tree.
class NameCheck {
 public:
  explicit NameCheck(std::string window) : window_(std::move(window)) {}

  void walk(QAccessibleInterface* iface, int depth = 0) {
    if (!iface || depth > 30 || iface->state().invisible) return;
    check(iface);
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), depth + 1);
  }

  int checked = 0;

 private:
  void check(QAccessibleInterface* iface) {
    QObject* object = iface->object();
    auto* w = qobject_cast<QWidget*>(object);
    const QAccessible::Role role = iface->role();
    const bool entry = role == QAccessible::ListItem && !object;
    if (!operable(role) && !(w && shows_a_value(w))) return;
    if (role == QAccessible::List && !w) return;   // a selector's own list: its entries are checked
    const QString name = iface->text(QAccessible::Name);
    const std::string what = window_ + ": " + describe(iface, w);
    ++checked;
    EXPECT_FALSE(has_control_characters(name)) << what << " is named \"" << name.toStdString() << "\"";
    QString label;
    if (entry) {
      const QAccessibleInterface* list = iface->parent();
      auto* lw = list ? qobject_cast<QListWidget*>(list->object()) : nullptr;
      if (lw) {
        const int row = list->indexOfChild(iface);
        if (row >= 0 && row < lw->count()) label = entry_as_read(lw->item(row)->text());
      }
      if (!label.isEmpty()) {
        EXPECT_EQ(name.simplified().toStdString(), label.toStdString()) << what;
      }
      return;
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
      label = as_read(action->text().section(QLatin1Char('\t'), 0, 0));
    } else if (w) {
      label = visible_label(w);
    }
    if (label.isEmpty() && !operable(role)) return;   // a value shown without a caption
    EXPECT_FALSE(name.trimmed().isEmpty()) << what << " has no name";
    if (label.isEmpty()) return;
    // A selector is named by its entry here, and heard with the label it
    // is tied to (the platform's way); anything else by its name.
    QStringList heard{as_read(name)};
    if (role == QAccessible::ComboBox)
      for (const auto& [other, relation] : iface->relations(QAccessible::Label)) heard << as_read(other->text(QAccessible::Name));
    const bool named = std::any_of(heard.begin(), heard.end(), [&](const QString& h) { return h.startsWith(label); });
    EXPECT_TRUE(named) << what << " is heard as \"" << heard.join(QStringLiteral("\", \"")).toStdString()
                       << "\", its label reads \"" << label.toStdString() << "\"";
  }

  static std::string describe(QAccessibleInterface* iface, QWidget* w) {
    QString s = QStringLiteral("role %1").arg(int(iface->role()));
    if (w) s += QStringLiteral(" %1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    if (auto* a = qobject_cast<QAction*>(iface->object())) s += QStringLiteral(" action \"%1\"").arg(a->text());
    return s.toStdString();
  }

  std::string window_;
};

class AccessibleNames : public apptest::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    QAccessible::setActive(true);
    write_com(com_for_serial(2, 38400));
    route_serial(2, sim.pty_link);
    // The export formats beside the program, for the export dialog.
    const QDir formats(QStringLiteral(TESSARO_FORMAT_DIR));
    const QString beside = QString::fromStdString(program_dir()) + QStringLiteral("/format.for");
    ASSERT_TRUE(QDir().mkpath(beside));
    for (const QString& f : formats.entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(formats.filePath(f), beside + QLatin1Char('/') + f));
    ASSERT_EQ(start_program(options()), 1);
    ASSERT_GT(tessaro, 0);
    ui::test::clear_shown();
  }
  void TearDown() override {
    free_logger_buffers();
    ui::test::script().set_responder({});
    ProgramRun::TearDown();
  }


 public:
  // The names in the window of `panel` as shown now.
  int check(int panel, const std::string& what) {
    auto* w = qobject_cast<QWidget*>(ui::test::object_of(panel, 0));
    EXPECT_NE(w, nullptr) << what;
    if (!w) return 0;
    NameCheck names(what);
    names.walk(QAccessible::queryAccessibleInterface(w->window()));
    return names.checked;
  }

  // Opens a window by its menu command and checks it where the program
  // waits on it, or once the command returned; then closes it as its close
  // button would.
  int check_by_menu(const char* command, const char* ident) {
    int checked = -1;
    ui::test::script().set_responder([&](const ui::test::Shown& s) -> std::optional<Answer> {
      if (s.kind != ui::test::Kind::Panel || checked >= 0) return std::nullopt;
      return Answer::input([&](int panel) {
        checked = check(panel, ident);
        ui::test::close_request(panel);
      });
    });
    EXPECT_EQ(ui::test::choose_menu(main_menubar, command), 0) << command;
    ui::test::script().set_responder({});
    if (checked < 0) {
      const int panel = ui::test::panel_named(ident);
      EXPECT_GT(panel, 0) << ident;
      if (panel <= 0) return 0;
      checked = check(panel, ident);
      ui::test::close_request(panel);
    }
    return checked;
  }

  SimFixture sim;
};

TEST_F(AccessibleNames, EveryControlOfEveryWindowIsNamedByItsVisibleLabel) {
  // Values in the logger, to be read out and listed in columns.
  sim.sim->meter().with_state([](tsim::MeterState& s) {
    auto& b = s.system_rt.blocks[kBlock];
    b.size = std::max(b.size, 12);
    b.values.clear();
    const auto first = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (int i = 1; i <= 12; ++i) b.values.push_back({100.0 + i, false, first + std::chrono::seconds(i)});
  });
  state::datalog.active_block = kBlock;
  state::device.new_version = 1;

  const struct {
    const char* what;
    std::function<int(AccessibleNames&)> check;
  } windows[] = {
      {"main window with the measurement panel",
       [](AccessibleNames& t) {
         EXPECT_EQ(ui::test::choose_menu(main_menubar, "MEASURE"), 0);
         return t.check(meas_panel, "main window");
       }},
      {"logger readout",
       [](AccessibleNames& t) {
         int checked = 0;
         ui::test::script().answer_next(Answer::commit("READ", [](int p) { ui::set_int(p, "STATISTICS", 1); }));
         ui::test::script().answer_next(Answer::commit("CLOSE", [&](int p) {
           EXPECT_GT(ui::item_count(p, "VALUES"), 12);
           checked = t.check(p, "logger readout");
         }));
         EXPECT_EQ(ui::test::choose_menu(main_menubar, "DATALOGGER"), 0);
         return checked;
       }},
      {"printer", [](AccessibleNames& t) { return t.check_by_menu("PC_PRINTER", "PRINTER"); }},
      {"export format", [](AccessibleNames& t) { return t.check_by_menu("EXPORT_FORMAT", "ASCIIEXPORT"); }},
      {"storage paths", [](AccessibleNames& t) { return t.check_by_menu("FILE_PATHS", "DIRS"); }},
      {"serial line", [](AccessibleNames& t) { return t.check_by_menu("RS232", "SERIAL"); }},
      {"GPIB", [](AccessibleNames& t) { return t.check_by_menu("GPIB", "GPIB"); }},
      {"remote control", [](AccessibleNames& t) { return t.check_by_menu("REMOTE", "REMOTE"); }},
      {"memory recall", [](AccessibleNames& t) { return t.check_by_menu("MEMORY_RECALL", "MEMRECALL"); }},
      {"memory save", [](AccessibleNames& t) { return t.check_by_menu("MEMORY_SAVE", "MEMSAVE"); }},
      {"measurement configuration", [](AccessibleNames& t) { return t.check_by_menu("MEAS_CONFIG", "CONFIGMEAS"); }},
      {"logger configuration", [](AccessibleNames& t) { return t.check_by_menu("LOG_CONFIG", "CONFIGLOG"); }},
      {"comparator", [](AccessibleNames& t) { return t.check_by_menu("COMP_CONFIG", "CONFIGCOMP"); }},
      {"temperature", [](AccessibleNames& t) { return t.check_by_menu("TEMP_CONFIG", "TEMPCONF"); }},
      {"access", [](AccessibleNames& t) { return t.check_by_menu("ACCESS_CONFIG", "ACCESS"); }},
      {"meter's printer", [](AccessibleNames& t) { return t.check_by_menu("PRINT_CONFIG", "DEVPRINTER"); }},
      {"program information", [](AccessibleNames& t) { return t.check_by_menu("PROGRAM_INFO", "PINFO"); }},
      {"meter information", [](AccessibleNames& t) { return t.check_by_menu("DEVICE_INFO", "DINFO"); }},
      {"protocol", [](AccessibleNames& t) { return t.check_by_menu("PROTOCOL", "PROTOCOL"); }},
  };
  for (const auto& window : windows) {
    SCOPED_TRACE(window.what);
    EXPECT_GT(window.check(*this), 0) << "no control checked";
  }
}

}  // namespace
