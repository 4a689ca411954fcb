// tessaro4817 as a whole, above the main window and the installation check:
// the command line, then the window's run or the check.
#pragma once

// Start-up, event loop, shutdown (or `--check-install`); the exit status.
int tessaro4817_main(int argc, char** argv);
