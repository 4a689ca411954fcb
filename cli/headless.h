// The program's own code run without a window: its popups answered from the
// command line, its progress on the terminal, its transfers stopped by Ctrl-C.
#pragma once

#include <QString>

namespace cli {

// One line on the terminal per progress label, its value counting up.
void show_progress_on_terminal();
// Ends the progress line, if one is shown.
void end_progress_line();

// The program's popups, answered as the command line says: every file popup
// with the file given, every question with "Ja" except the one about the
// logger blocks and labels, which --with-logger answers. Messages go to
// stderr.
struct PopupAnswers {
  QString file;
  bool with_logger = false;
};
void answer_popups_from(const PopupAnswers& given);

// The delivered export formats live beside the program (which is beside
// this tool) or in its share folder.
void set_program_folder_beside_tool();

// The line's speed, for how long a stop waits on a silent line (0: GPIB).
extern int line_baud;

// Ctrl-C stops a transfer between two messages; the word a transfer ends
// with goes to stderr.
void stop_transfers_on_interrupt();

}  // namespace cli
