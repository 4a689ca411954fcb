// The data logger readout: a range of a block's stored values, with date and
// time or values only, and optionally the block's statistics, read into the
// readout buffers (LoggerData.h) and listed; the readout dialog over it.
//
// The reading itself needs no window: the command-line tool runs the same
// requests with the same pauses through read_logger_values().
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "LoggerData.h"

// The identifier (constant name) of the readout dialog's panel.
constexpr const char* UPLOAD_PANEL = "READLOG";

// Values one block request carries, and the pauses of the readout.
constexpr int READOUT_RECORDS_PER_REQUEST = 7;    // "DV?": value, date and time
constexpr int READOUT_VALUES_PER_REQUEST = 20;    // "DA?": values only
constexpr double READOUT_REQUEST_DELAY = 0.01;    // after each request
constexpr double READOUT_STATISTICS_DELAY = 0.05; // after the statistics

// ---- the dialog ------------------------------------------------------------------

// Opens the readout dialog and returns when the operator closes it.
void upload_menue();
// Callback of the dialog's controls (commit events only).
int CB_Upload(int panel, int control, int event, int eventData1, int eventData2);
// Reads the range chosen in state::upload, lists it: 1, or -1 when the buffers
// could not be allocated or the line failed (reported).
int read_data_logger();
// Recomputes the estimate from the dialog's controls and shows it.
void caluculate_transfer_time();

// ---- without a window --------------------------------------------------------------

// Block and single requests a readout of `count` values takes.
struct readout_requests {
  int block = 0;
  int single = 0;
};
readout_requests readout_request_counts(int count, int values_only);

// Estimated seconds of a readout: whole block (count = active_count) or the
// range from..to; only the block requests are counted, as the dialog always
// estimated. Uses pc_speed_factor.
double transfer_time_estimate(int whole_block, int values_only, int active_count, int from, int to);

// Called after each request with the number of the next value to read.
using ReadoutProgress = std::function<void(int value_number)>;

struct readout_outcome {
  int result = 1;        // 1 read, -1 no memory for the buffers, -2 the line failed,
                         // -3 the meter refused a request twice, -4 the operator stopped it
  int line_status = 0;   // -2, -3: the status of the failed request
  int stopped_at = 0;    // -2, -3: the first value number it asked for; -4: the first not read
  int request_to = 0;    // -2, -3: the last value number it asked for; -4: the last asked for
};

// Reads values state::upload.from to .to of block state::datalog.active_block
// into fresh buffers (every record first empty, value 0), the statistics into
// the datalog record when state::upload.with_statistics is 1, and converts
// them for display (the two-digit years of older firmware widened). A request
// the meter refuses is asked again once; a second refusal ends the readout
// (-3), as a failure of the line does (-2). Values above the driver's index
// limit are asked for with the same query, up to what the meter holds.
// dl_readout notes what was asked for. A stop of the operator
// (TransferStop.h) is taken between two requests (-4): the buffers and
// dl_readout then hold the values read so far. Shows nothing.
readout_outcome read_logger_values(int instr_id, const ReadoutProgress& progress = {});

// One line of the list of the last readout. Statistics: "Statistik", its
// name and its text; values: the value number, the value text and, with
// date and time, the date and the time. Texts are Latin-1.
struct readout_row {
  bool statistic = false;
  std::vector<std::string> fields;
};
std::vector<readout_row> readout_rows();
// A row as the dialog's list shows it, with the list's column stops.
std::string list_line(const readout_row& row);

// The operator's message for a readout that ended at `outcome` (-2, -3, -4):
// which values were not read.
std::string readout_failure_text(const readout_outcome& outcome, int from, int to);

// The line under the readout's progress: "Wert 140 von 500 – noch etwa 3 s",
// the time left from the pacing and the requests still to go, then from the
// pace measured so far.
QString readout_left_text(int next_value, int from, int to, int values_only, double elapsed_seconds);

// ---- splitting the meter's answers (exposed for tests) ---------------------------

// A "DV?" answer into up to `count` records: the value up to the next comma,
// then `date_width` characters of date (',' becomes '.'), then 11 of time
// (',' becomes ':'), records separated by a comma. Stops where the answer
// ends; texts are cut to their fields. Returns the records it filled.
int split_records_answer(const char* answer, dl_record* records, int count, int date_width);
// A "DA?" answer, split at commas into the value texts of up to `count`
// records. Returns the values it found.
int split_values_answer(const char* answer, dl_record* records, int count);
// A two-digit year after the last '.' becomes four digits: "19" before a
// year starting with '9', "20" before any other. Other dates stay.
void widen_year(char* date, int size);
