// Data logger configuration dialog: the logger switch, the active block with
// its filter, name and size, and clearing it. Every change goes to the
// meter at once; the dialog has only a close button.
//
// The block operations also serve the block controls of the measurement
// panel: they take the panel and control to act on, and tell the dialog
// from another panel by its constant name.
#pragma once

// The identifier (constant name) of the dialog's panel.
constexpr const char* LOG_CONFIG_PANEL = "CONFIGLOG";

// Opens the dialog and returns 0; its callback does the rest. -1 without a
// session (after the message).
int log_config();

// Callback of the dialog's controls.
int CB_LogConfig(int panel, int control, int event, int eventData1, int eventData2);

// Reads the value count of the active block into datalog.active_count and
// builds datalog.size_text, "size(count)". Returns the driver's status.
int get_counts();

// Shows the parameter controls of the active block's filter, hides the others.
void hide_filter_params(int panel);

// Makes the block chosen in the list control `control` the active block.
void new_block_index(int panel, int control);

// Renames the active block by a prompt and relabels its entry in `control`.
void change_block_label(int panel, int control);

// Changes the size of the active block by a prompt and shows the new
// size_text in `control`.
void set_block_size(int panel, int control);
