// Argument and answer helpers shared by the measuring side's command files.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "ScpiDispatch.h"

namespace tsim {

// Each reads argument `index`; on a bad or missing value it queues the
// error, returns false and leaves `out` alone.

// ON, OFF, 1 or 0.
bool switch_arg(Call& c, size_t index, bool& out);
// One of `words`, written as SCPI mnemonics ("MOVing": MOV or MOVING).
bool choice_arg(Call& c, size_t index, std::initializer_list<const char*> words, int& out);
// A real within [min, max]; `unit`, when given, may stand right behind it.
bool real_arg(Call& c, size_t index, double min, double max, double& out,
              const char* unit = nullptr);
// A resistance in ohms; MOHM (milliohm), OHM or KOHM may follow it.
bool resistance_arg(Call& c, size_t index, double& out);
// A range text such as "20OHM": range number 1..7.
bool range_arg(Call& c, size_t index, int& out);

void answer_switch(Call& c, bool on);  // "1" / "0"
std::string fixed6(double value);      // "%f" form, as the driver writes reals

}  // namespace tsim
