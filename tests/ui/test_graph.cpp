// The graph control: what it holds, its scaling, zoom by program and mouse,
// pictures and printing without a printer.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PanelTest.h"
#include "WindowInput.h"
#include "ui.h"

namespace {

using ui::test::Answer;
using ui::test::GraphPlot;

// Loads the panel GRAPHTEST before each test. p keeps its handle, which must be above zero, and
// every call in these tests refers to the control GRAPH on it.
class Graph : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    p = ui::load_panel(0, "GRAPHTEST");
    ASSERT_GT(p, 0);
  }
  // Shown, so that the mouse has real geometry to work on.
  QWidget* shown_graph() {
    // The panel is displayed and pending events are processed only when GRAPH is a widget, so its
    // geometry is laid out before any mouse event is mapped onto it. A null return lets the caller
    // fail with an assertion instead.
    ui::display_panel(p);
    auto* w = qobject_cast<QWidget*>(ui::test::object_of(p, "GRAPH"));
    if (w) QApplication::processEvents();
    return w;
  }
  // True only when a is strictly smaller than b on both axes. A zoom that narrows x but leaves y
  // alone does not count.
  static bool narrower(const ui::GraphRange& a, const ui::GraphRange& b) {
    return a.x_max - a.x_min < b.x_max - b.x_min && a.y_max - a.y_min < b.y_max - b.y_min;
  }
  // Holds every picture and PDF a test writes. QTemporaryDir removes the directory and its files
  // when the fixture is destroyed.
  QTemporaryDir dir;
  int p = 0;
};

TEST_F(Graph, HoldsCurvesLinesTextsAndCaptionsAsPlotted) {
  const float values[] = {3.0f, 1.5f, 4.0f, 1.0f, 5.0f};
  // Each plot call returns a handle. The asserts below require the handles to be positive and to
  // rise in plotting order: curve, then line, then text.
  const int curve = ui::plot_y(p, "GRAPH", values, 5, ui::COLOUR_GREEN);
  const int line = ui::plot_line(p, "GRAPH", 0, 1.0, 4, 1.0, ui::COLOUR_RED);
  const int text = ui::plot_text(p, "GRAPH", 0, 1.0, QStringLiteral("Minimum"), ui::COLOUR_RED);
  ASSERT_GT(curve, 0);
  ASSERT_GT(line, curve);
  ASSERT_GT(text, line);
  ASSERT_EQ(ui::set_graph_caption(p, "GRAPH", QStringLiteral("Prüfling 7")), 0);
  ASSERT_EQ(ui::set_axis_caption(p, "GRAPH", ui::AXIS_X, QStringLiteral("Messwert Nr.")), 0);
  ASSERT_EQ(ui::set_axis_caption(p, "GRAPH", ui::AXIS_Y, QStringLiteral("Widerstand / Ohm")), 0);

  std::vector<GraphPlot> plots = ui::test::graph_plots(p, "GRAPH");
  ASSERT_EQ(plots.size(), 3u);
  EXPECT_EQ(plots[0].kind, GraphPlot::Curve);
  // The float input comes back as doubles. Exact equality holds here because each of these values
  // is exactly representable as a float.
  EXPECT_EQ(plots[0].y, (std::vector<double>{3.0, 1.5, 4.0, 1.0, 5.0}));
  // For a curve, x2 is the last index: five values give 4.
  EXPECT_EQ(plots[0].x2, 4.0);
  // Colour constants are held as 0xRRGGBB, so green is 0x00FF00 and red is 0xFF0000.
  EXPECT_EQ(plots[0].colour, 0x00FF00);
  EXPECT_EQ(plots[0].width, 1);
  EXPECT_EQ(plots[1].kind, GraphPlot::Line);
  EXPECT_EQ(plots[1].x2, 4.0);
  EXPECT_EQ(plots[2].kind, GraphPlot::Text);
  EXPECT_EQ(plots[2].text, QStringLiteral("Minimum"));
  EXPECT_EQ(plots[2].colour, 0xFF0000);
  EXPECT_EQ(ui::graph_caption(p, "GRAPH"), QStringLiteral("Prüfling 7"));
  EXPECT_EQ(ui::axis_caption(p, "GRAPH", ui::AXIS_Y), QStringLiteral("Widerstand / Ohm"));

  // Deleting by handle removes only that plot. The text then moves to position 1 and keeps its
  // handle. A second delete of the same handle returns a negative value, and a call without a
  // handle removes every plot.
  EXPECT_EQ(ui::delete_graph_plots(p, "GRAPH", line), 0);
  plots = ui::test::graph_plots(p, "GRAPH");
  ASSERT_EQ(plots.size(), 2u);
  EXPECT_EQ(plots[1].handle, text);
  EXPECT_LT(ui::delete_graph_plots(p, "GRAPH", line), 0) << "already gone";
  EXPECT_EQ(ui::delete_graph_plots(p, "GRAPH"), 0);
  EXPECT_TRUE(ui::test::graph_plots(p, "GRAPH").empty());
}

