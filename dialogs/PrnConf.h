// Device printer configuration dialog (filled by the dialogs work).
#pragma once

int print_config();
