#include "Upload.h"

// Filled by the readout work.
void upload_menue() {}
