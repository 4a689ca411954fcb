/*
 * Writes a Content into an .xlsx workbook through libxlsxwriter, with a values sheet, a
 * "Statistik" sheet and, when there are rows, a "Diagramm" worksheet holding a scatter chart.
 * write() builds everything in a fresh temporary file beside the target, and renames it only after
 * the workbook closed without error. write_values feeds every finite value into a Summary, which
 * write_statistics prints. write_statistics lays out the limit lines on rows that add_chart reads
 * back. parse_logger_time turns a logger record's date and time texts into a DateTime.
 */
#include "Workbook.h"

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace workbook {

namespace {

// The statistics sheet is created under this name, and the chart's limit series refer to it by the
// same name, so both must stay equal.
constexpr const char kStatisticsSheet[] = "Statistik";

// A name beside `path` that no file has yet: ".NAME.XXXXXX".
std::string beside(const std::string& path) {
  const std::filesystem::path target(path);
  std::random_device random;
  // Tries random 24-bit suffixes until one names nothing; an error while checking counts as
  // absent, so that candidate is taken.
  for (;;) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x", static_cast<unsigned>(random() & 0xFFFFFF));
    const std::filesystem::path candidate =
        target.parent_path() / ("." + target.filename().string() + suffix);
    std::error_code ignored;
    if (!std::filesystem::exists(candidate, ignored)) return candidate.string();
  }
}

// Running minimum, maximum, mean and sum of squared deviations (Welford's method), updated one
// value at a time so the rows need no second pass; statuses counts rows without a finite value and
// is kept apart from values.
struct Summary {
  long values = 0, statuses = 0;
  double minimum = 0.0, maximum = 0.0, mean = 0.0, m2 = 0.0;
  void add(double x) {
    ++values;
    if (values == 1) {
      minimum = maximum = mean = x;
      return;
    }
    minimum = std::fmin(minimum, x);
    maximum = std::fmax(maximum, x);
    const double delta = x - mean;
    mean += delta / static_cast<double>(values);
    m2 += delta * (x - mean);
  }
  // Sample deviation with n - 1: values 1 and 3 give mean 2, m2 = 2 * (3 - 2) = 2 and sqrt(2 / 1)
  // ≈ 1.414; fewer than two values give 0.
  double deviation() const { return values < 2 ? 0.0 : std::sqrt(m2 / static_cast<double>(values - 1)); }
};

lxw_datetime to_lxw(const DateTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }

struct Formats {
  lxw_format* bold;
  lxw_format* datetime;
};

// The values' sheet: a header line, then one line per row. Returns the
// column of the values (for the chart) and fills `summary`.
void write_values(lxw_worksheet* sheet, const Content& c, const Formats& f, Summary& summary) {
  // Columns are A for the number and B for the value, then time and status only when enabled, then
  // the note: with time and without status that is C for time and D for the note.
  lxw_col_t col = 0;
  worksheet_write_string(sheet, 0, col++, c.number_header.c_str(), f.bold);
  worksheet_write_string(sheet, 0, col++, "Wert [Ohm]", f.bold);
  const lxw_col_t time_col = col;
  if (c.with_time) worksheet_write_string(sheet, 0, col++, "Datum und Uhrzeit", f.bold);
  const lxw_col_t status_col = col;
  if (c.with_status) worksheet_write_string(sheet, 0, col++, "Komparator Status", f.bold);
  const lxw_col_t note_col = col;
  worksheet_write_string(sheet, 0, note_col, "Meldung", f.bold);
  worksheet_set_column(sheet, 0, 1, 14, nullptr);
  if (c.with_time) worksheet_set_column(sheet, time_col, time_col, 24, f.datetime);
  worksheet_freeze_panes(sheet, 1, 0);

  lxw_row_t r = 1;
  for (const Row& row : c.rows) {
    worksheet_write_number(sheet, r, 0, static_cast<double>(row.number), nullptr);
    // NaN or infinity leaves the value cell empty, which the chart shows as a gap, and counts
    // towards statuses rather than the summary.
    if (std::isfinite(row.ohms)) {
      worksheet_write_number(sheet, r, 1, row.ohms, nullptr);
      summary.add(row.ohms);
    } else {
      ++summary.statuses;   // an empty value cell: a gap in the chart
    }
    if (c.with_time && row.has_time) {
      lxw_datetime t = to_lxw(row.time);
      worksheet_write_datetime(sheet, r, time_col, &t, f.datetime);
    }
    if (c.with_status && !row.status.empty()) worksheet_write_string(sheet, r, status_col, row.status.c_str(), nullptr);
    if (!row.note.empty()) worksheet_write_string(sheet, r, note_col, row.note.c_str(), nullptr);
    ++r;
  }
}

void caption(lxw_worksheet* sheet, lxw_row_t r, const char* text, const Formats& f) {
  worksheet_write_string(sheet, r, 0, text, f.bold);
}

void number_line(lxw_worksheet* sheet, lxw_row_t& r, const std::string& name, double value, const Formats& f) {
  caption(sheet, r, name.c_str(), f);
  worksheet_write_number(sheet, r++, 1, value, nullptr);
}

// The statistics sheet; the limits' chart lines go into columns D to F, two
// points each from the first to the last value number.
void write_statistics(lxw_worksheet* sheet, const Content& c, const Summary& s, const Formats& f) {
  worksheet_set_column(sheet, 0, 0, 30, nullptr);
  worksheet_set_column(sheet, 1, 1, 40, nullptr);
  lxw_row_t r = 0;
  for (const auto& [name, text] : c.head) {
    caption(sheet, r, name.c_str(), f);
    worksheet_write_string(sheet, r++, 1, text.c_str(), nullptr);
  }
  ++r;
  number_line(sheet, r, "Anzahl der Werte", static_cast<double>(s.values), f);
  number_line(sheet, r, "Statusmeldungen", static_cast<double>(s.statuses), f);
  // Extremes, mean and deviation are left out when no row had a finite value, since the Summary
  // would still hold its zero defaults.
  if (s.values > 0) {
    number_line(sheet, r, "Minimum [Ohm]", s.minimum, f);
    number_line(sheet, r, "Maximum [Ohm]", s.maximum, f);
    number_line(sheet, r, "Mittelwert [Ohm]", s.mean, f);
    number_line(sheet, r, "Std.Abweichung [Ohm]", s.deviation(), f);
  }
  if (!c.device_statistics.empty()) {
    ++r;
    caption(sheet, r++, "Statistik des Geräts", f);
    for (const Line& l : c.device_statistics) number_line(sheet, r, l.name + " laut Gerät [Ohm]", l.ohms, f);
  }
  if (!c.limits.empty()) {
    ++r;
    number_line(sheet, r, "Anzahl der Komparatorgrenzen", static_cast<double>(c.limits.size()), f);
    for (const Line& l : c.limits) number_line(sheet, r, l.name + " [Ohm]", l.ohms, f);

    // The limit lines run from the first row's number to the last row's, taken by position and not
    // as minimum and maximum; without rows both are 0.
    const double first = c.rows.empty() ? 0.0 : static_cast<double>(c.rows.front().number);
    const double last = c.rows.empty() ? 0.0 : static_cast<double>(c.rows.back().number);
    worksheet_write_string(sheet, 0, 3, "Diagrammlinie", f.bold);
    worksheet_write_string(sheet, 0, 4, c.number_header.c_str(), f.bold);
    worksheet_write_string(sheet, 0, 5, "Wert [Ohm]", f.bold);
    // Limit k (counting from 0) takes rows 1 + 2k and 2 + 2k, with its name in D, the value number
    // in E and its ohms in F; add_chart walks the same rows in the same order.
    lxw_row_t lr = 1;
    for (const Line& l : c.limits) {
      for (double x : {first, last}) {
        worksheet_write_string(sheet, lr, 3, l.name.c_str(), nullptr);
        worksheet_write_number(sheet, lr, 4, x, nullptr);
        worksheet_write_number(sheet, lr++, 5, l.ohms, nullptr);
      }
    }
  }
}

void add_chart(lxw_workbook* book, const Content& c) {
  lxw_chart* chart = workbook_add_chart(book, LXW_CHART_SCATTER_STRAIGHT);
  // Data rows are 1 to rows.size() below the header: 500 rows give rows 1 to 500, with value
  // numbers in column A as x and ohms in column B as y.
  const auto last_row = static_cast<lxw_row_t>(c.rows.size());
  lxw_chart_series* values = chart_add_series(chart, nullptr, nullptr);
  chart_series_set_categories(values, c.sheet.c_str(), 1, 0, last_row, 0);
  chart_series_set_values(values, c.sheet.c_str(), 1, 1, last_row, 1);
  chart_series_set_name(values, "Wert");
  lxw_chart_line green = {};
  green.color = 0x00A000;
  green.width = 1.0f;
  chart_series_set_line(values, &green);
  chart_series_set_marker_type(values, LXW_CHART_MARKER_NONE);

  // Each limit becomes a two-point straight series from its pair of rows on the statistics sheet,
  // using column E as x and F as y.
  lxw_row_t lr = 1;
  for (const Line& l : c.limits) {
    lxw_chart_series* limit = chart_add_series(chart, nullptr, nullptr);
    chart_series_set_categories(limit, kStatisticsSheet, lr, 4, lr + 1, 4);
    chart_series_set_values(limit, kStatisticsSheet, lr, 5, lr + 1, 5);
    chart_series_set_name(limit, l.name.c_str());
    lxw_chart_line line = {};
    line.color = static_cast<lxw_color_t>(l.colour);
    line.width = 1.5f;
    chart_series_set_line(limit, &line);
    chart_series_set_marker_type(limit, LXW_CHART_MARKER_NONE);
    lr += 2;
  }
  chart_title_set_name(chart, c.sheet.c_str());
  chart_axis_set_name(chart->x_axis, c.number_header.c_str());
  chart_axis_set_name(chart->y_axis, "Widerstand [Ohm]");
  chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
  // Empty value cells, written for non-finite readings, break the line instead of dropping it to
  // zero.
  chart_show_blanks_as(chart, LXW_CHART_BLANKS_AS_GAP);

  // A worksheet of its own rather than a chart sheet: Gnumeric reads charts
  // only from worksheets.
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Diagramm");
  lxw_chart_options placed = {};
  placed.x_offset = 10;
  placed.y_offset = 10;
  placed.x_scale = 2.5;
  placed.y_scale = 2.5;
  if (sheet) worksheet_insert_chart_opt(sheet, 0, 0, chart, &placed);
}

}  // namespace

