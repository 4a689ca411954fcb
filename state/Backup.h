// Backup of the meter's 32 settings memories (".bak"): one record set per
// memory, set n at byte n × 3900, no header, no checksum. Making a backup
// recalls each memory and reads it; loading one writes each set into the
// working settings and saves it into its memory. Both end with memory 0
// recalled and a full read, so the records mirror the meter afterwards.
#pragma once

#include <cstddef>

#include "records.h"

constexpr int BACKUP_MEMORIES = 32;
constexpr std::size_t BACKUP_FILE_SIZE = BACKUP_MEMORIES * state::RECORD_SET_SIZE;

// After a notice (declining it returns 1 and does nothing), writes the
// backup into a file the operator chooses, starting in `backup_path`
// (Latin-1). 1 when written or declined, -1 on cancel or failure (reported).
// Stopped by the operator ("Abbrechen"), it writes no file (one of that
// name stays as it was), recalls memory 0 and offers to read the meter back.
// A message the meter refused (a query twice) leaves no file either: the
// refusals are named after memory 0 was recalled and read.
int MakeBackupFile(int instr_id, const char* backup_path);

// After the operator confirms, writes a backup file into memories 0 to 31.
// A file of another length is reported and touches neither the meter nor
// the records. 1 when loaded, -1 otherwise. Stopped by the operator, it
// names the memories written and offers to read the meter back. Messages
// the meter refused are named after the closing read, with the mix of old
// and new settings the meter holds (-1).
int LoadBackupFile(int instr_id, const char* backup_path);

// Reads the meter's working settings into the records, shown as memory n;
// memory 0 also reads the logger blocks and labels. Returns 0, the status
// of a failed line, or TRANSFER_STOPPED; refusals are noted for memory n.
int GenerateBackup(int instr_id, int n);

// Writes the records into the meter's working settings, shown as memory n.
// At the last memory the operator chooses whether the logger blocks and
// labels are written too; otherwise they are read back from the meter.
// Returns 0, the status of a failed line, or TRANSFER_STOPPED; refusals
// are noted for memory n.
int RestoreBackup(int instr_id, int n);
