// The whole device state between the simulated meter and the records: every
// record field against what the meter holds, the partial read, the 2-limit
// mode, writing a loaded state back, and the progress the operator watches.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MeterCopy.h"
#include "MeterState.h"
#include "NV4817.h"
#include "Pacing.h"
#include "DriverLink.h"
#include "SimCompare.h"
#include "SimFixture.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "UiTest.h"
#include "ValueFormat.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"
#include "nv4817_internal.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

void expect_near(double actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, 1e-6 * std::max(1.0, std::fabs(expected))) << what;
}

// A meter set up far from its reset state, every value telling apart.
void configure(tsim::MeterState& m) {
  auto& s = m.settings.measure;
  s.average_type = tsim::AverageType::Repeating;
  s.average_count = 7;
  s.inductive_load = true;
  s.continuous = false;
  s.voltage_limit = true;
  s.sequence = tsim::Sequence::OneC;
  s.speed = tsim::Speed::Med;
  s.auto_range = false;
  s.manual_range = 5;
  s.auto_low = 2;
  s.auto_high = 6;
  s.display_mode = tsim::DisplayMode::Delta;
  s.reference_ohms = 1234.5;
  s.fine_resolution = true;
  s.comparator_on = true;
  s.relative_limits = true;
  s.fault_upper = true;
  s.limit_count = 4;
  s.limits = {50.0, 100.0, 200.0, 300.0};
  s.envelope_on = true;
  s.tcomp_on = true;
  s.temp_source = tsim::TempSource::Manual;
  s.reference_temperature = 21.5;
  s.manual_temperature = 24.25;
  // Registers 3 and 8 hold the selected value: the record must name 8.
  s.coefficients = {10, 20, 30, 40, 50, 60, 70, 30, 90, 100};
  s.selected_coefficient = 3;
  s.pt100_scale = {100.5, 0.25, 1.01};
  s.voltage_scale = {0.5, 9.5, -10.0, 90.0};
  s.current_scale = {4.5, 19.5, -20.0, 120.0};

  m.measure_rt.class_counts = {1, 2, 3, 4, 5};
  m.measure_rt.envelope_count = 3;
  m.measure_rt.envelope_min = 100.125;
  m.measure_rt.envelope_max = 100.5;
  m.measure_rt.envelope_range = 4;

  auto& y = m.settings.system;
  y.logger_on = true;
  y.active_block = 5;
  for (int i = 0; i < tsim::kAccessFlagCount; ++i) y.access[i] = i % 3 == 0 ? 0 : 1;
  y.printer.items = {0, 1, 1, 0, 1};
  y.printer.header_interval = 20;
  y.printer.label = "LINE_A";
  y.printer.hours = 1;
  y.printer.minutes = 2;
  y.printer.seconds = 3;

  for (int b = 0; b < tsim::kLoggerBlocks; ++b) {
    auto& block = m.system_rt.blocks[b];
    char name[16];
    std::snprintf(name, sizeof name, "RUN_%02d", b);
    block.name = name;
    block.size = 100 + b;
    block.filter = static_cast<tsim::LogFilter>(b % 6);
    block.every_nth = b + 2;
    block.interval_hours = b % 3;
    block.interval_minutes = b;
    block.interval_seconds = (b * 7) % 60;
    block.delta = 0.5 + b;
  }
  for (int i = 0; i < tsim::kMemoryCount; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "SET_%02d", i);
    m.system_rt.memory_labels[i] = label;
  }
}

tsim::MeterState snapshot(tsim::Meter& meter) {
  std::optional<tsim::MeterState> copy;
  meter.with_state([&](tsim::MeterState& m) { copy.emplace(m); });
  return *copy;
}

long total_block_size(const tsim::MeterState& m) {
  long sum = 0;
  for (const auto& block : m.system_rt.blocks) sum += block.size;
  return sum;
}

