// The configuration dialogs: binds the callbacks their panels name.
#pragma once

// Registers every dialog's callbacks by name; start-up calls it once.
void register_dialog_callbacks();
