// tessaro-cli measure against the simulator's pseudo-terminal: the panel's
// cycle without a window, its storing, its end by count, by the meter and
// by Ctrl-C, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimFixture.h"
#include "Simulator.h"
#include "cli_run.h"
#include "cli_sim.h"

namespace {

std::string cli_args(const SimFixture& f, const std::string& args) {
  return "--device " + quote(f.pty_link) + " --timeout 2 " + args;
}

CliRun run_cli(const SimFixture& f, const std::string& args) {
  return run_program(f.dir, TESSARO_CLI_UNPACED, cli_args(f, args));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool ends_in_ohm(const std::string& line) { return line.size() > 4 && line.substr(line.size() - 4) == " Ohm"; }

void fixed_range(SimFixture& f, bool continuous) {
  f.sim->meter().set_reading_interval(std::chrono::milliseconds(2));
  f.sim->meter().with_state([continuous](tsim::MeterState& s) {
    s.settings.measure.continuous = continuous;
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 4;
    s.settings.measure.comparator_on = true;
    s.measure_rt.resistance_ohms = 100.0;
  });
}

TEST(CliMeasure, PrintsOneDisplayTextPerValueAndStopsWithTheResults) {
  struct Case {
    bool continuous;
    std::string args;
    size_t values;
  };
  for (const Case& c : {Case{true, "measure --count 3", 3}, Case{false, "measure", 1}}) {
    SCOPED_TRACE(c.args);
    SimFixture f;
    fixed_range(f, c.continuous);
    const CliRun r = run_cli(f, c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), c.values) << r.out;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), ends_in_ohm)) << r.out;
    const auto log = messages(f);
    const auto start = std::find(log.begin(), log.end(), "IN");
    const auto stop = std::find(log.begin(), log.end(), "AB");
    ASSERT_NE(start, log.end());
    ASSERT_NE(stop, log.end());
    EXPECT_LT(start, stop);
    // The comparator is on: its counters are read after the stop.
    EXPECT_NE(std::find(stop, log.end(), "CALC:LIM:REP?"), log.end());
    EXPECT_NE(r.err.find("Klassen:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Werte: " + std::to_string(c.values)), std::string::npos) << r.err;
  }
}

TEST(CliMeasure, StoresEachValueInTheMeasuredValueFile) {
  SimFixture f;
  fixed_range(f, true);
  const std::string file = f.dir + "/werte.csv";
  const CliRun r = run_cli(f, "measure --count 2 --store " + quote(file) + " --format csv_de.for --comment Serie");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto shown = lines(r.out);
  ASSERT_EQ(shown.size(), 2u);
  const auto stored = lines(read_file(file));
  ASSERT_EQ(stored.size(), 9u) << read_file(file);
  EXPECT_EQ(stored[0].rfind("norvane Tessaro Typ 4817 : ; ", 0), 0u);
  const std::vector<std::string> head(stored.begin() + 1, stored.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"Kommentar : ; Serie ;", "", "Anzahl der Komparatorgrenzen : ; 2 ;",
                                            "Grenzwert < : ; 99,00 Ohm ;", "Grenzwert > : ; 101,00 Ohm ;",
                                            "Uhrzeit ; Wert ; Einheit ; Komparator Status ;"}));
  for (int i = 0; i < 2; ++i) {
    std::string value = shown[i].substr(0, shown[i].find(' '));
    std::replace(value.begin(), value.end(), '.', ',');
    EXPECT_NE(stored[7 + i].find(" ; " + value + " ; Ohm ; "), std::string::npos) << stored[7 + i];
  }
}

// A workbook is written at the end of the run; the text record beside it
// was the safeguard while the run went on.
TEST(CliMeasure, StoresAWorkbookWhenTheRunEnds) {
  SimFixture f;
  fixed_range(f, true);
  const std::string file = f.dir + "/werte.xlsx";
  const CliRun r = run_cli(f, "measure --count 3 --store " + quote(file) + " --comment Serie");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(file).substr(0, 2), "PK");
  EXPECT_FALSE(std::ifstream(file + ".txt").good());
}

