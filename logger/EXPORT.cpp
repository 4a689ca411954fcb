// Export files and export formats: the lines written, the format files and
// the list of export types. The panels are in EXPORT_panels.cpp.
#include "EXPORT.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "DataFolders.h"
#include "GLOB.h"
#include "LoggerData.h"
#include "RecordFile.h"
#include "StatusLine.h"
#include "ValueFormat.h"
#include "Workbook.h"
#include "latin1.h"
#include "records.h"
#include "ui.h"

using namespace state::literals;

ascii_export ascii_exp{};
int measure_store_mode = 0;
char remark_text[101];
QString remark_typed;

char export_type_name[EXPORT_TYPES_MAX][21];
char export_type_file[EXPORT_TYPES_MAX][15];
int export_type_last = -1;

namespace {

std::FILE* export_fhdl = nullptr;
// The open export file's name, to cut a line that failed half-way.
std::string export_file_path;
// The file the export replaces once it is whole; while it is written, the
// export goes into a new file beside it (export_file_path), so a failure
// leaves the old file as it was.
std::string export_target_path;
bool export_published = false;
ExportClock export_clock = t_now;

// Storing measured values: the file the operator sees (the workbook, or the
// text file) and the values written into it so far. Open from the head
// until storing ends; a line that failed ends it without a word.
struct StoredValues {
  bool open = false;
  QString target;
  long values = 0;
};
StoredValues stored;

// Lines of the list and format files are read up to this length; the rest
// of a longer line is skipped, so it never turns into further lines.
constexpr int LINE_MAX_CHARS = 80;

std::string printf_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// A record's text field, which need not hold its terminator.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string with_decimal(std::string number) {
  for (char& c : number)
    if (c == '.') c = ascii_exp.decimal_separator;
  return number;
}

// A text field that holds the column separator, a quote or a line end is
// quoted (RFC 4180), so a spreadsheet keeps it in one cell.
std::string cell(const std::string& text) {
  const char specials[] = {ascii_exp.column_separator, '"', '\r', '\n'};
  if (text.find_first_of(specials, 0, sizeof specials) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Hands what was written to the operating system and asks it to keep it,
// so a stop of the program or of the machine loses no stored value.
bool sync_to_os(std::FILE* handle) {
  if (std::fflush(handle) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(handle)) == 0;
#else
  const int descriptor = fileno(handle);   // none for a stream in memory
  return descriptor < 0 || fsync(descriptor) == 0 || errno == EINVAL;
#endif
}

// The next line without its line end, cut to LINE_MAX_CHARS; false at the
// end of the file.
// Where lines come from: an open file, or bytes already in memory.
struct LineSource {
  std::FILE* file = nullptr;
  const char* data = nullptr;
  std::size_t size = 0, at = 0;
  int next() {
    if (file) return std::getc(file);
    return at < size ? static_cast<unsigned char>(data[at++]) : EOF;
  }
};

bool read_line(LineSource& source, char (&line)[LINE_MAX_CHARS + 1]) {
  int c = source.next();
  if (c == EOF) return false;
  std::size_t length = 0;
  for (; c != EOF && c != '\n'; c = source.next())
    if (length < LINE_MAX_CHARS) line[length++] = static_cast<char>(c);
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  return true;
}

bool read_line(std::FILE* file, char (&line)[LINE_MAX_CHARS + 1]) {
  LineSource source{file};
  return read_line(source, line);
}

// The next blank-separated word of `text` into `word` (cut to the field);
// the rest of a longer word is skipped. Empty when there is none.
template <std::size_t N>
void next_word(const char*& text, char (&word)[N]) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  std::size_t length = 0;
  for (; *text && !std::isspace(static_cast<unsigned char>(*text)); ++text)
    if (length < N - 1) word[length++] = *text;
  word[length] = '\0';
}

const QString kFormatFolder = QStringLiteral("format.for");

// The path also goes to file_name, as after a choice.
QString remembered(const QString& path) {
  const QString native = QDir::toNativeSeparators(path);
  ui::to_latin1(native, file_name, sizeof file_name);
  return native;
}

// A file of "format.for" to read: the operator's own first, then the one
// delivered beside the program or installed; beside the program when none is.
QString format_path(const char* name) {
  const QString file = ui::from_latin1(name);
  const QString found = find_data_file(kFormatFolder, file);
  return remembered(found.isEmpty() ? QDir(data_folders(kFormatFolder).at(1)).filePath(file) : found);
}

// A format the operator saves goes into the user's folder: the program's own
// folder may be read-only, and an update of the program must not undo it.
QString saved_format_path(const char* name) {
  const QString folder = data_folders(kFormatFolder).at(0);
  QDir().mkpath(folder);
  return remembered(QDir(folder).filePath(ui::from_latin1(name)));
}

std::FILE* open_for_reading(const QString& path) {
  if (!recordfile::regular_or_absent(path)) return nullptr;
  return std::fopen(QFile::encodeName(path).constData(), "rb");
}

void report_cannot_open(const char* name) {
  ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                    QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(ui::from_latin1(name)));
}