// The logger blocks and memory labels of the records against the meter's.
void expect_logger_mirrors(const tsim::MeterState& m) {
  for (int b = 0; b < tsim::kLoggerBlocks; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const auto& block = m.system_rt.blocks[b];
    EXPECT_EQ(state::datalog.block_name[b], block.name);
    EXPECT_EQ(state::datalog.block_size[b], block.size);
    EXPECT_EQ(state::datalog.filter[b], static_cast<int>(block.filter));
    EXPECT_EQ(state::datalog.every_nth[b], block.every_nth);
    EXPECT_EQ(state::datalog.interval_hours[b], block.interval_hours);
    EXPECT_EQ(state::datalog.interval_minutes[b], block.interval_minutes);
    EXPECT_EQ(state::datalog.interval_seconds[b], block.interval_seconds);
    expect_near(state::datalog.delta[b], block.delta, "delta");
  }
  for (int i = 0; i < tsim::kMemoryCount; ++i) EXPECT_EQ(state::memory.label[i], m.system_rt.memory_labels[i]);
}

// Every area but the logger blocks and labels against the meter.
void expect_areas_mirror(const tsim::MeterState& m) {
  const auto& s = m.settings.measure;
  const auto& mc = state::measurement_configuration;
  EXPECT_EQ(mc.average_type, static_cast<int>(s.average_type));
  EXPECT_EQ(mc.average_count, s.average_count);
  EXPECT_EQ(mc.inductive, s.inductive_load ? 1 : 0);
  EXPECT_EQ(mc.continuous, s.continuous ? 1 : 0);
  EXPECT_EQ(mc.voltage_limit, s.voltage_limit ? 1 : 0);
  EXPECT_EQ(mc.sequence, static_cast<int>(s.sequence));
  EXPECT_EQ(mc.speed, static_cast<int>(s.speed));
  EXPECT_EQ(mc.range, s.auto_range ? 0 : s.manual_range);
  EXPECT_EQ(mc.auto_range_low, s.auto_low);
  EXPECT_EQ(mc.auto_range_high, s.auto_high);
  EXPECT_EQ(mc.display_mode, static_cast<int>(s.display_mode));
  expect_near(mc.reference_value, s.reference_ohms, "reference value");
  EXPECT_EQ(mc.resolution, s.fine_resolution ? 1 : 0);

  const auto& c = state::compare;
  EXPECT_EQ(c.state, s.comparator_on ? 1 : 0);
  EXPECT_EQ(c.relative, s.relative_limits ? 1 : 0);
  EXPECT_EQ(c.fault_mode, s.fault_upper ? 1 : 0);
  EXPECT_EQ(c.limit_count, s.limit_count);
  if (s.limit_count == 4) {
    // Records hold the limits from the top down, the meter from GW1 up.
    for (int i = 0; i < 4; ++i) expect_near(c.limit[i], s.limits[3 - i], "limit");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.counts[i], m.measure_rt.class_counts[4 - i]) << "counter " << i;
  } else {
    expect_near(c.limit[1], s.limits[2], "upper limit");
    expect_near(c.limit[2], s.limits[1], "lower limit");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(c.counts[i], m.measure_rt.class_counts[3 - i]) << "counter " << i;
  }

  EXPECT_EQ(state::env.state, s.envelope_on ? 1 : 0);

  const auto& t = state::tempconf;
  EXPECT_EQ(t.state, s.tcomp_on ? 1 : 0);
  EXPECT_EQ(t.sensor, static_cast<int>(s.temp_source));
  expect_near(t.reference_temperature, s.reference_temperature, "reference temperature");
  // The meter tells its manual temperature only while it uses it.
  if (s.temp_source == tsim::TempSource::Manual)
    expect_near(t.manual_temperature, s.manual_temperature, "manual temperature");
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(t.coefficient[n], s.coefficients[n - 1]) << "coefficient " << n;
  for (int i = 0; i < 3; ++i) expect_near(t.pt100_scale[i], s.pt100_scale[i], "pt100 scale");
  for (int i = 0; i < 4; ++i) expect_near(t.voltage_scale[i], s.voltage_scale[i], "voltage scale");
  for (int i = 0; i < 4; ++i) expect_near(t.current_scale[i], s.current_scale[i], "current scale");

  const auto& y = m.settings.system;
  EXPECT_EQ(state::datalog.state, y.logger_on ? 1 : 0);
  EXPECT_EQ(state::datalog.active_block, y.active_block);
  const auto& p = state::print;
  EXPECT_EQ(p.item_temperature, y.printer.items[0]);
  EXPECT_EQ(p.item_number, y.printer.items[1]);
  EXPECT_EQ(p.item_label, y.printer.items[2]);
  EXPECT_EQ(p.item_time, y.printer.items[3]);
  EXPECT_EQ(p.item_date, y.printer.items[4]);
  EXPECT_EQ(p.header_interval, y.printer.header_interval);
  EXPECT_EQ(p.label_text, y.printer.label);
  EXPECT_EQ(p.interval_hours, y.printer.hours);
  EXPECT_EQ(p.interval_minutes, y.printer.minutes);
  EXPECT_EQ(p.interval_seconds, y.printer.seconds);
  EXPECT_EQ(p.state, 0);

  // The meter's keyword order differs from the record's field order.
  const auto& a = state::access;
  const std::int32_t flags[] = {a.meas, a.expr,     a.prin,     a.comp,     a.cont,     a.mem,    a.comm,
                                a.stat, a.reg,      a.scal,     a.dat,      a.cal,      a.date,   a.fast,
                                a.lim_conf, a.lim_eval, a.env_conf, a.env_eval, a.manr};
  for (int i = 0; i < tsim::kAccessFlagCount; ++i) EXPECT_EQ(flags[i], y.access[i]) << "access flag " << i;
}