TEST(CliMeasure, CtrlCEndsTheRunWithTheStopSentAndTheFileComplete) {
  SimFixture f;
  fixed_range(f, true);
  const std::string file = f.dir + "/lauf.csv";
  const std::string command = "timeout --preserve-status -s INT 2 " + std::string(TESSARO_CLI_UNPACED) + " " +
                              cli_args(f, "measure --store " + quote(file) + " --format csv_de.for");
  const CliRun r = run_program(f.dir, command, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto shown = lines(r.out);
  ASSERT_GT(shown.size(), 2u);
  const auto log = messages(f);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(std::find(log.begin(), log.end(), "AB"), log.end());
  const std::string stored = read_file(file);
  // The head (with the comparator's limits), then every value shown.
  EXPECT_EQ(lines(stored).size(), 7 + shown.size());
  EXPECT_EQ(stored.substr(stored.size() - 2), "\r\n");
}

TEST(CliMeasure, RefusesArgumentsThatDoNotFit) {
  SimFixture f;
  for (const char* args : {"measure --count 0", "measure --count 2 --seconds 1", "measure --store x.csv",
                           "measure --comment nur", "measure --bogus 1"}) {
    SCOPED_TRACE(args);
    const CliRun r = run_cli(f, args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("measure [--count N"), std::string::npos) << r.err;
  }
  const auto log = messages(f);
  EXPECT_EQ(std::find(log.begin(), log.end(), "IN"), log.end());
}

}  // namespace

namespace {

// Until `n` lines of the tool's output stand there.
bool wait_for_lines(const Child& child, std::size_t n) {
  return testwait::poll_until([&] { return lines(child.out()).size() >= n; }, std::chrono::milliseconds(20));
}
// Until the tool has said `text` on stderr.
bool wait_for_said(const Child& child, const std::string& text) {
  return testwait::poll_until([&] { return child.err().find(text) != std::string::npos; },
                              std::chrono::milliseconds(20));
}

// --reconnect: the meter switched off and on in the middle of the run (its
// pseudo-terminal goes and comes on the same path); another meter on the
// line is refused; the run goes on into the same file and says the gap.
TEST(CliMeasure, ReconnectGoesOnWithTheSameMeterAfterItWasSwitchedOffAndOn) {
  SimFixture f;
  fixed_range(f, true);
  // Slow enough that the run is still going when the meter goes.
  f.sim->meter().set_reading_interval(std::chrono::milliseconds(20));
  const std::string file = f.dir + "/lauf.csv";
  Child run(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) +
                       " --timeout 0.5 measure --count 40 --reconnect --store " + quote(file) +
                       " --format csv_de.for");
  ASSERT_TRUE(wait_for_lines(run, 4)) << run.err();
  f.switch_off();
  ASSERT_TRUE(wait_for_said(run, "connection lost after the reading of ")) << run.err();
  tsim::Identity other;
  other.serial_number = "99990001";
  f.switch_on(other);
  ASSERT_TRUE(wait_for_said(run, "another meter answers on the line")) << run.err();
  f.switch_off();
  f.switch_on();
  f.sim->meter().set_reading_interval(std::chrono::milliseconds(20));
  const auto code = run.wait(std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value()) << run.err();
  EXPECT_EQ(*code, 0) << run.err();
  const std::string err = run.err();
  EXPECT_NE(err.find("connection lost after the reading of "), std::string::npos) << err;
  EXPECT_NE(err.find("another meter answers on the line (serial number 99990001, not 48170815); not used"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Unterbrechung "), std::string::npos) << err;
  EXPECT_NE(err.find(" bis "), std::string::npos) << err;
  // The meter lost its settings when switched off: it got them back.
  f.sim->meter().with_state([](tsim::MeterState& s) {
    EXPECT_FALSE(s.settings.measure.auto_range);
    EXPECT_TRUE(s.settings.measure.comparator_on);
  });
  // Every value shown before and after the gap is in the file, once.
  std::size_t shown = 0;
  for (const std::string& line : lines(run.out())) shown += ends_in_ohm(line) ? 1 : 0;
  EXPECT_EQ(shown, 40u);
  EXPECT_EQ(lines(read_file(file)).size(), 7 + shown) << read_file(file);
}

TEST(CliMeasure, WithoutReconnectALostMeterEndsTheRun) {
  SimFixture f;
  fixed_range(f, true);
  Child run(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) +
                       " --timeout 0.5 measure --count 1000");
  ASSERT_TRUE(wait_for_lines(run, 2)) << run.err();
  f.switch_off();
  const auto code = run.wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_NE(run.err().find("the meter does not answer any more"), std::string::npos) << run.err();
}

}  // namespace
