// Device settings memories dialog (filled by the dialogs work).
#pragma once

int activate_memory();
int save_memory();
