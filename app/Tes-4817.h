// The program: start-up, the main window with its menu, the first-run
// choice of the interface, the identity of the meter and shutdown.
#pragma once

#include <string>
#include <vector>

#include "Connection.h"   // buf, the identity, the interface mark
#include "Session.h"   // tessaro, the one instrument session
#include "Window.h"    // main_panel, main_menubar, info_panel

constexpr char PROGRAM_VERSION[] = "V2012.1.0.0";


// What the command line asks of this run.
struct RunOptions {
  std::string storage_root;   // --storage-root DIR; empty: the documents folder
  bool sim = false;           // --sim: a simulated meter for this run
  std::string program_dir;    // the program's own folder; empty: the executable's
  bool check_install = false; // --check-install: report where the files are, no window
  std::vector<std::string> arguments;   // everything else, in order
};
// Takes our options out of the command line; false (with `error`) when one
// lacks its value.
bool parse_run_options(int argc, char** argv, RunOptions& options, std::string* error);
// 1 when exactly one argument starts with the first five letters of
// "messedemo" (any case), else 0.
int messedemo_requested(const std::vector<std::string>& arguments);

// Start-up up to the event loop: 1 when the main window runs, -1 when the
// program ends at once (first-run choice cancelled).
int start_program(const RunOptions& options);
// Shutdown after the event loop.
void end_program();

// The first-run choice of the interface: 1 when one was chosen, -1 when
// cancelled (the main window is then discarded).
int setup();
// Reads the whole device state into the records after a connection (a full
// read, with its progress popup).
void read_whole_device_state();


// Callbacks.
void CB_MainBar(int menubar, int item, void* callbackData, int panel);
int CB_Main(int panel, int control, int event, int eventData1, int eventData2);
int CB_PInfo(int panel, int control, int event, int eventData1, int eventData2);
int CB_PInfoOk(int panel, int control, int event, int eventData1, int eventData2);
int CB_DInfo(int panel, int control, int event, int eventData1, int eventData2);
int CB_DInfoOk(int panel, int control, int event, int eventData1, int eventData2);
// Binds the callbacks above (and those of the other modules) by name; the
// panels name them in their "callback" properties.
void register_app_callbacks();