TEST_F(Graph, WholeViewFollowsTheDataUnlessAnAxisIsFixed) {
  const double values[] = {10.0, 12.0, 11.0, 14.0};
  ui::plot_y(p, "GRAPH", values, 4, ui::COLOUR_BLUE);
  // Four values span indices 0..3 on x. y gets some room beyond 10..14, but less than a unit below
  // 10.
  ui::GraphRange v = ui::graph_view(p, "GRAPH");
  EXPECT_EQ(v.x_min, 0.0);
  EXPECT_EQ(v.x_max, 3.0);
  EXPECT_LT(v.y_min, 10.0);
  EXPECT_GT(v.y_max, 14.0);
  EXPECT_GT(v.y_min, 9.0);

  // A fixed y range replaces the data's range in the whole view. Equal bounds are refused, and
  // set_axis_auto brings the data's range back, so y_max drops below 100.
  ASSERT_EQ(ui::set_axis_range(p, "GRAPH", ui::AXIS_Y, 0.0, 100.0), 0);
  v = ui::graph_view(p, "GRAPH");
  EXPECT_EQ(v.y_min, 0.0);
  EXPECT_EQ(v.y_max, 100.0);
  EXPECT_LT(ui::set_axis_range(p, "GRAPH", ui::AXIS_Y, 5.0, 5.0), 0);
  ui::set_axis_auto(p, "GRAPH", ui::AXIS_Y);
  EXPECT_LT(ui::graph_view(p, "GRAPH").y_max, 100.0);

  // Values that are no number neither scale nor break the picture.
  ui::delete_graph_plots(p, "GRAPH");
  // NaN and HUGE_VAL (infinity) take no part in y: the range stays around 2..6 with y_max below 7.
  // x still covers all four indices, and save_graph returning 0 shows the drawing copes with them.
  const double odd[] = {2.0, std::nan(""), HUGE_VAL, 6.0};
  ui::plot_y(p, "GRAPH", odd, 4, ui::COLOUR_BLUE);
  v = ui::graph_view(p, "GRAPH");
  EXPECT_EQ(v.x_max, 3.0);
  EXPECT_LT(v.y_min, 2.0);
  EXPECT_GT(v.y_max, 6.0);
  EXPECT_LT(v.y_max, 7.0);
  EXPECT_EQ(ui::save_graph(p, "GRAPH", dir.filePath("odd.png")), 0);

  // A single value still gets axes of some width around it.
  ui::delete_graph_plots(p, "GRAPH");
  const float one = 42.0f;
  // One value at index 0 still gets an x axis around 0 and a y axis around 42.
  ui::plot_y(p, "GRAPH", &one, 1, ui::COLOUR_GREEN);
  v = ui::graph_view(p, "GRAPH");
  EXPECT_LT(v.x_min, 0.0);
  EXPECT_GT(v.x_max, 0.0);
  EXPECT_LT(v.y_min, 42.0);
  EXPECT_GT(v.y_max, 42.0);
}

