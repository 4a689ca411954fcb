// The tessaro-sim program as a parent process starts it: "ready" on stdout,
// both links served, state dump on SIGUSR1, clean exit on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "RawLinks.h"

// Lets the child inherit the test process's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Runs the simulator program with its stdout piped back to the test. It is killed and reaped on
// destruction unless wait_exit already reaped it.
struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's stdout

  // The arguments are taken by value so the program path can be put in front of them as argv[0].
  explicit Child(std::vector<std::string> args) {
    int pipe_fds[2];
    // If the pipe cannot be made, pid and out stay -1, which the tests check.
    if (pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes stdout, and the read end is closed there.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    args.insert(args.begin(), TESSARO_SIM);
    std::vector<char*> argv;
    // data() gives the non-const char pointers that posix_spawn takes.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, TESSARO_SIM, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out = pipe_fds[0];
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // Output until `marker` has been seen, or the time-out.
  std::string read_until(const std::string& marker, std::chrono::milliseconds timeout = testwait::kDeadline) {
    const auto until = rawlink::Clock::now() + timeout;
    // Output builds up in seen across calls, so a marker that arrived earlier ends the loop at
    // once.
    while (seen.find(marker) == std::string::npos) {
      pollfd p{out, POLLIN, 0};
      // The loop stops on time-out, a poll error or end of file; the caller checks whether the
      // marker is in the returned text.
      if (::poll(&p, 1, rawlink::poll_ms(until)) <= 0) break;
      char buffer[512];
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<size_t>(n));
    }
    return seen;
  }
  int wait_exit() {
    int status = 0;
    waitpid(pid, &status, 0);
    // The pid is cleared so the destructor does not kill an already reaped process.
    pid = -1;
    // A child ended by a signal gives -1 instead of an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string seen;
};

bool exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link left at the path counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

TEST(Program, ServesBothLinksUntilTerminated) {
  rawlink::TempDir tmp;
  const std::string tty = tmp.path + "/tty", sock = tmp.path + "/gpib.sock";
  const std::string log = tmp.path + "/in.log";
  Child sim({"--pty", tty, "--gpib", sock, "--address", "12", "--log", log, "--idn",
             "A,B,C,D,E", "--fault", "nak:1"});
  ASSERT_GT(sim.pid, 0);
  ASSERT_NE(sim.read_until("ready\n").find("ready\n"), std::string::npos);

  rawlink::Serial line(tty);
  // nak:1 from the command line refuses exactly this first frame; the next exchange is normal.
  EXPECT_EQ(line.frame("*CLS\n"), rawlink::NAK);  // the fault from the command line
  EXPECT_EQ(line.query("*IDN?"), "A,B,C,D,E");
  rawlink::Gpib bus(sock);
  // Sent to address 8 while the simulator listens on 12; the message is also absent from the log.
  EXPECT_EQ(bus.write("*IDN?\n", 8).head.error, 2);  // not its address
  EXPECT_EQ(bus.write("*SRE 40\n", 12).head.error, 0);

  // The state dump on SIGUSR1 shows the enable value set over GPIB.
  kill(sim.pid, SIGUSR1);
  EXPECT_NE(sim.read_until("service_request_enable=40\n").find("service_request_enable=40\n"),
            std::string::npos);

  kill(sim.pid, SIGTERM);
  EXPECT_EQ(sim.wait_exit(), 0);
  EXPECT_FALSE(exists(tty));
  EXPECT_FALSE(exists(sock));
  std::ifstream file(log, std::ios::binary);
  // The log holds the refused *CLS but not the message sent to the other address.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "*CLS\n*IDN?\n*SRE 40\n");
}

TEST(Program, RefusesABadCommandLine) {
  // An unknown option, an unknown fault, address 31 and no arguments at all must each end with
  // exit code 2.
  for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"},
                                        {"--pty", "/tmp/x", "--fault", "sometimes"},
                                        {"--pty", "/tmp/x", "--address", "31"},
                                        {}}) {
    Child sim(args);
    ASSERT_GT(sim.pid, 0);
    EXPECT_EQ(sim.wait_exit(), 2) << (args.empty() ? "" : args.back());
  }
}

}  // namespace
