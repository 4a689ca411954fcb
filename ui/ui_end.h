// The program's end without the operator (a signal): the modal windows
// that wait for a person are closed for them.
#pragma once

namespace ui {

// Every modal window open is closed as cancelled, so that every loop
// waiting on one returns: a popup as by Escape (by its last button when
// Escape chooses none), Qt's file and print dialogs as by "Abbrechen", a
// panel waiting in wait_commit() as by its close button, where the program
// waits for it. From then on every popup gives that answer at once without
// being shown (its text goes to stderr), wait_commit() closes its panel so
// at once and then returns -1, and when run_event_loop() returns, the modal
// panels still shown are closed as by their close button. It stays so: the
// program ends.
void cancel_modal_windows();
bool modal_windows_cancelled();

}  // namespace ui
