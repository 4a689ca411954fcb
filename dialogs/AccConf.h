// Device access dialog (filled by the dialogs work).
#pragma once

int access_config();
