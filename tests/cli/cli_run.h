// Running tessaro-cli as an operator would, for the command-line tests: its
// output, its messages and its exit code.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "WaitUntil.h"

extern char** environ;

struct CliRun {
  int exit_code = -1;
  std::string out, err;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A shell word holding `s` as it is.
inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `program args` with stdout and stderr caught in files in `dir`.
inline CliRun run_program(const std::string& dir, const std::string& program, const std::string& args) {
  const std::string out = dir + "/cli.out", err = dir + "/cli.err";
  const std::string command = program + " " + args + " >" + quote(out) + " 2>" + quote(err);
  const int status = std::system(command.c_str());
  CliRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// A program started in the background with its output caught in files.
class Child {
 public:
  Child(const std::string& dir, const std::string& shell_command) : out_(dir + "/child.out"), err_(dir + "/child.err") {
    const std::string command = "exec " + shell_command + " >" + quote(out_) + " 2>" + quote(err_);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void signal(int number) const { ::kill(pid_, number); }
  // The exit code once it ended within `limit`; nullopt otherwise (killed
  // with the object).
  std::optional<int> wait(std::chrono::duration<double> limit = testwait::kDeadline) {
    int status = 0;
    const bool ended = testwait::poll_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                            std::chrono::milliseconds(10),
                                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
    if (!ended) return std::nullopt;
    status_ = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

