// The meter's identity after a connection, below both the main window and
// the interface settings that use it: the buffer the identification lands
// in, its fields in the device record, and the main window's mark of the
// interface in use, which the interface settings set without depending on
// the window.
#pragma once

constexpr int BUF_SIZE = 500;
extern char buf[BUF_SIZE];     // identification answers and message texts (Latin-1)

// The identification answer split at commas into `device`; fields cut to
// their capacity, missing fields keep their text.
void split_identification(const char* answer);
// The identification answer of the session when it was opened: the meter a
// lost line has to bring back, whatever configuration or backup the records
// took since. A meter with another serial number makes the copy of the
// meter's settings unknown. nullptr: the program ends, no meter is awaited.
void note_session_identification(const char* answer);
const char* session_identification();   // "" before the first session
// device.new_version from the firmware text.
void check_new_version();

// Check marks of the two interface commands: 0 GPIB, 1 RS-232, -1 neither.
// Shown by the marker the main window sets; nothing before that.
void mark_interface(int interface);
void set_interface_marker(void (*marker)(int interface));

// The meter's operation status as last polled.
extern int status_register;

// Bringing the meter to rest at start-up: polls the operation status until
// the measuring bit clears. Bounded: a query the meter leaves unanswered, or
// `poll_limit` polls with the bit still set, give up.
enum class IdleWait { Idle, NoAnswer, StillMeasuring };
constexpr int IDLE_POLL_LIMIT = 1000;   // 10 s at one poll per 0.01 s
// `line_status` (optional) gets the status of the poll left unanswered.
IdleWait wait_until_idle(int session, int poll_limit, int* line_status = nullptr);