TEST_F(Graph, ZoomByProgramAndBackToTheWholeView) {
  std::vector<double> values(1000);
  for (int i = 0; i < 1000; ++i) values[i] = std::sin(i / 50.0);
  ui::plot_y(p, "GRAPH", values.data(), 1000, ui::COLOUR_GREEN);
  const ui::GraphRange whole = ui::graph_view(p, "GRAPH");

  // The range is given as {x_min, x_max, y_min, y_max}. The view takes exactly these numbers, with
  // no rounding or margin added.
  ASSERT_EQ(ui::zoom_graph(p, "GRAPH", {100.0, 200.0, -0.5, 0.5}), 0);
  ui::GraphRange v = ui::graph_view(p, "GRAPH");
  EXPECT_EQ(v.x_min, 100.0);
  EXPECT_EQ(v.x_max, 200.0);
  EXPECT_EQ(v.y_min, -0.5);
  // Equal x bounds are refused with a negative result, and the zoomed view stays as it was.
  EXPECT_LT(ui::zoom_graph(p, "GRAPH", {100.0, 100.0, -0.5, 0.5}), 0) << "an empty range";
  EXPECT_EQ(ui::graph_view(p, "GRAPH").x_max, 200.0) << "a refused zoom keeps the view";

  // Resetting the zoom gives back the whole view exactly, checked bound by bound against the view
  // taken before any zoom.
  ASSERT_EQ(ui::reset_graph_zoom(p, "GRAPH"), 0);
  v = ui::graph_view(p, "GRAPH");
  EXPECT_EQ(v.x_min, whole.x_min);
  EXPECT_EQ(v.x_max, whole.x_max);
  EXPECT_EQ(v.y_min, whole.y_min);
  EXPECT_EQ(v.y_max, whole.y_max);

  // The context menu's first command does the same.
  ui::zoom_graph(p, "GRAPH", {100.0, 200.0, -0.5, 0.5});
  // The context menu has three commands. The first resets the zoom; the other two save the
  // picture, as a later test shows.
  const QStringList menu = ui::test::graph_menu(p, "GRAPH");
  ASSERT_EQ(menu.size(), 3);
  ASSERT_EQ(ui::test::choose_graph_menu(p, "GRAPH", menu[0]), 0);
  EXPECT_EQ(ui::graph_view(p, "GRAPH").x_max, whole.x_max);
}

