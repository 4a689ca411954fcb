// Comparator configuration dialog (filled by the dialogs work).
#pragma once

int compare_config();
