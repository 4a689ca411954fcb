// Judging a record set from a configuration or backup file before it
// replaces the records: a damaged file must never reach the meter. Every
// field that is sent to the meter or shown is judged as the driver judges
// the values it is given (the same checks, run without sending), texts must
// end inside their fields, the block sizes must fit into the logger and the
// limits must stand in the order the comparator dialog keeps. Fields that
// are never sent (the identity, the readout choices, counters, padding) are
// not judged.
#pragma once

#include <QString>

// Empty when the image of one record set (RECORD_SET_SIZE bytes) may be
// loaded; otherwise its first damaged field, named for the operator with
// the value found: "Komparator, Anzahl Grenzwerte 9".
QString record_set_fault(const char* image);

// The same for a backup image of BACKUP_MEMORIES sets, the memory named
// first: "Gerätespeicher 5, Komparator, Anzahl Grenzwerte 9".
QString backup_fault(const char* image);

// "<path> ist beschädigt: <fault>" in an error popup; the file is not loaded.
void report_damaged_file(const QString& path, const QString& fault);
