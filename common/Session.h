// The program's one instrument session and the check every command that
// needs the meter makes first.
#pragma once

// The session opened at start-up or through the interface menu; 0 without
// one (never connected, or the line was lost).
extern int tessaro;

// True when `instr_id` is a session. Otherwise tells the operator in a
// "Fehler-Meldung :" popup that there is no connection and how to make one,
// and returns false: a command must not run as if the meter had answered.
bool require_session(int instr_id);
