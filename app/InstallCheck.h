// `--check-install`: a run without a window and without an operator that
// shows where the program finds and keeps its files, to check an installation.
#pragma once

struct RunOptions;

// Starts as usual (every popup answered with its cancel choice and listed),
// reads the export types and "user.for", and saves "user.for" back where the
// operator's edits go. Prints what it found and where; 0 when everything was
// found and written and no error message came, else 1.
int check_installation(const RunOptions& options);