// Each message of `wanted` arrives after the one before it.
void expect_in_order(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
  auto from = log.begin();
  for (const std::string& message : wanted) {
    const auto at = std::find(from, log.end(), message + "\n");
    ASSERT_NE(at, log.end()) << "\"" << message << "\" missing or out of order";
    from = at + 1;
  }
}

struct ProgressSeen {
  std::string label;
  int value = 0;
  int maximum = 0;
  bool shown_modal = true;   // at every step
};

enum class Link { Rs232, Gpib };

class Transfer : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    set_pacing_scale(0);
    forget_driver_sessions();
    state::clear_records();
    state::device.new_version = 1;   // the simulator's firmware has the newer feature set
    pc_speed_factor = -1.0;
    ASSERT_GT(load_upload_current_state_panel(), 0);
    set_progress_listener([this](const char* label, int value, int maximum) {
      // Label, maximum and the start at 0 are set before the popup shows;
      // every step after that must happen in front of the operator.
      const bool step = value == seen.value + 1;
      seen.label = label;
      seen.value = value;
      seen.maximum = maximum;
      if (!step) return;
      const auto* w = static_cast<QWidget*>(ui::test::object_of(upload_current_state_panel, 0));
      seen.shown_modal = seen.shown_modal && w && w->isVisible() && w->windowModality() == Qt::ApplicationModal;
    });
  }
  void TearDown() override {
    set_progress_listener({});
    release_sim_routing();
    set_pacing_scale(1);
    UiTest::TearDown();
  }

  // A session to `fixture` over `link`.
  int open(SimFixture& fixture) {
    return open_sim_session(fixture, link == Link::Rs232 ? NV4817_RS232 : NV4817_GPIB);
  }

  SimFixture sim;
  tsim::Meter& meter() { return sim.sim->meter(); }
  ProgressSeen seen;
  Link link = Link::Gpib;
};

class FullRead : public Transfer, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override {
    Transfer::SetUp();
    link = GetParam();
  }
};

