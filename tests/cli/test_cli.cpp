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
#include "Simulator.h"

namespace {

struct CliRun {
  int exit_code = -1;
  std::string out, err;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CliRun run_cli(const std::string& dir, const std::string& args) {
  const std::string out = dir + "/cli.out", err = dir + "/cli.err";
  const std::string command =
      std::string(TESSARO_CLI) + " " + args + " >" + quote(out) + " 2>" + quote(err);
  const int status = std::system(command.c_str());
  CliRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string idn(const tsim::Identity& id) {
  return id.manufacturer + "," + id.model + "," + id.serial_number + "," + id.firmware + "," +
         id.extra;
}

TEST(Cli, QueriesAndCommandsOverThePseudoTerminal) {
  SimFixture f;
  const std::string dev = "--device " + quote(f.pty_link) + " --baud 38400 --timeout 2 ";
  CliRun r = run_cli(f.dir, dev + "scpi '*IDN?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, idn(f.sim->options().identity) + "\n");

  r = run_cli(f.dir, dev + "scpi '*CLS'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");

  r = run_cli(f.dir, dev + "scpi 'NO:SUCH'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("300"), std::string::npos) << r.err;

  // Every connection asks for the identification; the commands follow.
  const auto received = f.sim->received();
  EXPECT_EQ(received, (std::vector<std::string>{"*IDN?\n", "*IDN?\n", "*IDN?\n", "*CLS\n",
                                                "*IDN?\n", "NO:SUCH\n"}));
}

TEST(Cli, QueriesOverTheGpibLink) {
  SimFixture f;
  CliRun r = run_cli(f.dir, "--gpib-sim " + quote(f.gpib_socket) + " --address 8 scpi 'S:O:C?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
}

TEST(Cli, AFailedConnectionPrintsItsStatusAndFails) {
  SimFixture f;
  CliRun r = run_cli(f.dir, "--gpib-sim " + quote(f.gpib_socket) + " --address 3 scpi '*IDN?'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("230"), std::string::npos) << r.err;

  r = run_cli(f.dir, "--device " + quote(f.dir + "/missing") + " --timeout 1 scpi '*IDN?'");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("status -"), std::string::npos) << r.err;

  r = run_cli(f.dir, "--device x bogus");
  EXPECT_EQ(r.exit_code, 2);
}

TEST(Cli, CallsDriverOperationsByNameAndPrintsTheirOutputs) {
  SimFixture f;
  const std::string dev = "--device " + quote(f.pty_link) + " --timeout 2 driver ";
  CliRun r = run_cli(f.dir, dev + "nv4817_read_oper_event_reg");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status=0\nvalue=0\n");

  r = run_cli(f.dir, dev + "nv4817_receive_scpi '*IDN?'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "status=0\nanswer=" + idn(f.sim->options().identity) + "\n");

  // A failed parameter check: its status, and nothing reaches the meter.
  f.sim->clear_received();
  r = run_cli(f.dir, dev + "nv4817_set_config_range 9");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "status=-2\n");
  EXPECT_EQ(f.sim->received(), std::vector<std::string>{"*IDN?\n"});

  const struct {
    const char* args;
  } misuse[] = {{"nv4817_no_such_operation"}, {"nv4817_set_config_range"},
                {"nv4817_set_config_range x"}, {"nv4817_set_config_range 1 2"}};
  for (const auto& m : misuse) EXPECT_EQ(run_cli(f.dir, dev + m.args).exit_code, 2) << m.args;
}

// The program the README runs: tessaro-sim as a child process.
TEST(Cli, TalksToTheSimulatorProgram) {
  char tmpl[] = "/tmp/tessaro-cli-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string sim_out = dir + "/sim.out";
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(sim_out.c_str(), "w", stdout);
    execl(TESSARO_SIM, TESSARO_SIM, "--pty", (dir + "/tty").c_str(), "--gpib",
          (dir + "/gpib.sock").c_str(), "--address", "8", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 200 && read_file(sim_out).find("ready") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const CliRun serial = run_cli(dir, "--device " + quote(dir + "/tty") + " scpi '*IDN?'");
  const CliRun bus = run_cli(dir, "--gpib-sim " + quote(dir + "/gpib.sock") + " scpi '*IDN?'");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(serial.exit_code, 0) << serial.err;
  EXPECT_EQ(bus.exit_code, 0) << bus.err;
  EXPECT_EQ(serial.out, bus.out);
  EXPECT_NE(serial.out.find("TESSARO 4817"), std::string::npos);
  EXPECT_TRUE(WIFEXITED(status)) << "the simulator ends cleanly on SIGTERM";
  EXPECT_FALSE(std::ifstream(dir + "/tty").good()) << "its symlink is removed";
  std::system(("rm -rf " + quote(dir)).c_str());
}

}  // namespace
