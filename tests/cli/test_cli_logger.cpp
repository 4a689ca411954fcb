// tessaro-cli's logger forms against the simulator's pseudo-terminal: the
// block list, a readout as the dialog makes it, and what is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "cli_run.h"
#include "Simulator.h"

namespace {

// Every run also passes --timeout 2 after the simulator's pseudo-terminal link.
CliRun run_cli(const SimFixture& f, const std::string& args) {
  return run_program(f.dir, TESSARO_CLI_UNPACED, "--device " + quote(f.pty_link) + " --timeout 2 " + args);
}

// Splits at '\n'; a final newline adds no empty last entry, so "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// Splits at tabs; because of how getline behaves, an empty field after a final tab is dropped.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
  return out;
}

// rfind(prefix, 0) == 0 is a starts-with test on each received message.
int count_prefix(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
}

// Block 3 holds 25 values, 101 to 125 ohms; block 4 has a name with control bytes.
void fill(SimFixture& f) {
  // Block 3 gets 25 values one second apart, starting one hour back. The name "\x9b" "B" is split
  // into two literals because "\x9bB" would be read as a single hex escape.
  f.sim->meter().with_state([](tsim::MeterState& s) {
    auto& b = s.system_rt.blocks[3];
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (int i = 1; i <= 25; ++i) b.values.push_back({100.0 + i, false, start + std::chrono::seconds(i)});
    s.system_rt.blocks[4].name = "A\x1b[2J\x9b" "B";
  });
}

TEST(CliLogger, ListsTheBlocksWithControlBytesEscaped) {
  SimFixture f;
  fill(f);
  const CliRun r = run_cli(f, "logger blocks");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto out = lines(r.out);
  // One line per block; the last index is 31, and block 32 is refused in the range test.
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], "0\tBLOCK_00\t500\t0");
  EXPECT_EQ(out[3], "3\tBLOCK_03\t500\t25");
  // Control bytes are printed as \xHH with uppercase hex: ESC becomes \x1B and 0x9B becomes \x9B.
  EXPECT_EQ(out[4], "4\tA\\x1B[2J\\x9BB\t500\t0");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(CliLogger, ReadsWithTheDialogsRequestsAndPrintsTheList) {
  SimFixture f;
  fill(f);
  f.sim->clear_received();
  CliRun r = run_cli(f, "logger read 3 --from 1 --to 25");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto log = f.sim->received();
  // These counts fix the request sequence for values 1 to 25; a change in how the readout is split
  // into requests changes them.
  EXPECT_EQ(count_prefix(log, "DV? 3,"), 3);
  EXPECT_EQ(count_prefix(log, "dat:data:all? 3,"), 4);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 25u);
  const auto first = fields(out[0]);
  ASSERT_EQ(first.size(), 4u) << out[0];
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(first[1], "101.0000 Ohm");
  // The date column is always 10 characters.
  EXPECT_EQ(first[2].size(), 10u);   // dd.mm.yyyy
  EXPECT_EQ(fields(out[24])[1], "125.0000 Ohm");
  // Progress is reported on stderr as read/total.
  EXPECT_NE(r.err.find("25/25"), std::string::npos) << r.err;

  // The whole block, values only, with the statistics first.
  f.sim->clear_received();
  r = run_cli(f, "logger read 3 --values-only --statistics");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  log = f.sim->received();
  EXPECT_EQ(count_prefix(log, "DA? 3,"), 1);
  EXPECT_EQ(count_prefix(log, "DAT:DATA:FRES? 3,"), 5);
  out = lines(r.out);
  // 29 lines are 4 statistics lines followed by the 25 values.
  ASSERT_EQ(out.size(), 29u);
  EXPECT_EQ(out[0], "Statistik Minimum   101.0000 Ohm");
  // The mean of 101 to 125 is (101 + 125) / 2 = 113.
  EXPECT_EQ(out[2], "Statistik Mittelwert   113.0000 Ohm");
  EXPECT_EQ(out[4], "1\t101.0000 Ohm");
}

// The export of the read values in a delivered format, as the dialog's
// export writes it: Latin-1, CR LF, semicolons and decimal commas.
TEST(CliLogger, ExportsTheReadValuesInANamedFormat) {
  SimFixture f;
  fill(f);
  const std::string file = f.dir + "/block3.csv";
  const CliRun r = run_cli(f, "logger read 3 --from 1 --to 2 --values-only --export " + quote(file) +
                                  " --format csv_de.for --comment Probe");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Expects Latin-1 (\xE4 in "Zähler"), CR LF line ends, and decimal commas in the values.
  const std::string text = read_file(file);
  EXPECT_NE(text.find("Kommentar : ; Probe ;\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Z\xE4hler ; Wert ; Einheit ;\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1 ; 101,0000 ; Ohm ; \r\n2 ; 102,0000 ; Ohm ; \r\n"), std::string::npos) << text;
}

