// The export panel (choice of the export type, then file and comment) and
// the export format dialog for "user.for".
#include <QFile>
#include <QString>

#include <cstring>

#include "EXPORT.h"
#include "PanelLink.h"
#include "RecordFile.h"
#include "StatusLine.h"
#include "records.h"
#include "ui.h"

namespace {

const char kErrorTitle[] = "Fehler-Meldung :";
const char kBadExtension[] = "Unzulässige Dateierweiterung.Beispiel : <.txt>";
const char kSameSeparators[] = "Dezimal Trenner und SpaltenTrenner müssen verschieden sein.";
// The workbook needs no format file; it follows the types of "export.exp".
const char kWorkbookType[] = "Excel-Arbeitsmappe (.xlsx)";
const char kWorkbookValue[] = "xlsx";

const char* measval_folder = nullptr;
const char* datalogger_folder = nullptr;

// ---- export panel ------------------------------------------------------------------

// Ends the storing of measured values before it began.
void store_switch_off() {
  if (meas_panel_loaded && meas_panel > 0) ui::set_int(meas_panel, MEAS_PANEL_STORE_SWITCH, 0);
  measure_store_mode = 0;
}

void fill_type_list(int panel) {
  if (get_export_types() != 1) export_type_last = -1;
  for (int i = 0; i <= export_type_last; ++i)
    ui::insert_item(panel, "TYPE_LIST", -1, ui::from_latin1(export_type_name[i], sizeof export_type_name[i]),
                    ui::from_latin1(export_type_file[i], sizeof export_type_file[i]));
  ui::insert_item(panel, "TYPE_LIST", -1, QString::fromUtf8(kWorkbookType), QString::fromUtf8(kWorkbookValue));
  ui::set_index(panel, "TYPE_LIST", 0);
}

// The entry after the types of "export.exp".
bool workbook_chosen(int index) { return index == export_type_last + 1; }

bool type_chosen(int panel) {
  const int index = ui::get_index(panel, "TYPE_LIST");
  return index >= 0 && (index <= export_type_last || workbook_chosen(index));
}

int CB_AsciiExportOk(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT || !type_chosen(panel)) return 0;
  return export_data(panel);
}

int CB_AsciiExportList(int panel, int control, int event, int d1, int d2) {
  return CB_AsciiExportOk(panel, control, event, d1, d2);
}

int CB_AsciiExportCancel(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  ui::discard_panel(panel);
  store_switch_off();
  return 0;
}

// What cannot be written is dropped; a file it was to replace stays.
void drop_unwritten(const QString& path) {
  close_export_file();
  recordfile::report_incomplete(path);
}

// A logger export done: where it is and how many values it holds.
void say_exported(const QString& path) {
  const long values = readout_export_count();
  say_status_line(QStringLiteral("Export gespeichert: %1 (%2 %3)")
                      .arg(path)
                      .arg(values)
                      .arg(values == 1 ? QStringLiteral("Wert") : QStringLiteral("Werte")));
}

// The workbook of the logger readout, or the start of a run stored as one.
int export_workbook(const QString& path) {
  QString error;
  int written = -1;
  if (measure_store_mode == 1) {
    written = open_measured_value_workbook(path, remark_typed, &error);
    if (written != 1) store_switch_off();
  } else {
    ui::set_busy(true);
    written = export_datalogger_workbook(path, remark_typed, &error);
    ui::set_busy(false);
    if (written == 1) say_exported(path);
  }
  if (written != 1) recordfile::report_cannot_open(path);
  return written;
}

// ---- export format dialog ------------------------------------------------------------

struct Separator {
  const char* label;
  char value;
};
constexpr Separator kDecimalSeparators[] = {{"Komma  ( , )", ','}, {"Punkt  ( . )", '.'}};
constexpr Separator kColumnSeparators[] = {
    {"Semikolon  ( ; )", ';'}, {"Komma  ( , )", ','},         {"Tabulator", '\t'},
    {"Leerzeichen", ' '},      {"Senkrechter Strich  ( | )", '|'}, {"Doppelpunkt  ( : )", ':'},
};

template <std::size_t N>
void show_separator(int panel, const char* control, const Separator (&choices)[N], char current) {
  ui::clear_items(panel, control);
  for (const Separator& s : choices) ui::insert_item(panel, control, -1, QString::fromUtf8(s.label), int(s.value));
  // A separator of a format file written elsewhere is offered as it is.
  const int value = static_cast<unsigned char>(current);
  if (ui::index_of_value(panel, control, value) < 0) {
    const char text[2] = {current, '\0'};
    ui::insert_item(panel, control, -1, QStringLiteral("( %1 )").arg(ui::from_latin1(text)), value);
  }
  ui::set_index(panel, control, ui::index_of_value(panel, control, value));
}

// A point and three characters that can stand in a file name (the field
// holds four).
bool extension_allowed(const char* extension) {
  const std::size_t length = std::strlen(extension);
  if (length <= 3 || length > 4 || extension[0] != '.') return false;
  return std::strpbrk(extension + 1, " \t./\\:*?\"<>|") == nullptr;
}

