#include "Backup.h"

#include <cstdio>

#include "NV4817.h"
#include "RecordFile.h"
#include "Session.h"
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

const QString kFileNotWritten = QString::fromUtf8("Die Backup-Datei %1 wurde nicht geschrieben.");
const QString kMemoriesNotWritten =
    QString::fromUtf8("Die Gerätespeicher %1 bis %2 wurden nicht beschrieben.");

// The meter ends up with memory 0 as its working settings, and the records
// with what it holds. 0, or the status of a failed line (reported).
int finish_with_memory_0(int instr_id) {
  begin_transfer();
  if (!transfer_step(nv4817_get_config_memory(instr_id, 0))) return end_transfer_lost(instr_id, QString());
  ui::set_busy(true);
  const int status = upload_current_state(instr_id, 1);
  ui::set_busy(false);
  return status;
}

}  // namespace

int GenerateBackup(int instr_id, int n) {
  label_progress("Lese Geräteeinstellung Nr."_latin1, n);
  ui::process_draw_events();
  if (n == 0) progress_show();
  progress_set_value(0);
  ui::set_busy(true);
  // The logger blocks and labels are not part of a memory: read once.
  bool held = true;
  if (n == 0) {
    progress_set_maximum(TRANSFER_FULL_MAXIMUM);
    held = read_logger_blocks_and_labels(instr_id, true);
  } else {
    progress_set_maximum(TRANSFER_PARTIAL_MAXIMUM);
  }
  held = held && read_device_areas(instr_id);
  ui::set_busy(false);
  if (n >= LAST_MEMORY || !held) progress_remove();
  return held ? 0 : transfer_failure();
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
  ui::set_busy(true);
  const bool held = (with_logger ? write_logger_blocks_and_labels(instr_id)
                                 : read_logger_blocks_and_labels(instr_id, false)) &&
                    write_device_areas(instr_id);
  ui::set_busy(false);
  if (n >= LAST_MEMORY || !held) progress_remove();
  return held ? 0 : transfer_failure();
}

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
  begin_transfer();
  QByteArray set(static_cast<qsizetype>(state::RECORD_SET_SIZE), '\0');
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    // A backup with a memory the meter did not give would restore stale
    // settings into it: the file is only written whole.
    if (!transfer_step(nv4817_get_config_memory(instr_id, n)) || GenerateBackup(instr_id, n) != 0) {
      out.discard();
      end_transfer_lost(instr_id, kFileNotWritten.arg(path));
      return -1;
    }
    state::write_record_set(set.data(), state::RECORD_SET_SIZE);
    out.write(set);
  }
  const bool written = out.commit();
  if (finish_with_memory_0(instr_id) != 0) return -1;
  if (written) return 1;
  recordfile::report_incomplete(path);
  return -1;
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
  begin_transfer();
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    state::read_record_set(image.constData() + n * state::RECORD_SET_SIZE, state::RECORD_SET_SIZE);
    if (RestoreBackup(instr_id, n) != 0 || !transfer_step(nv4817_set_config_memory(instr_id, n))) {
      end_transfer_lost(instr_id, kMemoriesNotWritten.arg(n).arg(LAST_MEMORY));
      return -1;
    }
  }
  return finish_with_memory_0(instr_id) == 0 ? 1 : -1;
}