// A separator is one character a reader can see, or a tab.
bool usable_separator(char c) {
  const auto code = static_cast<unsigned char>(c);
  return c == '\t' || (code >= 0x20 && code < 0x7F) || code >= 0xA0;
}

// The extension as the format dialog demands it: a point and three
// characters, none of which leads out of the file name.
bool usable_extension(const char* word) {
  if (std::strlen(word) != 4 || word[0] != '.') return false;
  for (const char* c = word + 1; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':' || *c == '*' || *c == '?' || static_cast<unsigned char>(*c) < 0x21)
      return false;
  return true;
}

// The four lines of a format file into `format`. 0 when all four are
// usable, otherwise the number of the first line that is not: a damaged
// format would write files without columns or numbers.
int read_format(LineSource& file, ascii_export& format) {
  char line[LINE_MAX_CHARS + 1];
  if (!read_line(file, line)) return 1;
  char* end = nullptr;
  const long lines = std::strtol(line, &end, 10);
  if (end == line) return 1;
  format.max_lines = static_cast<std::int32_t>(lines < INT32_MIN ? INT32_MIN : lines > INT32_MAX ? INT32_MAX : lines);

  if (!read_line(file, line)) return 2;
  const char* rest = line;
  char extension[LINE_MAX_CHARS + 1];
  next_word(rest, extension);
  if (!usable_extension(extension)) return 2;
  std::memcpy(format.extension, extension, sizeof format.extension);

  // The first character as it stands: a blank or a tab is a separator too.
  if (!read_line(file, line) || !usable_separator(line[0])) return 3;
  format.decimal_separator = line[0];
  // A quote between the columns would leave no way to quote a cell.
  if (!read_line(file, line) || !usable_separator(line[0]) || line[0] == format.decimal_separator || line[0] == '"')
    return 4;
  format.column_separator = line[0];
  return 0;
}

// A format file's name names a file inside the format folders, nothing else.
bool usable_format_name(const char* name) {
  const std::size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || length >= sizeof ascii_export::format_file) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':' || static_cast<unsigned char>(*c) < 0x20) return false;
  return true;
}

QString damaged_format_text(const char* name, int line) {
  return QString::fromUtf8("Exportformat %1 ist beschädigt (Zeile %2)").arg(ui::from_latin1(name)).arg(line);
}

std::string format_text() {
  return printf_string("%d \t\t   Max Anzahl der Zeilen\n"
                       "%4s        Datei Extension\n"
                       "%c         Dezimal Trenner\n"
                       "%c         SpaltenTrenner",
                       ascii_exp.max_lines, field_text(ascii_exp.extension).c_str(),
                       ascii_exp.decimal_separator, ascii_exp.column_separator);
}

// CR LF line ends, as every file here is read on Windows too.
std::string with_crlf(const char* text) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') out += '\r';
    out += *c;
  }
  return out;
}

std::string now_date(std::tm* t) { return export_clock(t) ? get_date(t) : ""; }

}  // namespace

std::string head_text(const char* text) {
  std::string out(text ? text : "");
  if (out.size() > COMMENT_MAX_CHARS) out.resize(COMMENT_MAX_CHARS);
  // A line end or an escape byte would break the head's lines and columns.
  for (char& c : out) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) c = ' ';
  }
  return out;
}