TEST_F(Graph, MouseZoomsByRectangleAndWheelAndDoubleClickRestores) {
  std::vector<double> values(500);
  // A sawtooth from 0 to 36, repeating, so both axes have real spans to narrow.
  for (int i = 0; i < 500; ++i) values[i] = i % 37;
  ui::plot_y(p, "GRAPH", values.data(), 500, ui::COLOUR_GREEN);
  QWidget* w = shown_graph();
  ASSERT_TRUE(w);
  const ui::GraphRange whole = ui::graph_view(p, "GRAPH");
  const QPoint c = w->rect().center();
  QWindow* window = w->window()->windowHandle();
  ASSERT_NE(window, nullptr);
  // Events are sent to the top-level QWindow, so each point given in the graph's own coordinates
  // is first mapped into that window.
  auto at = [w](QPoint point) { return wininput::in_window(w, point); };

  // Press 60,40 up and left of the centre, move through it, and release 60,40 down and right. The
  // drag spans a 120 by 80 pixel rectangle, which must narrow both axes and stay inside the whole
  // x range.
  QTest::mousePress(window, Qt::LeftButton, {}, at(c - QPoint(60, 40)));
  QTest::mouseMove(window, at(c));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(c + QPoint(60, 40)));
  const ui::GraphRange band = ui::graph_view(p, "GRAPH");
  EXPECT_TRUE(narrower(band, whole));
  EXPECT_GT(band.x_min, whole.x_min);
  EXPECT_LT(band.x_max, whole.x_max);

  // A click without a rectangle leaves the view alone.
  QTest::mouseClick(window, Qt::LeftButton, {}, at(c));
  EXPECT_EQ(ui::graph_view(p, "GRAPH").x_min, band.x_min);

  // The wheel as the window system gives it: to the window, at the place.
  QWheelEvent in(QPointF(at(c)), w->mapToGlobal(QPointF(c)), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  // A positive angle delta of 240 is two wheel notches of 120 each. It must zoom in, leaving a
  // view narrower than the dragged one.
  QApplication::sendEvent(window, &in);
  const ui::GraphRange wheeled = ui::graph_view(p, "GRAPH");
  EXPECT_TRUE(narrower(wheeled, band));

  QWheelEvent out(QPointF(at(c)), w->mapToGlobal(QPointF(c)), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
  // The opposite delta zooms out again, so the earlier wheeled view is now the narrower of the
  // two.
  QApplication::sendEvent(window, &out);
  EXPECT_TRUE(narrower(wheeled, ui::graph_view(p, "GRAPH")));

  // A double click restores the whole view on both axes.
  QTest::mouseDClick(window, Qt::LeftButton, {}, at(c));
  EXPECT_EQ(ui::graph_view(p, "GRAPH").x_max, whole.x_max);
  EXPECT_EQ(ui::graph_view(p, "GRAPH").y_min, whole.y_min);
}

// Thinning to the pixel columns must never lose a lone spike.
TEST_F(Graph, LoneSpikeAmongManyPointsIsDrawn) {
  // 200000 points are far more than the picture has pixel columns, so thinning packs many points
  // into each column. The lone 1.0 at 123457 must survive that packing.
  std::vector<float> values(200000, 0.0f);
  values[123457] = 1.0f;
  ui::plot_y(p, "GRAPH", values.data(), static_cast<int>(values.size()), ui::COLOUR_RED);
  const QString png = dir.filePath("spike.png");
  ASSERT_EQ(ui::save_graph(p, "GRAPH", png), 0);
  const QImage image(png);
  ASSERT_FALSE(image.isNull());
  // Red pixels in the upper third: the spike reaches the top of the scale.
  int red_high = 0;
  // Only pixels that are exactly pure red are counted. Over 20 of them in the top third shows the
  // spike was drawn up to the top of the scale.
  for (int y = 0; y < image.height() / 3; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(255, 0, 0)) ++red_high;
  EXPECT_GT(red_high, 20);
}

TEST_F(Graph, SavesPngAndPdfDirectlyAndFromTheContextMenu) {
  const float values[] = {1.0f, 2.0f, 1.5f};
  ui::plot_y(p, "GRAPH", values, 3, ui::COLOUR_GREEN);
  const QString png = dir.filePath("graph.png"), pdf = dir.filePath("graph.pdf");
  // The format follows the file extension: .png and .pdf are written, and .bmp is refused with a
  // negative result.
  ASSERT_EQ(ui::save_graph(p, "GRAPH", png), 0);
  ASSERT_EQ(ui::save_graph(p, "GRAPH", pdf), 0);
  EXPECT_GT(QImage(png).width(), 100);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Every PDF file starts with the header "%PDF-".
  EXPECT_TRUE(f.read(5) == "%PDF-");
  EXPECT_LT(ui::save_graph(p, "GRAPH", dir.filePath("graph.bmp")), 0);

  const QStringList menu = ui::test::graph_menu(p, "GRAPH");
  const QString menu_png = dir.filePath("menu.png"), menu_pdf = dir.filePath("menu.pdf");
  // The two path answers are queued in order. The save command at menu[1] takes the PNG path and
  // the one at menu[2] takes the PDF path, and the first thing shown is a file selection.
  ui::test::script().answer_next(Answer::path(menu_png)).answer_next(Answer::path(menu_pdf));
  ASSERT_EQ(ui::test::choose_graph_menu(p, "GRAPH", menu[1]), 0);
  ASSERT_EQ(ui::test::choose_graph_menu(p, "GRAPH", menu[2]), 0);
  EXPECT_FALSE(QImage(menu_png).isNull());
  EXPECT_TRUE(QFile::exists(menu_pdf));
  EXPECT_EQ(ui::test::shown()[0].kind, ui::test::Kind::FileSelect);

  // A file that cannot be written is reported, not passed over.
  const QString bad = dir.filePath("no/such/folder/x.png");
  // After the path that cannot be written, an OK answer is queued for the error popup that
  // follows. Its title and text are compared exactly as the program words them.
  ui::test::script().answer_next(Answer::path(bad)).answer_next(Answer::ok());
  ui::test::choose_graph_menu(p, "GRAPH", menu[1]);
  EXPECT_EQ(ui::test::shown().back().title, QStringLiteral("Fehler-Meldung :"));
  EXPECT_EQ(ui::test::shown().back().text, QStringLiteral("Kann Datei : %1 nicht öffnnen").arg(bad));

  // Cancelling the file selection writes nothing and says nothing.
  const std::size_t before = ui::test::shown().size();
  ui::test::script().answer_next(Answer::cancel());
  ui::test::choose_graph_menu(p, "GRAPH", menu[2]);
  EXPECT_EQ(ui::test::shown().size(), before + 1);
}

TEST_F(Graph, PrintsToPdfWithoutAPrinter) {
  std::vector<double> values(20000);
  for (int i = 0; i < 20000; ++i) values[i] = 100.0 + std::sin(i / 300.0);
  // 20000 points around 100 with a caption. set_print_output_file sends the print to a PDF file,
  // and the queued yes answers a question the print shows. A file over 1000 bytes shows the curve
  // was really drawn.
  ui::plot_y(p, "GRAPH", values.data(), 20000, ui::COLOUR_GREEN);
  ui::set_graph_caption(p, "GRAPH", QStringLiteral("Ausdruck"));
  const QString pdf = dir.filePath("print.pdf");
  ui::set_print_output_file(pdf);
  ui::set_print_attr(ui::PRINT_ORIENTATION, 1);
  ui::test::script().answer_next(Answer::yes());
  ASSERT_EQ(ui::print_control(p, "GRAPH"), 0);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5) == "%PDF-");
  EXPECT_GT(f.size(), 1000);
}