// Values above 20000 of a larger block are read like any other.
TEST(CliLogger, ReadsValuesAboveTwentyThousand) {
  SimFixture f;
  f.sim->meter().with_state([](tsim::MeterState& s) {
    auto& b = s.system_rt.blocks[3];
    // The block size is raised to 20003 so that indices above 20000 lie inside the block.
    b.size = 20003;
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(6);
    for (int i = 1; i <= 20003; ++i) b.values.push_back({1.0 + i / 100000.0, false, start + std::chrono::seconds(i)});
  });
  const CliRun r = run_cli(f, "logger read 3 --from 20001 --to 20003");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(fields(out[0])[0], "20001");
  EXPECT_EQ(fields(out[2])[0], "20003");
  // Value 20001 is 1 + 20001 / 100000 = 1.20001, and value 20003 is 1.20003; with four decimals
  // both print as 1.2000.
  EXPECT_EQ(fields(out[0])[1], "1.2000 Ohm");
  EXPECT_EQ(fields(out[2])[1], "1.2000 Ohm");
  // at(2) throws if a line has fewer than three fields, and each date must be 10 characters.
  for (const auto& line : out) EXPECT_EQ(fields(line).at(2).size(), 10u) << line;
}

// A request the meter refuses twice ends the readout: a message naming the
// values not read, no export file, a failing exit.
TEST(CliLogger, ARefusedRequestFailsTheReadoutAndExportsNothing) {
  SimFixture f;
  fill(f);
  const std::string file = f.dir + "/block3.csv";
  // The connection's *IDN?, the name and the count, then the first block request.
  f.sim->set_fault(tsim::Fault::Nak, 2, 0, 3);
  const CliRun r = run_cli(f, "logger read 3 --from 1 --to 25 --export " + quote(file) + " --format csv_de.for");
  f.sim->clear_fault();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Nicht gelesen: Werte 1 bis 25"), std::string::npos) << r.err;
  // The export file must be empty or absent after the failed readout.
  EXPECT_EQ(read_file(file), "");
  // The request for value 1 is sent twice, the first try and one repeat; after that the readout
  // stops.
  EXPECT_EQ(count_prefix(f.sim->received(), "DV? 3,1\n"), 2);
}

// "FILE.xlsx" (or --format xlsx) writes the workbook.
TEST(CliLogger, ExportsAWorkbookByItsExtension) {
  SimFixture f;
  fill(f);
  const std::string file = f.dir + "/block3.xlsx";
  // The .xlsx extension alone selects the workbook; the comment includes a non-ASCII character.
  CliRun r = run_cli(f, "logger read 3 --export " + quote(file) + " --comment 'Probe Ω'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // An xlsx workbook is a ZIP archive, so it starts with "PK".
  EXPECT_EQ(read_file(file).substr(0, 2), "PK");
  const std::string other = f.dir + "/block3.bin";
  // Here --format xlsx overrides the .bin extension.
  r = run_cli(f, "logger read 3 --values-only --export " + quote(other) + " --format xlsx");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(other).substr(0, 2), "PK");
}

TEST(CliLogger, RefusesRangesOutsideTheBlockAndSaysWhatIsMissing) {
  SimFixture f;
  fill(f);
  const struct {
    const char* args;
    int exit_code;
    const char* said;
  } cases[] = {
      {"logger read 3 --from 10 --to 5", 2, "Auswahl nicht zulässig"},
      {"logger read 3 --from 1 --to 26", 2, "1 to 25"},
      {"logger read 3 --from 1", 2, "logger read BLOCK"},
      {"logger read 32", 2, "logger read BLOCK"},
      {"logger read 0", 1, "holds no values"},
      {"logger read 3 --export x.txt", 2, "logger read BLOCK"},
  };
  for (const auto& c : cases) {
    f.sim->clear_received();
    const CliRun r = run_cli(f, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
    // No value request may be sent for any refused case.
    EXPECT_EQ(count_prefix(f.sim->received(), "DV?"), 0) << c.args;
  }
}

}  // namespace