TEST_P(FullRead, FillsEveryRecordFromTheMeter) {
  meter().with_state(configure);
  const int h = open(sim);
  ASSERT_GT(h, 0);
  upload_current_state(h, 1);

  const tsim::MeterState m = snapshot(meter());
  expect_areas_mirror(m);
  expect_logger_mirrors(m);
  // Logger size, blocks, labels, then the areas in their fixed order.
  expect_in_order(sim.sim->received(),
                  {"DAT:SIZE?", "DAT:SIZE? 0", "DAT:FILT:DELT? 31", "mem:stat:name? 0", "mem:stat:name? 32",
                   "DAT:SEL:BLOCK?", "DAT:STAT?", "CALC:LIM:STAT?", "CALC:LIM:COUN?", "CALC:LIM:REP?",
                   "SENS:ENV:STAT?", "SENS:ENV:REP:DATA?", "SENS:TCOM:STAT?", "SENS:TCOM:TCO? 1",
                   "SENS:TCOM:TCO? 10", "SCAL:PT100?", "SCAL:VOLT?", "SCAL:CURR?", "SENS:TCOM:TCO:SEL?",
                   "HCOP:ITEM:TEMP:STAT?", "SENSE:AVER:TCON?", "SENSE:FRES:RANG:AUTO?",
                   "SENSE:FRES:RANG:LOW?", "calc:math:expr?", "acc:meas?", "acc:manr?"});
  char dat_size[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(h, "DAT:SIZE?", dat_size), 0);
  EXPECT_EQ(state::datalog.free_memory, std::atol(dat_size) - total_block_size(m));
  EXPECT_EQ(state::tempconf.active_coefficient, 8);   // the higher of two equal registers
  EXPECT_GT(pc_speed_factor, 0.0);

  // The envelope texts as the value display shows them.
  char field[3][30];
  std::string report = tsim::envelope_report(m);
  for (auto& f : field) {
    const auto comma = report.find(',');
    state::set_record_text(f, report.substr(0, comma));
    report.erase(0, comma == std::string::npos ? report.size() : comma + 1);
    format_for_display(f);
  }
  EXPECT_STREQ(state::env.report_field1, field[0]);
  EXPECT_STREQ(state::env.report_field2, field[1]);
  EXPECT_STREQ(state::env.report_field3, field[2]);
  EXPECT_STREQ(state::compare.limit_text[0], "R>300.00 Ohm");
  EXPECT_STREQ(state::compare.limit_text[3], "R<50.00 Ohm");

  // 32 blocks, 33 labels and 25 areas: one step past the maximum.
  EXPECT_EQ(seen.label, "\xDC" "bertragen der geladenen Einstellungen");
  EXPECT_EQ(seen.maximum, TRANSFER_FULL_MAXIMUM);
  EXPECT_EQ(seen.value, 32 + 33 + 25);
  EXPECT_TRUE(seen.shown_modal);
  EXPECT_EQ(ui::get_int(upload_current_state_panel, "PROGRESS"), TRANSFER_FULL_MAXIMUM);
  EXPECT_FALSE(ui::panel_visible(upload_current_state_panel));
}

INSTANTIATE_TEST_SUITE_P(OverBothLinks, FullRead, ::testing::Values(Link::Rs232, Link::Gpib),
                         [](const auto& info) { return info.param == Link::Rs232 ? "Rs232" : "Gpib"; });

