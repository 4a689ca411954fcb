// ASCII export of measured values and logger readouts, and the export
// formats in "format.for": the operator's in the user's data folder, the
// delivered ones beside the program or in the installed share folder.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// The export format in use.
struct ascii_export {
  char format_file[15];      // "user.for"
  char extension[5];         // ".txt"
  char decimal_separator;    // replaces the decimal point in numbers
  char column_separator;     // between the columns
  std::int32_t max_lines;    // kept in the format file, not used by the export
};
extern ascii_export ascii_exp;

// 1 while a measured-value file is open for the measurement panel.
extern int measure_store_mode;
// The operator's comment for the graph and export files (Latin-1, with
// stand-ins for what Latin-1 cannot hold), and as the operator typed it, for
// the window and the workbook, which hold any character.
extern char remark_text[101];
extern QString remark_typed;
// Takes a comment the operator typed into both.
void set_remark(const QString& typed);

// The longest comment a file head takes, in characters.
constexpr std::size_t COMMENT_MAX_CHARS = 100;
// An operator's text as a file head takes it (Latin-1): cut to
// COMMENT_MAX_CHARS, control characters as blanks.
std::string head_text(const char* text);
// The same for a head that holds any character (the workbook's), as typed.
QString head_text(const QString& typed);

// The export types of "export.exp": type names and their format files;
// export_type_last is the index of the last one read, -1 for none.
constexpr int EXPORT_TYPES_MAX = 10;
extern char export_type_name[EXPORT_TYPES_MAX][21];
extern char export_type_file[EXPORT_TYPES_MAX][15];
extern int export_type_last;

// The export panel (the readout dialog's export button, the measurement
// panel's store switch): loads it, shows it modally, returns when done.
void show_export_panel();
// Takes the chosen type, asks for the file and the comment, and opens the
// measured-value file with its head or writes the whole logger file. 1, or
// -1 when abandoned or failed (reported; nothing is left open).
int export_data(int panel);

// One text to an export file, every "\n" written as CR LF. 1, or -1 when
// the write failed. (`export` itself is a keyword of the language.)
int export_text(std::FILE* handle, const char* text);
// The head of the measured-value file: 1, or -1 when a write failed.
int export_header(const char* comment);
// One line for a measured value to the open measured-value file, handed to
// the operating system at once: 1, or -1 when it could not be written.
int export_measure_value(const char* text);
// A whole logger file from the last readout to the open export file.
int export_datalogger(const char* comment);

// Opens the export file that is to replace `path` (only a regular file or
// a new one): it is written beside it until publish_export_file puts it in
// place. 1, or -1 after reporting it.
int open_export_file(const QString& path);
// The export file, written whole, replaces its target: 1, or -1 when it
// could not be written or put in place (the target is then unchanged).
// `keep_open`: it stays open for appending (the measured-value file).
int publish_export_file(bool keep_open);
// Closes the export file (the store switch off, or the logger file done);
// one never published is dropped. Storing measured values that ends so says
// in the status bar where they are and how many ("Messwerte gespeichert:
// FILE (120 Werte)").
void close_export_file();
// Storing measured values into `target` has begun (its head is written).
void begin_stored_values(const QString& target);
// The values of the last logger readout an export file takes.
long readout_export_count();

// The measured-value file for the command-line tool, without popups: the
// format file of "format.for", the file opened with its head, storing on
// (measure_store_mode 1). 1, or -1 (with `error`) when it is not open.
int open_measured_value_file(const char* format_file, const QString& path, const char* comment, QString* error);

// The export of the last logger readout into `path` in the format file
// `format_file` of "format.for", without popups: for the command-line tool.
// 1 when written, -1 (with `error`) otherwise.
int export_datalogger_file(const char* format_file, const QString& path, const char* comment, QString* error);

// The Excel workbook: chosen by the format name "xlsx" or a path ending in
// ".xlsx".
bool is_workbook_export(const char* format_file, const QString& path);
// The last logger readout as a workbook, without popups. 1, or -1 (with
// `error`). The comment as typed, or (char*) in Latin-1.
int export_datalogger_workbook(const QString& path, const QString& comment, QString* error);
int export_datalogger_workbook(const QString& path, const char* comment, QString* error);
// Storing measured values into a workbook: while the run goes on each value
// is written to a text record beside it (`path` + ".txt", tab-separated,
// head as in every measured-value file); when storing ends the workbook is
// written and the record removed. 1, or -1 (with `error`) when not open.
// The comment as typed (the record takes its Latin-1 form), or (char*) in
// Latin-1.
int open_measured_value_workbook(const QString& path, const QString& comment, QString* error);
int open_measured_value_workbook(const QString& path, const char* comment, QString* error);
// Ends storing: closes the measured-value file and writes a run's workbook.
// 1, or -1 (with `error`) when the workbook could not be written; its
// record then stays. close_export_file() does the same and shows the failure.
int finish_measured_value_file(QString* error);

// A format file's bytes into `format`: 0 when its four lines are usable,
// otherwise the number of the first line that is not (`format` may then
// hold part of it).
int export_format_from_bytes(const char* data, std::size_t size, ascii_export* format);
// The export writes into `stream` instead of a file, for checks of what it
// writes without touching the disk; close_export_file closes it. 1, or -1.
int open_export_stream(std::FILE* stream);

// The export types from "export.exp" into the table above: 1, or -1 when
// the file cannot be opened (reported).
int get_export_types();
// The format file ascii_exp.format_file into ascii_exp: 1, or -1 (reported).
// Looked for in the user's data folder first, then where it was delivered.
int load_export_para();
// ascii_exp into its format file in the user's data folder: 1, or -1 (reported).
int save_export_para();

// The export format dialog for "user.for".
void load_user_export_panel();

// The clock the export files take their date and time from; t_now unless
// replaced (null restores it).
using ExportClock = std::tm* (*)(std::tm* record);
void set_export_clock(ExportClock clock);

// The folders the file selection starts from: the program hands in its
// storage folders for measured values and logger data (kept by pointer,
// so later changes count). Without them it starts in the last folder.
void set_export_folders(const char* measval_path, const char* datalogger_path);
