// Measurement configuration dialog (filled by the dialogs work).
#pragma once

int measurement_config();