TEST_F(Transfer, PartialReadLeavesBlocksLabelsAndSpeedFactorAlone) {
  meter().with_state(configure);
  const int h = open(sim);
  ASSERT_GT(h, 0);
  upload_current_state(h, 1);
  const state::datalog_record logger_before = state::datalog;
  const state::memory_record memory_before = state::memory;
  const double speed_before = pc_speed_factor;

  // The meter's logger and labels change, and so do its other settings.
  meter().with_state([](tsim::MeterState& m) {
    for (auto& block : m.system_rt.blocks) block.name = "OTHER", block.size = 7, block.every_nth = 99;
    for (auto& label : m.system_rt.memory_labels) label = "OTHER";
    m.settings.measure.average_count = 42;
    m.settings.measure.temp_source = tsim::TempSource::CurrentInput;
    m.settings.measure.limit_count = 2;
    m.settings.system.active_block = 9;
    m.settings.system.logger_on = false;
  });
  seen = {};
  upload_current_state(h, 0);

  expect_areas_mirror(snapshot(meter()));
  EXPECT_EQ(std::memcmp(state::datalog.block_name, logger_before.block_name, sizeof logger_before.block_name), 0);
  EXPECT_EQ(std::memcmp(state::datalog.block_size, logger_before.block_size, sizeof logger_before.block_size), 0);
  EXPECT_EQ(std::memcmp(state::datalog.every_nth, logger_before.every_nth, sizeof logger_before.every_nth), 0);
  EXPECT_EQ(std::memcmp(state::datalog.filter, logger_before.filter, sizeof logger_before.filter), 0);
  EXPECT_EQ(std::memcmp(state::datalog.delta, logger_before.delta, sizeof logger_before.delta), 0);
  EXPECT_EQ(state::datalog.free_memory, logger_before.free_memory);
  EXPECT_EQ(std::memcmp(&state::memory, &memory_before, sizeof memory_before), 0);
  EXPECT_EQ(pc_speed_factor, speed_before);

  EXPECT_EQ(seen.maximum, TRANSFER_PARTIAL_MAXIMUM);
  EXPECT_EQ(seen.value, TRANSFER_PARTIAL_MAXIMUM);
  EXPECT_TRUE(seen.shown_modal);
  EXPECT_FALSE(ui::panel_visible(upload_current_state_panel));
}

TEST_F(Transfer, TwoLimitModeSetsTheOuterLimitsAndReadsThreeCounters) {
  meter().with_state([](tsim::MeterState& m) {
    configure(m);
    m.settings.measure.limit_count = 2;
    m.measure_rt.class_counts = {11, 12, 13, 0, 0};
    m.measure_rt.envelope_count = 0;   // cleared
  });
  state::device.new_version = 0;      // older firmware: the logger size is fixed
  state::compare.counts[0] = -1;
  state::compare.counts[4] = -4;
  const int h = open(sim);
  ASSERT_GT(h, 0);
  upload_current_state(h, 1);

  const tsim::MeterState m = snapshot(meter());
  expect_areas_mirror(m);
  EXPECT_EQ(state::compare.limit[3], 50.0);
  EXPECT_EQ(state::compare.limit[0], 190.0);
  EXPECT_EQ(state::compare.counts[0], -1);
  EXPECT_EQ(state::compare.counts[4], -4);
  EXPECT_STREQ(state::compare.limit_text[0], "R>190.00 Ohm");
  EXPECT_EQ(state::datalog.free_memory, 20000 - total_block_size(m));
  for (const char* text : {state::env.report_field1, state::env.report_field2, state::env.report_field3})
    EXPECT_STREQ(text, "Gel\xF6scht");
}

