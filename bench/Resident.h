// A process's resident memory, as the kernel counts it, for the benchmarks'
// memory goals.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// VmRSS in kB from a /proc/PID/status file; -1 when it cannot be read.
inline long resident_kb_in(const std::string& status_file) {
  std::ifstream status(status_file);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
