// tessaro4817: the control and evaluation program of the Tessaro 4817.
#include "Program.h"

int main(int argc, char** argv) { return tessaro4817_main(argc, argv); }
