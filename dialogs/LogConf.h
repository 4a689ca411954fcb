// Data logger configuration dialog (filled by the dialogs work).
#pragma once

int log_config();
