/*
 * Runs the program once with no window and no operator to show where it finds and keeps its files.
 * The ui layer is put into test mode: each popup gets its cancel answer, each dialog its "CANCEL"
 * control, and each misuse the layer reports is collected in `misuse`. The normal start runs next,
 * then the folders, window class, icon and export files are printed, and the program is ended.
 * Afterwards every popup shown is listed. An error-message popup or any collected misuse turns the
 * result into exit code 1.
 */
#include "InstallCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <vector>

#include "DataFolders.h"
#include "EXPORT.h"
#include "RecordFile.h"
#include "Tes-4817.h"
#include "desktop.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

// What the ui layer found amiss (a popup it could not answer, a missing control).
std::vector<QString> misuse;

// Each finding is one line on standard output, "what: text", with the text in the local 8-bit
// encoding.
void say(const char* what, const QString& text) { std::printf("%s: %s\n", what, text.toLocal8Bit().constData()); }

QString latin1_text(const char* text, std::size_t size) { return ui::from_latin1(text, size); }

// Nobody is there to answer: each popup gets the answer of its cancel
// button, a dialog its "CANCEL" control.
std::optional<ui::test::Answer> cancel_everything(const ui::test::Shown& shown) {
  if (shown.kind == ui::test::Kind::Panel) return ui::test::Answer::commit(QStringLiteral("CANCEL"));
  return ui::test::Answer::escape();
}

// Starts from the export types and only clears `ok` afterwards, so one failed step fails the whole
// check while the later steps still run and print.
bool check_formats() {
  bool ok = get_export_types() == 1;
  if (ok) {
    say("export types", latin1_text(file_name, sizeof file_name));
    // The bound is inclusive: types 0 through export_type_last are printed.
    for (int i = 0; i <= export_type_last; ++i)
      say("  type", latin1_text(export_type_name[i], sizeof export_type_name[i]) + QStringLiteral(" = ") +
                        latin1_text(export_type_file[i], sizeof export_type_file[i]));
  }
  // Names "user.for" as the format file before the load and the save, so both of them work on that
  // file.
  state::set_record_text(ascii_exp.format_file, "user.for");
  if (load_export_para() == 1) {
    say("user.for read", latin1_text(file_name, sizeof file_name));
  } else {
    ok = false;
  }
  if (save_export_para() == 1) {
    say("user.for saved", latin1_text(file_name, sizeof file_name));
  } else {
    ok = false;
  }
  return ok;
}

}  // namespace

int check_installation(const RunOptions& options) {
  ui::test::set_test_mode(true);
  ui::test::set_failure_handler([](const QString& what) { misuse.push_back(what); });
  ui::test::script().set_responder(cancel_everything);

  // The check goes on even when the start fails; only the meter line below depends on `started`.
  const int started = start_program(options);
  say("program folder", latin1_text(curr_dir, sizeof curr_dir));
  say("user data folder", user_data_folder());
  // What a panel matches with the desktop entry, and where the icon was found.
  say("window class", QCoreApplication::applicationName());
  QStringList sizes;
  for (int size : ui::program_icon_sizes()) sizes << QString::number(size);
  say("icon", ui::program_icon_source() + QStringLiteral(" (") + sizes.join(QLatin1Char(' ')) + QLatin1Char(')'));
  bool ok = check_formats();
  const QString export_folder = QDir(user_data_folder()).filePath(QStringLiteral("EXPORT"));
  if (QFileInfo(export_folder).isDir()) say("export folder", export_folder);
  if (started == 1 && tessaro > 0)
    say("meter", latin1_text(state::device.model, sizeof state::device.model) + QStringLiteral(" ") +
                     latin1_text(state::device.serial_number, sizeof state::device.serial_number));
  // The program is ended before the popups are listed, so popups raised while shutting down are
  // checked too.
  end_program();

  for (const ui::test::Shown& shown : ui::test::shown()) {
    say("popup", shown.title + QStringLiteral(" ") + QString(shown.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    if (shown.title == QStringLiteral("Fehler-Meldung :")) ok = false;
  }
  for (const QString& what : misuse) say("problem", what);
  ok = ok && misuse.empty();
  std::printf("%s\n", ok ? "installation ok" : "installation NOT ok");
  // Exit code 0 for a sound installation, 1 otherwise.
  return ok ? 0 : 1;
}
