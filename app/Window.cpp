/*
 * Storage for the main window's handles and the demonstration flag, each starting at zero.
 */
#include "Window.h"

int main_panel = 0;
int main_menubar = 0;
int info_panel = 0;
int messedemo_4817_start = 0;
