// The command tables of the meter's areas, joined by ScpiDispatch, and the
// few calls by which one area reaches another.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ScpiDispatch.h"

namespace tsim {

struct MeterState;

// Measurement configuration, ranges, display mode, acquisition extras,
// comparator, envelope, temperature, scaling, calibration.
std::vector<CommandSpec> measurement_commands();
std::vector<CommandSpec> comparator_commands();
std::vector<CommandSpec> temperature_commands();
std::vector<CommandSpec> calibration_commands();
// Data logger; access, printer, memories, display, registers, date and time,
// keyboard and the rest of the system area.
std::vector<CommandSpec> logger_commands();
std::vector<CommandSpec> system_commands();

// One reading as the measurement engine produced it.
struct Reading {
  double ohms = 0.0;          // the resistance (after temperature compensation)
  std::string text;           // as "FE?" answers it in the current display mode
  bool over_range = false;    // ">>>"
  int comparator_class = 0;   // class the comparator gave it; 0 when the comparator is off
  bool fail = false;          // the comparator judged it a failure
  double delta = 0.0;         // against the reference value
};

// Called by the measurement engine for every new reading; the logger
// stores it in its active block when its filter lets it through.
void logger_on_reading(MeterState& meter, const Reading& reading,
                       std::chrono::system_clock::time_point when);

// Key=value lines of each area for the state dump.
std::string dump_measurement_areas(const MeterState& meter);
std::string dump_system_areas(const MeterState& meter);

}  // namespace tsim