QString head_text(const QString& typed) {
  QString out = typed.left(static_cast<qsizetype>(COMMENT_MAX_CHARS));
  for (QChar& c : out) {
    const char16_t code = c.unicode();
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) c = QLatin1Char(' ');
  }
  return out;
}

void set_remark(const QString& typed) {
  remark_typed = typed;
  ui::to_latin1(ui::with_latin1_stand_ins(typed), remark_text, sizeof remark_text);
}

namespace {

// The value text of a logger record split at its first blank.
void split_value(const dl_record& record, std::string& number, std::string& unit) {
  const std::string value = field_text(record.value);
  const std::size_t blank = value.find(' ');
  number = with_decimal(value.substr(0, blank));
  unit = blank == std::string::npos ? std::string() : value.substr(blank + 1);
}

// The block's name as the meter holds it (UTF-8 or Latin-1), for a Latin-1 file.
std::string block_name_latin1(int block) {
  if (block < 0 || block >= state::LOGGER_BLOCKS) return {};
  const auto& name = state::datalog.block_name[block];
  return ui::to_latin1(ui::with_latin1_stand_ins(ui::from_meter_text(name, sizeof name)));
}

std::string statistics_lines() {
  const char S = ascii_exp.column_separator;
  const auto& log = state::datalog;
  auto text = [](const auto& field) { return cell(with_decimal(field_text(field))); };
  return printf_string("Statistik : %c Minimum %c %s %c\n", S, S, text(log.stat_minimum).c_str(), S) +
         printf_string("%c Maximum %c %s %c\n", S, S, text(log.stat_maximum).c_str(), S) +
         printf_string("%c Mittelwert %c %s %c\n", S, S, text(log.stat_average).c_str(), S) +
         printf_string("%c Std.Abweichung %c %s %c\n", S, S, text(log.stat_deviation).c_str(), S);
}

std::string limit_lines() {
  const char S = ascii_exp.column_separator;
  const auto& c = state::compare;
  auto line = [&](const char* marker, int index) {
    std::string limit = field_text(c.limit_text[index]);
    limit = limit.size() > 2 ? limit.substr(2) : std::string();   // without "R<" / "R>"
    return printf_string("Grenzwert %s : %c %s %c\n", marker, S, cell(with_decimal(limit)).c_str(), S);
  };
  std::string lines = printf_string("Anzahl der Komparatorgrenzen : %c %d %c\n", S, c.limit_count, S);
  if (c.limit_count == 4) return lines + line("<<", 3) + line("<", 2) + line(">", 1) + line(">>", 0);
  return lines + line("<", 2) + line(">", 1);
}

int write_datalogger(std::FILE* handle, const char* comment) {
  const char S = ascii_exp.column_separator;
  std::tm t{};
  const std::string date = now_date(&t);
  // What the last readout read, whatever the dialog's fields show by now.
  const int block = dl_readout.block;
  std::string head = printf_string("norvane Tessaro Typ 4817 : %c %s %c\n", S, date.c_str(), S) +
                     printf_string("Datalogger: %c %s %c\n", S, cell(std::to_string(block) + ", " + block_name_latin1(block)).c_str(), S);
  if (export_text(handle, head.c_str()) != 1) return -1;
  if (dl_readout.with_statistics == 1 && export_text(handle, statistics_lines().c_str()) != 1) return -1;
  if (export_text(handle, printf_string("Kommentar : %c %s %c\n\n", S, cell(head_text(comment)).c_str(), S).c_str()) != 1)
    return -1;

  const bool values_only = dl_readout.values_only == 1;
  const std::string columns =
      values_only ? printf_string("%s %c Wert %c Einheit %c\n", "Zähler"_latin1, S, S, S)
                  : printf_string("%s %c Wert %c Einheit %c Datum %c Uhrzeit %c\n", "Zähler"_latin1, S, S, S, S, S);
  if (export_text(handle, columns.c_str()) != 1) return -1;

  // Never past the records the readout holds, whatever the range says.
  std::size_t k = 0;
  for (long v = dl_readout.from; v <= dl_readout.to && k < dl_data.size(); ++v, ++k) {
    std::string number, unit;
    split_value(dl_data[k], number, unit);
    number = cell(number);
    unit = cell(unit);
    const std::string line =
        values_only ? printf_string("%s %c %s %c %s %c \n", cell(std::to_string(v)).c_str(), S, number.c_str(), S,
                                    unit.c_str(), S)
                    : printf_string("%s %c %s %c %s %c %s %c %s %c\n", cell(std::to_string(v)).c_str(), S,
                                    number.c_str(), S, unit.c_str(), S,
                                    cell(field_text(dl_data[k].date)).c_str(), S,
                                    cell(field_text(dl_data[k].time)).c_str(), S);
    if (export_text(handle, line.c_str()) != 1) return -1;
  }
  return std::fflush(handle) == 0 ? 1 : -1;
}

// ---- the workbook ---------------------------------------------------------------

// A run stored as a workbook: its rows gather while the text record is
// written line by line; the workbook is written when storing ends.
struct PendingWorkbook {
  bool active = false;
  std::string path;           // the workbook
  std::string record_path;    // the text record beside it
  workbook::Content content;
};
PendingWorkbook pending;

std::string utf8_of_latin1(const std::string& latin1) {
  return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size())).toUtf8().toStdString();
}