// A query the meter refuses is asked once more. Refused again, the read goes
// to its end and says so, and the fields of that query keep what they held:
// also those the driver had from the queries before it in the same
// operation, never a stand-in. The answers before it are taken.
TEST_F(Transfer, ARefusedQueryIsAskedAgainAndNeverLeavesAStandIn) {
  link = Link::Rs232;   // NAK is a handshake of the serial line
  meter().with_state(configure);
  const int h = open(sim);
  ASSERT_GT(h, 0);
  ASSERT_EQ(upload_current_state(h, 0), 0);
  const state::measurement_configuration_record held = state::measurement_configuration;
  meter().with_state([](tsim::MeterState& m) {
    m.settings.measure.average_count = 42;   // answered before the refusal, in the same operation
    m.settings.measure.manual_range = 3;
    m.settings.measure.limit_count = 2;      // an area before
  });
  // The fifth query of the measurement settings, which ask seven in one go.
  sim.sim->clear_received();
  ASSERT_EQ(upload_current_state(h, 0), 0);
  const std::vector<std::string> clean = sim.sim->received();
  const auto at = static_cast<std::size_t>(std::find(clean.begin(), clean.end(), "sour:volt:lim:stat?\n") - clean.begin());
  ASSERT_LT(at, clean.size());
  state::measurement_configuration = held;
  state::compare.limit_count = 4;

  sim.sim->clear_received();
  sim.sim->set_fault(tsim::Fault::Nak, -1, 0, static_cast<int>(at));
  ui::test::clear_shown();
  ui::test::script().answer_next(Answer::ok());
  EXPECT_EQ(upload_current_state(h, 0), TRANSFER_REFUSED);
  const std::vector<std::string> refused = sim.sim->received();
  ASSERT_GT(refused.size(), at + 1);
  EXPECT_EQ(refused[at + 1], "SENSE:AVER:TCON?\n") << "the operation asked once more, from its first query";
  EXPECT_EQ(std::memcmp(&state::measurement_configuration, &held, sizeof held), 0);
  EXPECT_EQ(state::compare.limit_count, 2);
  ASSERT_FALSE(transfer_refusals().empty());
  const TransferRefusal& first = transfer_refusals().front();
  EXPECT_EQ(first.area, QStringLiteral("Messeinstellungen"));
  EXPECT_EQ(first.memory, -1);
  EXPECT_EQ(first.message, QStringLiteral("SENSE:AVER:TCON?")) << "refused at the second asking";
  EXPECT_EQ(first.status, NV4817_ERR_NAK);
  ASSERT_EQ(ui::test::shown().size(), 1u);
  EXPECT_EQ(ui::test::shown()[0].title, QStringLiteral("Fehler-Meldung :"));
  EXPECT_TRUE(ui::test::shown()[0].text.contains(QString::fromUtf8("Messeinstellungen: SENSE:AVER:TCON? (abgewiesen, NAK)")))
      << ui::test::shown()[0].text.toStdString();
  EXPECT_FALSE(ui::panel_visible(upload_current_state_panel));

  // Refused once, it is taken at the second asking.
  sim.sim->set_fault(tsim::Fault::Nak, 1, 0, static_cast<int>(at));
  EXPECT_EQ(upload_current_state(h, 0), 0);
  EXPECT_FALSE(transfer_refused());
  expect_areas_mirror(snapshot(meter()));
}

// A command the meter refuses is not sent again: the write goes to its end,
// names it, says that the meter holds a mix and offers to read it back.
TEST_F(Transfer, ARefusedCommandIsNamedAndTheMeterOfferedForReadingBack) {
  link = Link::Rs232;
  const int h = open(sim);
  ASSERT_GT(h, 0);
  ASSERT_EQ(upload_current_state(h, 1), 0);
  sim.sim->clear_received();
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Nein")));
  ASSERT_EQ(download_current_state(h), 0);
  const std::vector<std::string> clean = sim.sim->received();
  const auto at = static_cast<std::size_t>(
      std::find_if(clean.begin(), clean.end(), [](const std::string& m) { return m.rfind("CALC:LIM:COUN ", 0) == 0; }) -
      clean.begin());
  ASSERT_LT(at, clean.size());

  sim.sim->clear_received();
  ui::test::clear_shown();
  sim.sim->set_fault(tsim::Fault::Nak, 1, 0, static_cast<int>(at));
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Nein"))).answer_next(Answer::choose(QStringLiteral("Ja")));
  EXPECT_EQ(download_current_state(h), TRANSFER_REFUSED);
  const std::vector<std::string> refused = sim.sim->received();
  ASSERT_GT(refused.size(), clean.size());
  EXPECT_TRUE(std::equal(clean.begin(), clean.end(), refused.begin())) << "sent once, and the write went on";
  EXPECT_EQ(refused.back(), "acc:manr?\n") << "read back in full";
  ASSERT_EQ(ui::test::shown().size(), 2u);
  const QString offer = ui::test::shown()[1].text;
  EXPECT_TRUE(offer.contains(QString::fromUtf8("Komparator: ") + QString::fromStdString(clean[at]).trimmed() +
                             QString::fromUtf8(" (abgewiesen, NAK)")))
      << offer.toStdString();
  EXPECT_TRUE(offer.contains(QString::fromUtf8("Mischung aus alten und neuen Einstellungen"))) << offer.toStdString();
  EXPECT_TRUE(status_line_text().contains(QString::fromUtf8("nicht vollständig"))) << status_line_text().toStdString();
}

