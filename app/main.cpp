// tessaro4817: the control and evaluation program of the Tessaro 4817.
#include "Tes-4817.h"

int main(int argc, char** argv) { return tessaro4817_main(argc, argv); }
