// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C in the terminal, `timeout`)
// end the program as "Beenden" does, without its question, with or
// without the simulated meter: every modal window is closed as cancelled,
// a transfer under way stops at its next point between two messages (as
// by its "Abbrechen"), and the event loop ends, so that the shutdown runs
// and the simulator's folder goes. A second signal ends the program at once.
#pragma once

#include <memory>

class EndSignals {
 public:
  // Catches the signals while it lives.
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // A signal has asked the program to end.
  bool received() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
