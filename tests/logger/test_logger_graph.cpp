// The graph of a logger readout: the curve, the statistics lines, the
// comment as caption and printing, with the dialog driven by script.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <vector>

#include "LoggerData.h"
#include "LoggerGraph.h"
#include "UiTest.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

#ifndef TESSARO_SCREENSHOT_DIR
#error "TESSARO_SCREENSHOT_DIR names the folder for the pictures"
#endif

namespace {

using ui::test::Answer;
using ui::test::GraphPlot;

// Fixture for show_graphic. SetUp clears the upload and com records and zeroes the four statistics
// globals, so no earlier test can leave a level behind. TearDown frees the readout buffers and
// zeroes the count, so the next test starts with no readout.
class LoggerGraph : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    state::upload = {};
    state::com = {};
    dblmin = dblmax = dblavg = dbldev = 0.0;
  }
  void TearDown() override {
    free_logger_buffers();
    dl_mem_counts = 0;
    UiTest::TearDown();
  }
  // A readout of `values` as the readout leaves it: one spare slot behind.
  static void readout(const std::vector<float>& values, bool statistics, double lo = 0, double hi = 0, double avg = 0) {
    // Copies the values and appends one -999 entry, so dl_num_value is one longer than the count.
    // For example, {1, 2} gives a buffer of 3 and a count of 2.
    dl_num_value = values;
    dl_num_value.push_back(-999.0f);
    // dl_data is sized to the same length, spare slot included, so the two buffers always match.
    dl_data.resize(dl_num_value.size());
    dl_mem_counts = static_cast<int>(values.size());
    dl_buffers_allocated = 1;
    // Only this flag decides whether level lines are drawn. The min, max and average are written
    // in both cases, so a test can leave stale statistics with the flag off.
    dl_readout.with_statistics = statistics ? 1 : 0;
    dblmin = lo;
    dblmax = hi;
    dblavg = avg;
  }
  // Runs the dialog; `look` sees the panel before the operator closes it.
  std::vector<GraphPlot> run(std::function<void(int panel)> look = {}) {
    std::vector<GraphPlot> plots;
    // The plots are read inside the CLOSE callback because the panel still exists there. After
    // show_graphic returns the panel is discarded, so reading it later would find nothing.
    ui::test::script().answer_next(Answer::commit("CLOSE", [&](int panel) {
      plots = ui::test::graph_plots(panel, "GRAPH");
      if (look) look(panel);
    }));
    EXPECT_EQ(show_graphic(), 1);
    EXPECT_EQ(ui::test::panel_named("LOGGRAPH"), -1) << "the dialog is discarded";
    return plots;
  }
  // Counts the plots of one kind. Tests use it where the order of lines and texts is not fixed.
  static int count(const std::vector<GraphPlot>& plots, GraphPlot::Kind kind) {
    return static_cast<int>(std::count_if(plots.begin(), plots.end(), [kind](const GraphPlot& p) { return p.kind == kind; }));
  }
  QTemporaryDir dir;
};

TEST_F(LoggerGraph, StatisticsAddThreeNamedLevelsAcrossTheCurve) {
  // Four values give one curve plus a line and a text for each of the three levels, so seven
  // plots. The lines span x from 0 to 3, the first and last index.
  readout({10.0f, 10.5f, 9.5f, 10.25f}, true, 9.5, 10.5, 10.0625);
  const std::vector<GraphPlot> plots = run();
  ASSERT_EQ(plots.size(), 7u);
  const GraphPlot& curve = plots[0];
  EXPECT_EQ(curve.kind, GraphPlot::Curve);
  EXPECT_EQ(curve.y, (std::vector<double>{10.0, 10.5, 9.5, 10.25})) << "the spare slot is not plotted";
  EXPECT_EQ(curve.colour, 0x00FF00);
  EXPECT_EQ(curve.width, 1);

  struct Level {
    double value;
    const char* name;
    int colour;
  } levels[] = {{9.5, "Minimum", 0xFF0000}, {10.5, "Maximum", 0xFF0000}, {10.0625, "Mittelwert", 0xFF00FF}};
  for (const Level& l : levels) {
    // A level's line is found by its y value and its caption by its name. Both must share the
    // level's colour, and the caption sits at x 0 on the same y.
    auto line = std::find_if(plots.begin(), plots.end(), [&](const GraphPlot& p) {
      return p.kind == GraphPlot::Line && p.y1 == l.value;
    });
    auto text = std::find_if(plots.begin(), plots.end(), [&](const GraphPlot& p) {
      return p.kind == GraphPlot::Text && p.text == QString::fromUtf8(l.name);
    });
    ASSERT_NE(line, plots.end()) << l.name;
    ASSERT_NE(text, plots.end()) << l.name;
    EXPECT_EQ(line->x1, 0.0) << l.name;
    EXPECT_EQ(line->x2, 3.0) << l.name;
    EXPECT_EQ(line->y2, l.value) << l.name;
    EXPECT_EQ(line->colour, l.colour) << l.name;
    EXPECT_EQ(text->x1, 0.0) << l.name;
    EXPECT_EQ(text->y1, l.value) << l.name;
    EXPECT_EQ(text->colour, l.colour) << l.name;
  }
}

