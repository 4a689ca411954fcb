// The main window with the measurement panel on laptop screens: every
// control keeps its size and nothing overlaps, the chart gives up height
// first and then the panel scrolls; the window returns to its size when the
// panel closes, and a long text after the stop does not widen it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <QWidgetItem>

#include <ostream>
#include <string>
#include <vector>

#include "MeasPanel.h"
#include "PanelLink.h"
#include "Screenshot.h"
#include "StatusLine.h"
#include "WindowInput.h"
#include "measure_panel_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

// A laptop's screen less a task bar (40 px) and a window's title bar (30 px):
// the offscreen window system frames no window, a desktop does.
struct Screen {
  const char* name;
  int width, height;
  int usable_height() const { return height - 40 - 30; }
};
void PrintTo(const Screen& s, std::ostream* out) { *out << s.name; }

QWidget* main_window() { return qobject_cast<QWidget*>(ui::test::object_of(main_panel, 0))->window(); }
QWidget* widget_of(int panel, const char* control) {
  return qobject_cast<QWidget*>(ui::test::object_of(panel, control));
}

// Layout requests climb one nesting level of boxes per pass of the event
// loop: a count of passes, not a wait.
void settle() {
  for (int pass = 0; pass < 4; ++pass) ui::process_events();
}

bool internal(const QWidget* w) { return w->objectName().isEmpty() || w->objectName().startsWith("qt_"); }

// Selectors, fields and buttons keep the size they ask for; everything
// else at least its smallest readable size. An explicit maximum (the lamp)
// bounds either; a label whose text is broken into lines at its width has
// no width of its own to keep, but keeps the height of its lines.
void expect_full_size(const QWidget* w) {
  const bool asks = qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
                    qobject_cast<const QAbstractButton*>(w);
  const QSize wanted =
      (asks ? w->sizeHint() : w->minimumSizeHint()).expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
  if (w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
    EXPECT_GE(w->width(), wanted.width()) << w->objectName().toStdString();
  }
  EXPECT_GE(w->height(), wanted.height()) << w->objectName().toStdString();
}

// Every shown control of the window and the boxes around them: full size,
// inside its parent, no two siblings over each other.
void expect_laid_out(QWidget* parent) {
  std::vector<QWidget*> shown;
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow() || !w->isVisible()) continue;
    expect_laid_out(w);
    if (internal(w)) continue;
    expect_full_size(w);
    // (A scroll area's panel is taller than its view: that is the scrolling.)
    if (parent->objectName() != QLatin1String("qt_scrollarea_viewport")) {
      EXPECT_TRUE(parent->rect().contains(w->geometry())) << w->objectName().toStdString() << " sticks out of its box";
    }
    shown.push_back(w);
  }
  for (std::size_t i = 0; i < shown.size(); ++i)
    for (std::size_t k = i + 1; k < shown.size(); ++k)
      EXPECT_FALSE(shown[i]->geometry().intersects(shown[k]->geometry()))
          << shown[i]->objectName().toStdString() << " overlaps " << shown[k]->objectName().toStdString();
}

QScrollArea* panel_scroll(int panel) {
  for (QWidget* w = widget_of(panel, 0); w; w = w->parentWidget())
    if (auto* s = qobject_cast<QScrollArea*>(w)) return s;
  return nullptr;
}

class PanelLayout : public apptest::MeasurePanelRun {
 protected:
  void TearDown() override {
    ui::test::set_available_area(0, 0);
    apptest::MeasurePanelRun::TearDown();
  }
};

class OnALaptop : public PanelLayout, public ::testing::WithParamInterface<Screen> {};

