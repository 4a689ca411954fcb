// The comparator's limits on the strip chart follow one rule, whichever way
// the comparator was switched on: in automatic ranging with "Automatisch"
// the data fills the plot, a limit inside its span is a line and one
// outside is marked at the edge; a fixed range keeps its axis from 0 to full
// scale. The limits appear at once.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <array>
#include <ostream>
#include <string>

#include "MeasPanel.h"
#include "PanelLink.h"
#include "Tes-4817.h"
#include "WindowInput.h"
#include "measure_panel_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

struct Case {
  const char* name;
  bool via_dialog;                  // else the panel's switch
  int range;                        // 0 automatic, 4 the 200 Ohm range
  std::array<double, 4> limits;     // as the meter numbers them, lowest first
  QStringList above, below;         // the limits marked at the plot's edges
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ChartLimits : public apptest::MeasurePanelRun, public ::testing::WithParamInterface<Case> {};

TEST_P(ChartLimits, TheDataFillsThePlotAndLimitsOutsideItAreMarkedAtTheEdge) {
  const Case& c = GetParam();
  start([&c](tsim::MeterState& s) {
    s.settings.measure.auto_range = c.range == 0;
    s.settings.measure.manual_range = c.range == 0 ? 4 : c.range;
    s.settings.measure.comparator_on = false;
    s.settings.measure.limit_count = 2;
    s.settings.measure.limits = c.limits;
    s.measure_rt.resistance_ohms = 100.0;
  });
  wininput::click(panel, "GRAPH");
  wininput::click(panel, "START_STOP");
  for (int i = 0; i < 8; ++i) {
    sim.sim->meter().set_resistance(i % 2 ? 100.4 : 99.6);
    ASSERT_TRUE(tick_readings(1)) << i;
  }
  // The settings menu waits for the stop; the panel's switch would not.
  wininput::click(panel, "START_STOP");
  ASSERT_EQ(ui::test::strip_chart(panel, "CHART").traces.size(), 1u) << "comparator off: the value only";

  if (c.via_dialog) {
    ui::test::script().answer_next(Answer::input([](int dialog) {
      wininput::click(dialog, "COMPARE_STATE");
      wininput::click(dialog, "OK");
    }));
    ASSERT_EQ(ui::test::choose_menu(main_menubar, "COMP_CONFIG"), 0);
  } else {
    wininput::click(panel, "COMPARE");
  }
  ASSERT_EQ(state::compare.state, 1);

  // At once: no reading since, and the whole run carries its limits.
  const auto chart = ui::test::strip_chart(panel, "CHART");
  ASSERT_EQ(chart.traces.size(), 3u);
  ASSERT_EQ(chart.y[1].size(), chart.y[0].size());
  EXPECT_DOUBLE_EQ(chart.y[1].front(), c.limits[1]);
  EXPECT_DOUBLE_EQ(chart.y[2].front(), c.limits[2]);
  const ui::GraphRange view = ui::graph_view(panel, "CHART");
  if (c.range == 0) {
    EXPECT_EQ(ui::get_int(panel, "GRAPH_AUTO"), 1);
    // The data's span and a little room, whatever the limits.
    EXPECT_GT(view.y_min, 99.5);
    EXPECT_LT(view.y_min, 99.6);
    EXPECT_GT(view.y_max, 100.4);
    EXPECT_LT(view.y_max, 100.5);
  } else {
    EXPECT_DOUBLE_EQ(view.y_min, 0.0);
    EXPECT_DOUBLE_EQ(view.y_max, 200.0);
  }
  EXPECT_EQ(chart.marked_above, c.above);
  EXPECT_EQ(chart.marked_below, c.below);
}

// Two limits: the meter's second and third. Readings from 99.6 to 100.4 Ohm.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartLimits,
    ::testing::Values(
        Case{"PanelLimitsInsideTheData", false, 0, {90, 99.8, 100.2, 110}, {}, {}},
        Case{"DialogLimitsInsideTheData", true, 0, {90, 99.8, 100.2, 110}, {}, {}},
        Case{"PanelLimitsOutsideTheData", false, 0, {90, 95, 105, 110}, {"Grenze 105 Ohm"}, {"Grenze 95 Ohm"}},
        Case{"DialogLimitsOutsideTheData", true, 0, {90, 95, 105, 110}, {"Grenze 105 Ohm"}, {"Grenze 95 Ohm"}},
        Case{"DialogOneInsideOneOutside", true, 0, {90, 95, 100.2, 110}, {}, {"Grenze 95 Ohm"}},
        Case{"PanelFixedRange", false, 4, {90, 95, 105, 110}, {}, {}},
        Case{"DialogFixedRangeALimitAboveFullScale", true, 4, {90, 95, 250, 300}, {"Grenze 250 Ohm"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
