// The configuration dialogs: binds the callbacks their panels name.
#pragma once

// Registers every dialog's callbacks by name; start-up calls it once.
void register_dialog_callbacks();

// Loads a configuration dialog's panel as the dialogs all do: only with a
// session, fixed in size, a window close request committing `close_control`.
// The panel's handle, or -1 (no session, reported; or no panel).
int load_config_dialog(const char* panel_id, const char* close_control);
