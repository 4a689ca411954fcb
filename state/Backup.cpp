#include "Backup.h"

#include <chrono>
#include <cstdio>

#include "MeterCopy.h"
#include "NV4817.h"
#include "RecordCheck.h"
#include "RecordFile.h"
#include "Session.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "latin1.h"
#include "ui.h"

using namespace state::literals;

namespace {

constexpr int LAST_MEMORY = BACKUP_MEMORIES - 1;

const char kNotice[] =
    "Beim Durchführen des Backups werden ausschließlich die im Speicher 0-31 gesicherte "
    "Einstellungen in eine Backup-Datei geschrieben.\r\nFalls Sie die aktuellen Einstellungen noch "
    "keinem Gerätespeicher zugeordnet haben (PARAmeter->EINST. SPEICHER->SPEIchern),\r\nwerden diese "
    "NICHT in die Backup-Datei übernommen. Möchten Sie trotzdem fortfahren?";
const char kTransferQuestion[] = "Wollen Sie die Konfiguration in das Gerät übertragen?";

void label_progress(const char* text, int n) {
  char label[64];
  std::snprintf(label, sizeof label, "%s %i", text, n);
  progress_set_label(label);
}

const QString kErrorTitle = QStringLiteral("Fehler-Meldung :");
const QString kMemoryUnit = QString::fromUtf8("Gerätespeicher");
const QString kFileNotWritten = QString::fromUtf8("Die Backup-Datei %1 wurde nicht geschrieben.");
const QString kMemoriesNotWritten =
    QString::fromUtf8("Die Gerätespeicher %1 bis %2 wurden nicht beschrieben.");

const char kRecall[] = "Aufruf";
const char kSave[] = "Speichern";

// A command of the job itself on memory n (recall, save): as a transfer's
// own, a refusal is noted and not sent again. False when the line failed.
bool memory_command(int n, const char* area, int status) {
  if (!transfer_step(status)) return false;
  set_refusal_memory(n);
  if (status != 0) note_refusal(QString::fromUtf8(area), status);
  return true;
}

// The meter ends up with memory 0 as its working settings, and the records
// with what it holds. 0, the status of a failed line, or TRANSFER_REFUSED
// (each reported).
int finish_with_memory_0(int instr_id) {
  begin_transfer();
  if (!memory_command(0, kRecall, state::recall_memory(instr_id, 0))) return end_transfer_lost(instr_id, QString());
  const QString recall_refused = refusals_text();
  ui::set_busy(true);
  const int status = upload_current_state(instr_id, 1);
  ui::set_busy(false);
  if (status != 0 || recall_refused.isEmpty()) return status;
  ui::message_popup(kErrorTitle, QString::fromUtf8("Das Gerät hat den Aufruf von Gerätespeicher 0 abgewiesen:\n%1\n"
                                                   "Es arbeitet mit seinen bisherigen Einstellungen weiter.")
                                     .arg(recall_refused));
  return TRANSFER_REFUSED;
}

// The end of one memory's transfer: the popup goes after the last memory
// or a failure.
int memory_result(int n, bool held) {
  ui::set_busy(false);
  if (n >= LAST_MEMORY || !held) progress_remove();
  if (held) return 0;
  return transfer_stopped() ? TRANSFER_STOPPED : transfer_failure();
}

}  // namespace

int GenerateBackup(int instr_id, int n) {
  label_progress("Lese Geräteeinstellung Nr."_latin1, n);
  ui::process_draw_events();
  if (n == 0) progress_show();
  progress_set_value(0);
  ui::set_busy(true);
  // The logger blocks and labels are not part of a memory: read once.
  if (n == 0) progress_set_maximum(TRANSFER_FULL_MAXIMUM);
  set_refusal_memory(n);
  const bool held = read_whole_state(instr_id, n == 0);
  return memory_result(n, held);
}

int RestoreBackup(int instr_id, int n) {
  label_progress("Schreibe Geräteeinstellung Nr."_latin1, n);
  progress_set_maximum(TRANSFER_FULL_MAXIMUM);
  progress_set_value(0);
  ui::process_draw_events();
  if (n == 0) progress_show();
  // Writing the logger blocks clears the logger, so it is asked once, with
  // the last set; until then the records take the meter's blocks and labels.
  const bool with_logger = n == LAST_MEMORY && ask_write_logger_settings() == 1;
  begin_written_areas();
  set_refusal_memory(n);
  ui::set_busy(true);
  const bool held = write_whole_state(instr_id, with_logger);
  return memory_result(n, held);
}

