// ASCII export of measured values and logger readouts, and the export
// formats in "format.for" beside the program (filled by the export work).
#pragma once

#include <QString>

#include <cstdint>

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
// The operator's comment for the graph and export files (Latin-1).
extern char remark_text[101];

// The export panel (the readout dialog's export button, the measurement
// panel's store switch): loads it, shows it modally, returns when done.
void show_export_panel();
// One line for a measured value to the open measured-value file: 1, or -1
// when it could not be written.
int export_measure_value(const char* text);
// Closes the measured-value file (store switch off).
void close_export_file();

// The export of the last logger readout into `path` in the format file
// `format_file` of "format.for", without popups: for the command-line tool.
// 1 when written, -1 (with `error`) otherwise.
int export_datalogger_file(const char* format_file, const QString& path, const char* comment, QString* error);

// The export format dialog for "user.for".
void load_user_export_panel();
