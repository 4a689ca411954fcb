// What the meter holds of the settings a lost meter is given again: kept
// from the meter's own answers and from the sends it acknowledged, never
// from a file the operator did not transfer. The records show what the
// operator loaded or typed; this copy is what the meter was last known to
// hold, so a meter that comes back after a loss gets its own settings back.
#pragma once

#include "records.h"

namespace state {

// The settings, grouped as they go over the line. An area is known once the
// meter answered or acknowledged it; an unknown one is never compared or
// written.
enum class MeterArea {
  Measuring,        // average, inductive, continuous, voltage limit, sequence, speed
  Range,
  AutoRange,        // the bounds of automatic ranging
  Display,          // mode, reference value, resolution
  Temperature,      // compensation on/off, sensor, reference and manual temperature
  ComparatorMode,   // on/off, relative, fault mode
  ComparatorState,  // on/off alone ("CALC:LIM:STAT"); known with ComparatorMode
  Limits,           // limit count and limits
  Envelope,
  LoggerBlock,
  LoggerState,
};

struct meter_copy_record {
  measurement_configuration_record meas{};   // Measuring, Range, AutoRange, Display
  tempconf_record temp{};                    // Temperature
  compare_record comparator{};               // ComparatorMode, Limits
  std::int32_t envelope = 0;
  std::int32_t logger_block = 0;
  std::int32_t logger_state = 0;
};

// The copy as it stands.
const meter_copy_record& meter_copy();
bool meter_copy_known(MeterArea area);

// Takes an area's fields from the records: after the meter acknowledged a
// send of them (status 0), or answered a read of them into the records.
void meter_copy_take(MeterArea area);
// Every area: the records were just read whole from the meter.
void meter_copy_take_all();
// The limit count and the limits the meter holds, where the records do not
// (yet) hold them.
void meter_copy_set_limits(int count, const double limits[4]);
// The meter's settings are unknown: another meter, or a memory recalled
// whose settings were not read (yet).
void meter_copy_forget();
// Recalls settings memory n (nv4817_get_config_memory): the meter's working
// settings are then the memory's, unknown until read. The driver's status.
int recall_memory(int instr_id, int n);

}  // namespace state
