// Helpers shared by the system side's command files: argument checks,
// the firmware generation, the meter's clock and value texts.
#pragma once

#include <chrono>
#include <string>

#include "ScpiDispatch.h"
#include "Simulator.h"

namespace tsim {
struct MeterState;
struct SystemRuntime;
}  // namespace tsim

namespace tsim::system_support {

// The logger's key=value lines for the state dump.
std::string dump_logger(const MeterState& meter);
// The active block's filter starts counting afresh (logger switched on,
// another block chosen, the block cleared, settings recalled).
void restart_logger_filter(SystemRuntime& runtime);

// Argument `index` as a real within [min, max]; otherwise queues an error
// (-109 missing, -222 out of range or not a number) and returns false.
bool real_arg(Call& c, size_t index, double min, double max, double& value);
// Argument `index` as a name or label: at most `max_length` printable Latin-1
// characters without blanks (-109 missing, -223 too long, -151 other characters).
bool text_arg(Call& c, size_t index, size_t max_length, std::string& value);
// A 0/1 flag (-222 otherwise).
bool flag_arg(Call& c, size_t index, int& value);

// Whether the firmware text names the newer feature set: the year in its
// 4th and 5th characters, with 97 needing month 04 or later; years below 50
// belong to the 2000s.
bool new_firmware(const Identity& identity);

// The meter's own clock: the system clock shifted by the offset set with
// "syst:date" and "syst:time".
std::chrono::system_clock::time_point meter_now(const std::chrono::system_clock::duration& offset);

// A resistance as the meter writes it: "100.0123OHM", "12.3400MOHM", "1.5000KOHM".
std::string value_text(double ohms);

}  // namespace tsim::system_support