// The ohms of a display text that is_ohm_value() accepted, read in double
// precision from the text rather than from the single-precision value.
double ohms_of(const char* text) {
  while (*text == ' ') ++text;
  if (*text == '+') ++text;
  double value = 0.0;
  const auto parsed = std::from_chars(text, text + std::strlen(text), value);
  const char* unit = parsed.ptr;
  while (*unit == ' ') ++unit;
  if (*unit == 'm') return value / 1000.0;
  if (*unit == 'k') return value * 1000.0;
  return value;
}

double value_or_gap(const char* display_text) {
  return is_ohm_value(display_text) ? ohms_of(display_text) : std::numeric_limits<double>::quiet_NaN();
}

// The comparator's limits in ohms while it is on, coloured as on the panel.
std::vector<workbook::Line> comparator_limits() {
  const auto& c = state::compare;
  if (c.state != 1) return {};
  constexpr int kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;
  if (c.limit_count == 4)
    return {{"Grenzwert <<", c.limit[3], kBlue}, {"Grenzwert <", c.limit[2], kRed},
            {"Grenzwert >", c.limit[1], kRed}, {"Grenzwert >>", c.limit[0], kBlue}};
  return {{"Grenzwert <", c.limit[2], kBlack}, {"Grenzwert >", c.limit[1], kBlack}};
}

workbook::DateTime now_with_milliseconds() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm t{};
#ifdef _WIN32
  localtime_s(&t, &seconds);
#else
  localtime_r(&seconds, &t);
#endif
  auto ms = duration_cast<milliseconds>(now - system_clock::from_time_t(seconds)).count();
  ms = std::clamp<long long>(ms, 0, 999);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec + ms / 1000.0};
}

std::vector<std::pair<std::string, std::string>> workbook_head(const QString& comment) {
  std::tm t{};
  return {{"Gerät", "norvane Tessaro Typ 4817"},
          {"Datum", now_date(&t)},
          {"Kommentar", head_text(comment).toStdString()}};
}

