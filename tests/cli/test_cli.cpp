// tessaro-cli as an operator runs it: against the simulator's pseudo-terminal
// and GPIB link, with its output and exit code.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "SimFixture.h"
#include "cli_run.h"
#include "Simulator.h"
#include "records.h"

namespace {

// Hands `args` to run_program's shell unchanged, so callers quote every path themselves. The
// program defaults to TESSARO_CLI; the long state transfers and the fault cases pass
// TESSARO_CLI_UNPACED instead.
CliRun run_cli(const std::string& dir, const std::string& args, const char* program = TESSARO_CLI) {
  return run_program(dir, program, args);
}

// Joins the five identity fields with commas. This is the line a `*IDN?` answer must equal; the
// tests append "\n" because the tool ends each answer with one.
std::string idn(const tsim::Identity& id) {
  return id.manufacturer + "," + id.model + "," + id.serial_number + "," + id.firmware + "," +
         id.extra;
}

TEST(Cli, QueriesAndCommandsOverThePseudoTerminal) {
  SimFixture f;
  // Ends with a space so a command can be appended directly. Each run_cli call opens a new
  // connection to the same pseudo-terminal.
  const std::string dev = "--device " + quote(f.pty_link) + " --baud 38400 --timeout 2 ";
  CliRun r = run_cli(f.dir, dev + "scpi '*IDN?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, idn(f.sim->options().identity) + "\n");

  r = run_cli(f.dir, dev + "scpi '*CLS'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");

  // An unknown command fails the run, and stderr must carry the meter's status 300 somewhere in
  // its text.
  r = run_cli(f.dir, dev + "scpi 'NO:SUCH'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("300"), std::string::npos) << r.err;

  // A query by its header, with parameters after it.
  r = run_cli(f.dir, dev + "scpi 'DAT:STATE:NAME? 3'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "BLOCK_03\n");

  // Every connection asks for the identification; the commands follow.
  const auto received = f.sim->received();
  // Each of the four runs connects with `*IDN?` before its own message. The first run's message is
  // also `*IDN?`, so the log starts with two in a row: 4 runs give 8 messages.
  EXPECT_EQ(received, (std::vector<std::string>{"*IDN?\n", "*IDN?\n", "*IDN?\n", "*CLS\n",
                                                "*IDN?\n", "NO:SUCH\n", "*IDN?\n", "DAT:STATE:NAME? 3\n"}));
}

TEST(Cli, QueriesOverTheGpibLink) {
  SimFixture f;
  // The simulator's meter answers on GPIB address 8; with address 3 (see below) the connection
  // fails instead.
  CliRun r = run_cli(f.dir, "--gpib-sim " + quote(f.gpib_socket) + " --address 8 scpi 'S:O:C?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
}

TEST(Cli, TheTraceGoesToAFileOrToStandardError) {
  SimFixture f;
  const std::string file = f.dir + "/trace.txt";
  // The run fails on the unknown query, and its exit code is not checked. `--timeout 1` only keeps
  // that failure short while the trace file is still written.
  CliRun r = run_cli(f.dir, "--gpib-sim " + quote(f.gpib_socket) + " --address 8 --timeout 1 --trace " +
                                quote(file) + " scpi 'NO:SUCH?'");
  const std::string trace = read_file(file);
  // Trace lines show the direction (" > " sent, " < " received), with line ends written as the
  // escapes \n and \r\n. Each entry ends with a real newline.
  EXPECT_NE(trace.find(" > *IDN?\\n\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" < " + idn(f.sim->options().identity) + "\\r\\n\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" > NO:SUCH?\\n\n"), std::string::npos) << trace;
  // With a trace file given, no trace line may also appear on stderr.
  EXPECT_EQ(r.err.find(" > "), std::string::npos) << r.err;

  // `--trace -` sends the trace to stderr. Over the pseudo-terminal the frame's control bytes
  // appear escaped around the message, followed by a "! Status 300" line for the refusal.
  r = run_cli(f.dir, "--device " + quote(f.pty_link) + " --timeout 2 --trace - scpi 'NO:SUCH'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find(" > \\x02NO:SUCH\\n\\x03\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" < \\x15\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" ! Status 300\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Cli, AFailedConnectionPrintsItsStatusAndFails) {
  SimFixture f;
  // No meter listens on address 3, so the connection itself fails with a status containing 230.
  CliRun r = run_cli(f.dir, "--gpib-sim " + quote(f.gpib_socket) + " --address 3 scpi '*IDN?'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("230"), std::string::npos) << r.err;

  // A device path that does not exist must be explained in words (the German message below), not
  // as the raw "status -4".
  r = run_cli(f.dir, "--device " + quote(f.dir + "/missing") + " --timeout 1 scpi '*IDN?'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("cannot connect: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("status -4"), std::string::npos) << r.err;
  // Why, and what to do: the device is not there.
  EXPECT_NE(r.err.find("Die Schnittstelle " + f.dir + "/missing ist nicht vorhanden"), std::string::npos) << r.err;

  // An unknown command is a usage error with exit 2, kept apart from exit 1, which the tests use
  // for runs that fail at run time.
  r = run_cli(f.dir, "--device x bogus");
  EXPECT_EQ(r.exit_code, 2);
}

// Every command answers --help with a help of its own on stdout, before
// any connection: the device named does not exist.
TEST(Cli, EachCommandHasItsOwnHelpWithoutAMeter) {
  // The fixture only supplies a directory. The device named is missing, so any attempt to connect
  // would fail the run and show up on stderr.
  SimFixture f;
  const struct {
    const char* command;
    std::string usage;   // after "Usage: tessaro-cli CONNECTION "
    const char* option;  // an option the help names; nullptr: none
  } cases[] = {
      {"scpi", "scpi TEXT", nullptr},
      {"idn", "idn", nullptr},
      {"driver", "driver NAME ARGS", nullptr},
      {"state", "state read FILE.cfg | state write FILE.cfg [--with-logger]", nullptr},
      {"state read", "state read FILE.cfg", nullptr},
      {"state write", "state write FILE.cfg [--with-logger]", "--with-logger"},
      {"backup", "backup FILE.bak", nullptr},
      {"restore", "restore FILE.bak [--with-logger]", "--with-logger"},
      {"logger", "logger blocks | logger read BLOCK", nullptr},
      {"logger blocks", "logger blocks", nullptr},
      {"logger read", "logger read BLOCK [--from N --to M]", "--values-only"},
      {"measure", "measure [--count N | --seconds S]", "--seconds"},
      {"serve", "serve [--listen ADDR]", "--idle-timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A fresh process for each command, with `--help` after the command words (e.g. "state write
    // --help").
    const CliRun r = run_cli(f.dir, "--device " + quote(f.dir + "/missing") + " " + c.command + " --help");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Usage: tessaro-cli CONNECTION " + c.usage), std::string::npos) << r.out;
    // Only cases that name an option check it; the usage line alone is checked for the others.
    if (c.option) {
      EXPECT_NE(r.out.find(c.option), std::string::npos) << r.out;
    }
  }
}

TEST(Cli, CallsDriverOperationsByNameAndPrintsTheirOutputs) {
  SimFixture f;
  const std::string dev = "--device " + quote(f.pty_link) + " --timeout 2 driver ";
  // Driver outputs are printed as name=value lines, status first, then each output in order.
  CliRun r = run_cli(f.dir, dev + "nv4817_read_oper_event_reg");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status=0\nvalue=0\n");

  r = run_cli(f.dir, dev + "nv4817_receive_scpi '*IDN?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status=0\nanswer=" + idn(f.sim->options().identity) + "\n");

  // A failed parameter check: its status, and nothing reaches the meter.
  f.sim->clear_received();
  // Range 9 fails the driver's own parameter check with status -2 and exit non-zero. The cleared
  // log then holds only the connection's `*IDN?`, so nothing of the command was sent.
  r = run_cli(f.dir, dev + "nv4817_set_config_range 9");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "status=-2\n");
  EXPECT_EQ(f.sim->received(), std::vector<std::string>{"*IDN?\n"});

  const struct {
    const char* args;
  } misuse[] = {{"nv4817_no_such_operation"}, {"nv4817_set_config_range"},
                {"nv4817_set_config_range x"}, {"nv4817_set_config_range 1 2"}};
  // Each misuse exits 2: an unknown operation, a missing argument, a non-numeric one, and one
  // argument too many.
  for (const auto& m : misuse) EXPECT_EQ(run_cli(f.dir, dev + m.args).exit_code, 2) << m.args;
}

// A meter answering control bytes must not break the output lines nor reach
// the terminal raw: they come out escaped, one line per answer or output.
TEST(Cli, ControlBytesOfAnAnswerAreShownEscaped) {
  tsim::SimOptions options;
  // Puts an escape sequence, a newline, a carriage return, a backslash and a byte above 0x7F into
  // the model. A tab goes into the extra field.
  options.identity.model = "TES\x1b[2J\nstatus=0\rSARO\\4817\x85";
  options.identity.extra = "0\t";
  SimFixture f(options);
  const std::string dev = "--device " + quote(f.pty_link) + " --timeout 2 ";
  // The expected line: a backslash is doubled, \n and \r keep their letters, other control or high
  // bytes become \x with two upper-case hex digits (\x1b → \x1B, tab → \x09). The other fields are
  // the simulator's defaults.
  const std::string escaped = "NORVANE,TES\\x1B[2J\\nstatus=0\\rSARO\\\\4817\\x85,48170815,V0605,0\\x09";

  CliRun r = run_cli(f.dir, dev + "scpi '*IDN?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, escaped + "\n");

  r = run_cli(f.dir, dev + "driver nv4817_receive_scpi '*IDN?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status=0\nanswer=" + escaped + "\n");
}

// The program the README runs: tessaro-sim as a child process.
TEST(Cli, TalksToTheSimulatorProgram) {
  // mkdtemp rewrites the X's in place, so the template must be a writable array. The directory is
  // removed with rm -rf at the end.
  char tmpl[] = "/tmp/tessaro-cli-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string sim_out = dir + "/sim.out";
  // The child sends its stdout to sim.out and replaces itself with the simulator. `_exit(127)`
  // runs only if execl fails, and avoids the parent's gtest teardown.
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(sim_out.c_str(), "w", stdout);
    execl(TESSARO_SIM, TESSARO_SIM, "--pty", (dir + "/tty").c_str(), "--gpib",
          (dir + "/gpib.sock").c_str(), "--address", "8", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // The simulator prints "ready" once its pseudo-terminal link and GPIB socket exist; connecting
  // earlier could fail.
  EXPECT_TRUE(testwait::poll_until([&] { return read_file(sim_out).find("ready") != std::string::npos; },
                                   std::chrono::milliseconds(20)))
      << "the simulator never came up";
  const CliRun serial = run_cli(dir, "--device " + quote(dir + "/tty") + " scpi '*IDN?'");
  // No `--address` is given here; the simulator was started with address 8.
  const CliRun bus = run_cli(dir, "--gpib-sim " + quote(dir + "/gpib.sock") + " scpi '*IDN?'");
  // SIGTERM, then waitpid, so that the exit status and the removed symlink can be checked.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(serial.exit_code, 0) << serial.err;
  EXPECT_EQ(bus.exit_code, 0) << bus.err;
  // The same meter reached over serial and over GPIB must print the same identification.
  EXPECT_EQ(serial.out, bus.out);
  EXPECT_NE(serial.out.find("TESSARO 4817"), std::string::npos);
  EXPECT_TRUE(WIFEXITED(status)) << "the simulator ends cleanly on SIGTERM";
  EXPECT_FALSE(std::ifstream(dir + "/tty").good()) << "its symlink is removed";
  std::system(("rm -rf " + quote(dir)).c_str());
}

// ---- the whole device state and backups ----------------------------------------

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void write_bytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, before any run reads
  // the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The records from a configuration file; false unless it is one.
bool load_records(const std::string& path) {
  // read_record_set parses the bytes into the global `state::` records and returns 0 on success,
  // so a wrong-sized or foreign file yields false.
  const std::string bytes = read_file(path);
  return state::read_record_set(bytes.data(), bytes.size()) == 0;
}

std::string records_bytes() {
  // A zero-filled buffer of exactly RECORD_SET_SIZE bytes, which write_record_set fills from the
  // current global records.
  std::string bytes(state::RECORD_SET_SIZE, '\0');
  state::write_record_set(bytes.data(), bytes.size());
  return bytes;
}

// The shipped tool at the protocol's real pace.
TEST(CliState, ReadSavesTheMeterAndWriteSendsAFileBack) {
  SimFixture f;
  const std::string dev = "--device " + quote(f.pty_link) + " ";
  const std::string read_to = f.dir + "/meter.cfg";
  CliRun r = run_cli(f.dir, dev + "state read " + quote(read_to));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "saved " + read_to + "\n");
  // The read reports its progress on stderr; "89/89" means every setting was loaded.
  EXPECT_TRUE(contains(r.err, "geladenen Einstellungen 89/89")) << r.err;
  ASSERT_TRUE(load_records(read_to));
  EXPECT_EQ(std::string(state::device.model), f.sim->options().identity.model);
  EXPECT_STREQ(state::memory.label[5], "MEM_05");
  f.sim->meter().with_state([](tsim::MeterState& s) {
    // The file's coefficient index runs one above the meter's: entry 10 in the file holds the
    // meter's coefficient 9.
    EXPECT_EQ(state::tempconf.coefficient[10], s.settings.measure.coefficients[9]);
  });

  // Changes the records just loaded from the meter, so the rest of the written file matches what
  // the meter already holds.
  state::measurement_configuration.average_count = 42;
  state::set_record_text(state::memory.label[3], "FROMCLI");
  const std::string write_from = f.dir + "/changed.cfg";
  write_bytes(write_from, records_bytes());
  // `--with-logger` is what lets the memory label go out; the next test shows labels staying
  // without it.
  r = run_cli(f.dir, dev + "state write " + quote(write_from) + " --with-logger");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  f.sim->meter().with_state([](tsim::MeterState& s) {
    EXPECT_EQ(s.settings.measure.average_count, 42);
    EXPECT_EQ(s.system_rt.memory_labels[3], "FROMCLI");
  });
}

TEST(CliState, WriteWithoutTheLoggerOptionLeavesBlocksAndLabels) {
  SimFixture f;
  const std::string dev = "--device " + quote(f.pty_link) + " ";
  // Starts from empty records, so every value the meter checks has to be set explicitly below.
  state::clear_records();
  state::measurement_configuration.auto_range_low = 1;
  state::measurement_configuration.auto_range_high = 7;
  state::measurement_configuration.average_count = 17;
  state::compare.limit_count = 2;
  // Settings the meter takes, so that the file is sound and the write whole.
  state::compare.limit[1] = 120.0;
  state::compare.limit[2] = 80.0;
  // Every entry of every_nth is set, not just the first.
  for (int& n : state::datalog.every_nth) n = 2;
  state::tempconf.active_coefficient = 1;
  state::print.header_interval = 10;
  state::set_record_text(state::print.label_text, "LABEL");
  state::set_record_text(state::memory.label[3], "NOTSENT");
  state::set_record_text(state::datalog.block_name[0], "NOTSENT");
  write_bytes(f.dir + "/a.cfg", records_bytes());
  // Without `--with-logger`, the "NOTSENT" label and block name must not arrive. The meter keeps
  // MEM_03 and BLOCK_00, while the average count of 17 does arrive.
  const CliRun r = run_cli(f.dir, dev + "state write " + quote(f.dir + "/a.cfg"), TESSARO_CLI_UNPACED);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  f.sim->meter().with_state([](tsim::MeterState& s) {
    EXPECT_EQ(s.settings.measure.average_count, 17);
    EXPECT_EQ(s.system_rt.memory_labels[3], "MEM_03");
    EXPECT_EQ(s.system_rt.blocks[0].name, "BLOCK_00");
  });
}

TEST(CliState, BackupAndRestoreCarryTheMemoriesToAnotherMeter) {
  // Two fixtures, two separate simulated meters: the backup comes from one and is restored to the
  // other.
  SimFixture from, to;
  from.sim->meter().with_state([](tsim::MeterState& s) {
    // Each of the 32 memories gets its own count (n + 2) and label, so a memory restored to the
    // wrong place would show.
    for (int n = 0; n < 32; ++n) {
      s.memories[n].measure.average_count = n + 2;
      s.memories[n].system.printer.label = "P" + std::to_string(n);
    }
    s.system_rt.memory_labels[7] = "FROMOLD";
  });
  const std::string bak = from.dir + "/memories.bak";
  CliRun r = run_cli(from.dir, "--device " + quote(from.pty_link) + " backup " + quote(bak), TESSARO_CLI_UNPACED);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 124800 bytes, the size the restore check below also demands (32 × 3900).
  EXPECT_EQ(read_file(bak).size(), 124800u);
  // Progress on stderr reaches the last memory, number 31, with all 25 of its parts.
  EXPECT_TRUE(contains(r.err, "einstellung Nr. 31 25/25")) << r.err;

  r = run_cli(to.dir, "--device " + quote(to.pty_link) + " restore " + quote(bak), TESSARO_CLI_UNPACED);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "restored from " + bak + "\n");
  to.sim->meter().with_state([](tsim::MeterState& s) {
    for (int n = 0; n < 32; ++n) {
      EXPECT_EQ(s.memories[n].measure.average_count, n + 2) << n;
      EXPECT_EQ(s.memories[n].system.printer.label, "P" + std::to_string(n)) << n;
    }
    EXPECT_EQ(s.system_rt.memory_labels[7], "MEM_07") << "labels go only with --with-logger";
  });
}

// A foreign or missing file, or a misused command: reported, and nothing but
// the connection's identification reaches the meter.
TEST(CliState, FaultsAreReportedAndTouchNothing) {
  SimFixture f;
  // 100 bytes where a .cfg needs 3900, and 3900 where a .bak needs 124800.
  write_bytes(f.dir + "/short.cfg", std::string(100, 'x'));
  write_bytes(f.dir + "/short.bak", std::string(3900, 'x'));
  const struct {
    std::string args;
    int exit_code;
    std::string message;
  } cases[] = {
      {"state write " + quote(f.dir + "/short.cfg"), 1,
       "Fehler-Meldung : Die Datei : " + f.dir + "/short.cfg hat 100 Bytes statt 3900"},
      {"restore " + quote(f.dir + "/short.bak") + " --with-logger", 1, "hat 3900 Bytes statt 124800"},
      {"restore " + quote(f.dir + "/missing.bak"), 1, "Fehler-Meldung : Kann Datei : " + f.dir + "/missing.bak nicht"},
      {"state write " + quote(f.dir + "/short.txt"), 1, "only *.cfg"},
      {"state read", 2, "needs a file"},
      {"state copy a.cfg", 2, ""},
      {"backup", 2, "needs a file"},
      {"restore a.bak --bogus", 2, "needs a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Clearing the log for each case lets the check below see only that run's messages, which must
    // be the connection's `*IDN?` alone.
    f.sim->clear_received();
    const CliRun r = run_cli(f.dir, "--device " + quote(f.pty_link) + " " + c.args, TESSARO_CLI_UNPACED);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Cases with an empty message (the unknown "state copy") only check the exit code and the log.
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_EQ(f.sim->received(), std::vector<std::string>{"*IDN?\n"});
  }
}

// A tessaro-sim program of its own for one run, with extra options; ends
// with the object (if it has not ended by itself).
class SimProgram {
 public:
  // Each object gets its own temporary directory and simulator, started with `--pty` and the extra
  // options, e.g. `--exit-after 60`.
  explicit SimProgram(std::vector<std::string> extra) {
    char tmpl[] = "/tmp/tessaro-cli-XXXXXX";
    dir = mkdtemp(tmpl);
    tty = dir + "/tty";
    const std::string out = dir + "/sim.out";
    std::vector<std::string> args = {TESSARO_SIM, "--pty", tty};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::freopen(out.c_str(), "w", stdout);
      std::vector<char*> argv;
      // The pointers into `args` stay valid until execv, because `args` lives on in the child's
      // copy of this frame.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TESSARO_SIM, argv.data());
      _exit(127);
    }
    // A simulator that never comes up is reported, but the object is still built; the command that
    // follows then fails as well.
    EXPECT_TRUE(testwait::poll_until([&] { return read_file(out).find("ready") != std::string::npos; },
                                     std::chrono::milliseconds(20)))
        << "the simulator never came up";
  }
  // A simulator that has already ended (as with `--exit-after`) is still unreaped at this point.
  // kill reaches it, waitpid collects it, and then the directory goes.
  ~SimProgram() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::system(("rm -rf " + quote(dir)).c_str());
  }
  // Copying is deleted: two copies would signal and reap the same pid and remove the same
  // directory twice.
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;

  std::string dir, tty;

 private:
  pid_t pid_ = -1;
};

// The meter switched off, its line closed or silent in the middle of a read
// or a backup: the command fails with the message, and the file that was
// there stays as it was.
TEST(CliState, ALostMeterFailsTheCommandAndKeepsTheOldFile) {
  const struct {
    const char* what;
    std::vector<std::string> sim_options;
    std::string command;   // FILE stands for the file
    const char* file;
  } cases[] = {
      {"read, switched off", {"--exit-after", "60"}, "state read FILE", "old.cfg"},
      {"read, line closed", {"--fault", "closedline:-1:0:20"}, "state read FILE", "old.cfg"},
      {"backup, switched off", {"--exit-after", "700"}, "backup FILE", "old.bak"},
      {"backup, no answer", {"--fault", "noanswer:-1:0:300"}, "backup FILE", "old.bak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new simulator for each case, since every case ends or breaks the one it uses.
    SimProgram sim(c.sim_options);
    const std::string file = sim.dir + "/" + c.file;
    // A 64-byte placeholder, so it can be seen whether the failed command replaced the file.
    const std::string old(64, 'o');
    write_bytes(file, old);
    std::string command = c.command;
    // Puts the quoted path in place of the four letters "FILE".
    command.replace(command.find("FILE"), 4, quote(file));
    // `--timeout 1` bounds each wait for the silent or vanished meter.
    const CliRun r = run_cli(sim.dir, "--device " + quote(sim.tty) + " --timeout 1 " + command, TESSARO_CLI_UNPACED);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "Fehler-Meldung : Das Tessaro Typ 4817 antwortet nicht mehr")) << r.err;
    EXPECT_FALSE(contains(r.out, "saved")) << r.out;
    // The old contents must survive byte for byte; a partial read must not replace them.
    EXPECT_EQ(read_file(file), old);
  }
}

}  // namespace