namespace {

// The word a finished transfer of all memories leaves in the status bar.
void say_memories_done(const char* what, const QString& path, std::chrono::steady_clock::time_point start) {
  say_status_line(QString::fromUtf8("%1: %2 (%3 Gerätespeicher, %4 s)")
                      .arg(QString::fromUtf8(what), path)
                      .arg(BACKUP_MEMORIES)
                      .arg(seconds_since(start)));
}

// The operator stopped a backup at memory n: nothing was published, the
// meter goes back to memory 0 as after a whole backup, and the operator may
// have the records read again (they hold part of memory n).
int backup_stopped(int instr_id, const QString& path, int n) {
  progress_remove();
  overall_end();
  const int recalled = state::recall_memory(instr_id, 0);
  QString what = QString::fromUtf8("Die Sicherung wurde bei Gerätespeicher %1 abgebrochen.\nDie Backup-Datei %2 "
                                   "wurde nicht geschrieben; eine vorhandene Datei dieses Namens bleibt, wie sie war.")
                     .arg(n)
                     .arg(path);
  if (transport_failure(recalled)) {
    begin_transfer();   // the line failed after the stop: that is what is told
    transfer_step(recalled);
    return end_transfer_lost(instr_id, what);
  }
  what += QString::fromUtf8("\nDas Gerät arbeitet wieder mit Gerätespeicher 0.");
  offer_read_back(instr_id, what);
  say_status_line(QString::fromUtf8("Sicherung abgebrochen bei Gerätespeicher %1: %2 nicht geschrieben").arg(n).arg(path));
  return -1;
}

// The operator stopped a restore: memories 0 to `saved` hold the file's
// settings, memory n's were written into the working settings in part.
int restore_stopped(int instr_id, const QString& path, int saved, int n) {
  overall_end();
  QString what = QString::fromUtf8("Das Laden der Backup-Datei %1 wurde abgebrochen.\n").arg(path);
  if (saved < 0)
    what += QString::fromUtf8("Es wurde noch kein Gerätespeicher beschrieben");
  else if (saved == 0)
    what += QString::fromUtf8("Gerätespeicher 0 wurde beschrieben");
  else
    what += QString::fromUtf8("Gerätespeicher 0 bis %1 wurden beschrieben").arg(saved);
  what += saved + 1 < LAST_MEMORY
              ? QString::fromUtf8("; die Gerätespeicher %1 bis %2 haben ihre alten Einstellungen.").arg(saved + 1).arg(LAST_MEMORY)
              : QString::fromUtf8("; Gerätespeicher %1 hat seine alten Einstellungen.").arg(LAST_MEMORY);
  const QStringList areas = written_areas();
  if (saved < n && !areas.isEmpty())
    what += QString::fromUtf8("\nAus Satz %1 wurden bereits in das Gerät geschrieben, aber nicht in Gerätespeicher %1 "
                              "gespeichert: %2.")
                .arg(n)
                .arg(areas.join(QStringLiteral(", ")));
  if (saved >= 0 || !areas.isEmpty())
    what += QString::fromUtf8("\nDas Gerät enthält jetzt eine Mischung aus alten und neuen Einstellungen.");
  offer_read_back(instr_id, what);
  say_status_line(saved < 0 ? QString::fromUtf8("Laden der Sicherung abgebrochen: kein Gerätespeicher beschrieben")
                            : QString::fromUtf8("Laden der Sicherung abgebrochen: Gerätespeicher 0 bis %1 beschrieben")
                                  .arg(saved));
  return -1;
}

// Every memory was read, but the meter refused some of it even when asked
// again: the file would restore stand-ins, so none is written. The meter
// goes back to memory 0 as after a whole backup.
int backup_refused(int instr_id, recordfile::Writer& out, const QString& path) {
  out.discard();
  const QString what = QString::fromUtf8("Die Sicherung ist unvollständig: das Gerät hat abgewiesen, auch beim "
                                         "zweiten Fragen:\n") +
                       refusals_text() +
                       QString::fromUtf8("\nDie Backup-Datei %1 wurde nicht geschrieben; eine vorhandene Datei "
                                         "dieses Namens bleibt, wie sie war.")
                           .arg(path);
  const int refusals = static_cast<int>(transfer_refusals().size());
  finish_with_memory_0(instr_id);
  overall_end();
  ui::message_popup(kErrorTitle, what);
  say_status_line(QString::fromUtf8("Sicherung nicht gespeichert: %1 abgewiesen").arg(refusals));
  return -1;
}

}  // namespace

