// Shared between the driver's own source files; not for callers.
#pragma once

#include "NV4817.h"

// GPIB device descriptor of a session entry (0 or less: not open).
int nv4817_gpib_device_of(int instr_id);
// 0 when instr_id lies in 1..10; otherwise last_status := -1 and -1.
int nv4817_check_handle(int instr_id);
// Forgets every session and the setup (for a fresh start after the
// platform backends were swapped, as tests do).
void nv4817_forget_sessions();
// Decimal places written for a real value in a command ("%f").
constexpr int NV4817_REAL_DECIMALS = 6;
