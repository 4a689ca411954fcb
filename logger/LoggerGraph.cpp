#include "LoggerGraph.h"

// Filled by the logger graph work.
int show_graphic() { return 0; }