TEST_F(Graph, GraphFunctionsOnAnotherControlAreReported) {
  CaptureUiFailures failures;
  const float v = 1.0f;
  // CLOSE is not a graph, so the call fails and reports it. The null values pointer also fails,
  // but the single message, which says "not a graph", shows that this call added none.
  EXPECT_LT(ui::plot_y(p, "CLOSE", &v, 1, ui::COLOUR_GREEN), 0);
  EXPECT_LT(ui::plot_y(p, "GRAPH", static_cast<const float*>(nullptr), 3, ui::COLOUR_GREEN), 0);
  ASSERT_EQ(failures.messages.size(), 1u);
  EXPECT_TRUE(failures.messages[0].contains(QStringLiteral("not a graph")));
}

}  // namespace

namespace {

// The strip chart keeps its newest points in a ring: the oldest drop out,
// the x axis scrolls with them, and a value that is no number is a gap.
TEST_F(Graph, StripChartKeepsTheNewestPointsAndDrawsGaps) {
  // Two traces, green and red, with one value each per call to plot_strip_chart.
  const ui::StripTrace traces[2] = {{ui::COLOUR_GREEN, 1, true, false, QString()},
                                      {ui::COLOUR_RED, 1, false, false, QString()}};
  // A ring of 4 points. Six calls append (i, 10) for i = 0..5, so the two oldest drop out: the
  // ring holds 2..5, the first x is 2 and the whole view's x runs from 2 to 5.
  ASSERT_EQ(ui::set_strip_chart_points(p, "GRAPH", 4), 0);
  ASSERT_EQ(ui::set_strip_chart_traces(p, "GRAPH", traces, 2), 0);
  for (int i = 0; i < 6; ++i) {
    const double values[2] = {static_cast<double>(i), 10.0};
    ASSERT_EQ(ui::plot_strip_chart(p, "GRAPH", values, 2), 0);
  }
  auto chart = ui::test::strip_chart(p, "GRAPH");
  EXPECT_EQ(chart.first_x, 2);
  EXPECT_EQ(chart.y[0], (std::vector<double>{2, 3, 4, 5}));
  EXPECT_EQ(chart.y[1], (std::vector<double>{10, 10, 10, 10}));
  const ui::GraphRange whole = ui::graph_view(p, "GRAPH");
  EXPECT_DOUBLE_EQ(whole.x_min, 2.0);
  EXPECT_DOUBLE_EQ(whole.x_max, 5.0);

  // One trace fewer: the points of the remaining one stay; a gap in it.
  ASSERT_EQ(ui::set_strip_chart_traces(p, "GRAPH", traces, 1), 0);
  const double gap = std::nan("");
  ASSERT_EQ(ui::plot_strip_chart(p, "GRAPH", &gap, 1), 0);
  const double after = 7.0;
  ASSERT_EQ(ui::plot_strip_chart(p, "GRAPH", &after, 1), 0);
  chart = ui::test::strip_chart(p, "GRAPH");
  ASSERT_EQ(chart.y.size(), 1u);
  EXPECT_EQ(chart.y[0][1], 5.0);
  EXPECT_TRUE(std::isnan(chart.y[0][2]));
  EXPECT_EQ(chart.y[0][3], 7.0);

  // The gap is drawn as one: no green between the points on either side.
  ui::display_panel(p);
  const QString png = dir.filePath(QStringLiteral("strip.png"));
  // Fixing y to 0..10 puts the values 4..7 well inside the picture.
  ASSERT_EQ(ui::set_axis_range(p, "GRAPH", ui::AXIS_Y, 0.0, 10.0), 0);
  ASSERT_EQ(ui::save_graph(p, "GRAPH", png), 0);
  const QImage image(png);
  ASSERT_FALSE(image.isNull());
  // Columns with green, from the first point to the last: a connected line
  // would leave no column without it.
  std::vector<bool> green(image.width(), false);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(0, 255, 0)) green[x] = true;
  // The first and last columns with green bracket the drawn trace. base() of the reverse iterator
  // points one past the last green column.
  const auto first = std::find(green.begin(), green.end(), true);
  const auto last = std::find(green.rbegin(), green.rend(), true).base();
  ASSERT_LT(first, last);
  // A column without green between them means the NaN point split the line instead of being
  // bridged.
  EXPECT_NE(std::find(first, last, false), last);

