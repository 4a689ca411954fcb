// Settings and run-time state of the meter's system side: data logger,
// access flags, printer, memories, display, registers, clock, keyboard.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tsim {

constexpr int kLoggerBlocks = 32;
constexpr int kMemoryCount = 33;  // 0..31 can be saved; 32 is the fixed default set
constexpr int kDefaultMemory = 32;
constexpr int kAccessFlagCount = 19;
constexpr int kDisplayOptionCount = 8;
constexpr int kPrintItemCount = 5;  // temperature, number, label, time, date
constexpr size_t kNameMax = 10;     // block names and labels

// Access flags in the order of their keywords: meas, expr, prin, comp, cont,
// mem, comm, stat, reg, scal, dat, cal, date, fast, lim:conf, lim:eval,
// env:conf, env:eval, manr.
constexpr int kAccessCalibration = 11;

constexpr std::array<int, kAccessFlagCount> default_access() {
  std::array<int, kAccessFlagCount> flags{};
  for (int& f : flags) f = 1;
  flags[kAccessCalibration] = 0;  // calibration stays locked until opened on purpose
  return flags;
}

struct PrinterSettings {
  std::array<int, kPrintItemCount> items{1, 1, 0, 1, 1};
  int header_interval = 10;  // values per header line
  std::string label = "TESSARO";
  int hours = 0, minutes = 0, seconds = 10;  // print interval
};

// Everything here that "*SAV" stores and "*RCL" restores.
struct SystemSettings {
  bool logger_on = false;
  int active_block = 0;
  std::array<int, kAccessFlagCount> access = default_access();
  PrinterSettings printer;
  // rang, curr, temp, samp, trig, auto, load, meas
  std::array<int, kDisplayOptionCount> display{1, 1, 1, 1, 1, 1, 1, 1};
  double contrast = 0.5;
};

enum class LogFilter { All, NoFail, Fail, EveryNth, Interval, Delta };

struct LoggedValue {
  double ohms = 0.0;
  bool over_range = false;
  std::chrono::system_clock::time_point when;  // on the meter's clock
};

// A logger block's configuration lives outside the settings memories: a
// recalled memory must not reshape the logger or lose what it holds.
struct LoggerBlock {
  std::string name;
  int size = 500;
  LogFilter filter = LogFilter::All;
  int every_nth = 10;
  int interval_hours = 0, interval_minutes = 0, interval_seconds = 10;
  double delta = 0.1;
  std::vector<LoggedValue> values;
};

inline std::array<LoggerBlock, kLoggerBlocks> default_blocks() {
  std::array<LoggerBlock, kLoggerBlocks> blocks;
  for (int i = 0; i < kLoggerBlocks; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BLOCK_%02d", i);
    blocks[i].name = name;
  }
  return blocks;
}

inline std::array<std::string, kMemoryCount> default_memory_labels() {
  std::array<std::string, kMemoryCount> labels;
  for (int i = 0; i < kDefaultMemory; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "MEM_%02d", i);
    labels[i] = label;
  }
  labels[kDefaultMemory] = "DEFAULT";
  return labels;
}

// State that is not a setting (logger contents, memory labels, clock offset,
// keyboard lock, printer run state, register lines).
struct SystemRuntime {
  std::array<LoggerBlock, kLoggerBlocks> blocks = default_blocks();
  // How far the active block's filter has got since the logger was switched
  // on or the block was chosen: readings looked at, and the last one kept.
  long filter_seen = 0;
  std::optional<LoggedValue> filter_last_kept;

  std::array<std::string, kMemoryCount> memory_labels = default_memory_labels();
  std::array<bool, kMemoryCount - 1> memory_saved{};

  bool printing = false;                               // "HCOP" until "HCOP:ABOR"
  int numbering_resets = 0;                            // "HCOP:NUM:RES" received
  int register_outputs = 0;                            // three output lines, bit 2 = output 1
  int register_inputs = 0;                             // four input lines, bit 3 = input 1
  std::chrono::system_clock::duration clock_offset{};  // meter clock minus system clock
  bool keyboard_locked = false;
};

}  // namespace tsim