workbook::Content logger_workbook(const QString& comment) {
  workbook::Content c;
  c.sheet = "Datenlogger";
  c.number_header = "Zähler";
  c.with_time = dl_readout.values_only != 1;
  c.head = workbook_head(comment);
  const int block = dl_readout.block;
  const auto& name = state::datalog.block_name[block >= 0 && block < state::LOGGER_BLOCKS ? block : 0];
  c.head.insert(c.head.begin() + 2, {"Datalogger", std::to_string(block) + ", " +
                                                     ui::from_meter_text(name, sizeof name).toStdString()});
  std::size_t k = 0;
  for (long v = dl_readout.from; v <= dl_readout.to && k < dl_data.size(); ++v, ++k) {
    const dl_record& rec = dl_data[k];
    const std::string text = field_text(rec.value);
    workbook::Row row;
    row.number = v;
    row.ohms = value_or_gap(text.c_str());
    if (!std::isfinite(row.ohms)) row.note = utf8_of_latin1(text);
    if (c.with_time)
      row.has_time = workbook::parse_logger_time(field_text(rec.date).c_str(), field_text(rec.time).c_str(), &row.time);
    c.rows.push_back(std::move(row));
  }
  if (dl_readout.with_statistics == 1) {
    const auto& d = state::datalog;
    const std::pair<const char*, std::string> stats[] = {{"Minimum", field_text(d.stat_minimum)},
                                                         {"Maximum", field_text(d.stat_maximum)},
                                                         {"Mittelwert", field_text(d.stat_average)},
                                                         {"Std.Abweichung", field_text(d.stat_deviation)}};
    for (const auto& [name_, text] : stats)
      if (is_ohm_value(text.c_str())) c.device_statistics.push_back({name_, ohms_of(text.c_str())});
  }
  c.limits = comparator_limits();
  return c;
}

// A displayed measured value as a row of the run's workbook.
void note_for_workbook(const char* text) {
  // One row beyond what a sheet holds is enough to refuse the workbook at
  // the end; the text record keeps every value of a longer run.
  if (static_cast<long>(pending.content.rows.size()) > workbook::MAX_ROWS) return;
  char copy[READING_SIZE];
  std::snprintf(copy, sizeof copy, "%s", text);
  workbook::Row row;
  row.number = static_cast<long>(pending.content.rows.size()) + 1;
  row.has_time = true;
  row.time = now_with_milliseconds();
  row.ohms = value_or_gap(copy);
  if (std::isfinite(row.ohms)) {
    strtrans(copy, ',', ' ');
    const char* rest = copy;
    char word[80];
    next_word(rest, word);
    next_word(rest, word);
    next_word(rest, word);
    row.status = utf8_of_latin1(word);
  } else {
    const char* start = copy;
    while (*start == ' ') ++start;
    row.note = utf8_of_latin1(start);
  }
  pending.content.rows.push_back(std::move(row));
}

}  // namespace

// ---- writing -------------------------------------------------------------------

int export_text(std::FILE* handle, const char* text) {
  if (!handle || !text) return -1;
  const std::string bytes = with_crlf(text);
  if (std::fwrite(bytes.data(), 1, bytes.size(), handle) != bytes.size() || std::ferror(handle)) return -1;
  return 1;
}

int export_header(const char* comment) {
  const char S = ascii_exp.column_separator;
  std::tm t{};
  const std::string date = now_date(&t);
  if (export_text(export_fhdl, printf_string("norvane Tessaro Typ 4817 : %c %s %c\n", S, date.c_str(), S).c_str()) != 1)
    return -1;
  if (export_text(export_fhdl, printf_string("Kommentar : %c %s %c\n\n", S, cell(head_text(comment)).c_str(), S).c_str()) != 1)
    return -1;
  if (state::compare.state == 1 && export_text(export_fhdl, limit_lines().c_str()) != 1) return -1;
  if (export_text(export_fhdl,
                  printf_string("Uhrzeit %c Wert %c Einheit %c Komparator Status %c\n", S, S, S, S).c_str()) != 1)
    return -1;
  return sync_to_os(export_fhdl) ? 1 : -1;
}

