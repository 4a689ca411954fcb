// The comparator limits as the operator sees them: the rule that keeps them
// in order and the texts shown for them. Used by the comparator dialog and by
// every read of the comparator from the meter.
#pragma once

#include "records.h"

// True when the limits fall strictly in the order the limit count needs:
// all four descending with 4 limits; otherwise only the upper (limit[1])
// above the lower (limit[2]), the outer two unused.
bool limits_in_order(const state::compare_record& c);

// 1 when state::compare's limits fall strictly in the order the limit count
// needs; otherwise -1 after an error popup saying which order is wanted.
int check_limits();

// Fills state::compare.limit_text from the four limits ("R>12.50 Ohm" for the
// upper two, "R<..." for the lower two), the unit following the value alone.
// Returns 0.
int format_limit_for_display();
