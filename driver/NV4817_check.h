// Judging values before any of them reach the meter.
#pragma once

// A handle for the set operations of NV4817_areas.h: given it, an operation
// tests its parameters exactly as for a session (same order, same statuses)
// and then returns 0 without sending anything.
constexpr int NV4817_CHECK_ONLY = -4817;