int export_measure_value(const char* text) {
  if (!export_fhdl || !text) return -1;
  char copy[READING_SIZE];
  std::snprintf(copy, sizeof copy, "%s", text);
  strtrans(copy, ',', ' ');
  const char* rest = copy;
  char value[40], unit[40], status[80];
  next_word(rest, value);
  next_word(rest, unit);
  next_word(rest, status);

  std::string shown_value;
  if (std::strstr(unit, "Ohm")) {
    shown_value = with_decimal(value);
  } else {
    // An overload or a reference display: no value to store.
    shown_value = "Übersteuert   "_latin1;
    unit[0] = status[0] = '\0';
  }
  std::tm t{};
  const char S = ascii_exp.column_separator;
  const std::string time = export_clock(&t) ? get_time(&t) : "";
  const std::string line = printf_string("%s %c %s %c %s %c %s %c\n", cell(time).c_str(), S, cell(shown_value).c_str(), S,
                                         cell(unit).c_str(), S, cell(status).c_str(), S);
  // Every line before is on disk: a line that fails goes again, whole, so
  // a full disk never leaves half a line (nor the rest of it at closing).
  const long good = std::ftell(export_fhdl);
  if (export_text(export_fhdl, line.c_str()) == 1 && sync_to_os(export_fhdl)) {
    if (pending.active) note_for_workbook(text);
    ++stored.values;
    return 1;
  }
  pending = {};   // the text record keeps what was stored
  stored = {};
  const std::string path = export_file_path;
  close_export_file();
  std::error_code ignored;
  if (good >= 0) std::filesystem::resize_file(path, static_cast<std::uintmax_t>(good), ignored);
  return -1;
}

int export_datalogger(const char* comment) { return write_datalogger(export_fhdl, comment); }

