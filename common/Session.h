// The program's one instrument session and the check every command that
// needs the meter makes first; the program's own folder.
#pragma once

#include <QString>

// The program's own folder (Latin-1), where the export formats live.
constexpr int CURR_DIR_SIZE = 260;
extern char curr_dir[CURR_DIR_SIZE];

// The session opened at start-up or through the interface menu; 0 without
// one (never connected, or the line was lost).
extern int tessaro;

// True when `instr_id` is a session. Otherwise tells the operator in a
// "Fehler-Meldung :" popup that there is no connection and how to make one,
// and returns false: a command must not run as if the meter had answered.
bool require_session(int instr_id);

// The line to the meter failed in the middle of a transfer: the program
// gives up that session (closed, 0) and shows that it has none, so nothing
// goes on as if the meter were still there. Reconnecting is done through
// the interface commands.
void session_lost(int instr_id);
// The line failed while `what` was going on ("...: abgebrochen bei ..."):
// tells the operator with the status and how to get the meter back, and
// gives up the session.
void report_session_lost(int instr_id, int status, const QString& what);

// What the program does on a lost session; without one (the command-line
// tool, which ends anyway) nothing happens.
using SessionLostHandler = void (*)(int instr_id);
void set_session_lost_handler(SessionLostHandler handler);