  // Clearing empties the ring, so trace 0 has no values left.
  ASSERT_EQ(ui::clear_strip_chart(p, "GRAPH"), 0);
  EXPECT_TRUE(ui::test::strip_chart(p, "GRAPH").y[0].empty());
}

}  // namespace

namespace {

// A level inside the view is a line across the plot; one above it is a mark
// at the top edge (triangle and label), with the data keeping the plot.
TEST_F(Graph, ALevelOutsideTheViewIsMarkedAtItsEdgeNotDrawnAcross) {
  // Green is the data trace. Red is the level, with its fourth field set, as for the dashed traces
  // of the model test, and the label "Grenze".
  const ui::StripTrace traces[2] = {{ui::COLOUR_GREEN, 1, false, false, QString()},
                                      {ui::COLOUR_RED, 1, false, true, QStringLiteral("Grenze")}};
  ASSERT_EQ(ui::set_strip_chart_points(p, "GRAPH", 10), 0);
  ASSERT_EQ(ui::set_strip_chart_traces(p, "GRAPH", traces, 2), 0);
  ui::display_panel(p);
  // Rows and columns with red: a line across covers many columns on few rows.
  const auto red_extent = [this](double level, const char* name) {
    ASSERT_EQ(ui::clear_strip_chart(p, "GRAPH"), 0);
    for (int i = 0; i < 10; ++i) {
      const double values[2] = {1.0 + i % 3, level};
      ASSERT_EQ(ui::plot_strip_chart(p, "GRAPH", values, 2), 0);
    }
    const QString png = dir.filePath(QString::fromLatin1(name));
    ASSERT_EQ(ui::save_graph(p, "GRAPH", png), 0);
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // The bounds start inverted, so the first red pixel sets all four. With no red at all, bottom
    // stays at -1.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == qRgb(255, 0, 0)) {
          top = std::min(top, y), bottom = std::max(bottom, y);
          left = std::min(left, x), right = std::max(right, x);
        }
    const ui::GraphRange view = ui::graph_view(p, "GRAPH");
    SCOPED_TRACE(name);
    // The data's 1..3 has a span of 2. A 5 % margin of 0.1 gives y_max 3.1, whatever the level is.
    EXPECT_DOUBLE_EQ(view.y_max, 3.1) << "the data's span, not the level's";
    // Level 2 lies inside the view, so its red spans over half the width, below the top quarter.
    // Level 9 lies above it, so the red must form a small mark near the top edge.
    if (level < view.y_max) {
      EXPECT_GT(right - left, image.width() / 2) << "a line across";
      EXPECT_GT(top, image.height() / 4);
    } else {
      EXPECT_LT(right - left, image.width() / 4) << "only the mark at the right";
      EXPECT_LT(bottom, image.height() / 4) << "at the top edge";
      EXPECT_GT(bottom - top, 3) << "a triangle and its label";
    }
  };
  red_extent(2.0, "level_inside.png");
  red_extent(9.0, "level_above.png");
}

}  // namespace