namespace {

// A new file beside `path` to write the export into, with the permissions
// the old file had (or a new file's usual ones); empty when it cannot be made.
std::string new_file_beside(const QString& path) {
  const QFileInfo target(path);
  QTemporaryFile file(target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
  file.setAutoRemove(false);
  if (!file.open()) return {};
  file.setPermissions(target.exists() ? QFile::permissions(path)
                                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  file.close();
  return QFile::encodeName(file.fileName()).toStdString();
}

bool open_beside(const QString& path) {
  close_export_file();
  if (!recordfile::regular_or_absent(path)) return false;
  export_target_path = QFile::encodeName(path).toStdString();
  export_file_path = new_file_beside(path);
  export_published = false;
  if (export_file_path.empty()) return false;
  export_fhdl = std::fopen(export_file_path.c_str(), "wb");
  if (export_fhdl) return true;
  std::remove(export_file_path.c_str());
  return false;
}

}  // namespace

int open_export_file(const QString& path) {
  if (open_beside(path)) return 1;
  recordfile::report_cannot_open(path);
  return -1;
}

int publish_export_file(bool keep_open) {
  if (!export_fhdl || export_published) return -1;
  const bool written = sync_to_os(export_fhdl);
  const bool closed = std::fclose(export_fhdl) == 0;
  export_fhdl = nullptr;
  std::error_code error;
  if (written && closed) std::filesystem::rename(export_file_path, export_target_path, error);
  if (!written || !closed || error) {
    std::remove(export_file_path.c_str());
    return -1;
  }
  export_published = true;
  export_file_path = export_target_path;
  if (!keep_open) return 1;
  export_fhdl = std::fopen(export_file_path.c_str(), "ab");
  return export_fhdl ? 1 : -1;
}

namespace {

void close_file() {
  if (export_fhdl) std::fclose(export_fhdl);
  export_fhdl = nullptr;
  // An export never made whole goes; the file it was to replace stays.
  if (!export_published && !export_file_path.empty()) std::remove(export_file_path.c_str());
  export_file_path.clear();
  export_published = false;
}

}  // namespace

void close_export_file() {
  const StoredValues ended = std::exchange(stored, StoredValues{});
  bool written = true;
  if (pending.active) {
    QString error;
    written = finish_measured_value_file(&error) == 1;
    if (!written) ui::message_popup(QStringLiteral("Fehler-Meldung :"), error);
  }
  close_file();
  if (ended.open && written)
    say_status_line(QStringLiteral("Messwerte gespeichert: %1 (%2 %3)")
                        .arg(ended.target)
                        .arg(ended.values)
                        .arg(ended.values == 1 ? QStringLiteral("Wert") : QStringLiteral("Werte")));
}

void begin_stored_values(const QString& target) { stored = {true, target, 0}; }

long readout_export_count() {
  const long asked = dl_readout.to - dl_readout.from + 1;
  return std::max(0L, std::min(asked, static_cast<long>(dl_data.size())));
}

int export_format_from_bytes(const char* data, std::size_t size, ascii_export* format) {
  LineSource lines{nullptr, data, size};
  return read_format(lines, *format);
}

int open_export_stream(std::FILE* stream) {
  close_export_file();
  if (!stream) return -1;
  export_fhdl = stream;
  export_published = true;   // nothing to put in place
  return 1;
}

bool is_workbook_export(const char* format_file, const QString& path) {
  return (format_file && qstricmp(format_file, "xlsx") == 0) ||
         path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
}

int export_datalogger_workbook(const QString& path, const char* comment, QString* error) {
  return export_datalogger_workbook(path, ui::from_latin1(comment), error);
}

int export_datalogger_workbook(const QString& path, const QString& comment, QString* error) {
  if (!dl_buffers_allocated || dl_data.empty()) {
    if (error) *error = QStringLiteral("no logger readout to export");
    return -1;
  }
  if (!recordfile::regular_or_absent(path)) {
    if (error) *error = QStringLiteral("cannot open %1 for writing").arg(path);
    return -1;
  }
  std::string why;
  if (workbook::write(QFile::encodeName(path).toStdString(), logger_workbook(comment), &why)) return 1;
  if (error) *error = QStringLiteral("could not write %1: %2").arg(path, QString::fromStdString(why));
  return -1;
}

int open_measured_value_workbook(const QString& path, const char* comment, QString* error) {
  return open_measured_value_workbook(path, ui::from_latin1(comment), error);
}

int open_measured_value_workbook(const QString& path, const QString& comment, QString* error) {
  close_export_file();
  // The text record: tab-separated with a decimal point, written line by
  // line as every measured-value file is, so a crash keeps the values.
  ascii_exp.column_separator = '\t';
  ascii_exp.decimal_separator = '.';
  state::set_record_text(ascii_exp.extension, ".txt");
  const QString record = path + QStringLiteral(".txt");
  if (!recordfile::regular_or_absent(path) || !recordfile::regular_or_absent(record)) {
    if (error) *error = QStringLiteral("cannot open %1 for writing").arg(path);
    return -1;
  }
  if (!open_beside(record)) {
    if (error) *error = QStringLiteral("cannot open %1 for writing").arg(record);
    return -1;
  }
  if (export_header(ui::to_latin1(ui::with_latin1_stand_ins(comment)).c_str()) != 1 || publish_export_file(true) != 1) {
    close_export_file();
    if (error) *error = QStringLiteral("could not write %1").arg(record);
    return -1;
  }
  pending = {};
  pending.active = true;
  pending.path = QFile::encodeName(path).toStdString();
  pending.record_path = export_file_path;
  pending.content.sheet = "Messwerte";
  pending.content.number_header = "Nr.";
  pending.content.with_time = true;
  pending.content.with_status = true;
  pending.content.head = workbook_head(comment);
  pending.content.limits = comparator_limits();
  measure_store_mode = 1;
  begin_stored_values(path);
  return 1;
}

int finish_measured_value_file(QString* error) {
  close_file();
  if (!pending.active) return 1;
  PendingWorkbook run = std::move(pending);
  pending = {};
  std::string why;
  if (!workbook::write(run.path, run.content, &why)) {
    if (error)
      *error = QString::fromUtf8("Die Arbeitsmappe %1 kann nicht geschrieben werden (%2).\nDie Messwerte stehen in %3.")
                   .arg(QFile::decodeName(run.path.c_str()), QString::fromStdString(why),
                        QFile::decodeName(run.record_path.c_str()));
    return -1;
  }
  // The workbook holds every value now; the record was only its safeguard.
  std::remove(run.record_path.c_str());
  return 1;
}

namespace {

int fail_with(QString* error, const QString& what) {
  if (error) *error = what;
  return -1;
}

// The format file `name` of "format.for" into ascii_exp: true, or false
// with the reason (German, for the operator) and ascii_exp unchanged.
bool load_format(const char* name, QString& why) {
  if (!usable_format_name(name)) {
    why = QString::fromUtf8("Exportformat %1 ist kein zulässiger Name (höchstens %2 Zeichen, ohne Ordner)")
              .arg(QString::fromLocal8Bit(name ? name : ""))
              .arg(sizeof ascii_exp.format_file - 1);
    return false;
  }
  ascii_export format = ascii_exp;
  state::set_record_text(format.format_file, name);
  const QString path = format_path(format.format_file);
  std::FILE* file = open_for_reading(path);
  if (!file) {
    why = QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(ui::from_latin1(format.format_file));
    return false;
  }
  LineSource lines{file};
  const int damaged_line = read_format(lines, format);
  std::fclose(file);
  if (damaged_line != 0) {
    why = damaged_format_text(format.format_file, damaged_line);
    return false;
  }
  ascii_exp = format;
  return true;
}

// The same without popups, for the command-line tool.
bool load_format_quietly(const char* format_file, QString* error) {
  QString why;
  if (load_format(format_file, why)) return true;
  fail_with(error, why);
  return false;
}

}  // namespace

int open_measured_value_file(const char* format_file, const QString& path, const char* comment, QString* error) {
  if (!load_format_quietly(format_file, error)) return -1;
  if (!open_beside(path)) return fail_with(error, QStringLiteral("cannot open %1 for writing").arg(path));
  // The head is written beside the old file; from then on values are appended.
  if (export_header(comment ? comment : "") != 1 || publish_export_file(true) != 1) {
    close_export_file();
    return fail_with(error, QStringLiteral("could not write %1").arg(path));
  }
  measure_store_mode = 1;
  begin_stored_values(path);
  return 1;
}

int export_datalogger_file(const char* format_file, const QString& path, const char* comment, QString* error) {
  auto fail = [error](const QString& what) { return fail_with(error, what); };
  if (!dl_buffers_allocated || dl_data.empty()) return fail(QStringLiteral("no logger readout to export"));
  if (!load_format_quietly(format_file, error)) return -1;
  if (!open_beside(path)) return fail(QStringLiteral("cannot open %1 for writing").arg(path));
  if (write_datalogger(export_fhdl, comment ? comment : "") != 1 || publish_export_file(false) != 1) {
    close_export_file();
    return fail(QStringLiteral("could not write %1; the file there is unchanged").arg(path));
  }
  return 1;
}

// ---- export formats ----------------------------------------------------------------

int get_export_types() {
  std::FILE* file = open_for_reading(format_path("export.exp"));
  if (!file) {
    report_cannot_open("export.exp");
    return -1;
  }
  char line[LINE_MAX_CHARS + 1];
  int i = 0;
  export_type_last = -1;
  for (;;) {
    if (!read_line(file, line)) {
      export_type_last = i - 1;
      break;
    }
    if (std::strncmp(line, "<ende>", 6) == 0) {
      export_type_last = i - 1;
      break;
    }
    const char* rest = line;
    next_word(rest, export_type_name[i]);
    next_word(rest, export_type_file[i]);
    if (++i == EXPORT_TYPES_MAX) {
      ui::message_popup(QStringLiteral("Fehler-Meldung :"), QStringLiteral("Zu viele Export Type"));
      export_type_last = EXPORT_TYPES_MAX - 1;
      break;
    }
  }
  std::fclose(file);
  return 1;
}

int load_export_para() {
  char name[sizeof ascii_exp.format_file + 1] = {};
  std::memcpy(name, ascii_exp.format_file, sizeof ascii_exp.format_file);
  QString why;
  if (load_format(name, why)) return 1;
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), why);
  return -1;
}

int save_export_para() {
  // Written beside it and then put in its place: a failed write keeps the old format.
  const QString path = saved_format_path(ascii_exp.format_file);
  QSaveFile file(path);
  if (!recordfile::regular_or_absent(path) || !file.open(QIODevice::WriteOnly)) {
    report_cannot_open(ascii_exp.format_file);
    return -1;
  }
  const std::string text = with_crlf(format_text().c_str());
  file.write(text.data(), static_cast<qint64>(text.size()));
  if (!file.commit()) {
    report_cannot_open(ascii_exp.format_file);
    return -1;
  }
  return 1;
}

void set_export_clock(ExportClock clock) { export_clock = clock ? clock : t_now; }
