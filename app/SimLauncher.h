// `--sim`: the simulated meter as a child process for this run, with its
// pseudo-terminal link, GPIB socket and emulated Prologix adapter (USB on a
// pseudo-terminal, Ethernet on a loopback port) in a private temp folder.
#pragma once

#include <memory>
#include <string>

class SimLauncher {
 public:
  SimLauncher();
  // Ends the simulator and removes its folder (the program's end signals
  // run the normal end, EndSignals.h, so the folder goes on those too).
  ~SimLauncher();
  SimLauncher(const SimLauncher&) = delete;
  SimLauncher& operator=(const SimLauncher&) = delete;

  // Starts `program` serving GPIB address `gpib_address` and waits for its
  // "ready" line. False with `error` set when it does not come up.
  bool start(const std::string& program, int gpib_address, std::string* error);
  void stop();
  bool running() const;

  std::string pty_link() const;
  std::string gpib_socket() const;
  std::string prologix_link() const;
  int prologix_port() const;   // 0 before the start

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The simulator program beside this program's executable.
std::string simulator_beside_program();