TEST_F(LoggerGraph, WithoutStatisticsOnlyTheCurveEvenWithOldValuesLeft) {
  // The statistics values are nonzero here, but with_statistics is 0. The graph must go by the
  // flag, not by the values being set.
  readout({1.0f, 2.0f, 3.0f}, false, 1.0, 3.0, 2.0);
  const std::vector<GraphPlot> plots = run();
  ASSERT_EQ(plots.size(), 1u);
  EXPECT_EQ(plots[0].kind, GraphPlot::Curve);
  EXPECT_EQ(plots[0].y.size(), 3u);
}

TEST_F(LoggerGraph, SingleValueIsOnePointWithZeroLengthLevels) {
  // With one value, every level line runs from x 0 to x 0. The PNG is rendered in the look
  // callback because the panel is gone once run returns.
  readout({5.0f}, true, 5.0, 5.0, 5.0);
  const QString png = dir.filePath("single.png");
  const std::vector<GraphPlot> plots = run([&](int panel) { ASSERT_EQ(ui::render_png(panel, "GRAPH", png), 0); });
  ASSERT_EQ(count(plots, GraphPlot::Curve), 1);
  EXPECT_EQ(plots[0].y, std::vector<double>{5.0});
  ASSERT_EQ(count(plots, GraphPlot::Line), 3);
  for (const GraphPlot& p : plots) {
    if (p.kind != GraphPlot::Line) continue;
    EXPECT_EQ(p.x1, p.x2);
  }
  // The lone point is drawn, in green.
  const QImage image(png);
  // Counts the pure green pixels of the rendered picture. More than four means the lone point is
  // drawn as a visible mark.
  int green = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(0, 255, 0)) ++green;
  EXPECT_GT(green, 4);
}

// A count beyond the buffer (a readout cut short) must never be read past it.
TEST_F(LoggerGraph, CountBeyondTheBufferPlotsOnlyWhatIsThere) {
  readout({1.0f, 2.0f}, true, 1.0, 2.0, 1.5);
  // The count claims 5000 values but the buffer holds three (two values and the spare slot). The
  // curve gets exactly those three y values, so the plot length is capped by the buffer.
  dl_mem_counts = 5000;
  const std::vector<GraphPlot> plots = run();
  ASSERT_FALSE(plots.empty());
  EXPECT_EQ(plots[0].y.size(), 3u) << "the two values and the spare slot, nothing beyond";
  // With an empty buffer the dialog still opens, and the first plot is a curve with no points.
  dl_num_value.clear();
  EXPECT_EQ(run()[0].y.size(), 0u);
}

TEST_F(LoggerGraph, CommentBecomesTheCaption) {
  // Each case answers the comment prompt differently. A UTF-8 text with umlauts is kept as typed.
  // 150 characters are cut to the first 100. Escape leaves an empty caption, even though the
  // COMMENT callback set "alt" before the prompt.
  struct Case {
    Answer answer;
    QString caption;
  };
  const QString long_text(150, QLatin1Char('x'));
  const Case cases[] = {
      {Answer::type_text(QStringLiteral("Prüfling 12, Charge Ä")), QStringLiteral("Prüfling 12, Charge Ä")},
      {Answer::type_text(long_text), long_text.left(100)},
      {Answer::escape(), QString()},
  };
  readout({1.0f, 2.0f}, false);
  for (const Case& c : cases) {
    // Starts as "unchanged", so a CLOSE callback that never ran shows up as a mismatch.
    QString caption = QStringLiteral("unchanged");
    // Clears what was shown, so that shown() holds only this case's prompt.
    ui::test::clear_shown();
    ui::test::script()
        .answer_next(Answer::commit("COMMENT", [](int panel) {
          ui::set_graph_caption(panel, "GRAPH", QStringLiteral("alt"));
        }))
        .answer_next(c.answer)
        .answer_next(Answer::commit("CLOSE", [&](int panel) { caption = ui::graph_caption(panel, "GRAPH"); }));
    EXPECT_EQ(show_graphic(), 1);
    EXPECT_EQ(caption, c.caption);
    ASSERT_EQ(ui::test::shown().size(), 1u);
    EXPECT_EQ(ui::test::shown()[0].kind, ui::test::Kind::Prompt);
    EXPECT_EQ(ui::test::shown()[0].title, QStringLiteral("Eingabe Kommentar"));
    EXPECT_EQ(ui::test::shown()[0].text, QStringLiteral("Geben Sie bitte den Kommentar ein"));
  }
}

