// GLOB: small helpers shared by the modules above the driver and the state
// records. Texts are Latin-1 bytes, as in the records.
#pragma once

#include <ctime>

#include "records.h"

// ---- logger statistics ------------------------------------------------------

// Reads the logger statistics of block state::datalog.active_block from the
// meter into the datalog record (raw answers) and gives the four texts the
// logger dialog shows: minimum, maximum, average, deviation. Returns the
// driver status; the dialog wraps it in the busy cursor and fills its
// controls from `shown`.
int get_statistics(int instr_id, const char* (&shown)[4]);

// The display part of get_statistics: unless the maximum reads "BLOCK EMPTY"
// (any letter case), formats the four statistics texts of `log` in place and
// shows them; otherwise shows "Gelöscht" four times and leaves `log` alone.
// The pointers stay valid while `log` does.
void statistics_texts(state::datalog_record& log, const char* (&shown)[4]);

// ---- date and time ----------------------------------------------------------

// Fills `record` with the local time now, with the full year (2013, not 113);
// returns it, or nullptr without reading the clock when given none.
std::tm* t_now(std::tm* record);

// Copies the nine calendar fields; nullptr when either record is missing.
std::tm* tm_Copy(std::tm* destination, const std::tm* source);

// "15.01.2013" from day, month (0..11) and the full year; a day below 1
// counts as 1. The text stays valid until the next call.
const char* get_date(const std::tm* record);

// "16:18:17"; the text stays valid until the next call.
const char* get_time(const std::tm* record);

// ---- string edits, in place -------------------------------------------------

// Every `from` in text becomes `to`; returns text.
char* strtrans(char* text, char from, char to);

// Removes leading and trailing blanks (the space character only); returns text.
char* str_kill_space(char* text);

// ---- shown through ui/ (GLOB_ui.cpp) ------------------------------------------

// Yes/no question with "Ja" (focus, Enter) and "Nein" (Escape): 1 for yes, 2 for no.
int LG_ConfirmPopup(const char* title, const char* question);

// Applies the PC print settings of state::com to the toolkit's printing.
void set_print_attributes();
