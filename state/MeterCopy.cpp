#include "MeterCopy.h"

#include <bitset>

#include "NV4817.h"

namespace state {
namespace {

constexpr int kAreas = static_cast<int>(MeterArea::LoggerState) + 1;

meter_copy_record held;
std::bitset<kAreas> known;

}  // namespace

const meter_copy_record& meter_copy() { return held; }

bool meter_copy_known(MeterArea area) {
  // The state alone is part of the comparator's mode.
  if (area == MeterArea::ComparatorState) area = MeterArea::ComparatorMode;
  return known.test(static_cast<int>(area));
}

void meter_copy_take(MeterArea area) {
  const measurement_configuration_record& m = measurement_configuration;
  measurement_configuration_record& cm = held.meas;
  switch (area) {
    case MeterArea::Measuring:
      cm.average_type = m.average_type;
      cm.average_count = m.average_count;
      cm.inductive = m.inductive;
      cm.continuous = m.continuous;
      cm.voltage_limit = m.voltage_limit;
      cm.sequence = m.sequence;
      cm.speed = m.speed;
      break;
    case MeterArea::Range: cm.range = m.range; break;
    case MeterArea::AutoRange:
      cm.auto_range_low = m.auto_range_low;
      cm.auto_range_high = m.auto_range_high;
      break;
    case MeterArea::Display:
      cm.display_mode = m.display_mode;
      cm.reference_value = m.reference_value;
      cm.resolution = m.resolution;
      break;
    case MeterArea::Temperature:
      held.temp.state = tempconf.state;
      held.temp.sensor = tempconf.sensor;
      held.temp.reference_temperature = tempconf.reference_temperature;
      held.temp.manual_temperature = tempconf.manual_temperature;
      break;
    case MeterArea::ComparatorMode:
      held.comparator.relative = compare.relative;
      held.comparator.fault_mode = compare.fault_mode;
      [[fallthrough]];
    case MeterArea::ComparatorState: held.comparator.state = compare.state; break;
    case MeterArea::Limits: meter_copy_set_limits(compare.limit_count, compare.limit); return;
    case MeterArea::Envelope: held.envelope = env.state; break;
    case MeterArea::LoggerBlock: held.logger_block = datalog.active_block; break;
    case MeterArea::LoggerState: held.logger_state = datalog.state; break;
  }
  // The state alone leaves relative and fault mode as unknown as they were.
  if (area != MeterArea::ComparatorState) known.set(static_cast<int>(area));
}

void meter_copy_take_all() {
  for (int area = 0; area < kAreas; ++area) meter_copy_take(static_cast<MeterArea>(area));
}

void meter_copy_set_limits(int count, const double limits[4]) {
  held.comparator.limit_count = count == 4 ? 4 : 2;
  for (int i = 0; i < 4; ++i) held.comparator.limit[i] = limits[i];
  known.set(static_cast<int>(MeterArea::Limits));
}

void meter_copy_forget() {
  held = meter_copy_record{};
  known.reset();
}

int recall_memory(int instr_id, int n) {
  const int status = nv4817_get_config_memory(instr_id, n);
  // A recall that went out may have been carried out even when its answer
  // was refused or lost; only one the driver never sent (negative) left the
  // meter as it was.
  if (status >= 0) meter_copy_forget();
  return status;
}

}  // namespace state
