#include "Dialogs.h"

#include "ui.h"

void register_dialog_callbacks() {
  // Each dialog module adds its named callbacks here.
}
