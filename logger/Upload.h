// The data logger readout dialog (filled by the readout work).
#pragma once

// Opens the readout dialog.
void upload_menue();
