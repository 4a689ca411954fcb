// Temperature compensation dialog (filled by the dialogs work).
#pragma once

int temp_config();