TEST_P(OnALaptop, EveryControlKeepsItsSizeTheChartGivesUpHeightFirstThenThePanelScrolls) {
  const Screen screen = GetParam();
  ui::test::set_available_area(screen.width, screen.usable_height());
  start([](tsim::MeterState& s) {
    s.settings.measure.comparator_on = true;
    s.settings.measure.limit_count = 4;
  });
  QWidget* window = main_window();
  QScrollArea* scroll = panel_scroll(panel);
  QWidget* chart = widget_of(panel, "CHART");
  for (const bool with_chart : {false, true}) {
    SCOPED_TRACE(with_chart ? "with the chart" : "without the chart");
    if (with_chart) wininput::click(panel, "GRAPH");
    settle();
    EXPECT_EQ(chart->isVisible(), with_chart);
    EXPECT_LE(window->frameGeometry().width(), screen.width);
    EXPECT_LE(window->frameGeometry().height(), screen.usable_height());
    expect_laid_out(window);
    // The panel scrolls only once the chart has given up all the height it can.
    const bool scrolls = scroll && scroll->verticalScrollBar()->maximum() > 0;
    if (with_chart && scrolls) {
      EXPECT_EQ(chart->height(), chart->minimumHeight());
    }
    if (with_chart && chart->height() > chart->minimumHeight()) {
      EXPECT_FALSE(scrolls);
    }
    shoot(main_panel, (std::string("laptop_") + screen.name + (with_chart ? "_chart" : "")).c_str(), 900, 400);
  }
  // What is scrolled away is reached by scrolling: the chart's controls
  // take a real click.
  wininput::click(panel, "GRAPH_AUTO");
  EXPECT_EQ(ui::get_int(panel, "GRAPH_AUTO"), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, OnALaptop, ::testing::Values(Screen{"1366x768", 1366, 768}, Screen{"1280x800", 1280, 800}),
                         [](const auto& info) { return std::string("w") + std::to_string(info.param.width); });

TEST_F(PanelLayout, TheWindowReturnsToItsSizeWhenThePanelCloses) {
  ui::test::set_available_area(1366, 768 - 70);
  start();
  QWidget* window = main_window();
  wininput::click(panel, "CLOSE");
  settle();
  ASSERT_EQ(meas_panel_loaded, 0);
  const QSize without_panel = window->size();

  QApplication::setActiveWindow(window);   // as the operator's desktop does
  QTest::keyClick(window->windowHandle(), Qt::Key_M, Qt::ControlModifier);
  ASSERT_EQ(meas_panel_loaded, 1);
  panel = meas_panel;
  wininput::click(panel, "GRAPH");
  settle();
  EXPECT_GT(window->height(), without_panel.height()) << "the panel and its chart took room";
  wininput::click(panel, "CLOSE");
  settle();
  EXPECT_EQ(window->size(), without_panel);
}

// Each line of a label broken at its width fits into it, all lines shown.
void expect_whole_lines(const QLabel* label) {
  const QFontMetrics fm(label->font());
  for (const QString& line : label->text().split('\n'))
    EXPECT_LE(fm.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
  EXPECT_GE(label->height(), label->minimumSizeHint().height()) << label->objectName().toStdString();
}

TEST_F(PanelLayout, ALongTextAfterTheStopDoesNotWidenTheWindow) {
  ui::test::set_available_area(1280, 800 - 70);
  start([](tsim::MeterState& s) {
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 4;
    s.settings.measure.comparator_on = true;
    s.measure_rt.class_counts = {};
  });
  QWidget* window = main_window();
  wininput::click(panel, "GRAPH");
  settle();
  const int width = window->width();

  wininput::click(panel, "START_STOP");
  ASSERT_TRUE(tick_readings(3));
  // The meter goes on measuring after the last tick: its count is ahead,
  // and the note after the stop explains that at length.
  const auto meter_count = [&] {
    long long n = 0;
    sim.sim->meter().with_state([&](tsim::MeterState& s) {
      for (int c : s.measure_rt.class_counts) n += c;
    });
    return n;
  };
  const long long at_last_tick = meter_count();
  ASSERT_TRUE(testwait::poll_until([&] { return meter_count() > at_last_tick; }));
  wininput::click(panel, "START_STOP");
  const QString note = ui::get_text(panel, "COUNT_NOTE");
  ASSERT_TRUE(note.contains(QString::fromUtf8("Das Gerät zählte mehr"))) << note.toStdString();
  // A status line as long as the longest the program writes, and longer.
  const QString status = QString::fromUtf8("Verbindung unterbrochen seit 31 s – am Anschluss antwortet ein anderes "
                                           "Gerät (Seriennummer 123456), es wird nicht verwendet; ") +
                         QString(80, QLatin1Char('x'));
  say_status_line(status);
  settle();

  EXPECT_EQ(window->width(), width);
  EXPECT_EQ(ui::get_text(panel, "COUNT_NOTE"), note) << "the text stays as the program set it";
  EXPECT_EQ(ui::status_line(main_panel), status);
  expect_whole_lines(qobject_cast<QLabel*>(widget_of(panel, "COUNT_NOTE")));
  expect_whole_lines(window->findChild<QLabel*>("STATUS_LINE"));
  expect_laid_out(window);
  shoot(main_panel, "laptop_long_texts", 900, 400);
}

}  // namespace