// What a meter that comes back after a loss is given again: the copy of its
// settings takes a setting when the meter answered it or acknowledged it,
// never from the records alone (a file loaded without its transfer).
TEST_F(Transfer, TheMeterCopyTakesOnlyWhatTheMeterAnsweredOrTook) {
  using state::MeterArea;
  link = Link::Rs232;   // a NAK is a refusal of the serial line
  meter().with_state(configure);
  const auto load_a_file = [] {
    state::measurement_configuration.range = 6;
    state::measurement_configuration.average_count = 3;
    state::datalog.active_block = 9;
  };
  state::meter_copy_forget();
  int h = open(sim);
  ASSERT_GT(h, 0);
  upload_current_state(h, 0);
  EXPECT_TRUE(state::meter_copy_known(MeterArea::Range));
  EXPECT_EQ(state::meter_copy().meas.range, 5);
  EXPECT_EQ(state::meter_copy().meas.average_count, 7);
  EXPECT_EQ(state::meter_copy().comparator.limit_count, 4);
  EXPECT_EQ(state::meter_copy().logger_block, 5);
  load_a_file();
  EXPECT_EQ(state::meter_copy().meas.range, 5) << "the records alone change nothing";

  // Where the range message falls in the write, learnt from the same write
  // into a second meter.
  SimFixture scout;
  ASSERT_GT(h = open(scout), 0);
  scout.sim->clear_received();
  begin_transfer();
  ASSERT_TRUE(write_device_areas(h));
  const std::vector<std::string> scouted = scout.sim->received();
  const auto at = std::find(scouted.begin(), scouted.end(), std::string(range_commands[6]) + "\n");
  ASSERT_NE(at, scouted.end());
  const int exchanges_before = static_cast<int>(at - scouted.begin());

  // The same write into the meter, which refuses the range: the copy keeps
  // the meter's range and takes what it acknowledged.
  ASSERT_GT(h = open(sim), 0);
  upload_current_state(h, 0);
  load_a_file();
  sim.sim->clear_received();
  sim.sim->set_fault(tsim::Fault::Nak, 1, 0, exchanges_before);
  begin_transfer();
  ASSERT_TRUE(write_device_areas(h));
  const tsim::MeterState m = snapshot(meter());
  ASSERT_FALSE(m.settings.measure.auto_range);
  EXPECT_EQ(m.settings.measure.manual_range, 5) << "the range was refused";
  EXPECT_EQ(m.settings.measure.average_count, 3);
  EXPECT_EQ(state::meter_copy().meas.range, 5);
  EXPECT_EQ(state::meter_copy().meas.average_count, 3);
  EXPECT_EQ(state::meter_copy().logger_block, 9);
}

// Writing a loaded state into a meter at its reset state, with either answer
// to the logger question.
struct WriteCase {
  const char* answer;
  bool logger_written;
  Link link;
};

class WriteBack : public Transfer, public ::testing::WithParamInterface<WriteCase> {
 protected:
  void SetUp() override {
    Transfer::SetUp();
    link = GetParam().link;
  }
};

