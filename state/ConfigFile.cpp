/*
 * Saves the records to a ".cfg" file as the image of one record set, and loads such a file back.
 * The image is checked with record_set_fault before it is written and before any record changes.
 * load_configuration_and_transfer chains a load with an optional download to the meter and joins
 * both status-line words into one line.
 */
#include "ConfigFile.h"

#include "GLOB.h"
#include "RecordCheck.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "latin1.h"
#include "records.h"

using namespace state::literals;

int save_configuration_to_hard_disc(const char* config_path) {
  // Every file the program writes loads again: records that hold what no
  // meter takes (nothing read from a meter yet) are not saved.
  QByteArray image(static_cast<qsizetype>(state::RECORD_SET_SIZE), '\0');
  // The image is built first so the bytes that are checked are exactly the bytes written; a
  // failing set never reaches the file chooser.
  state::write_record_set(image.data(), state::RECORD_SET_SIZE);
  if (const QString fault = record_set_fault(image.constData()); !fault.isEmpty()) {
    ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                      QString::fromUtf8("Die Einstellungen im Programm sind keine vollständige Konfiguration (%1) "
                                        "und werden nicht gespeichert.\nLesen Sie zuerst die Einstellungen aus dem "
                                        "Gerät.")
                          .arg(fault));
    return -1;
  }
  const QString path = recordfile::choose(config_path, "*.cfg", QStringLiteral("Speichern der Konfiguration"),
                                          ui::FILE_SAVE);
  if (path.isEmpty()) return -1;
  recordfile::Writer out;
  if (!out.open(path)) return -1;
  ui::set_busy(true);
  out.write(image);
  // Only a true commit counts as saved; otherwise report_incomplete names the path. Busy is
  // cleared before the branch, so both outcomes end not busy.
  const bool written = out.commit();
  ui::set_busy(false);
  if (written) {
    say_status_line(QStringLiteral("Konfiguration gespeichert: %1").arg(path));
    return 1;
  }
  recordfile::report_incomplete(path);
  return -1;
}

int load_configuration_from_hard_disc(const char* config_path) {
  const QString path = recordfile::choose(config_path, "*.cfg", QStringLiteral("Laden der Konfiguration"),
                                          ui::FILE_LOAD);
  if (path.isEmpty()) return -1;
  QByteArray image;
  // A file of any other length ends here, before any check or record change.
  if (!recordfile::read_exact(path, state::RECORD_SET_SIZE, image)) return -1;
  // A damaged file changes no record, so nothing of it can reach the meter.
  if (const QString fault = record_set_fault(image.constData()); !fault.isEmpty()) {
    report_damaged_file(path, fault);
    return -1;
  }
  ui::set_busy(true);
  state::read_record_set(image.constData(), state::RECORD_SET_SIZE);
  ui::set_busy(false);
  say_status_line(QStringLiteral("Konfiguration geladen: %1").arg(path));
  return 1;
}

int load_configuration_and_transfer(int instr_id, const char* config_path) {
  const int loaded = load_configuration_from_hard_disc(config_path);
  // Declining the transfer still returns 1: the file stays in the records without reaching the
  // meter.
  if (loaded != 1 || LG_ConfirmPopup("Frage :", "Wollen Sie die Konfiguration in das Gerät übertragen?"_latin1) != 1)
    return loaded;
  // Kept before the download replaces the status line, so success shows "Konfiguration geladen:
  // <path>; " followed by the transfer's own word.
  const QString loaded_word = status_line_text();
  const int status = download_current_state(instr_id);
  // reported; the meter holds part of the file at best
  if (status != 0) return -1;
  say_status_line(loaded_word + QStringLiteral("; ") + status_line_text());
  return loaded;
}
