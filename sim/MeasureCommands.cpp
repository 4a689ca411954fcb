// Measuring side of the meter: grown area by area.
#include "Commands.h"
#include "MeterState.h"

namespace tsim {

std::vector<CommandSpec> measurement_commands() { return {}; }
std::vector<CommandSpec> comparator_commands() { return {}; }
std::vector<CommandSpec> temperature_commands() { return {}; }
std::vector<CommandSpec> calibration_commands() { return {}; }
std::string dump_measurement_areas(const MeterState&) { return {}; }

}  // namespace tsim
