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
// Empties nv4817_last_message(): an operation starts without a message.
void nv4817_forget_last_message();
// Decimal places written for a real value in a command ("%f").
constexpr int NV4817_REAL_DECIMALS = 6;

// ---- protocol trace ----
// The writers behind the inline checks below; only called while tracing.
extern bool nv4817_tracing;
void nv4817_trace_write_bytes(char direction, const char* data, int count);
void nv4817_trace_write_failure(int status);
void nv4817_trace_write_poll(int status_byte);
// Bytes to the meter, bytes from it, a failed transfer, a GPIB serial poll.
inline void nv4817_trace_sent(const char* data, int count) {
  if (nv4817_tracing) nv4817_trace_write_bytes('>', data, count);
}
inline void nv4817_trace_received(const char* data, int count) {
  if (nv4817_tracing) nv4817_trace_write_bytes('<', data, count);
}
inline void nv4817_trace_failure(int status) {
  if (nv4817_tracing) nv4817_trace_write_failure(status);
}
inline void nv4817_trace_poll(int status_byte) {
  if (nv4817_tracing) nv4817_trace_write_poll(status_byte);
}