int MakeBackupFile(int instr_id, const char* backup_path) {
  if (!require_session(instr_id)) return -1;
  if (ui::generic_message_popup(QStringLiteral("Hinweis"), QString::fromUtf8(kNotice), QStringLiteral("Ja"),
                                QStringLiteral("Abbrechen"), QString(), 2, 1, 2) != 1)
    return 1;
  const QString path = recordfile::choose(backup_path, ".bak", QStringLiteral("Backup-Datei erstellen"),
                                          ui::FILE_SAVE);
  if (path.isEmpty()) return -1;
  recordfile::Writer out;
  if (!out.open(path)) return -1;
  const auto start = std::chrono::steady_clock::now();
  begin_transfer();
  overall_begin(kMemoryUnit, BACKUP_MEMORIES, transfer_planned_seconds(false), transfer_planned_seconds(true));
  QByteArray set(static_cast<qsizetype>(state::RECORD_SET_SIZE), '\0');
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    overall_part(n);
    // A backup with a memory the meter did not give would restore stale
    // settings into it: the file is only written whole.
    if (!transfer_safe_point() || !memory_command(n, kRecall, state::recall_memory(instr_id, n)) ||
        GenerateBackup(instr_id, n) != 0) {
      out.discard();
      if (transfer_stopped()) return backup_stopped(instr_id, path, n);
      overall_end();
      end_transfer_lost(instr_id, kFileNotWritten.arg(path));
      return -1;
    }
    state::write_record_set(set.data(), state::RECORD_SET_SIZE);
    out.write(set);
  }
  overall_part(BACKUP_MEMORIES);
  if (transfer_refused()) return backup_refused(instr_id, out, path);
  const bool written = out.commit();
  const int finished = finish_with_memory_0(instr_id);
  overall_end();
  // A stop of the closing read leaves the file whole; its own word says so.
  if (finished != 0 && finished != TRANSFER_STOPPED) return -1;
  if (!written) {
    recordfile::report_incomplete(path);
    return -1;
  }
  if (finished == 0) say_memories_done("Sicherung gespeichert", path, start);
  return 1;
}

int LoadBackupFile(int instr_id, const char* backup_path) {
  if (!require_session(instr_id)) return -1;
  const QString title = QStringLiteral("Backup-Datei laden");
  if (ui::generic_message_popup(title, QString::fromUtf8(kTransferQuestion), QStringLiteral("Ja"),
                                QStringLiteral("Nein"), QStringLiteral("Abbrechen"), 2, 1, 3) != 1)
    return -1;
  const QString path = recordfile::choose(backup_path, ".bak", title, ui::FILE_LOAD);
  if (path.isEmpty()) return -1;
  // Read and checked whole before the first memory is overwritten.
  QByteArray image;
  if (!recordfile::read_exact(path, BACKUP_FILE_SIZE, image)) return -1;
  if (const QString fault = backup_fault(image.constData()); !fault.isEmpty()) {
    report_damaged_file(path, fault);
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  begin_transfer();
  overall_begin(kMemoryUnit, BACKUP_MEMORIES, transfer_planned_seconds(true), transfer_planned_seconds(true));
  int saved = -1;   // memories 0 to `saved` hold the file's settings
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    overall_part(n);
    state::read_record_set(image.constData() + n * state::RECORD_SET_SIZE, state::RECORD_SET_SIZE);
    if (RestoreBackup(instr_id, n) == 0 && memory_command(n, kSave, nv4817_set_config_memory(instr_id, n))) {
      saved = n;
      if (transfer_safe_point()) continue;
    }
    progress_remove();
    if (transfer_stopped()) return restore_stopped(instr_id, path, saved, n);
    overall_end();
    end_transfer_lost(instr_id, kMemoriesNotWritten.arg(n).arg(LAST_MEMORY));
    return -1;
  }
  overall_part(BACKUP_MEMORIES);
  // Said after the closing read, which shows what the meter holds now.
  const QString refused =
      transfer_refused()
          ? refused_write_text(QString::fromUtf8("Die Backup-Datei %1 wurde nicht vollständig in das Gerät geschrieben.")
                                   .arg(path))
          : QString();
  const int refusals = static_cast<int>(transfer_refusals().size());
  const int finished = finish_with_memory_0(instr_id);
  overall_end();
  if (!refused.isEmpty()) {
    ui::message_popup(kErrorTitle, refused);
    say_status_line(QString::fromUtf8("Sicherung nicht vollständig geladen: %1 abgewiesen").arg(refusals));
    return -1;
  }
  if (finished != 0 && finished != TRANSFER_STOPPED) return -1;
  if (finished == 0) say_memories_done("Sicherung geladen", path, start);
  return 1;
}
