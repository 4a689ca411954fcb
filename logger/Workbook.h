// The Excel workbook (.xlsx) of a logger readout or a measuring run: the
// values as numbers in ohms, date and time as date-time cells, a sheet with
// the statistics and the comparator limits, and a chart of the values with
// the limits drawn in. Written with libxlsxwriter; texts here are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace workbook {

// Rows a worksheet holds below its header line; more are refused.
constexpr long MAX_ROWS = 1048575;

// A local date and time; second with its fraction (milliseconds).
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
};

struct Row {
  long number = 0;              // value number (logger) or running number (run)
  double ohms = 0.0;            // NaN: the reading is no value (a gap in the chart)
  bool has_time = false;
  DateTime time;
  std::string status;           // comparator status of a measured value
  std::string note;             // what was shown when it is no value
};

struct Line {
  std::string name;             // "Grenzwert <", ...
  double ohms = 0.0;
  int colour = 0x000000;        // RGB of its line in the chart
};

struct Content {
  std::string sheet;            // name of the values' sheet
  std::string number_header;    // "Zähler", "Nr."
  bool with_time = true;
  bool with_status = false;     // a comparator status column
  std::vector<std::pair<std::string, std::string>> head;   // caption and text, first on the statistics sheet
  std::vector<Row> rows;
  std::vector<Line> device_statistics;                       // the meter's own, in ohms
  std::vector<Line> limits;                                  // comparator limits, in ohms
};

// Writes the workbook to `path` (a file name in the system's encoding).
// true, or false with a reason in `error`; a failed workbook is removed.
bool write(const std::string& path, const Content& content, std::string* error);

// The date-time of a logger record's texts ("15.01.2013", "16:18:17:50",
// the fourth field hundredths of a second); false when they do not read.
bool parse_logger_time(const char* date, const char* time, DateTime* out);

}  // namespace workbook
