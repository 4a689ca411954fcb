// The main window's handles, for the modules that show something in it or
// in its menu bar: 0 before the window is loaded and after it is gone; and
// what the command line asked of the windows.
#pragma once

extern int main_panel;
extern int main_menubar;
extern int info_panel;
// 1 when the command line asked for the demonstration: its switch is shown.
extern int messedemo_4817_start;
