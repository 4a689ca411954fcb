// System side of the meter: grown area by area.
#include "Commands.h"
#include "MeterState.h"

namespace tsim {

std::vector<CommandSpec> logger_commands() { return {}; }
std::vector<CommandSpec> system_commands() { return {}; }
void logger_on_reading(MeterState&, const Reading&, std::chrono::system_clock::time_point) {}
std::string dump_system_areas(const MeterState&) { return {}; }

}  // namespace tsim
