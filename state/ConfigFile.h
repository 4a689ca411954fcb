// Configuration files (".cfg"): the whole device state as the raw image of
// one record set, no header, no checksum. The functions return 1 on success
// and -1 on cancel or failure, after reporting the failure themselves.
#pragma once

#include "RecordFile.h"

// Saves the records into a file the operator chooses, starting in
// `config_path` (the storage folder of configuration files, Latin-1).
int save_configuration_to_hard_disc(const char* config_path);

// Replaces all ten records by a file the operator chooses. A file of
// another length is reported and changes nothing.
int load_configuration_from_hard_disc(const char* config_path);

// The load command of the main menu: loads a file and, when the operator
// agrees, writes it to the meter (which asks about the logger in turn).
// Returns what the load returned, or -1 when the transfer failed or the
// meter refused part of it.
int load_configuration_and_transfer(int instr_id, const char* config_path);