TEST_F(LoggerGraph, PrintUsesThePcPrintSettings) {
  readout({1.0f, 3.0f, 2.0f}, true, 1.0, 3.0, 2.0);
  // The PC print settings in state::com are expected to reach the print attributes. Output goes to
  // a PDF file instead of a printer.
  state::com.print_orientation = 1;
  state::com.print_color_mode = 1;
  state::com.print_x_resolution = 150;
  state::com.print_y_resolution = 150;
  const QString pdf = dir.filePath("graph.pdf");
  ui::set_print_output_file(pdf);
  // PRINT is followed by a yes to the confirmation, then CLOSE. The last thing shown must be of
  // kind Print.
  ui::test::script().answer_next(Answer::commit("PRINT")).answer_next(Answer::yes()).answer_next(Answer::commit("CLOSE"));
  EXPECT_EQ(show_graphic(), 1);
  EXPECT_EQ(ui::print_attr(ui::PRINT_ORIENTATION), 1);
  EXPECT_EQ(ui::print_attr(ui::PRINT_COLOR_MODE), 1);
  EXPECT_EQ(ui::print_attr(ui::PRINT_X_RESOLUTION), 150);
  ASSERT_FALSE(ui::test::shown().empty());
  EXPECT_EQ(ui::test::shown().back().kind, ui::test::Kind::Print);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A written PDF starts with the "%PDF-" signature.
  EXPECT_TRUE(f.read(5) == "%PDF-");
}

TEST_F(LoggerGraph, ScreenshotOfTwentyThousandValues) {
  // 20000 values: a slow sine plus a fast small ripple around 1000. The statistics are taken from
  // the actual minimum, maximum and mean, so the levels fall on the curve.
  std::vector<float> values(20000);
  double sum = 0.0;
  for (int i = 0; i < 20000; ++i) {
    values[i] = static_cast<float>(1000.0 + 0.8 * std::sin(i / 900.0) + 0.15 * std::sin(i * 0.37));
    sum += values[i];
  }
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  readout(values, true, *lo, *hi, sum / values.size());
  QDir().mkpath(QStringLiteral(TESSARO_SCREENSHOT_DIR));
  const QDir shots(QStringLiteral(TESSARO_SCREENSHOT_DIR));
  const QString path = shots.filePath(QStringLiteral("logger_graph.png"));
  const QString zoomed = shots.filePath(QStringLiteral("logger_graph_zoomed.png"));
  ui::test::script()
      .answer_next(Answer::commit("COMMENT"))
      .answer_next(Answer::type_text(QStringLiteral("Block 3: Prüfling Nr. 4711")))
      .answer_next(Answer::commit("CLOSE", [&](int panel) {
        // Control 0 renders the whole panel. The same panel is rendered again after GRAPH is
        // zoomed to the given bounds.
        ASSERT_EQ(ui::render_png(panel, 0, path), 0);
        // A zoomed part, as the operator's rectangle would give it.
        ASSERT_EQ(ui::zoom_graph(panel, "GRAPH", {5000.0, 5150.0, 999.0, 999.9}), 0);
        ASSERT_EQ(ui::render_png(panel, 0, zoomed), 0);
      }));
  EXPECT_EQ(show_graphic(), 1);
  const QImage image(path);
  ASSERT_FALSE(image.isNull());
  // The size checks show that the whole panel was rendered, not just one control.
  EXPECT_GT(image.width(), 600);
  EXPECT_GT(image.height(), 380);
}

}  // namespace
