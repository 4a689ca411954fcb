// Everything the simulated meter holds. One instance lives inside tsim::Meter,
// guarded by its mutex; command handlers work on it directly.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "Measurement.h"
#include "SettingsMeasure.h"
#include "SettingsSystem.h"
#include "Simulator.h"
#include "Status.h"

namespace tsim {

struct MeterState {
  using Clock = std::chrono::steady_clock;

  Identity identity;
  StatusModel status;
  Measurement measurement;

  // The settings "*SAV" stores as one piece, and what is not a setting.
  struct Settings {
    MeasureSettings measure;
    SystemSettings system;
  } settings;
  MeasureRuntime measure_rt;
  SystemRuntime system_rt;
  std::array<Settings, kDefaultMemory> memories{};  // "*SAV" 0..31; "*RCL 32" is Settings{}
  bool remote = false;  // addressed over GPIB since the last go-to-local
  int local_count = 0;  // go-to-local messages received

  // Brings the measurement up to `now`; each new reading raises "value available".
  void advance(Clock::time_point now);
  void start_measuring(Clock::time_point now);
  void abort_measuring();
  std::string fetch_value();
  void reset_settings();  // "*RST"
  std::string dump() const;
};

}  // namespace tsim
