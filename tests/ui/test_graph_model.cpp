// The graph control's model without a window: the strip chart's ring,
// scaling and zoom, a dense curve's points per pixel column, the gaps of
// status readings, and the labels at the right edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "graph_model.h"

namespace {

using ui::GraphRange;
using ui::detail::GraphModel;
using ui::detail::Mapper;
using ui::detail::PixelPoint;
using ui::detail::Plot;

// Stands for a reading that is no number. Such readings take no part in scaling and break lines
// into runs.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a curve with only its y values set; every other field keeps its default.
Plot curve(std::vector<double> y) {
  Plot p;
  p.kind = Plot::Curve;
  p.y = std::move(y);
  return p;
}

std::vector<double> strip_values(const GraphModel& g, int trace) {
  std::vector<double> out;
  // Strip indices keep counting past the ring's size. The loop runs from first(), the oldest index
  // still held, up to total, exclusive, and at() takes that running index.
  for (long long i = g.strip().first(); i < g.strip().total; ++i) out.push_back(g.strip().at(trace, i));
  return out;
}

void expect_range(const GraphRange& r, double x_min, double x_max, double y_min, double y_max) {
  // DOUBLE_EQ allows a few units in the last place, so derived margins such as 1.0 - 0.2 compare
  // equal.
  EXPECT_DOUBLE_EQ(r.x_min, x_min);
  EXPECT_DOUBLE_EQ(r.x_max, x_max);
  EXPECT_DOUBLE_EQ(r.y_min, y_min);
  EXPECT_DOUBLE_EQ(r.y_max, y_max);
}

TEST(GraphModelStrip, RingKeepsTheNewestPointsAndNumbersThemOn) {
  GraphModel g;
  g.set_strip_traces({ui::StripTrace{}, ui::StripTrace{}});
  // With only traces set, the ring defaults to 500 points.
  EXPECT_EQ(g.strip().capacity, 500) << "traces alone give the default ring";
  g.set_strip_capacity(4);
  for (int i = 0; i < 6; ++i) {
    const double values[] = {10.0 + i, 20.0 + i};
    // Six appends into a ring of 4: total becomes 6 and first() becomes 2. The last append gives
    // only one value, so trace 1's newest point is NaN.
    g.append_strip(values, i == 5 ? 1 : 2);   // the last point for the first trace only
  }
  EXPECT_EQ(g.strip().total, 6);
  EXPECT_EQ(g.strip().first(), 2) << "the two oldest were overwritten";
  EXPECT_EQ(strip_values(g, 0), (std::vector<double>{12, 13, 14, 15}));
  const std::vector<double> second = strip_values(g, 1);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(std::vector<double>(second.begin(), second.end() - 1), (std::vector<double>{22, 23, 24}));
  EXPECT_TRUE(std::isnan(second.back())) << "a trace without a value has a gap";

  // Clearing keeps the capacity, sets total back to 0 and fills the whole ring with NaN.
  g.clear_strip();
  EXPECT_EQ(g.strip().capacity, 4);
  EXPECT_EQ(g.strip().total, 0);
  EXPECT_TRUE(std::all_of(g.strip().ring.begin(), g.strip().ring.end(), [](double v) { return std::isnan(v); }));
}

TEST(GraphModelScaling, WholeViewFollowsTheDataWithRoomAboveAndBelow) {
  struct Case {
    const char* what;
    std::vector<double> y;
    GraphRange expected;
  };
  // The expected ranges fit a 5 % margin of the y span on each side. A span of 4 gives 0.2. A lone
  // 7 gets 0.007, which is 5 % of 0.14, itself 2 % of the value. A lone zero gets 0.05, and
  // nothing numeric gives 0..1 on both axes.
  const Case cases[] = {
      {"five values", {3.0, 1.5, 4.0, 1.0, 5.0}, {0.0, 4.0, 1.0 - 0.2, 5.0 + 0.2}},
      {"no number takes no part in y; x is the whole index range", {NaN, 2.0, -2.0, NaN}, {0.0, 3.0, -2.2, 2.2}},
      {"a lone value: half a step either side, 2 % of the value", {7.0}, {-0.5, 0.5, 7.0 - 0.007, 7.0 + 0.007}},
      {"a lone zero", {0.0}, {-0.5, 0.5, -0.05, 0.05}},
      {"nothing that is a number", {NaN, NaN}, {0.0, 1.0, 0.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphModel g;
    g.add(curve(c.y));
    expect_range(g.whole(), c.expected.x_min, c.expected.x_max, c.expected.y_min, c.expected.y_max);
  }
}

TEST(GraphModelScaling, LinesStripAndFixedAxesTakePart) {
  GraphModel g;
  g.add(curve({1.0, 2.0}));
  Plot line;
  line.kind = Plot::Line;
  line.x1 = -3.0;
  line.y1 = 10.0;
  line.x2 = 1.0;
  line.y2 = 10.0;
  g.add(line);
  // The line pulls x out to -3 and y up to 10. The span 1..10 is 9, so the margin is 0.45.
  expect_range(g.whole(), -3.0, 1.0, 1.0 - 0.45, 10.0 + 0.45);

  // A fixed y range replaces the data's y in the whole view. nullopt gives the axis back to the
  // data.
  g.set_axis_range(ui::AXIS_Y, std::make_pair(-1.0, 1.0));
  EXPECT_DOUBLE_EQ(g.whole().y_min, -1.0);
  EXPECT_DOUBLE_EQ(g.whole().y_max, 1.0);
  g.set_axis_range(ui::AXIS_Y, std::nullopt);

  GraphModel strip;
  strip.set_strip_traces({ui::StripTrace{}});
  strip.set_strip_capacity(100);
  const double v[] = {4.0};
  for (int i = 0; i < 3; ++i) strip.append_strip(v, 1);
  EXPECT_DOUBLE_EQ(strip.whole().x_min, 0.0);
  // Before the ring is full, x covers 0 to capacity - 1. After 153 points, x runs from the newest
  // index, 152, back 99 steps to 53.
  EXPECT_DOUBLE_EQ(strip.whole().x_max, 99.0) << "the x axis shows the whole ring before it is full";
  for (int i = 0; i < 150; ++i) strip.append_strip(v, 1);
  EXPECT_DOUBLE_EQ(strip.whole().x_min, 53.0);
  EXPECT_DOUBLE_EQ(strip.whole().x_max, 152.0) << "and scrolls with the newest point";
}

// Levels (dashed traces: the comparator's limits) leave the axis to the
// data; one outside the view is marked at that edge, by its newest value.
TEST(GraphModelLevels, TheDataFillsThePlotAndLevelsOutsideAreMarkedAtTheEdge) {
  using ui::detail::LevelMark;
  struct Case {
    const char* what;
    std::vector<double> data;   // the value trace, one point per reading
    double upper, lower;        // the two levels
    std::optional<std::pair<double, double>> fixed;
    double y_min, y_max;        // the whole view's axis
    LevelMark::Where upper_at, lower_at;
  };
  // Data 99..101 has a span of 2, so the view is 98.9..101.1. Levels take part in scaling only
  // when there is no data value: then 90..110, with a span of 20, gives 89..111. The fixed axis
  // 0..200 puts the level 250 above it and 90 inside.
  const Case cases[] = {
      {"levels inside the data", {99.0, 101.0}, 100.5, 99.5, {}, 98.9, 101.1, LevelMark::Inside, LevelMark::Inside},
      {"levels outside the data", {99.0, 101.0}, 110.0, 90.0, {}, 98.9, 101.1, LevelMark::Above, LevelMark::Below},
      {"one in, one out", {99.0, 101.0}, 100.5, 90.0, {}, 98.9, 101.1, LevelMark::Inside, LevelMark::Below},
      {"no value yet: the levels scale", {NaN, NaN}, 110.0, 90.0, {}, 89.0, 111.0, LevelMark::Inside, LevelMark::Inside},
      {"a fixed axis", {99.0, 101.0}, 250.0, 90.0, std::make_pair(0.0, 200.0), 0.0, 200.0, LevelMark::Above,
       LevelMark::Inside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphModel g;
    ui::StripTrace level;
    level.dashed = true;
    level.label = QStringLiteral("Grenze");
    // Trace 0 holds the values, trace 1 a labelled level and trace 2 an unlabelled one.
    // level_marks gives one mark per level: its trace index, its newest value, and where that
    // value lies against the view.
    g.set_strip_traces({ui::StripTrace{}, level, ui::StripTrace{level.colour, 1, false, true, QString()}});
    g.set_strip_capacity(10);
    for (double v : c.data) {
      const double point[] = {v, c.upper, c.lower};
      g.append_strip(point, 3);
    }
    g.set_axis_range(ui::AXIS_Y, c.fixed);
    const GraphRange whole = g.whole();
    EXPECT_NEAR(whole.y_min, c.y_min, 1e-9);
    EXPECT_NEAR(whole.y_max, c.y_max, 1e-9);
    const std::vector<LevelMark> marks = ui::detail::level_marks(g.strip(), whole);
    EXPECT_EQ(marks, (std::vector<LevelMark>{{1, c.upper, c.upper_at}, {2, c.lower, c.lower_at}}));
    EXPECT_EQ(ui::detail::level_text(g.strip().traces[1], c.upper), QStringLiteral("Grenze"));
    // level_text gives the label when one is set; without a label it gives the value as text.
    EXPECT_EQ(ui::detail::level_text(g.strip().traces[2], c.lower), QString::number(c.lower)) << "no label: the value";
  }

  // A level that moved: its newest value counts.
  GraphModel g;
  ui::StripTrace level;
  level.dashed = true;
  g.set_strip_traces({ui::StripTrace{}, level});
  // Data 1, 2 gives a view of 0.95..2.05. The level moved from 1.5, inside that view, to 5.0, so
  // its mark is Above.
  const double before[] = {1.0, 1.5}, after[] = {2.0, 5.0};
  g.append_strip(before, 2);
  g.append_strip(after, 2);
  EXPECT_EQ(ui::detail::level_marks(g.strip(), g.whole()), (std::vector<LevelMark>{{1, 5.0, LevelMark::Above}}));
}

TEST(GraphModelZoom, ZoomsInsideLimitsAndGoesBackToTheWholeView) {
  GraphModel g;
  g.add(curve({0.0, 10.0, 0.0, 10.0, 0.0}));
  const GraphRange whole = g.whole();
  // The corners may come in any order: {3, 1, 8, 2} becomes x 1..3 and y 2..8.
  EXPECT_TRUE(g.zoom_to({3.0, 1.0, 8.0, 2.0})) << "corners in any order";
  expect_range(g.view(), 1.0, 3.0, 2.0, 8.0);
  EXPECT_TRUE(g.zoomed());

  // Each distance to the point (2, 4) is scaled by 0.5. x 1..3 becomes 1.5..2.5, and y 2..8
  // becomes 4 + (2 - 4) * 0.5 = 3 up to 4 + (8 - 4) * 0.5 = 6.
  EXPECT_TRUE(g.zoom_by(0.5, 2.0, 4.0));
  expect_range(g.view(), 1.5, 2.5, 3.0, 6.0);

  // A zoom narrower than a millionth of the whole width is refused, as are zero width and an
  // infinite bound. Each refused zoom leaves the view unchanged.
  const double deep = (whole.x_max - whole.x_min) / 1e6;
  EXPECT_FALSE(g.zoom_to({1.0, 1.0 + deep / 2, 0.0, 1.0})) << "deeper than a millionth";
  EXPECT_FALSE(g.zoom_to({1.0, 1.0, 0.0, 1.0})) << "no width";
  EXPECT_FALSE(g.zoom_to({0.0, std::numeric_limits<double>::infinity(), 0.0, 1.0}));
  expect_range(g.view(), 1.5, 2.5, 3.0, 6.0);   // a refused zoom keeps the view

  g.reset_zoom();
  EXPECT_FALSE(g.zoomed());
  expect_range(g.view(), whole.x_min, whole.x_max, whole.y_min, whole.y_max);
}

// A frame 100 pixels wide and high at (10, 20) showing x 0..999, y -1..1.
Mapper frame(GraphRange r = {0.0, 999.0, -1.0, 1.0}) { return {r, 10.0, 20.0, 100.0, 100.0}; }

TEST(GraphModelPixels, SparseCurveGivesEveryNumberInViewAndOneBeyond) {
  // With x 2..4 across 100 pixels from 10, the pixel x is 10 + (i - 2) * 50. The pixel y is 20 at
  // 1 and 120 at -1. Index 1, value 1, gives (-40, 20); index 5, value 0, gives (160, 70). Index 2
  // is dropped as NaN, and indices 0 and 6 lie more than one step outside the view.
  Plot p = curve({0.0, 1.0, NaN, -1.0, 0.5, 0.0, 0.25});
  const Mapper m = frame({2.0, 4.0, -1.0, 1.0});
  const std::vector<PixelPoint> points = ui::detail::curve_points(p, m);
  // Indices 1..5 (one beyond each edge), index 2 no number.
  const std::vector<PixelPoint> expected = {{-40.0, 20.0}, {60.0, 120.0}, {110.0, 45.0}, {160.0, 70.0}};
  EXPECT_EQ(points, expected);
}

TEST(GraphModelPixels, DenseCurveGivesFirstLowestHighestLastOfEachColumn) {
  std::vector<double> y(1000);
  // 1000 points over 100 pixel columns, about ten per column. Each column must give four points at
  // its floored x: the first, the lowest, the highest and the last. The NaN at 500 takes no part.
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = std::sin(i * 0.37) * ((i % 13) / 13.0);
  y[500] = NaN;   // a status reading
  const Mapper m = frame();
  const std::vector<PixelPoint> points = ui::detail::curve_points(curve(y), m);

  // The same by brute force: the numbers of each pixel column, in order.
  std::map<double, std::vector<double>> columns;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (std::isfinite(y[i])) columns[std::floor(m.x(static_cast<double>(i)))].push_back(y[i]);
  ASSERT_EQ(points.size(), 4 * columns.size());
  std::size_t k = 0;
  for (const auto& [px, values] : columns) {
    SCOPED_TRACE(px);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double want[] = {values.front(), *low, *high, values.back()};
    for (double v : want) {
      EXPECT_EQ(points[k].x, px);
      EXPECT_DOUBLE_EQ(points[k].y, m.y(v));
      ++k;
    }
  }
}

TEST(GraphModelPixels, StatusReadingsBreakAStripTraceIntoRuns) {
  GraphModel g;
  g.set_strip_traces({ui::StripTrace{}});
  g.set_strip_capacity(10);
  const double values[] = {0.0, 1.0, NaN, 1.0, NaN, NaN, -1.0, 0.0, 0.5, 0.0, 1.0, 0.0};
  // The ring holds indices 2..11: NaN, 1, NaN, NaN, -1, 0, 0.5, 0, 1, 0. strip_span for x 2..10
  // gives 2..11, one step beyond the right edge.
  for (double v : values) g.append_strip(&v, 1);   // the ring holds the last 10: from index 2

  const GraphRange all{2.0, 10.0, -1.0, 1.0};
  const auto [first, last] = ui::detail::strip_span(g.strip(), all);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 11);
  // Each index step is 10 pixels, y 1 is at pixel 0 and y -1 at pixel 100. Index 3 stands alone,
  // giving (10, 0). Indices 6..11 form one run, from (40, 100) to (90, 50). The NaN points split
  // the runs.
  const Mapper m{all, 0.0, 0.0, 80.0, 100.0};
  const auto runs = ui::detail::strip_runs(g.strip(), 0, first, last, m);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (std::vector<PixelPoint>{{10.0, 0.0}}));
  ASSERT_EQ(runs[1].size(), 6u);
  EXPECT_EQ(runs[1].front(), (PixelPoint{40.0, 100.0}));
  EXPECT_EQ(runs[1].back(), (PixelPoint{90.0, 50.0}));

  // x 5.5..7.5 gives indices 4..9, one step beyond each edge. An empty strip gives first greater
  // than second, so a loop over the span does nothing.
  const auto zoomed = ui::detail::strip_span(g.strip(), {5.5, 7.5, -1.0, 1.0});
  EXPECT_EQ(zoomed, std::make_pair(4LL, 9LL)) << "one point beyond each edge";
  const auto empty = ui::detail::strip_span(GraphModel().strip(), all);
  EXPECT_GT(empty.first, empty.second);
}

// A line goes to the painter by its corners only: a point inside a level
// stretch adds nothing, every other point stays (a turn back too).
TEST(GraphModelPixels, ALineKeepsItsCornersOnly) {
  using ui::detail::line_corners;
  using Points = std::vector<PixelPoint>;
  // Points inside a level stretch are dropped, so only its ends stay. A turn back along the same
  // level keeps all its points, as does a slope. A column's repeated points are kept too.
  const struct {
    Points in, out;
  } cases[] = {
      {{}, {}},
      {{{0, 5}, {1, 5}}, {{0, 5}, {1, 5}}},
      {{{0, 5}, {1, 5}, {2, 5}, {3, 5}}, {{0, 5}, {3, 5}}},                    // a limit: two points
      {{{0, 5}, {1, 5}, {2, 6}, {3, 6}, {4, 6}, {5, 5}}, {{0, 5}, {1, 5}, {2, 6}, {4, 6}, {5, 5}}},
      {{{0, 5}, {4, 5}, {2, 5}, {3, 5}}, {{0, 5}, {4, 5}, {2, 5}, {3, 5}}},    // back along the level
      {{{0, 1}, {1, 2}, {2, 3}}, {{0, 1}, {1, 2}, {2, 3}}},                    // a slope keeps its points
      {{{7, 1}, {7, 5}, {7, 5}, {7, 2}}, {{7, 1}, {7, 5}, {7, 5}, {7, 2}}},    // a pixel column's four
  };
  for (const auto& c : cases) EXPECT_EQ(line_corners(c.in), c.out) << c.in.size() << " points";
}

TEST(GraphModelLabels, LabelsMoveApartAndStayInsideTheFrame) {
  using ui::detail::StripLabel;
  // Labels closer than a line of 14 are pushed apart. A label near the top edge moves to 2 + 3 +
  // 10 + 2 = 17. Three labels at 199 stack upward from 198 in steps of 14: 170, 184, 198.
  const double top = 0.0, bottom = 200.0, ascent = 10.0, line = 14.0;
  struct Case {
    const char* what;
    std::vector<double> y;
    std::vector<double> expected;   // top down
  };
  const Case cases[] = {
      {"apart already", {50.0, 120.0}, {50.0, 120.0}},
      {"on one height: the second a line lower", {100.0, 100.0}, {100.0, 114.0}},
      {"no room above the top edge: below its line", {2.0}, {2.0 + 3 + ascent + 2}},
      {"crowded at the bottom: pushed up from the edge", {199.0, 199.0, 199.0}, {170.0, 184.0, 198.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StripLabel> labels;
    for (double y : c.y) labels.push_back({y, QStringLiteral("L"), 0});
    ui::detail::place_labels(labels, top, bottom, ascent, line);
    std::vector<double> placed;
    for (const StripLabel& l : labels) placed.push_back(l.y);
    EXPECT_EQ(placed, c.expected);
  }
}

}  // namespace