int CB_UserExportOk(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  char extension[16];
  ui::to_latin1(ui::get_text(panel, "EXTENSION"), extension, sizeof extension);
  if (!extension_allowed(extension)) {
    ui::message_popup(QString::fromUtf8(kErrorTitle), QString::fromUtf8(kBadExtension));
    return 0;
  }
  const char column = static_cast<char>(ui::get_int(panel, "COLUMN_SEPARATOR"));
  const char decimal = static_cast<char>(ui::get_int(panel, "DECIMAL_SEPARATOR"));
  // "1,5" in a comma-separated file would be two cells.
  if (column == decimal) {
    ui::message_popup(QString::fromUtf8(kErrorTitle), QString::fromUtf8(kSameSeparators));
    return 0;
  }
  state::set_record_text(ascii_exp.extension, extension);
  ascii_exp.column_separator = column;
  ascii_exp.decimal_separator = decimal;
  save_export_para();
  ui::discard_panel(panel);
  return 1;
}

int CB_UserExportCancel(int panel, int, int event, int, int) {
  if (event == ui::EVENT_COMMIT) ui::discard_panel(panel);
  return 0;
}

}  // namespace

// ---- export panel ------------------------------------------------------------------

void show_export_panel() {
  const int panel = ui::load_panel(0, "ASCIIEXPORT");
  if (panel <= 0) {
    store_switch_off();
    return;
  }
  ui::set_panel_sizable(panel, false, false, false);
  ui::bind(panel, "OK", CB_AsciiExportOk);
  ui::bind(panel, "TYPE_LIST", CB_AsciiExportList);
  ui::bind(panel, "CANCEL", CB_AsciiExportCancel);
  ui::set_close_control(panel, "CANCEL");
  ui::display_popup(panel);
  // Read once, not at every focus gain: that would repeat the types, and a
  // missing list would bring its message back each time it is closed.
  fill_type_list(panel);
  while (ui::panel_exists(panel))
    if (ui::wait_commit(panel) < 0) break;
}

int export_data(int panel) {
  const int index = ui::get_index(panel, "TYPE_LIST");
  if (index < 0 || (index > export_type_last && !workbook_chosen(index))) return -1;
  const bool workbook = workbook_chosen(index);
  if (!workbook) std::memcpy(ascii_exp.format_file, export_type_file[index], sizeof ascii_exp.format_file);
  ui::discard_panel(panel);
  if (!workbook && load_export_para() != 1) {
    store_switch_off();
    return -1;
  }
  char pattern[8];
  std::snprintf(pattern, sizeof pattern, "*%s", workbook ? ".xlsx" : ascii_exp.extension);
  const char* folder = measure_store_mode == 1 ? measval_folder : datalogger_folder;
  const QString path = recordfile::choose(folder ? folder : file_name, pattern, QStringLiteral("Daten exportieren"),
                                          ui::FILE_SAVE);
  if (path.isEmpty()) {
    store_switch_off();
    return -1;
  }
  const QString comment = ui::prompt_popup(QStringLiteral("Eingabe Kommentar"),
                                           QStringLiteral("Geben Sie bitte den Kommentar ein"), 100);
  set_remark(comment);
  if (workbook) return export_workbook(path);

  if (open_export_file(path) != 1) {
    store_switch_off();
    return -1;
  }
  if (measure_store_mode == 1) {
    // stays open for the values
    if (export_header(remark_text) == 1 && publish_export_file(true) == 1) {
      begin_stored_values(path);
      return 1;
    }
    drop_unwritten(path);
    store_switch_off();
    return -1;
  }
  ui::set_busy(true);
  const int written = export_datalogger(remark_text);
  ui::set_busy(false);
  if (written != 1 || publish_export_file(false) != 1) {
    drop_unwritten(path);
    return -1;
  }
  say_exported(path);
  return 1;
}

void set_export_folders(const char* measval_path, const char* datalogger_path) {
  measval_folder = measval_path;
  datalogger_folder = datalogger_path;
}

// ---- export format dialog ------------------------------------------------------------

void load_user_export_panel() {
  const int panel = ui::load_panel(0, "USEREXPORT");
  if (panel <= 0) return;
  ui::set_panel_sizable(panel, false, false, false);
  ui::bind(panel, "OK", CB_UserExportOk);
  ui::bind(panel, "CANCEL", CB_UserExportCancel);
  ui::set_close_control(panel, "CANCEL");
  ui::display_popup(panel);
  state::set_record_text(ascii_exp.format_file, "user.for");
  load_export_para();   // on failure the previous values are shown
  ui::set_max_length(panel, "EXTENSION", 15);
  ui::set_text(panel, "EXTENSION", ui::from_latin1(ascii_exp.extension, sizeof ascii_exp.extension));
  show_separator(panel, "COLUMN_SEPARATOR", kColumnSeparators, ascii_exp.column_separator);
  show_separator(panel, "DECIMAL_SEPARATOR", kDecimalSeparators, ascii_exp.decimal_separator);
  while (ui::panel_exists(panel))
    if (ui::wait_commit(panel) < 0) break;
}