bool write(const std::string& path, const Content& c, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (static_cast<long>(c.rows.size()) > MAX_ROWS) return fail("zu viele Werte für eine Arbeitsmappe");
  // Written beside the target and put in its place when whole: a failure
  // leaves a workbook that was there before as it was.
  const std::string temporary = beside(path);
  lxw_workbook* book = workbook_new(temporary.c_str());
  if (!book) return fail("kann die Arbeitsmappe nicht anlegen");

  // From here on the workbook is closed on every path: that frees it.
  Formats f{workbook_add_format(book), workbook_add_format(book)};
  format_set_bold(f.bold);
  format_set_num_format(f.datetime, "dd.mm.yyyy hh:mm:ss.000");

  lxw_worksheet* values = workbook_add_worksheet(book, c.sheet.c_str());
  lxw_worksheet* statistics = workbook_add_worksheet(book, kStatisticsSheet);
  Summary summary;
  // If either sheet could not be added, neither is written; the workbook is still closed below and
  // the failure reported there.
  if (values && statistics) {
    write_values(values, c, f, summary);
    write_statistics(statistics, c, summary, f);
    // An empty readout gets its two sheets but no Diagramm sheet.
    if (!c.rows.empty()) add_chart(book, c);
  }
  const lxw_error closed = workbook_close(book);
  // The close result is checked together with the sheets, so a write error of the library also
  // removes the temporary file.
  if (!values || !statistics || closed != LXW_NO_ERROR) {
    std::remove(temporary.c_str());
    return fail(closed != LXW_NO_ERROR ? lxw_strerror(closed) : "kann die Arbeitsmappe nicht anlegen");
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, path, renamed);
  if (!renamed) return true;
  std::remove(temporary.c_str());
  return fail(renamed.message());
}

// Both texts must be used up whole: %n records where scanning stopped, and any trailing character
// fails the parse, so "15.01.2013x" is refused.
bool parse_logger_time(const char* date, const char* time, DateTime* out) {
  if (!date || !time || !out) return false;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
  int used = 0;
  if (std::sscanf(date, "%d.%d.%d%n", &day, &month, &year, &used) != 3 || date[used] != '\0') return false;
  const int fields = std::sscanf(time, "%d:%d:%d:%d%n", &hour, &minute, &second, &hundredths, &used);
  if (fields != 4 || time[used] != '\0') return false;
  // Two-digit years from 90 to 99 become 19xx and the others 20xx: "15.01.13" gives 2013 and
  // "31.12.95" gives 1995.
  if (year < 100) year += year >= 90 ? 1900 : 2000;
  // The day is checked only against 1 to 31, not against the month's length; hundredths become the
  // fraction of the second, so "16:18:17:50" gives second 17.5.
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59 || hundredths < 0 || hundredths > 99)
    return false;
  *out = {year, month, day, hour, minute, second + hundredths / 100.0};
  return true;
}

}  // namespace workbook