TEST_P(WriteBack, MakesTheMeterHoldTheLoadedState) {
  const WriteCase wc = GetParam();
  meter().with_state(configure);
  const tsim::MeterState loaded = snapshot(meter());
  int h = open(sim);
  ASSERT_GT(h, 0);
  upload_current_state(h, 1);
  state::print.state = 1;   // a printer run state in the file must not start the printer

  SimFixture fresh;
  fresh.sim->meter().with_state([](tsim::MeterState& m) {
    m.system_rt.blocks[0].values.resize(3);   // something for a clear to remove
  });
  const tsim::MeterState before = snapshot(fresh.sim->meter());
  h = open(fresh);
  ASSERT_GT(h, 0);
  seen = {};
  ui::test::script().answer_next(Answer::choose(QString::fromLatin1(wc.answer)));
  download_current_state(h);

  ASSERT_EQ(ui::test::shown().size(), 1u);
  const ui::test::Shown& question = ui::test::shown()[0];
  EXPECT_EQ(question.title, QStringLiteral("Frage :"));
  EXPECT_EQ(question.text, QString::fromUtf8("Sollen sämtliche Datalogger Einstellungen und die Messprogrammnamen "
                                             "auch übertragen werden?\n\nAchtung : Der Datenlogger wird dann gelöscht!"));

  const tsim::MeterState after = snapshot(fresh.sim->meter());
  // With two registers holding the selected value the loaded state names
  // the higher one, and that is the one the meter gets.
  tsim::MeasureSettings expected = loaded.settings.measure;
  expected.selected_coefficient = 8;
  EXPECT_TRUE(after.settings.measure == expected);
  expect_same_carried_system(after.settings.system, loaded.settings.system);
  EXPECT_FALSE(after.system_rt.printing);
  EXPECT_EQ(state::print.state, 0);

  // "Ja": the meter takes the loaded logger and labels, clearing the blocks.
  // "Nein": the meter keeps its own, and the records take them over.
  const tsim::MeterState& logger_source = wc.logger_written ? loaded : before;
  for (int b = 0; b < tsim::kLoggerBlocks; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const auto& got = after.system_rt.blocks[b];
    const auto& want = logger_source.system_rt.blocks[b];
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.filter, want.filter);
    // A filter's setting goes to the meter only with that filter.
    if (want.filter == tsim::LogFilter::EveryNth) {
      EXPECT_EQ(got.every_nth, want.every_nth);
    }
    if (want.filter == tsim::LogFilter::Interval) {
      EXPECT_EQ(got.interval_hours, want.interval_hours);
      EXPECT_EQ(got.interval_minutes, want.interval_minutes);
      EXPECT_EQ(got.interval_seconds, want.interval_seconds);
    }
    if (want.filter == tsim::LogFilter::Delta) {
      EXPECT_EQ(got.delta, want.delta);
    }
  }
  EXPECT_EQ(after.system_rt.memory_labels, logger_source.system_rt.memory_labels);
  EXPECT_EQ(after.system_rt.blocks[0].values.size(), wc.logger_written ? 0u : 3u);
  expect_logger_mirrors(logger_source);

  EXPECT_EQ(seen.label, "\xDC" "bertragen der geladenen Einstellungen");
  EXPECT_EQ(seen.maximum, TRANSFER_FULL_MAXIMUM);
  EXPECT_EQ(seen.value, 32 + 33 + 23);
  EXPECT_TRUE(seen.shown_modal);
  EXPECT_FALSE(ui::panel_visible(upload_current_state_panel));
}

INSTANTIATE_TEST_SUITE_P(JaAndNein, WriteBack,
                         ::testing::Values(WriteCase{"Ja", true, Link::Gpib}, WriteCase{"Nein", false, Link::Rs232}),
                         [](const auto& info) { return std::string(info.param.answer); });

}  // namespace
